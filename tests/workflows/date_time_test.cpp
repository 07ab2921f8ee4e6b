// SPDX-License-Identifier: Apache-2.0
// The date-times read from the RA service and the library and written for the panes: the
// library's times against the `date` command, every layout read back as it was written, and
// the forms that must read as nothing.
#include "workflows/date_time.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace orv::workflows {
namespace {

using namespace std::chrono;

// DateCommandSeconds is the point in time GNU date makes of |date_input|.
sys_seconds DateCommandSeconds(const std::string& date_input) {
  // ShellQuote keeps the spaces and the sign inside one argument, and -u with +%s prints whole
  // seconds since the epoch whatever the machine's time zone.
  const auto shown =
      test_support::RunCommand("date -u -d " + test_support::ShellQuote(date_input) + " +%s");
  EXPECT_EQ(shown.exit_code, 0) << date_input;
  return sys_seconds{seconds{std::stoll(shown.out)}};
}

// name becomes the end of the test's name, so it has to be unique and free of spaces or
// punctuation.
struct LibraryTimeCase {
  const char* name;
  const char* text;
  const char* date_input;  // the same time for `date -d`
};

class LibraryTimeTest : public ::testing::TestWithParam<LibraryTimeCase> {};

TEST_P(LibraryTimeTest, TakesTheOffsetOffTheDigitsAsTheDateCommandDoes) {
  EXPECT_EQ(ReadNotAfter(GetParam().text), DateCommandSeconds(GetParam().date_input));
}

// The offset is subtracted: 12:00 at +0800 is 04:00 UTC and 12:00 at -0530 is 17:30 UTC. 00:30 on
// 1 January 2027 at +0100 falls on 31 December 2026 at 23:30, and 23:30 on 31 December 2028 at
// -1200 on 1 January 2029 at 11:30.
INSTANTIATE_TEST_SUITE_P(
    Offsets, LibraryTimeTest,
    ::testing::Values(
        LibraryTimeCase{"Utc", "20260615120000+0000", "2026-06-15 12:00:00 +0000"},
        LibraryTimeCase{"EastOfUtc", "20260615120000+0800", "2026-06-15 12:00:00 +0800"},
        LibraryTimeCase{"WestOfUtcByHalfHours", "20260615120000-0530", "2026-06-15 12:00:00 -0530"},
        LibraryTimeCase{"BackIntoTheLastYear", "20270101003000+0100", "2027-01-01 00:30:00 +0100"},
        LibraryTimeCase{"OnIntoTheNextYear", "20281231233000-1200", "2028-12-31 23:30:00 -1200"},
        LibraryTimeCase{"LeapDay", "20280229235959+0000", "2028-02-29 23:59:59 +0000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LibraryTimeTest, ALeapSecondIsTheNextMinutesFirst) {
  EXPECT_EQ(ReadNotAfter("20261231235960+0000"), sys_days{year{2027} / 1 / 1});
}

TEST(LibraryTimeTest, AnythingButDigitsASignAndFourDigitsIsNothing) {
  // Some rows have the wrong shape; others have it but name no real time: 29 February 2027, month
  // 13, hour 24, minute 60 and second 61. Full-width digits do not count as digits.
  for (const char* bad :
       {"", "20260615120000", "2026061512000+0000", "20260615120000+08000", "20260615120000 0000",
        "20260615120000Z", "20260615120000+08x0", "2026-615120000+0000", "20260615-10000+0000",
        "20270229120000+0000", "20261301120000+0000", "20260615240000+0000", "20260615126000+0000",
        "20260615120061+0000", "２０26615120000+0000"}) {
    EXPECT_EQ(ReadNotAfter(bad), std::nullopt) << bad;
  }
}

// The result is a local time, so there is no offset to apply: -0500 reads as the same noon.
TEST(CertificateDigitsTest, ReadsTheFirstFourteenCharactersAndIgnoresTheRest) {
  const local_seconds noon = local_days{year{2026} / 6 / 15} + hours{12};
  EXPECT_EQ(ReadCertificateDigits("20260615120000"), noon);
  EXPECT_EQ(ReadCertificateDigits("20260615120000-0500"), noon);
  EXPECT_EQ(ReadCertificateDigits("20260615120000Z and more"), noon);
  // Long enough at fifteen characters, but the plus sign falls among the first fourteen; the next
  // text is all digits and one short.
  EXPECT_EQ(ReadCertificateDigits("2026061512+0000"), std::nullopt);
  EXPECT_EQ(ReadCertificateDigits("2026061512000"), std::nullopt);
}

TEST(DateTimeTextTest, EveryLayoutReadsBackAsItWasWritten) {
  // The year 999 and the single-digit month, day and hour need zero padding; without it the texts
  // would no longer match the layout's length.
  const local_seconds times[] = {
      local_days{year{2027} / 1 / 2} + hours{9} + minutes{5} + seconds{7},
      local_days{year{2028} / 2 / 29} + hours{23} + minutes{59} + seconds{59},
      local_days{year{999} / 12 / 31},
  };
  for (const char* layout :
       {"YYYY-MM-DD hh:mm:ss", "YYYYMMDDhhmmss", "YYYYMMDD-hhmmss", "MM/DD hh:mm:ss YYYY"}) {
    for (const local_seconds time : times) {
      const std::string text = DateTimeText(time, layout);
      EXPECT_EQ(text.size(), std::string_view(layout).size()) << text;
      EXPECT_EQ(ReadDateTime(text, layout), time) << layout << ": " << text;
    }
  }
  EXPECT_EQ(DateTimeText(times[0], "MM/DD hh:mm:ss YYYY"), "01/02 09:05:07 2027");
  EXPECT_EQ(DateTimeText(times[2], "YYYYMMDD-hhmmss"), "09991231-000000");
  EXPECT_EQ(DayText(floor<days>(times[1])), "2028-02-29");
}

TEST(DateTimeTextTest, ALayoutsOwnCharactersMustStandWhereItHasThem) {
  EXPECT_EQ(ReadDateTime("2027/01/02", "YYYY-MM-DD"), std::nullopt);
  // The whole text must be used up: one trailing space is enough to refuse it.
  EXPECT_EQ(ReadDateTime("2027-01-02 ", "YYYY-MM-DD"), std::nullopt);
  // A layout without a time of day reads as midnight.
  EXPECT_EQ(ReadDateTime("2027-01-02", "YYYY-MM-DD"), local_days{year{2027} / 1 / 2});
  // The service's form reads a leap second as the certificate's form does.
  EXPECT_EQ(ReadValidityTime("2026-12-31 23:59:60"), local_days{year{2027} / 1 / 1});
}

}  // namespace
}  // namespace orv::workflows
