// SPDX-License-Identifier: Apache-2.0
// Decoding of form bodies (application/x-www-form-urlencoded) as the tool sends them.
#ifndef ORV_RASIM_FORM_H
#define ORV_RASIM_FORM_H

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orv::rasim {

// A decoded form: field names to values. Names are case-sensitive ("logMsg" is not "logmsg").
class Form {
 public:
  // Parse splits |body| at "&" and each segment at its first "="; empty segments ("&&") are
  // skipped, a segment without "=" is a field with an empty value, and the first occurrence of a
  // repeated field wins. "+" becomes a blank and "%XX" its byte, as every form decoder does;
  // all other bytes stay as they are, so the raw line feeds and blanks that the tool sends in
  // some fields survive. A "%" that does not start two hexadecimal digits makes the body
  // malformed: Parse returns nothing.
  static std::optional<Form> Parse(std::string_view body);

  bool Has(const std::string& name) const { return fields_.count(name) != 0; }
  // Get returns the value of |name|, or an empty text when the field is absent.
  std::string Get(const std::string& name) const;
  size_t size() const { return fields_.size(); }

 private:
  std::map<std::string, std::string> fields_;
};

}  // namespace orv::rasim

#endif  // ORV_RASIM_FORM_H
