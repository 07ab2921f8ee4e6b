// SPDX-License-Identifier: Apache-2.0
#include "workflows/expiry_records.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <memory>

#include "workflows/date_time.h"

namespace orv::workflows {
namespace {

constexpr char kFolderName[] = "orv-certtool";
constexpr char kRecordsName[] = "certificates";
constexpr char kRemindedName[] = "reminded";
constexpr char kLockName[] = ".lock";
constexpr char kRecordsHeader[] = "orv-certtool certificates 1";
constexpr std::size_t kRecordFields = 6;
constexpr char kKeptAsideInfix[] = ".damaged-";
// The temporary name of a write in progress: NAME, ".", six letters or digits.
constexpr std::size_t kTemporarySuffixLength = 6;

std::string Escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) {
      return std::nullopt;
    }
    switch (text[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) {
      return parts;
    }
    start = end + 1;
  }
}

template <typename Number>
std::optional<Number> ReadNumber(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

std::optional<ExpiryRecord> ParseRecord(std::string_view line) {
  const std::vector<std::string_view> fields = Split(line, '\t');
  if (fields.size() != kRecordFields) {
    return std::nullopt;
  }
  const auto account = Unescape(fields[0]);
  const auto modified = ReadNumber<std::int64_t>(fields[3]);
  const auto size = ReadNumber<std::uint64_t>(fields[4]);
  const auto path = Unescape(fields[5]);
  if (!account || account->empty() || fields[1].empty() || !ReadNotAfter(fields[2]) || !modified ||
      !size || !path || path->empty()) {
    return std::nullopt;
  }
  return ExpiryRecord{.account = *account,
                      .path = *path,
                      .serial = std::string(fields[1]),
                      .not_after = std::string(fields[2]),
                      .stamp = {.modified_ns = *modified, .size = *size}};
}

std::optional<std::string> InStateFolder(const app::SystemPlatform& platform, const char* name) {
  const auto folder = ExpiryStateFolder(platform);
  return folder ? std::optional(*folder + "/" + name) : std::nullopt;
}

bool IsTemporaryName(std::string_view entry, std::string_view name) {
  if (entry.size() != name.size() + 1 + kTemporarySuffixLength || !entry.starts_with(name) ||
      entry[name.size()] != '.') {
    return false;
  }
  return std::all_of(
      entry.begin() + static_cast<std::ptrdiff_t>(name.size()) + 1, entry.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      });
}

// RemoveLeftovers removes the temporary files of writes of |name| that a kill interrupted. Only
// called under the lock, which every writer holds, so no write of ours is under way.
void RemoveLeftovers(app::SystemPlatform& platform, const std::string& folder, const char* name) {
  for (const std::string& entry :
       platform.folderEntries(folder).value_or(std::vector<std::string>())) {
    const std::string path = folder + "/" + entry;
    if (IsTemporaryName(entry, name) &&
        platform.pathKind(path) == app::SystemPlatform::PathKind::kFile) {
      platform.removeFile(path);
    }
  }
}

// KeepAside renames |path| to a free name that says it is damaged; returns that name, or
// nothing with the error number in |error|.
std::optional<std::string> KeepAside(app::SystemPlatform& platform, const std::string& path,
                                     int& error) {
  const std::string base =
      path + kKeptAsideInfix + DateTimeText(platform.localNow(), "YYYYMMDD-hhmmss");
  for (int number = 1;; ++number) {
    const std::string name = number == 1 ? base : base + "-" + std::to_string(number);
    error = platform.moveAside(path, name);
    if (error == 0) {
      return name;
    }
    if (error != EEXIST) {
      return std::nullopt;
    }
  }
}

// ReadState is what is found at a state file's place before a write.
struct ReadState {
  std::optional<std::string> text;  // the content, when it could be read at all
  bool whole = true;                // false: it must be kept aside, not overwritten
};

