// SPDX-License-Identifier: Apache-2.0
// Byte helpers shared by the cipher tests: random inputs and hex text for messages and for the
// openssl command's -K and -iv arguments.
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

}  // namespace test_bytes

#endif  // ORV_TESTS_SUPPORT_TEST_BYTES_H
