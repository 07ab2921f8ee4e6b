// SPDX-License-Identifier: Apache-2.0
#ifndef TQCRYPTOLIB_INTERNAL_PASSWORD_H
#define TQCRYPTOLIB_INTERNAL_PASSWORD_H

#include <cstddef>
#include <string>

namespace tq {

// Sizes of the fixed password buffers that the operations convert a password into: a buffer of
// N bytes keeps at most the first N bytes of the UTF-8 password.
inline constexpr std::size_t kPasswordBuffer1024 = 1024;
inline constexpr std::size_t kPasswordBuffer128 = 128;

// CutPassword returns the longest prefix of the UTF-8 |password| that has at most |buffer_size|
// bytes and ends on a whole character.
std::string CutPassword(const std::string& password, std::size_t buffer_size);

}  // namespace tq

#endif  // TQCRYPTOLIB_INTERNAL_PASSWORD_H
