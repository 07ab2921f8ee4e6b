// SPDX-License-Identifier: Apache-2.0
// Random names, tokens and PINs as hexadecimal text.
#ifndef ORV_BASE_RANDOM_HEX_H
#define ORV_BASE_RANDOM_HEX_H

#include <cstddef>
#include <string>

#include "base/hex.h"

namespace orv::base {

// RandomHex returns |bytes| bytes from OpenSSL's generator as 2 * |bytes| hexadecimal digits,
// or an empty text when the generator fails. The raw bytes are wiped before it returns.
std::string RandomHex(std::size_t bytes, HexCase letters = HexCase::kLower);

}  // namespace orv::base

#endif  // ORV_BASE_RANDOM_HEX_H
