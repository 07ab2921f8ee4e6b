// SPDX-License-Identifier: Apache-2.0
#include "internal/password.h"

namespace tq {
namespace {

bool IsContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::string CutPassword(const std::string& password, std::size_t buffer_size) {
  if (password.size() <= buffer_size) {
    return password;
  }
  // Step back from the cut to the lead byte of the character that does not fit.
  std::size_t end = buffer_size;
  while (end > 0 && IsContinuationByte(static_cast<unsigned char>(password[end]))) {
    --end;
  }
  return password.substr(0, end);
}

}  // namespace tq
