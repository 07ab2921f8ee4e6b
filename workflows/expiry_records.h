// SPDX-License-Identifier: Apache-2.0
// What the tool remembers about the certificate files it wrote or checked, so that a check run
// without the customer (at login, or daily from a timer) can remind them before a certificate
// runs out, and the memory of which account was reminded on which day: where the files are,
// their format, and writing them under the state folder's lock. When to remind, and what the
// reminder says, are in expiry_reminder.h and reminder_texts.h.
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

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/system_platform.h"

namespace orv::workflows {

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

// StateLock holds the state folder's lock while it lives: error is 0 when the lock was taken,
// otherwise the error number of making the folder or of taking the lock.
struct StateLock {
  int error = 0;
  std::string folder;
  std::unique_ptr<app::SystemPlatform::FileLock> held;
};
// LockStateFolder makes the state folder when it is missing and takes its lock, waiting for
// another process that holds it.
StateLock LockStateFolder(app::SystemPlatform& platform);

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

// LoadReminded reads the day of each account's last reminder; a missing or damaged file reads as
// no reminders (at worst one reminder too many). SaveReminded writes them back; a file that does
// not read whole is kept aside first. Both are meant for callers that hold the state lock.
std::map<std::string, std::string> LoadReminded(const app::SystemPlatform& platform);
int SaveReminded(app::SystemPlatform& platform, const std::map<std::string, std::string>& reminded);

}  // namespace orv::workflows

#endif  // ORV_WORKFLOWS_EXPIRY_RECORDS_H
