#include "form.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace orv::rasim
