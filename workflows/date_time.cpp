// SPDX-License-Identifier: Apache-2.0
#include "workflows/date_time.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>

namespace orv::workflows {
namespace {

// The layout's tokens, in the order of the fields they stand for.
enum Field : std::size_t { kYear, kMonth, kDay, kHour, kMinute, kSecond, kFieldCount };
constexpr std::array<std::string_view, kFieldCount> kTokens = {"YYYY", "MM", "DD",
                                                               "hh",   "mm", "ss"};

constexpr std::string_view kServiceLayout = "YYYY-MM-DD hh:mm:ss";
constexpr std::string_view kLibraryDigitsLayout = "YYYYMMDDhhmmss";
// "YYYYMMDDHHMMSS", a sign, "hhmm".
constexpr std::size_t kLibraryTimeLength = 19;
constexpr std::size_t kOffsetSignAt = 14;

// TokenAt returns the field whose token begins |layout| at |at|, or kFieldCount for none.
std::size_t TokenAt(std::string_view layout, std::size_t at) {
  for (std::size_t field = 0; field < kFieldCount; ++field) {
    if (layout.substr(at, kTokens[field].size()) == kTokens[field]) {
      return field;
    }
  }
  return kFieldCount;
}

// ReadDigits reads |text| when it is one or more ASCII decimal digits and nothing else.
std::optional<int> ReadDigits(std::string_view text) {
  const bool digits = !text.empty() && std::all_of(text.begin(), text.end(),
                                                   [](char c) { return c >= '0' && c <= '9'; });
  int value = 0;
  if (!digits || std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<std::chrono::local_seconds> ReadDateTime(std::string_view text,
                                                       std::string_view layout) {
  if (text.size() != layout.size()) {
    return std::nullopt;
  }
  // A field the layout leaves out is the first of its kind.
  std::array<int, kFieldCount> fields = {0, 1, 1, 0, 0, 0};
  for (std::size_t at = 0; at < layout.size();) {
    const std::size_t field = TokenAt(layout, at);
    if (field == kFieldCount) {
      if (text[at] != layout[at]) {
        return std::nullopt;
      }
      ++at;
      continue;
    }
    const auto value = ReadDigits(text.substr(at, kTokens[field].size()));
    if (!value) {
      return std::nullopt;
    }
    fields[field] = *value;
    at += kTokens[field].size();
  }
  if (fields[kHour] > 23 || fields[kMinute] > 59 || fields[kSecond] > 60) {
    return std::nullopt;
  }
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{fields[kYear]},
                            std::chrono::month{unsigned(fields[kMonth])},
                            std::chrono::day{unsigned(fields[kDay])}};
  if (!date.ok()) {
    return std::nullopt;
  }
  return local_days{date} + hours{fields[kHour]} + minutes{fields[kMinute]} +
         seconds{fields[kSecond]};
}

std::optional<std::chrono::local_seconds> ReadValidityTime(std::string_view text) {
  return ReadDateTime(text, kServiceLayout);
}

std::optional<std::chrono::local_seconds> ReadCertificateDigits(std::string_view text) {
  return ReadDateTime(text.substr(0, kLibraryDigitsLayout.size()), kLibraryDigitsLayout);
}

std::optional<std::chrono::sys_seconds> ReadNotAfter(std::string_view text) {
  if (text.size() != kLibraryTimeLength ||
      (text[kOffsetSignAt] != '+' && text[kOffsetSignAt] != '-')) {
    return std::nullopt;
  }
  const auto local = ReadCertificateDigits(text);
  const auto offset_hours = ReadDigits(text.substr(kOffsetSignAt + 1, 2));
  const auto offset_minutes = ReadDigits(text.substr(kOffsetSignAt + 3, 2));
  if (!local || !offset_hours || !offset_minutes) {
    return std::nullopt;
  }
  // The digits are the time at the offset: east of UTC they are ahead of it.
  const auto offset = std::chrono::hours{*offset_hours} + std::chrono::minutes{*offset_minutes};
  const std::chrono::sys_seconds digits{local->time_since_epoch()};
  return text[kOffsetSignAt] == '+' ? digits - offset : digits + offset;
}

std::string DateTimeText(std::chrono::local_seconds time, std::string_view layout) {
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{time - day};
  const std::array<long long, kFieldCount> fields = {
      int(date.year()),      unsigned(date.month()),  unsigned(date.day()),
      clock.hours().count(), clock.minutes().count(), clock.seconds().count()};
  std::string text;
  for (std::size_t at = 0; at < layout.size();) {
    const std::size_t field = TokenAt(layout, at);
    if (field == kFieldCount) {
      text += layout[at++];
      continue;
    }
    const std::string digits = std::to_string(fields[field]);
    const std::size_t width = kTokens[field].size();
    text.append(width > digits.size() ? width - digits.size() : 0, '0');
    text += digits;
    at += width;
  }
  return text;
}

std::string DayText(std::chrono::local_days day) {
  return DateTimeText(std::chrono::local_seconds{day}, "YYYY-MM-DD");
}

long long WholeDaysSince(std::chrono::local_seconds end, std::chrono::local_seconds now) {
  constexpr long long kSecondsPerDay = 86400;
  // Integer division truncates toward zero, as the day count requires.
  return (now - end).count() / kSecondsPerDay;
}

}  // namespace orv::workflows
