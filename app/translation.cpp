// SPDX-License-Identifier: Apache-2.0
#include "app/translation.h"

#include <atomic>

namespace orv::app {
namespace {

// Read by worker threads while they report, written once at start (and by tests between cases).
std::atomic<Translation> installed_translation{nullptr};

}  // namespace

void SetTranslation(Translation translation) { installed_translation.store(translation); }

std::string Translate(const char* context, const char* source) {
  const Translation translation = installed_translation.load();
  return translation != nullptr ? translation(context, source, -1) : std::string(source);
}

std::string TranslateCount(const char* context, const char* source, const char*, int count) {
  const Translation translation = installed_translation.load();
  if (translation != nullptr) return translation(context, source, count);
  std::string text(source);
  const std::string number = std::to_string(count);
  for (size_t at = text.find("%n"); at != std::string::npos; at = text.find("%n", at)) {
    text.replace(at, 2, number);
    at += number.size();
  }
  return text;
}

std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string filled;
  filled.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    const bool marker = pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' &&
                        pattern[i + 1] <= '9';
    const size_t index = marker ? static_cast<size_t>(pattern[i + 1] - '1') : values.size();
    if (index < values.size()) {
      filled.append(values.begin()[index]);
      ++i;
    } else {
      filled.push_back(pattern[i]);
    }
  }
  return filled;
}

}  // namespace orv::app
