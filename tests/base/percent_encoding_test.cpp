// SPDX-License-Identifier: Apache-2.0
// Percent-encoding against RFC 3986: the unreserved characters stay, the reserved ones and every
// other byte become "%XX" (section 2.1's upper case), UTF-8 byte by byte (section 2.5's "À").
#include "base/percent_encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using orv::base::FormDecode;
using orv::base::PercentDecode;
using orv::base::PercentEncode;

struct EncodeCase {
  std::string value;
  std::string keep;
  std::string encoded;
};

TEST(PercentEncodingTest, EncodesAllButTheUnreservedAndTheKept) {
  const EncodeCase cases[] = {
      {"AZaz09-._~", "", "AZaz09-._~"},                          // unreserved
      {":/?#[]@", "", "%3A%2F%3F%23%5B%5D%40"},                  // gen-delims
      {"!$&'()*+,;=", "", "%21%24%26%27%28%29%2A%2B%2C%3B%3D"},  // sub-delims
      {"a b%c", "", "a%20b%25c"},                                // blank, the escape
      {"\xC3\x80", "", "%C3%80"},                                // section 2.5
      {"\xE4\xB8\xAD", "", "%E4%B8%AD"},                         // three UTF-8 bytes
      {std::string("\0\x7F\xFF", 3), "", "%00%7F%FF"},           // controls, top byte
      {"/home/ab c/x.pfx", "/", "/home/ab%20c/x.pfx"},           // a path keeps "/"
      {"", "", ""},
  };
  for (const EncodeCase& c : cases) {
    EXPECT_EQ(PercentEncode(c.value, c.keep), c.encoded) << c.value;
    EXPECT_EQ(PercentDecode(c.encoded), c.value) << c.encoded;
  }
}

TEST(PercentEncodingTest, DecodesEitherCaseAndRefusesABrokenEscape) {
  EXPECT_EQ(PercentDecode("%c3%80%C3%80"), "\xC3\x80\xC3\x80");
  EXPECT_EQ(PercentDecode("a+b"), "a+b");  // a plus is a plus outside a form
  for (const char* broken : {"%", "%4", "a%", "%G1", "%1G", "%%41", "%-1", "% 1"}) {
    EXPECT_EQ(PercentDecode(broken), std::nullopt) << broken;
  }
}

TEST(PercentEncodingTest, AFormComponentTakesAPlusForABlank) {
  EXPECT_EQ(FormDecode("a+b%2Bc%20d"), "a b+c d");
  EXPECT_EQ(FormDecode("pass%3D%26"), "pass=&");
  EXPECT_EQ(FormDecode("+%"), std::nullopt);
}

}  // namespace
