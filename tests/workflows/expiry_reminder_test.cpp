// SPDX-License-Identifier: Apache-2.0
// When a record is due: from thirty whole days before its end, past the end too, while its file
// still holds the recorded certificate; and each account is reminded once a day, only when the
// reminder was shown.
#include "workflows/expiry_reminder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/scripted_platform.h"
#include "workflows/date_time.h"

namespace orv::workflows {
namespace {

using namespace std::chrono;

// 2027-01-02 01:00:00 UTC. Passing a fixed time to the functions keeps the day counts below
// independent of the real clock.
const sys_seconds kNow = sys_days{year{2027} / 1 / 2} + hours{1};
// The calendar day is handed over separately from kNow, as text, and is what the reminded file
// stores and is compared with.
const std::string kToday = "2027-01-02";
const std::string kHome = "/home/customer";

class ExpiryReminderTest : public ::testing::Test {
 protected:
  ExpiryReminderTest() { platform.setEnvironment("HOME", kHome); }

  // Record writes a file for |account| and records it as ending |left| from now.
  ExpiryRecord Record(const std::string& account, seconds left) {
    const std::string path = kHome + "/" + account + "_ORV.pfx";
    platform.files()[path] = "PFX of " + account;
    // The UTC time is only relabelled as local time for DateTimeText, without a shift, so the
    // "+0000" appended below is right. With |left| of three days the text is
    // "20270105010000+0000".
    const local_seconds end{(kNow + left).time_since_epoch()};
    // The stamp can be read only because the file was written above; it ties the record to that
    // content. A second call for the same account writes the same text to the same path, so an
    // earlier record of it still matches.
    return {.account = account,
            .path = path,
            .serial = "0A",
            .not_after = DateTimeText(end, "YYYYMMDDhhmmss") + "+0000",
            .stamp = *platform.fileStamp(path)};
  }

  // The stored text has one line per reminded account: the account, a tab and the day.
  std::string RemindedFile() {
    return platform.files()[kHome + "/.local/state/orv-certtool/reminded"];
  }

