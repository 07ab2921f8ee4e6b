// SPDX-License-Identifier: Apache-2.0
#include "base/hex.h"

namespace orv::base {
namespace {

// Converts between bytes and hexadecimal text. Encoding looks each nibble up in a digit table of
// the chosen case; decoding turns each character back into its value and joins them in pairs,
// giving up on the whole text at the first bad one.
const char* Digits(HexCase letters) {
  return letters == HexCase::kUpper ? "0123456789ABCDEF" : "0123456789abcdef";
}

}  // namespace

std::string HexEncode(std::span<const std::uint8_t> bytes, HexCase letters) {
  const char* digits = Digits(letters);
  std::string text;
  text.reserve(2 * bytes.size());
  for (const std::uint8_t byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  return text;
}

std::string HexEncode(std::string_view bytes, HexCase letters) {
  // Viewed as unsigned, so a byte above 0x7F still yields table indexes 0 to 15.
  return HexEncode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                   letters);
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::vector<std::uint8_t>> HexDecode(std::string_view text) {
  if (text.size() % 2 != 0) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigitValue(text[i]);
    const int low = HexDigitValue(text[i + 1]);
    // Checked before joining, since -1 would corrupt the byte.
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    // "3f" gives 3 << 4 | 15 = 63.
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

}  // namespace orv::base
