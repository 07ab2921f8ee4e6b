// SPDX-License-Identifier: Apache-2.0
// The texts and numbers the certificate views derive from a record: device names, validity
// times and the day count around the renewal window.
#include "workflows/certificate_texts.h"

#include <gtest/gtest.h>

#include "workflow_fixture.h"
#include "workflows/date_time.h"

namespace orv::workflows {
namespace {

using std::chrono::days;
using std::chrono::hours;

struct DeviceCase {
  const char* common_name;
  const char* device;
};

class DeviceTextTest : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceTextTest, NamesTheFirstCodeFoundAfterTheSeparator) {
  EXPECT_EQ(DeviceText(GetParam().common_name), GetParam().device);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, DeviceTextTest,
    ::testing::Values(
        DeviceCase{"A123456789-01::TV", "TV"}, DeviceCase{"A123456789-01::IP", "iPhone"},
        DeviceCase{"A123456789-01::IA", "iPad"}, DeviceCase{"A123456789-01::AP", "AndroidPhone"},
        DeviceCase{"A123456789-01::AA", "AndroidPad"},
        DeviceCase{"A123456789-01::WP", "WindowsPhone"},
        // "IP" is tested before "AP", wherever each stands.
        DeviceCase{"A123456789-01::APIP", "iPhone"}, DeviceCase{"A123456789-01::xxIAyy", "iPad"},
        DeviceCase{"A123456789-01::XX", ""},
        // The account part does not count, nor a piece after a second separator.
        DeviceCase{"TVIP-01::XX", ""}, DeviceCase{"A-01::XX::IP", ""},
        DeviceCase{"A123456789-01", ""}, DeviceCase{"", ""}));

TEST(ValidityTimeTest, ReadsThePlainDateTimeAndRefusesAnythingElse) {
  using namespace std::chrono;
  EXPECT_EQ(ReadValidityTime("2027-02-28 23:59:59"),
            local_days{year{2027} / 2 / 28} + hours{23} + minutes{59} + seconds{59});
  EXPECT_EQ(ReadValidityTime("2028-02-29 00:00:00"), local_days{year{2028} / 2 / 29});
  for (const char* bad :
       {"", "2027-02-29 00:00:00", "2027-13-01 00:00:00", "2027-01-01 24:00:00",
        "2027-01-01T00:00:00", "2027-01-01 00:00:00.5", "2027-01-01 0:00:00",
        "２０２７-01-01 00:00:00", "2027-01-01 00:00:6x", "2027/01/01 00:00:00"}) {
    EXPECT_EQ(ReadValidityTime(bad), std::nullopt) << bad;
  }
}

struct DayCountCase {
  const char* name;
  std::chrono::seconds end_after_now;
  long long days;
};

class WholeDaysSinceTest : public ::testing::TestWithParam<DayCountCase> {};

TEST_P(WholeDaysSinceTest, TruncatesTowardZero) {
  EXPECT_EQ(WholeDaysSince(kNow + GetParam().end_after_now, kNow), GetParam().days);
}

INSTANTIATE_TEST_SUITE_P(
    AroundTheWindow, WholeDaysSinceTest,
    ::testing::Values(DayCountCase{"EndsNow", std::chrono::seconds{0}, 0},
                      DayCountCase{"TwelveHoursLeft", hours{12}, 0},
                      DayCountCase{"OneSecondUnderADayLeft", days{1} - std::chrono::seconds{1}, 0},
                      DayCountCase{"ExactlyOneDayLeft", days{1}, -1},
                      DayCountCase{"ThreeDaysLeft", days{3}, -3},
                      DayCountCase{"TwoDaysAndAHalfLeft", days{2} + hours{12}, -2},
                      DayCountCase{"EndedThirtyDaysAndHoursAgo", -(days{30} + hours{5}), 30},
                      DayCountCase{"EndedThirtyOneDaysAgo", -days{31}, 31}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusTextTest, AccountAndMobileTextsDifferOnlyForWaiting) {
  struct Case {
    const char* status;
    const char* account;
    const char* mobile;
  };
  for (const Case& c :
       {Case{"0", "有效憑證", "有效憑證"}, Case{"10", "憑證申請成功，等待CA傳回憑證", "10"},
        Case{"31", "憑證即將過期", "憑證即將過期"}, Case{"12", "12", "12"}, Case{"30", "30", "30"},
        Case{"", "有效憑證", "有效憑證"}}) {
    service::CertRecord record;
    record.status = c.status;
    EXPECT_EQ(AccountStatusText(record), c.account) << c.status;
    EXPECT_EQ(MobileStatusText(record), c.mobile) << c.status;
  }
}

}  // namespace
}  // namespace orv::workflows
