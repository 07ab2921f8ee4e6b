// SPDX-License-Identifier: Apache-2.0
// What the tool remembers about the certificate files it wrote or checked, so that a check run
// without the customer (at login, or daily from a timer) can remind them before a certificate
// runs out, and the memory of which account was reminded on which day.
//
// Both live in the state folder, $XDG_STATE_HOME/orv-certtool (by default
// ~/.local/state/orv-certtool), in text files written atomically and readable by the owner only:
//
//   certificates   "orv-certtool certificates 1" on its first line, then one line per account:
//                  ACCOUNT TAB SERIAL TAB NOT-AFTER TAB MTIME-NS TAB SIZE TAB PATH
//                  NOT-AFTER as the library writes validity times ("YYYYMMDDHHMMSS+hhmm"),
//                  MTIME-NS and SIZE the PFX file's stamp as it was recorded; in ACCOUNT and PATH
//                  a backslash, TAB and line feed are written "\\", "\t" and "\n".
//   reminded       one line per account: ACCOUNT TAB YYYY-MM-DD, the local day of the last
//                  reminder.
//   .lock          taken (flock) by every writer of the two, and by the check while it decides
//                  whom to remind, so that no write is lost and no account reminded twice.
//
// A file that cannot be read whole is renamed to NAME.damaged-YYYYMMDD-HHMMSS before anything
// takes its place; temporary files of a write that was killed (NAME.XXXXXX) are removed by the
// next write.
//
// No password, key or certificate is stored: a record only says where the file is and when its
// certificate ends.
#ifndef ORV_WORKFLOWS_EXPIRY_RECORDS_H
#define ORV_WORKFLOWS_EXPIRY_RECORDS_H

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/system_platform.h"

namespace orv::workflows {

// Renewal opens this many days before the end; reminders start then.
inline constexpr int kReminderDays = 30;

struct ExpiryRecord {
  std::string account;
  std::string path;
  std::string serial;
  std::string not_after;  // "YYYYMMDDHHMMSS+hhmm"
  app::SystemPlatform::FileStamp stamp;
  bool operator==(const ExpiryRecord&) const = default;
};

// ExpiryStateFolder returns $XDG_STATE_HOME/orv-certtool, or HOME/.local/state/orv-certtool when
// XDG_STATE_HOME is unset or not absolute; nothing when HOME is unknown too.
std::optional<std::string> ExpiryStateFolder(const app::SystemPlatform& platform);
// ExpiryRecordsPath and RemindedPath name the two files in that folder.
std::optional<std::string> ExpiryRecordsPath(const app::SystemPlatform& platform);
std::optional<std::string> RemindedPath(const app::SystemPlatform& platform);

// FormatExpiryRecords and ParseExpiryRecords write and read the records file. Parsing refuses
// the whole text (nothing, with the reason in |error|) when any line is not a record.
std::string FormatExpiryRecords(const std::vector<ExpiryRecord>& records);
std::optional<std::vector<ExpiryRecord>> ParseExpiryRecords(std::string_view text,
                                                            std::string& error);

// LoadedRecords is the outcome of LoadExpiryRecords: error is empty when the records were read
// (none when the file does not exist yet), otherwise it says why they could not be.
struct LoadedRecords {
  std::vector<ExpiryRecord> records;
  std::string error;
};
LoadedRecords LoadExpiryRecords(const app::SystemPlatform& platform);

// SalvageExpiryRecords returns every line of a damaged records file that still reads as a
// record, whatever its first line says.
std::vector<ExpiryRecord> SalvageExpiryRecords(std::string_view text);

// RecordsWrite is the outcome of RememberCertificate.
struct RecordsWrite {
  int error = 0;  // 0, or an error number (errno style): the record was not written
  // The records file that could not be read whole was kept under this name, and every record
  // that could still be read went into the new file.
  std::string kept_aside;
};

// RememberCertificate records that |path| holds the certificate |serial| of |account|, which ends
// at |not_after|, with the file's current stamp; the record replaces the account's earlier one.
// It holds the state folder's lock meanwhile, so records written at the same time by another
// process are kept. A records file that cannot be read whole (damaged, unreadable, a link or a
// folder in its place) is never overwritten: it is kept aside and its readable records carried
// over.
RecordsWrite RememberCertificate(app::SystemPlatform& platform, const std::string& account,
                                 const std::string& path, const std::string& serial,
                                 const std::string& not_after);

// RecordsNotice is what the customer is told about |written|: that a damaged records file was
// kept aside, or that the reminder of this certificate could not be recorded; empty when the
// record was written without either.
std::string RecordsNotice(const RecordsWrite& written);

// AccountOfSubject returns the account named by the common name of a subject as the library
// writes it: "A123456789" for "CN=A123456789,OU=ORV,C=TW" (the tool's own requests) and for
// "CN=A123456789\r\nOU=ORV\r\nC=TW".
std::string AccountOfSubject(std::string_view subject);

// ReadNotAfter reads "YYYYMMDDHHMMSS+hhmm" (or "-hhmm") as a point in time.
std::optional<std::chrono::sys_seconds> ReadNotAfter(std::string_view text);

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

// ReminderSummary and ReminderText are the notification's title and body.
std::string ReminderSummary(const Reminder& reminder);
std::string ReminderText(const std::string& account, const Reminder& reminder);

// LoadReminded reads the day of each account's last reminder; a missing or damaged file reads as
// no reminders (at worst one reminder too many). SaveReminded writes them back; a file that does
// not read whole is kept aside first. Both are meant for callers that hold the state lock.
std::map<std::string, std::string> LoadReminded(const app::SystemPlatform& platform);
int SaveReminded(app::SystemPlatform& platform, const std::map<std::string, std::string>& reminded);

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

// DayText writes a local date as "YYYY-MM-DD".
std::string DayText(std::chrono::local_days day);

}  // namespace orv::workflows

#endif  // ORV_WORKFLOWS_EXPIRY_RECORDS_H
