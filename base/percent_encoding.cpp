// SPDX-License-Identifier: Apache-2.0
#include "base/percent_encoding.h"

#include <algorithm>

#include "base/hex.h"

namespace orv::base {
namespace {

// Encoding copies unreserved and kept bytes and expands the others to three characters; decoding
// walks the text once and gives up at the first malformed escape. FormDecode adds a pass over the
// text before that decoder.
bool IsUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string PercentEncode(std::string_view value, std::string_view keep) {
  std::string encoded;
  encoded.reserve(value.size() * 3);
  for (const char c : value) {
    if (IsUnreserved(c) || keep.find(c) != std::string_view::npos) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += HexEncode(std::string_view(&c, 1), HexCase::kUpper);
    }
  }
  return encoded;
}

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // In "a%4" the sign is at 1 and 3 - 1 = 2, so this fails before text[i + 2] could be read past
    // the end.
    if (text.size() - i < 3) {
      return std::nullopt;
    }
    const int high = HexDigitValue(text[i + 1]);
    const int low = HexDigitValue(text[i + 2]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    out += static_cast<char>(high << 4 | low);
    i += 2;
  }
  return out;
}

std::optional<std::string> FormDecode(std::string_view text) {
  std::string spaced(text);
  // Done after decoding, this would also turn the plus that "%2B" yields into a space.
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  return PercentDecode(spaced);
}

}  // namespace orv::base
