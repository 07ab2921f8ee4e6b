// SPDX-License-Identifier: Apache-2.0
#include "form.h"

namespace orv::rasim {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      if (i + 2 >= text.size()) {
        return std::nullopt;
      }
      int high = HexValue(text[i + 1]);
      int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) {
        return std::nullopt;
      }
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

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
      auto name = PercentDecode(raw_name);
      auto value = PercentDecode(raw_value);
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
