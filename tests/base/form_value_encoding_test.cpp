// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <string>

#include "base/percent_encoding.h"

namespace orv::base {
namespace {

struct EncodeCase {
  std::string input;
  std::string expected;
};

// Expected values were produced with Python's urllib.parse.quote(value.encode(), safe='').
// A form value as the service client sends it: nothing kept besides the unreserved bytes.
TEST(FormValueEncodingTest, EncodesEveryByteButUnreservedOnes) {
  const EncodeCase cases[] = {
      {"", ""},
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"!*'();:@&=+$,/?%#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
      {" \"<>{}\\^|`", "%20%22%3C%3E%7B%7D%5C%5E%7C%60"},
      {"p@ss w&rd+%", "p%40ss%20w%26rd%2B%25"},
      {"中文 測試", "%E4%B8%AD%E6%96%87%20%E6%B8%AC%E8%A9%A6"},
      {std::string("\x00\x01\x1f\x7f", 4), "%00%01%1F%7F"},
      {"\xff\x80", "%FF%80"},
      {"MIIC+ab/cd==", "MIIC%2Bab%2Fcd%3D%3D"},
  };
  for (const EncodeCase& c : cases) {
    EXPECT_EQ(PercentEncode(c.input), c.expected) << "input: " << c.input;
  }
}

}  // namespace
}  // namespace orv::base