ReadState ReadStateFile(const app::SystemPlatform& platform, const std::string& path,
                        bool (*reads_whole)(std::string_view)) {
  switch (platform.pathKind(path)) {
    case app::SystemPlatform::PathKind::kNone:
      return {std::string(), true};
    case app::SystemPlatform::PathKind::kFile: {
      auto text = platform.readFile(path);
      const bool whole = text && reads_whole(*text);
      return {std::move(text), whole};
    }
    case app::SystemPlatform::PathKind::kLink:
      // Never written through: the link's own name is set aside, its target left alone.
      return {platform.readFile(path), false};
    default:
      return {std::nullopt, false};
  }
}

bool RecordsReadWhole(std::string_view text) {
  std::string error;
  return ParseExpiryRecords(text, error).has_value();
}

}  // namespace

std::optional<std::string> ExpiryStateFolder(const app::SystemPlatform& platform) {
  // XDG folders must be absolute: a relative XDG_STATE_HOME counts as unset.
  const auto state = platform.environment("XDG_STATE_HOME");
  if (state && state->starts_with('/')) {
    return *state + "/" + kFolderName;
  }
  const auto home = platform.environment("HOME");
  if (!home || home->empty()) {
    return std::nullopt;
  }
  return *home + "/.local/state/" + kFolderName;
}

std::optional<std::string> ExpiryRecordsPath(const app::SystemPlatform& platform) {
  return InStateFolder(platform, kRecordsName);
}

std::optional<std::string> RemindedPath(const app::SystemPlatform& platform) {
  return InStateFolder(platform, kRemindedName);
}

StateLock LockStateFolder(app::SystemPlatform& platform) {
  const auto folder = ExpiryStateFolder(platform);
  if (!folder) {
    return {ENOENT, {}, nullptr};
  }
  if (const int error = platform.makeFolders(*folder)) {
    return {error, *folder, nullptr};
  }
  // The lock file's own error (a read-only folder, say) tells the customer more than "no lock".
  errno = 0;
  auto held = platform.lockFile(*folder + "/" + kLockName);
  const int error = held ? 0 : (errno != 0 ? errno : ENOLCK);
  return {error, *folder, std::move(held)};
}

std::string FormatExpiryRecords(const std::vector<ExpiryRecord>& records) {
  std::string text = std::string(kRecordsHeader) + "\n";
  for (const ExpiryRecord& record : records) {
    text += Escape(record.account) + "\t" + record.serial + "\t" + record.not_after + "\t" +
            std::to_string(record.stamp.modified_ns) + "\t" + std::to_string(record.stamp.size) +
            "\t" + Escape(record.path) + "\n";
  }
  return text;
}

std::optional<std::vector<ExpiryRecord>> ParseExpiryRecords(std::string_view text,
                                                            std::string& error) {
  if (!text.ends_with('\n')) {
    error = "the file does not end with a line break";
    return std::nullopt;
  }
  std::vector<std::string_view> lines = Split(text.substr(0, text.size() - 1), '\n');
  if (lines.front() != kRecordsHeader) {
    error = "the first line is not \"" + std::string(kRecordsHeader) + "\"";
    return std::nullopt;
  }
  std::vector<ExpiryRecord> records;
  for (std::size_t number = 1; number < lines.size(); ++number) {
    auto record = ParseRecord(lines[number]);
    if (!record) {
      error = "line " + std::to_string(number + 1) + " is not a certificate record";
      return std::nullopt;
    }
    records.push_back(std::move(*record));
  }
  return records;
}

LoadedRecords LoadExpiryRecords(const app::SystemPlatform& platform) {
  const auto path = ExpiryRecordsPath(platform);
  if (!path) {
    return {{}, "neither XDG_STATE_HOME nor HOME is set"};
  }
  switch (platform.pathKind(*path)) {
    case app::SystemPlatform::PathKind::kNone:
      return {};
    case app::SystemPlatform::PathKind::kFolder:
      return {{}, *path + ": is a folder, not a file"};
    case app::SystemPlatform::PathKind::kOther:
      return {{}, *path + ": is not a regular file"};
    default:
      break;
  }
  const auto text = platform.readFile(*path);
  if (!text) {
    return {{}, *path + ": cannot be read"};
  }
  std::string error;
  auto records = ParseExpiryRecords(*text, error);
  if (!records) {
    return {{}, *path + ": " + error};
  }
  return {std::move(*records), {}};
}

