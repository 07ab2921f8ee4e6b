// SPDX-License-Identifier: Apache-2.0
#include "service/reply_frame.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "recording_transport.h"
#include "service/endpoints.h"

namespace orv::service {
namespace {

using testing::Reply;

TEST(ReplyTextTest, MissingOrInvalidUtf8GivesNoText) {
  EXPECT_EQ(ReplyText(Reply(std::nullopt)), std::nullopt);
  const std::string invalid[] = {
      "\xff",              // never a UTF-8 byte
      "0\t\xc0\x80",       // overlong NUL
      "\xed\xa0\x80",      // UTF-16 surrogate
      "\xe4\xb8",          // truncated sequence
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "\x80",              // stray continuation byte
  };
  for (const std::string& bytes : invalid) {
    EXPECT_EQ(ReplyText(Reply(bytes)), std::nullopt) << "bytes: " << bytes;
  }
}

TEST(ReplyTextTest, ValidUtf8IsTheTextUnchanged) {
  EXPECT_EQ(ReplyText(Reply("")), "");
  EXPECT_EQ(ReplyText(Reply("0\t找不到憑證\r\n")), "0\t找不到憑證\r\n");
  EXPECT_EQ(ReplyText(Reply("\xf0\x9f\x98\x80")), "\xf0\x9f\x98\x80");
}

TEST(ReplyFrameTest, OneRecordKeepsLineFeedsInsideFields) {
  EXPECT_EQ(ReadAsOneRecord(std::string("0\tmessage\n")), (Fields{"0", "message\n"}));
  EXPECT_EQ(ReadAsOneRecord(std::string("0\t\t")), (Fields{"0", "", ""}));
  EXPECT_EQ(ReadAsOneRecord(std::string("")), (Fields{""}));
  EXPECT_TRUE(ReadAsOneRecord(std::nullopt).empty());
}

TEST(ReplyFrameTest, ByLinesSplitsLinesThenFields) {
  const std::vector<Fields> lines = ReadByLines(std::string("0\tmessage\n"));
  EXPECT_EQ(lines, (std::vector<Fields>{{"0", "message"}, {""}}));
  // CR and blanks are ordinary characters.
  EXPECT_EQ(ReadByLines(std::string("1 \t a\r\n\t")),
            (std::vector<Fields>{{"1 ", " a\r"}, {"", ""}}));
  EXPECT_TRUE(ReadByLines(std::nullopt).empty());
}

TEST(ReplyFrameTest, FieldIntegerTakesTheLeadingNumber) {
  const struct {
    const char* field;
    long value;
  } cases[] = {
      {"0", 0},
      {"66521", 66521},
      {"  42abc", 42},
      {"\t9", 9},
      {"-7", -7},
      {"+5", 5},
      {"12 3", 12},
      {"abc", 0},
      {"A12", 0},
      {"", 0},
      {" ", 0},
      {"-", 0},
      {"- 5", 0},
      {"\n5", 0},
      {"9223372036854775807", LONG_MAX},
      {"-9223372036854775808", LONG_MIN},
      {"99999999999999999999", LONG_MAX},
      {"-99999999999999999999", LONG_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FieldInteger(c.field), c.value) << "field: \"" << c.field << "\"";
  }
}

TEST(EndpointsTest, TestModeChoosesTheTestBase) {
  const ServiceBases bases{"https://ra.example", "https://127.0.0.1:9443"};
  EXPECT_EQ(ServiceUrl(bases, true, kProxyPath), "https://127.0.0.1:9443/APRAWEB/proxy.jsp");
  EXPECT_EQ(ServiceUrl(bases, false, kVersionInfoPath), "https://ra.example/APRAWEB/MacAPInfo.jsp");
  const ServiceBases built_in = BuiltInServiceBases();
  EXPECT_EQ(built_in.production.rfind("https://", 0), 0u);
  EXPECT_EQ(built_in.test.rfind("https://", 0), 0u);
}

}  // namespace
}  // namespace orv::service
