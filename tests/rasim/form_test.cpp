// SPDX-License-Identifier: Apache-2.0
#include "rasim/form.h"

#include <gtest/gtest.h>

#include "rasim/service.h"

namespace orv::rasim {
namespace {

TEST(FormTest, DecodesPercentEscapesAndPlusButKeepsRawBytes) {
  // The tool sends certstatus with raw line feeds and the time text with raw blanks and
  // slashes, while the account and password come percent-encoded.
  auto form = Form::Parse(
      "operation=querycert&certstatus=0\n10\n12&pass=a%26b%2Bc%25d+e&time=12/15 08:00:01 "
      "2026&&logmsg=&flag");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->Get("certstatus"), "0\n10\n12");
  EXPECT_EQ(form->Get("pass"), "a&b+c%d e");
  EXPECT_EQ(form->Get("time"), "12/15 08:00:01 2026");
  EXPECT_TRUE(form->Has("logmsg"));
  EXPECT_EQ(form->Get("logmsg"), "");
  EXPECT_TRUE(form->Has("flag"));
  EXPECT_FALSE(form->Has("missing"));
}

TEST(FormTest, KeepsEqualsSignsInsideValuesAndTheFirstOfRepeatedFields) {
  auto form = Form::Parse("pid=QTEyMzQ1Njc4OQ==&a=1&a=2&logMsg=x");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->Get("pid"), "QTEyMzQ1Njc4OQ==");
  EXPECT_EQ(form->Get("a"), "1");
  EXPECT_EQ(form->Get("logMsg"), "x");
  EXPECT_EQ(form->Get("logmsg"), "");
}

TEST(FormTest, RefusesBrokenPercentEscapes) {
  for (const char* body : {"a=%", "a=%4", "a=%zz", "a=b%2", "%G1=x"}) {
    EXPECT_FALSE(Form::Parse(body)) << body;
  }
  EXPECT_TRUE(Form::Parse(""));
}

// Echoed input becomes valid UTF-8 of at most 64 bytes, cut between characters.
TEST(PrintableTest, ReplacesWhatIsNotUtf8AndCutsBetweenCharacters) {
  const std::string kBad = "\xEF\xBF\xBD";
  const struct {
    std::string input;
    std::string output;
  } cases[] = {
      {"dance", "dance"},
      {"a\tb\nc\x7F", "a b c "},
      {"\xE4\xB8\xAD\xF0\x9F\x98\x80", "\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"\xFFx\x80", kBad + "x" + kBad},
      {"\xC0\xAF", kBad + kBad},                        // overlong "/"
      {"\xED\xA0\x80", kBad + kBad + kBad},             // a surrogate
      {"\xF4\x90\x80\x80", kBad + kBad + kBad + kBad},  // above U+10FFFF
      {"x\xE4\xB8", "x" + kBad + kBad},                 // cut short
      {std::string(63, 'a') + "\xE4\xB8\xAD", std::string(63, 'a')},
      {std::string(70, 'a'), std::string(64, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.input), c.output) << c.input;
}

}  // namespace
}  // namespace orv::rasim
