// SPDX-License-Identifier: Apache-2.0
#include "workflows/expiry_reminder.h"

#include "workflows/date_time.h"

namespace orv::workflows {

Reminder ReminderFor(const app::SystemPlatform& platform, const ExpiryRecord& record,
                     std::chrono::sys_seconds now) {
  // An end that does not parse returns before the file is looked at, with days_left 0 and expired
  // false, so callers must check the state before using either.
  const auto end = ReadNotAfter(record.not_after);
  if (!end) {
    return {.state = Reminder::State::kUnreadableEnd};
  }
  // Rounds down, not toward zero: 30 days 23 hours left gives 30 and is due, while an end 12 hours
  // ago gives -1 rather than 0.
  const auto left = std::chrono::floor<std::chrono::days>(*end - now);
  Reminder reminder{.days_left = static_cast<int>(left.count()), .expired = *end <= now};
  // Another certificate, or none, at the path: this record's end no longer concerns the customer.
  if (platform.fileStamp(record.path) != std::optional(record.stamp)) {
    reminder.state = Reminder::State::kFileChanged;
  } else if (reminder.days_left <= kReminderDays) {
    // There is no lower bound, so a certificate that has already ended stays due while its file is
    // unchanged.
    reminder.state = Reminder::State::kDue;
  }
  return reminder;
}

const char* StateName(Reminder::State state) {
  switch (state) {
    case Reminder::State::kDue:
      return "due";
    case Reminder::State::kNotYet:
      return "not-due";
    case Reminder::State::kFileChanged:
      return "file-changed";
    case Reminder::State::kUnreadableEnd:
      return "unreadable-end";
  }
  return "";
}

std::vector<ExpiryRecord> DueRecords(const app::SystemPlatform& platform,
                                     const std::vector<ExpiryRecord>& records,
                                     const std::map<std::string, std::string>& reminded,
                                     const std::string& today, std::chrono::sys_seconds now) {
  std::vector<ExpiryRecord> due;
  for (const ExpiryRecord& record : records) {
    const auto last = reminded.find(record.account);
    // Days are compared as plain text, so |today| must be in the YYYY-MM-DD form that is stored.
    if (ReminderFor(platform, record, now).state == Reminder::State::kDue &&
        (last == reminded.end() || last->second != today)) {
      due.push_back(record);
    }
  }
  return due;
}

int RemindDue(app::SystemPlatform& platform, const std::vector<ExpiryRecord>& records,
              std::chrono::sys_seconds now, const std::string& today, const PostReminder& post) {
  // Held until return, so reading the days, posting and saving form one step for other checks.
  const StateLock lock = LockStateFolder(platform);
  if (lock.error != 0) {
    return lock.error;
  }
  // Read again under the lock: a check that ran meanwhile may have reminded already.
  std::map<std::string, std::string> reminded = LoadReminded(platform);
  bool any = false;
  for (const ExpiryRecord& record : DueRecords(platform, records, reminded, today, now)) {
    // The due list was built before the loop, so it misses the days entered below.
    if (const auto last = reminded.find(record.account);
        last != reminded.end() && last->second == today) {
      continue;  // two records of one account: one reminder
    }
    // A reminder that was not shown leaves its account unmarked, so its next record or a later
    // check tries again.
    if (post(record, ReminderFor(platform, record, now))) {
      reminded[record.account] = today;
      any = true;
    }
  }
  return any ? SaveReminded(platform, reminded) : 0;
}

}  // namespace orv::workflows
