// SPDX-License-Identifier: Apache-2.0
#include "base/random_hex.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdint>
#include <vector>

namespace orv::base {

// Fills a buffer, converts it and wipes it, in that order; a failed generator ends the call before
// the buffer could pass for random data.
std::string RandomHex(std::size_t bytes, HexCase letters) {
  std::vector<std::uint8_t> random(bytes);
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    return {};
  }
  std::string text = HexEncode(random, letters);
  OPENSSL_cleanse(random.data(), random.size());
  return text;
}

}  // namespace orv::base
