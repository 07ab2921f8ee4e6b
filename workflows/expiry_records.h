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
//
// No password, key or certificate is stored: a record only says where the file is and when its
// certificate ends.
#ifndef ORV_WORKFLOWS_EXPIRY_RECORDS_H
#define ORV_WORKFLOWS_EXPIRY_RECORDS_H

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform.h"

namespace orv::workflows {

// Renewal opens this many days before the end; reminders start then.
inline constexpr int kReminderDays = 30;

struct ExpiryRecord {
  std::string account;
  std::string path;
  std::string serial;
  std::string not_after;  // "YYYYMMDDHHMMSS+hhmm"
  app::Platform::FileStamp stamp;
  bool operator==(const ExpiryRecord&) const = default;
};

// ExpiryStateFolder returns $XDG_STATE_HOME/orv-certtool, or HOME/.local/state/orv-certtool when
// XDG_STATE_HOME is unset or not absolute; nothing when HOME is unknown too.
std::optional<std::string> ExpiryStateFolder(const app::Platform& platform);
// ExpiryRecordsPath and RemindedPath name the two files in that folder.
std::optional<std::string> ExpiryRecordsPath(const app::Platform& platform);
std::optional<std::string> RemindedPath(const app::Platform& platform);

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
LoadedRecords LoadExpiryRecords(const app::Platform& platform);

// RememberCertificate records that |path| holds the certificate |serial| of |account|, which ends
// at |not_after|, with the file's current stamp; the record replaces the account's earlier one.
// A records file that cannot be read is started anew. Returns 0 or an error number.
int RememberCertificate(app::Platform& platform, const std::string& account,
                        const std::string& path, const std::string& serial,
                        const std::string& not_after);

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
Reminder ReminderFor(const app::Platform& platform, const ExpiryRecord& record,
                     std::chrono::sys_seconds now);
// StateName is the reminder state's word in the printed table.
const char* StateName(Reminder::State state);

// ReminderSummary and ReminderText are the notification's title and body.
std::string ReminderSummary(const Reminder& reminder);
std::string ReminderText(const std::string& account, const Reminder& reminder);

// LoadReminded reads the day of each account's last reminder; a missing or damaged file reads as
// no reminders (at worst one reminder too many). SaveReminded writes them back.
std::map<std::string, std::string> LoadReminded(const app::Platform& platform);
int SaveReminded(app::Platform& platform, const std::map<std::string, std::string>& reminded);

// DayText writes a local date as "YYYY-MM-DD".
std::string DayText(std::chrono::local_days day);

}  // namespace orv::workflows

#endif  // ORV_WORKFLOWS_EXPIRY_RECORDS_H
