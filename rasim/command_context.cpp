// SPDX-License-Identifier: Apache-2.0
#include "rasim/command_context.h"

#include <cctype>
#include <ctime>
#include <utility>

#include "rasim/command_line.h"

namespace orv::rasim {

// Gives a command its error reporting, where a message goes to err and the matching exit status
// comes back to be returned, its way into the data folder, and a bounded reading of integers.
int CommandContext::Usage(const std::string& message) {
  err << "orv-rasim: " << message << "\n" << UsageHint(command);
  return 2;
}

int CommandContext::Fail(const std::string& message) {
  err << "orv-rasim: " << message << "\n";
  return 1;
}

std::optional<OpenedFolder> CommandContext::OpenFolder(bool with_authority) {
  auto opened = OpenDataFolder(paths, with_authority);
  if (!opened) {
    Fail(opened.error());
    return std::nullopt;
  }
  return std::move(*opened);
}

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

std::optional<int64_t> ParseInteger(const std::string& text, int64_t low, int64_t high) {
  // The limit of 12 characters, minus sign included, keeps std::stoll below from throwing: even
  // 999999999999 fits in 64 bits.
  if (text.empty() || text.size() > 12) return std::nullopt;
  size_t start = text[0] == '-' ? 1 : 0;
  // A lone "-" has no digits for std::stoll to read.
  if (start == text.size()) return std::nullopt;
  for (size_t i = start; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  }
  int64_t value = std::stoll(text);
  if (value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace orv::rasim
