// SPDX-License-Identifier: Apache-2.0
#include "service/reply_frame.h"

#include <climits>

namespace orv::service {
namespace {

constexpr char kFieldSeparator = '\t';
constexpr char kLineSeparator = '\n';

bool IsContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// SequenceLength returns how many bytes the UTF-8 sequence starting at |bytes[at]| takes when it
// is well-formed, 0 otherwise.
std::size_t SequenceLength(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  std::size_t length = 0;
  unsigned char second_min = 0x80;
  unsigned char second_max = 0xBF;
  if (lead < 0x80) {
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_min = 0xA0;  // overlong
    if (lead == 0xED) second_max = 0x9F;  // UTF-16 surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_min = 0x90;  // overlong
    if (lead == 0xF4) second_max = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() - at < length) return 0;
  const auto second = static_cast<unsigned char>(bytes[at + 1]);
  if (second < second_min || second > second_max) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuationByte(static_cast<unsigned char>(bytes[at + i]))) return 0;
  }
  return length;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t length = SequenceLength(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::optional<std::string> ReplyText(const HttpReply& reply) {
  if (!reply.body.has_value() || !IsValidUtf8(*reply.body)) return std::nullopt;
  return reply.body;
}

Fields SplitAt(std::string_view text, char separator) {
  Fields fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      fields.emplace_back(text.substr(start));
      return fields;
    }
    fields.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

Fields ReadAsOneRecord(const std::optional<std::string>& text) {
  if (!text.has_value()) return {};
  return SplitAt(*text, kFieldSeparator);
}

std::vector<Fields> ReadByLines(const std::optional<std::string>& text) {
  std::vector<Fields> lines;
  if (!text.has_value()) return lines;
  for (const std::string& line : SplitAt(*text, kLineSeparator)) {
    lines.push_back(SplitAt(line, kFieldSeparator));
  }
  return lines;
}

long FieldInteger(std::string_view field) {
  std::size_t at = 0;
  while (at < field.size() && (field[at] == ' ' || field[at] == '\t')) ++at;
  bool negative = false;
  if (at < field.size() && (field[at] == '+' || field[at] == '-')) {
    negative = field[at] == '-';
    ++at;
  }
  // Accumulate toward the sign so that LONG_MIN is reachable; clamp on overflow.
  long value = 0;
  for (; at < field.size() && field[at] >= '0' && field[at] <= '9'; ++at) {
    const int digit = field[at] - '0';
    if (negative) {
      if (value < (LONG_MIN + digit) / 10) return LONG_MIN;
      value = value * 10 - digit;
    } else {
      if (value > (LONG_MAX - digit) / 10) return LONG_MAX;
      value = value * 10 + digit;
    }
  }
  return value;
}

const std::string* FieldAt(const Fields& fields, std::size_t index) {
  return index < fields.size() ? &fields[index] : nullptr;
}

}  // namespace orv::service