std::vector<ExpiryRecord> SalvageExpiryRecords(std::string_view text) {
  std::vector<ExpiryRecord> records;
  for (const std::string_view line : Split(text, '\n')) {
    if (auto record = ParseRecord(line)) {
      records.push_back(std::move(*record));
    }
  }
  return records;
}

RecordsWrite RememberCertificate(app::SystemPlatform& platform, const std::string& account,
                                 const std::string& path, const std::string& serial,
                                 const std::string& not_after) {
  const auto stamp = platform.fileStamp(path);
  if (!stamp || account.empty()) {
    return {ENOENT, {}};
  }
  const StateLock lock = LockStateFolder(platform);
  if (lock.error != 0) {
    return {lock.error, {}};
  }
  RemoveLeftovers(platform, lock.folder, kRecordsName);
  const std::string records_path = lock.folder + "/" + kRecordsName;
  const ReadState found = ReadStateFile(platform, records_path, RecordsReadWhole);
  RecordsWrite written;
  std::vector<ExpiryRecord> records;
  if (found.whole) {
    std::string error;
    records = ParseExpiryRecords(*found.text, error).value_or(records);
  } else {
    records = SalvageExpiryRecords(found.text.value_or(std::string()));
    const auto kept = KeepAside(platform, records_path, written.error);
    if (!kept) {
      return written;
    }
    written.kept_aside = *kept;
  }
  std::erase_if(records, [&](const ExpiryRecord& old) { return old.account == account; });
  records.push_back({account, path, serial, not_after, *stamp});
  written.error = platform.createFile(records_path, FormatExpiryRecords(records));
  return written;
}

std::map<std::string, std::string> LoadReminded(const app::SystemPlatform& platform) {
  std::map<std::string, std::string> reminded;
  const auto path = RemindedPath(platform);
  const auto text = path ? platform.readFile(*path) : std::nullopt;
  if (!text) {
    return reminded;
  }
  for (const std::string_view line : Split(*text, '\n')) {
    const std::vector<std::string_view> fields = Split(line, '\t');
    if (fields.size() == 2) {
      if (const auto account = Unescape(fields[0])) {
        reminded[*account] = std::string(fields[1]);
      }
    }
  }
  return reminded;
}

namespace {

bool RemindedReadsWhole(std::string_view text) {
  if (text.empty()) {
    return true;
  }
  if (!text.ends_with('\n')) {
    return false;
  }
  for (const std::string_view line : Split(text.substr(0, text.size() - 1), '\n')) {
    const std::vector<std::string_view> fields = Split(line, '\t');
    if (fields.size() != 2 || !Unescape(fields[0])) {
      return false;
    }
  }
  return true;
}

}  // namespace

int SaveReminded(app::SystemPlatform& platform,
                 const std::map<std::string, std::string>& reminded) {
  const auto folder = ExpiryStateFolder(platform);
  if (!folder) {
    return ENOENT;
  }
  if (const int error = platform.makeFolders(*folder)) {
    return error;
  }
  RemoveLeftovers(platform, *folder, kRemindedName);
  const std::string path = *folder + "/" + kRemindedName;
  if (!ReadStateFile(platform, path, RemindedReadsWhole).whole) {
    int error = 0;
    if (!KeepAside(platform, path, error)) {
      return error;
    }
  }
  std::string text;
  for (const auto& [account, day] : reminded) {
    text += Escape(account) + "\t" + day + "\n";
  }
  return platform.createFile(path, text);
}

}  // namespace orv::workflows
