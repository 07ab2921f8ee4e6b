// SPDX-License-Identifier: Apache-2.0
// Hex text: the base16 vectors of RFC 4648 section 10, every byte value, and what a decoder must
// refuse.
#include "base/hex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using orv::base::HexCase;
using orv::base::HexDecode;
using orv::base::HexEncode;

// Both members are C strings, which end at the first NUL. That suits these text vectors; the zero
// byte is covered by the test of all 256 values.
struct Vector {
  const char* bytes;
  const char* upper;
};

// RFC 4648 section 10, BASE16.
constexpr Vector kRfc4648[] = {
    {"", ""},
    {"f", "66"},
    {"fo", "666F"},
    {"foo", "666F6F"},
    {"foob", "666F6F62"},
    {"fooba", "666F6F6261"},
    {"foobar", "666F6F626172"},
};

TEST(HexTest, EncodesAndDecodesTheRfc4648Vectors) {
  for (const Vector& v : kRfc4648) {
    const std::string bytes = v.bytes;
    std::string lower = v.upper;
    // tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
    // "666F" becomes "666f", digits staying as they are.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(HexEncode(bytes, HexCase::kUpper), v.upper) << bytes;
    // Without a case argument HexEncode writes lower case.
    EXPECT_EQ(HexEncode(bytes), lower) << bytes;
    for (const std::string& text : {std::string(v.upper), lower}) {
      const auto decoded = HexDecode(text);
      // Empty text decodes to a present but empty result, which is different from a refusal.
      ASSERT_TRUE(decoded.has_value()) << text;
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), bytes) << text;
    }
  }
}

// Every byte value against printf's "%02x", high nibble first, and back.
TEST(HexTest, EveryByteMatchesPrintfAndComesBack) {
  std::vector<std::uint8_t> all;
  std::string expected;
  for (int byte = 0; byte < 256; ++byte) {
    all.push_back(static_cast<std::uint8_t>(byte));
    // Room for two digits and the terminating NUL.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", byte);
    expected += digits;
  }
  EXPECT_EQ(HexEncode(all), expected);
  EXPECT_EQ(HexDecode(expected), all);
}

TEST(HexTest, RefusesWhatIsNotPairsOfDigits) {
  // Odd lengths, a bad digit in either position, and the prefixes, blanks, separators and signs
  // that a lenient number parser might accept.
  for (const char* text : {"0", "abc", "0g", "g0", "0x00", " 00", "00 ", "0:0", "zz", "-1"}) {
    EXPECT_FALSE(HexDecode(text).has_value()) << '"' << text << '"';
  }
}

}  // namespace
