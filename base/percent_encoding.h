// SPDX-License-Identifier: Apache-2.0
// Percent-encoding (RFC 3986 section 2.1) of form values and file addresses, and its inverse.
#ifndef ORV_BASE_PERCENT_ENCODING_H
#define ORV_BASE_PERCENT_ENCODING_H

#include <optional>
#include <string>
#include <string_view>

namespace orv::base {

// PercentEncode writes every byte of |value| as "%XX" (upper-case hexadecimal) except the
// unreserved characters of RFC 3986 (ASCII letters, digits, "-", ".", "_", "~") and those in
// |keep|, which stay as they are. With |keep| empty the result can stand as one value in a form
// body whatever |value| holds ("&", "=", "+", "%", ...).
std::string PercentEncode(std::string_view value, std::string_view keep = {});

// PercentDecode turns every "%XX" (either case) back into its byte and leaves everything else,
// "+" included, as it is. It returns nothing for a "%" not followed by two hexadecimal digits.
std::optional<std::string> PercentDecode(std::string_view text);

// FormDecode decodes one name or value of an application/x-www-form-urlencoded body: "+" is a
// space, then as PercentDecode (so "%2B" is a plus).
std::optional<std::string> FormDecode(std::string_view text);

}  // namespace orv::base

#endif  // ORV_BASE_PERCENT_ENCODING_H
