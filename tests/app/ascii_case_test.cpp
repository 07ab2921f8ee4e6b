// SPDX-License-Identifier: Apache-2.0
// ASCII case mapping against the C library's in the "C" locale, byte by byte, and UTF-8 text
// left as it was.
#include "app/ascii_case.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace orv::app {
namespace {

TEST(AsciiCaseTest, MapsEveryByteAsTheCLocaleDoes) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string text(1, static_cast<char>(byte));
    EXPECT_EQ(AsciiUpperCase(text), std::string(1, static_cast<char>(std::toupper(byte)))) << byte;
    EXPECT_EQ(AsciiLowerCase(text), std::string(1, static_cast<char>(std::tolower(byte)))) << byte;
  }
}

TEST(AsciiCaseTest, LeavesUtf8AndDigitsAsTheyWere) {
  EXPECT_EQ(AsciiUpperCase("a123456789 已登入 ß"), "A123456789 已登入 ß");
  EXPECT_EQ(AsciiLowerCase("HTTPS 網址 É"), "https 網址 É");
  EXPECT_EQ(AsciiUpperCase(""), "");
}

}  // namespace
}  // namespace orv::app
