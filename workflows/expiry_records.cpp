#include "workflows/expiry_records.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "app/translation.h"

namespace orv::workflows {
namespace {

constexpr char kFolderName[] = "orv-certtool";
constexpr char kRecordsName[] = "certificates";
constexpr char kRemindedName[] = "reminded";
constexpr char kRecordsHeader[] = "orv-certtool certificates 1";
constexpr std::size_t kRecordFields = 6;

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

std::optional<std::string> InStateFolder(const app::Platform& platform, const char* name) {
  const auto folder = ExpiryStateFolder(platform);
  return folder ? std::optional(*folder + "/" + name) : std::nullopt;
}

// WriteStateFile creates the state folder when needed and replaces |name| in it.
int WriteStateFile(app::Platform& platform, const char* name, const std::string& text) {
  const auto folder = ExpiryStateFolder(platform);
  if (!folder) {
    return ENOENT;
  }
  if (const int error = platform.makeFolders(*folder)) {
    return error;
  }
  return platform.createFile(*folder + "/" + name, text);
}

}  // namespace

std::optional<std::string> ExpiryStateFolder(const app::Platform& platform) {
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

std::optional<std::string> ExpiryRecordsPath(const app::Platform& platform) {
  return InStateFolder(platform, kRecordsName);
}

std::optional<std::string> RemindedPath(const app::Platform& platform) {
  return InStateFolder(platform, kRemindedName);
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

LoadedRecords LoadExpiryRecords(const app::Platform& platform) {
  const auto path = ExpiryRecordsPath(platform);
  if (!path) {
    return {{}, "neither XDG_STATE_HOME nor HOME is set"};
  }
  if (!platform.fileExists(*path)) {
    return {};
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

int RememberCertificate(app::Platform& platform, const std::string& account,
                        const std::string& path, const std::string& serial,
                        const std::string& not_after) {
  const auto stamp = platform.fileStamp(path);
  if (!stamp || account.empty()) {
    return ENOENT;
  }
  LoadedRecords loaded = LoadExpiryRecords(platform);
  std::erase_if(loaded.records, [&](const ExpiryRecord& old) { return old.account == account; });
  loaded.records.push_back({account, path, serial, not_after, *stamp});
  return WriteStateFile(platform, kRecordsName, FormatExpiryRecords(loaded.records));
}

std::string AccountOfSubject(std::string_view subject) {
  for (std::string_view line : Split(subject, '\n')) {
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    if (line.starts_with("CN=")) {
      // The tool's requests put their whole subject text into the common name: the account is
      // what comes before ",OU=ORV,C=TW".
      const std::string_view name = line.substr(3);
      return std::string(name.substr(0, name.find(',')));
    }
  }
  return {};
}

std::optional<std::chrono::sys_seconds> ReadNotAfter(std::string_view text) {
  if (text.size() != 19 || (text[14] != '+' && text[14] != '-')) {
    return std::nullopt;
  }
  const auto part = [&](std::size_t at, std::size_t length) {
    return ReadNumber<int>(text.substr(at, length));
  };
  const auto year = part(0, 4), month = part(4, 2), day = part(6, 2), hour = part(8, 2),
             minute = part(10, 2), second = part(12, 2), offset_hours = part(15, 2),
             offset_minutes = part(17, 2);
  if (!year || !month || !day || !hour || !minute || !second || !offset_hours || !offset_minutes ||
      *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{*year}, std::chrono::month(unsigned(*month)),
                            std::chrono::day(unsigned(*day))};
  if (!date.ok()) {
    return std::nullopt;
  }
  const auto offset = hours{*offset_hours} + minutes{*offset_minutes};
  const sys_seconds local = sys_days{date} + hours{*hour} + minutes{*minute} + seconds{*second};
  return text[14] == '+' ? local - offset : local + offset;
}

Reminder ReminderFor(const app::Platform& platform, const ExpiryRecord& record,
                     std::chrono::sys_seconds now) {
  const auto end = ReadNotAfter(record.not_after);
  if (!end) {
    return {.state = Reminder::State::kUnreadableEnd};
  }
  const auto left = std::chrono::floor<std::chrono::days>(*end - now);
  Reminder reminder{.days_left = static_cast<int>(left.count()), .expired = *end <= now};
  // Another certificate, or none, at the path: this record's end no longer concerns the customer.
  if (platform.fileStamp(record.path) != std::optional(record.stamp)) {
    reminder.state = Reminder::State::kFileChanged;
  } else if (reminder.days_left <= kReminderDays) {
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

std::string ReminderSummary(const Reminder& reminder) {
  return reminder.expired ? app::Translate("ExpiryReminder", "ORV 憑證已到期")
                          : app::Translate("ExpiryReminder", "ORV 憑證即將到期");
}

std::string ReminderText(const std::string& account, const Reminder& reminder) {
  if (reminder.expired) {
    return app::Fill(
        app::Translate("ExpiryReminder", "憑證已到期（%1），請開啟憑證工具重新申請或更新。"),
        {account});
  }
  if (reminder.days_left == 0) {
    return app::Fill(
        app::Translate("ExpiryReminder", "憑證將於今天到期（%1），請開啟憑證工具更新。"),
        {account});
  }
  return app::Fill(
      app::TranslateCount("ExpiryReminder", "憑證將於 %n 天後到期（%1），請開啟憑證工具更新。",
                          nullptr, reminder.days_left),
      {account});
}

std::map<std::string, std::string> LoadReminded(const app::Platform& platform) {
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

int SaveReminded(app::Platform& platform, const std::map<std::string, std::string>& reminded) {
  std::string text;
  for (const auto& [account, day] : reminded) {
    text += Escape(account) + "\t" + day + "\n";
  }
  return WriteStateFile(platform, kRemindedName, text);
}

std::string DayText(std::chrono::local_days day) {
  const std::chrono::year_month_day date{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()),
                unsigned(date.day()));
  return text;
}

}  // namespace orv::workflows
