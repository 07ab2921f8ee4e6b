// SPDX-License-Identifier: Apache-2.0
#include "workflows/certificate_texts.h"

#include <array>
#include <charconv>
#include <utility>

namespace orv::workflows {
namespace {

// Tested in this order; the first code found anywhere in the device part wins.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kDevices{{
    {"TV", "TV"},
    {"IP", "iPhone"},
    {"IA", "iPad"},
    {"AP", "AndroidPhone"},
    {"AA", "AndroidPad"},
    {"WP", "WindowsPhone"},
}};

// ReadNumber reads exactly |digits| decimal digits at |at| of |text|.
std::optional<int> ReadNumber(std::string_view text, std::size_t at, std::size_t digits) {
  if (at + digits > text.size()) {
    return std::nullopt;
  }
  int value = 0;
  const char* first = text.data() + at;
  const char* last = first + digits;
  for (const char* c = first; c != last; ++c) {
    if (*c < '0' || *c > '9') {
      return std::nullopt;
    }
  }
  std::from_chars(first, last, value);
  return value;
}

bool HasSeparators(std::string_view text) {
  return text[4] == '-' && text[7] == '-' && text[10] == ' ' && text[13] == ':' && text[16] == ':';
}

}  // namespace

std::vector<std::string> TableLabels(std::initializer_list<app::TextId> labels) {
  std::vector<std::string> texts;
  texts.reserve(labels.size());
  for (const app::TextId& label : labels) texts.push_back(app::Translate(label));
  return texts;
}

std::string AccountStatusText(const service::CertRecord& record) {
  switch (record.State()) {
    case service::CertState::kValid:
      return app::Translate("CertificateTexts", "有效憑證");
    case service::CertState::kWaitingForCa:
      return app::Translate("CertificateTexts", "憑證申請成功，等待CA傳回憑證");
    case service::CertState::kAboutToExpire:
      return app::Translate("CertificateTexts", "憑證即將過期");
    default:
      return record.status;
  }
}

std::string MobileStatusText(const service::CertRecord& record) {
  switch (record.State()) {
    case service::CertState::kValid:
      return app::Translate("CertificateTexts", "有效憑證");
    case service::CertState::kAboutToExpire:
      return app::Translate("CertificateTexts", "憑證即將過期");
    default:
      return record.status;
  }
}

std::string DeviceText(std::string_view common_name) {
  const std::size_t separator = common_name.find("::");
  if (separator == std::string_view::npos) {
    return {};
  }
  std::string_view device = common_name.substr(separator + 2);
  device = device.substr(0, device.find("::"));
  for (const auto& [code, text] : kDevices) {
    if (device.find(code) != std::string_view::npos) {
      return std::string(text);
    }
  }
  return {};
}

std::optional<std::chrono::local_seconds> ReadValidityTime(std::string_view text) {
  if (text.size() != 19 || !HasSeparators(text)) {
    return std::nullopt;
  }
  const auto year = ReadNumber(text, 0, 4);
  const auto month = ReadNumber(text, 5, 2);
  const auto day = ReadNumber(text, 8, 2);
  const auto hour = ReadNumber(text, 11, 2);
  const auto minute = ReadNumber(text, 14, 2);
  const auto second = ReadNumber(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second || *hour > 23 || *minute > 59 ||
      *second > 59) {
    return std::nullopt;
  }
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{*year}, std::chrono::month{unsigned(*month)},
                            std::chrono::day{unsigned(*day)}};
  if (!date.ok()) {
    return std::nullopt;
  }
  return local_days{date} + hours{*hour} + minutes{*minute} + seconds{*second};
}

std::string DateTimeText(std::chrono::local_seconds time, std::string_view layout) {
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{time - day};
  const std::pair<std::string_view, long long> fields[] = {
      {"YYYY", int(date.year())},      {"MM", unsigned(date.month())},
      {"DD", unsigned(date.day())},    {"hh", clock.hours().count()},
      {"mm", clock.minutes().count()}, {"ss", clock.seconds().count()},
  };
  std::string text;
  for (std::size_t at = 0; at < layout.size();) {
    bool matched = false;
    for (const auto& [token, value] : fields) {
      if (layout.substr(at, token.size()) == token) {
        const std::string digits = std::to_string(value);
        text.append(token.size() > digits.size() ? token.size() - digits.size() : 0, '0');
        text += digits;
        at += token.size();
        matched = true;
        break;
      }
    }
    if (!matched) {
      text += layout[at++];
    }
  }
  return text;
}

long long WholeDaysSince(std::chrono::local_seconds end, std::chrono::local_seconds now) {
  constexpr long long kSecondsPerDay = 86400;
  // Integer division truncates toward zero, as the day count requires.
  return (now - end).count() / kSecondsPerDay;
}

}  // namespace orv::workflows
