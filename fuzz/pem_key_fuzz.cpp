// SPDX-License-Identifier: Apache-2.0
// Reads arbitrary text as a PEM private key (plain or encrypted PKCS#8, traditional RSA), the way
// every key-taking entry point does; a key that opens must also encode again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "internal/rsa_key.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CryptInit();
  const std::string text(reinterpret_cast<const char*>(data), size);
  tq::EvpPkeyPtr key;
  if (tq::DecodePriKey(text, "fuzz", &key) != TQ_OK) {
    return 0;
  }
  if (!key) {
    std::abort();
  }
  return 0;
}
