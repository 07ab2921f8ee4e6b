// SPDX-License-Identifier: Apache-2.0
// When the check reminds the customer of a certificate's end: a record is due from the day
// renewal opens while its file still holds the certificate recorded, and each account is reminded
// at most once a local day, also when checks run at the same time.
#ifndef ORV_WORKFLOWS_EXPIRY_REMINDER_H
#define ORV_WORKFLOWS_EXPIRY_REMINDER_H

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/system_platform.h"
#include "workflows/expiry_records.h"

namespace orv::workflows {

// Renewal opens this many days before the end; reminders start then.
inline constexpr int kReminderDays = 30;

// Reminder is what the check makes of one record at |now|.
struct Reminder {
  enum class State { kDue, kNotYet, kFileChanged, kUnreadableEnd };
  State state = State::kNotYet;
  int days_left = 0;     // whole days to the end, negative once it has passed
  bool expired = false;  // the end has passed
};
Reminder ReminderFor(const app::SystemPlatform& platform, const ExpiryRecord& record,
                     std::chrono::sys_seconds now);
// StateName is the reminder state's word in the printed table.
const char* StateName(Reminder::State state);

// RemindDue reminds of each of |records| that is due at |now| and whose account was not
// reminded on |today|: |post| shows one reminder and tells whether it was shown, and each shown
// one is recorded for |today|. Everything runs under the state folder's lock, so two checks
// started together remind each account once. Returns 0, or the error number when the lock
// could not be taken or the day could not be recorded.
using PostReminder = std::function<bool(const ExpiryRecord& record, const Reminder& reminder)>;
int RemindDue(app::SystemPlatform& platform, const std::vector<ExpiryRecord>& records,
              std::chrono::sys_seconds now, const std::string& today, const PostReminder& post);

// DueRecords returns the records due at |now| that were not reminded on |today| by |reminded|.
std::vector<ExpiryRecord> DueRecords(const app::SystemPlatform& platform,
                                     const std::vector<ExpiryRecord>& records,
                                     const std::map<std::string, std::string>& reminded,
                                     const std::string& today, std::chrono::sys_seconds now);

}  // namespace orv::workflows

#endif  // ORV_WORKFLOWS_EXPIRY_REMINDER_H
