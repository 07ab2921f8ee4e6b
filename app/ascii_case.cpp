// SPDX-License-Identifier: Apache-2.0
#include "app/ascii_case.h"

#include <utility>

namespace orv::app {
namespace {

// ShiftRange moves every byte of |text| in |first|..|last| to the same place in the range that
// starts at |to|.
std::string ShiftRange(std::string text, char first, char last, char to) {
  for (char& c : text) {
    if (c >= first && c <= last) {
      c = static_cast<char>(c - first + to);
    }
  }
  return text;
}

}  // namespace

std::string AsciiUpperCase(std::string text) { return ShiftRange(std::move(text), 'a', 'z', 'A'); }

std::string AsciiLowerCase(std::string text) { return ShiftRange(std::move(text), 'A', 'Z', 'a'); }

}  // namespace orv::app