  app::testing::ScriptedPlatform platform;
};

struct WindowCase {
  const char* name;
  // Time from kNow to the end of validity; negative when the end has passed.
  seconds left;
  Reminder::State state;
  // Whole days rounded down, not towards zero: five hours left give 0, one second past the end
  // gives -1.
  int days_left;
  // Not the same as a negative days_left: a certificate ending exactly now has 0 days left and is
  // already expired.
  bool expired;
};

class ReminderWindowTest : public ExpiryReminderTest,
                           public ::testing::WithParamInterface<WindowCase> {};

TEST_P(ReminderWindowTest, CountsWholeDaysDownToTheEnd) {
  // Record has just written the file, so its stamp matches and the state depends on the time
  // alone.
  const Reminder reminder = ReminderFor(platform, Record("A123456789", GetParam().left), kNow);
  EXPECT_EQ(reminder.state, GetParam().state);
  EXPECT_EQ(reminder.days_left, GetParam().days_left);
  EXPECT_EQ(reminder.expired, GetParam().expired);
}

// The upper edge lies at 31 days: exactly 31 days count as 31 and are not yet due, while one
// second less rounds down to 30 and is. There is no lower edge, as a certificate that ended 400
// days ago is still due.
INSTANTIATE_TEST_SUITE_P(
    AroundTheWindow, ReminderWindowTest,
    ::testing::Values(WindowCase{"ThirtyOneDaysLeft", days{31}, Reminder::State::kNotYet, 31,
                                 false},
                      WindowCase{"JustUnderThirtyOneDays", days{31} - seconds{1},
                                 Reminder::State::kDue, 30, false},
                      WindowCase{"ThirtyDaysLeft", days{30}, Reminder::State::kDue, 30, false},
                      WindowCase{"HoursLeft", hours{5}, Reminder::State::kDue, 0, false},
                      WindowCase{"EndsNow", seconds{0}, Reminder::State::kDue, 0, true},
                      WindowCase{"EndedASecondAgo", seconds{-1}, Reminder::State::kDue, -1, true},
                      WindowCase{"EndedLongAgo", -days{400}, Reminder::State::kDue, -400, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExpiryReminderTest, AChangedOrMissingFileAndAnUnreadableEndAreNeverDue) {
  const ExpiryRecord changed = Record("A123456789", days{3});
  // The record took its stamp before this overwrite, so the file no longer matches it. Three days
  // left would otherwise make it due.
  platform.files()[changed.path] = "another certificate";
  EXPECT_EQ(ReminderFor(platform, changed, kNow).state, Reminder::State::kFileChanged);

  const ExpiryRecord gone = Record("B123456789", days{3});
  platform.files().erase(gone.path);
  EXPECT_EQ(ReminderFor(platform, gone, kNow).state, Reminder::State::kFileChanged);

  ExpiryRecord unreadable = Record("C123456789", days{3});
  // This names the very moment Record wrote, three days after kNow, but in another notation; the
  // state therefore comes from the format and not from the time.
  unreadable.not_after = "2027-01-05 01:00:00";
  EXPECT_EQ(ReminderFor(platform, unreadable, kNow).state, Reminder::State::kUnreadableEnd);
  EXPECT_STREQ(StateName(Reminder::State::kUnreadableEnd), "unreadable-end");

  // The map of reminded accounts is empty, so the records are left out because of their states and
  // not because of an earlier reminder.
  EXPECT_TRUE(DueRecords(platform, {changed, gone, unreadable}, {}, kToday, kNow).empty());
}

TEST_F(ExpiryReminderTest, AnAccountRemindedTodayIsNotDueAgainOneRemindedYesterdayIs) {
  const std::vector<ExpiryRecord> records = {Record("A123456789", days{3}),
                                             Record("B123456789", days{3})};
  // The map gives the day each account was last reminded. Both records are equally close to their
  // end, so only that day separates them.
  const auto due = DueRecords(platform, records,
                              {{"A123456789", kToday}, {"B123456789", "2027-01-01"}}, kToday, kNow);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].account, "B123456789");
}

TEST_F(ExpiryReminderTest, OnlyShownRemindersAreRecordedAndAnAccountHearsOnce) {
  // A has two due records, B is still outside the window with 40 days, and C is due but its
  // reminder will be refused.
  const std::vector<ExpiryRecord> records = {
      Record("A123456789", days{3}), Record("B123456789", days{40}), Record("C123456789", days{1}),
      Record("A123456789", days{2})};
  std::vector<std::string> posted;
  // The return value tells RemindDue whether the reminder was shown, and only then is the
  // account's day stored.
  const auto post = [&](const ExpiryRecord& record, const Reminder& reminder) {
    posted.push_back(record.account + " " + std::to_string(reminder.days_left));
    return record.account != "C123456789";  // the notification service refused this one
  };
  ASSERT_EQ(RemindDue(platform, records, kNow, kToday, post), 0);
  // A's second record, with 2 days left, is not posted: the reminder shown for the first one
  // already counts within the same run.
  EXPECT_EQ(posted, (std::vector<std::string>{"A123456789 3", "C123456789 1"}));
  // C is missing because its post returned false, yet RemindDue still returned 0: a refused
  // reminder is not an error of the run.
  EXPECT_EQ(RemindedFile(), "A123456789\t2027-01-02\n");

  posted.clear();
  // The second run knows about A only through the file the first one left. C has no line there, so
  // it is tried again on the same day.
  ASSERT_EQ(RemindDue(platform, records, kNow, kToday, post), 0);
  EXPECT_EQ(posted, (std::vector<std::string>{"C123456789 1"})) << "A was reminded today";
}

}  // namespace
}  // namespace orv::workflows
