// SPDX-License-Identifier: Apache-2.0
// A second, deliberately plain implementation of the library's Base64 decoding rules, one byte
// at a time, used as an oracle by the differential test and the fuzzer.
#ifndef ORV_TESTS_CRYPTO_BASE64_REFERENCE_H
#define ORV_TESTS_CRYPTO_BASE64_REFERENCE_H

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace base64_reference {

inline int SixBits(unsigned char c) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (c == ' ') {
    c = '+';
  }
  const auto pos = kAlphabet.find(static_cast<char>(c));
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

// Decode returns the decoded bytes, or nothing where the library reports malformed text.
inline std::optional<std::vector<std::uint8_t>> Decode(const std::uint8_t* in, std::size_t n) {
  std::size_t counted = 0;
  for (std::size_t i = 0; i < n; ++i) {
    counted += in[i] != '\n' && in[i] != '\r';
  }
  if (counted % 4 != 0) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  std::vector<int> group;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = in[i];
    if (c == '\0') {
      break;
    }
    if (c == '\n' || c == '\r') {
      continue;
    }
    if (c == '=') {
      if (group.size() < 2) {
        return std::nullopt;
      }
      out.push_back(static_cast<std::uint8_t>((group[0] << 2) | (group[1] >> 4)));
      if (group.size() == 3) {
        out.push_back(static_cast<std::uint8_t>(((group[1] & 0x0F) << 4) | (group[2] >> 2)));
      }
      return out;
    }
    const int bits = SixBits(c);
    if (bits < 0) {
      return std::nullopt;
    }
    group.push_back(bits);
    if (group.size() == 4) {
      out.push_back(static_cast<std::uint8_t>((group[0] << 2) | (group[1] >> 4)));
      out.push_back(static_cast<std::uint8_t>(((group[1] & 0x0F) << 4) | (group[2] >> 2)));
      out.push_back(static_cast<std::uint8_t>(((group[2] & 0x03) << 6) | group[3]));
      group.clear();
    }
  }
  if (!group.empty()) {
    return std::nullopt;
  }
  return out;
}

}  // namespace base64_reference

#endif  // ORV_TESTS_CRYPTO_BASE64_REFERENCE_H
