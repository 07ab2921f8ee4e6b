// SPDX-License-Identifier: Apache-2.0
#include "rasim/form.h"

#include "base/percent_encoding.h"

namespace orv::rasim {

std::optional<Form> Form::Parse(std::string_view body) {
  Form form;
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string_view::npos) {
      end = body.size();
    }
    std::string_view segment = body.substr(start, end - start);
    if (!segment.empty()) {
      size_t equals = segment.find('=');
      std::string_view raw_name = segment.substr(0, equals);
      std::string_view raw_value =
          equals == std::string_view::npos ? std::string_view() : segment.substr(equals + 1);
      auto name = base::FormDecode(raw_name);
      auto value = base::FormDecode(raw_value);
      if (!name || !value) {
        return std::nullopt;
      }
      form.fields_.emplace(std::move(*name), std::move(*value));
    }
    start = end + 1;
  }
  return form;
}

std::string Form::Get(const std::string& name) const {
  auto found = fields_.find(name);
  return found == fields_.end() ? std::string() : found->second;
}

}  // namespace orv::rasim
