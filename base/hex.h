// SPDX-License-Identifier: Apache-2.0
// Hexadecimal text of bytes, and back.
#ifndef ORV_BASE_HEX_H
#define ORV_BASE_HEX_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::base {

enum class HexCase { kLower, kUpper };

// HexEncode writes each byte of |bytes| as two hexadecimal digits, high nibble first.
std::string HexEncode(std::span<const std::uint8_t> bytes, HexCase letters = HexCase::kLower);
std::string HexEncode(std::string_view bytes, HexCase letters = HexCase::kLower);

// HexDecode reads pairs of hexadecimal digits of either case. It returns nothing for a text of
// odd length or with any other character (no blanks, no "0x").
std::optional<std::vector<std::uint8_t>> HexDecode(std::string_view text);

// HexDigitValue is the value of one hexadecimal digit of either case, or -1.
int HexDigitValue(char c);

}  // namespace orv::base

#endif  // ORV_BASE_HEX_H
