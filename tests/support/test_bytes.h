// SPDX-License-Identifier: Apache-2.0
// Byte helpers for the tests of the crypto library and its programs: random inputs, hex text
// (test vectors, the openssl command's -K and -iv, references as tqcrypt and certutil show
// them), and the library's own Base64 for the texts its entry points take and give.
#ifndef ORV_TESTS_SUPPORT_TEST_BYTES_H
#define ORV_TESTS_SUPPORT_TEST_BYTES_H

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "TQCryptoLib.h"

namespace test_bytes {

inline TQBytes RandomBytes(std::size_t n) {
  TQBytes bytes(n);
  if (n > 0) {
    EXPECT_EQ(RAND_bytes(bytes.data(), static_cast<int>(n)), 1);
  }
  return bytes;
}

inline std::string ToHex(const TQBytes& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

// FromHex reads pairs of hexadecimal digits; empty for anything else, so that a mistyped vector
// fails its test rather than passing in part.
inline TQBytes FromHex(const std::string& hex) {
  TQBytes bytes;
  if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return bytes;
  }
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

inline TQBytes Concat(TQBytes first, const TQBytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Base64 and Unbase64 go through the library's own Base64, as its callers do.
inline TQBytes Base64(const TQBytes& bytes) {
  TQBytes text;
  EXPECT_EQ(TQBase64Encode(&bytes, &text), TQ_OK);
  return text;
}

inline TQBytes Unbase64(const TQBytes& text) {
  TQBytes bytes;
  EXPECT_EQ(TQBase64Decode(&text, &bytes), TQ_OK);
  return bytes;
}

}  // namespace test_bytes

#endif  // ORV_TESTS_SUPPORT_TEST_BYTES_H
