// SPDX-License-Identifier: Apache-2.0
// Checks arbitrary DER as a customer's PKCS#10 request the way the local RA service does before
// it issues anything. The bytes are Base64-encoded first, so the fuzzer works on the DER itself.
#include <cstdint>
#include <string>

#include "TQCryptoLib.h"
#include "rasim/issuer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TQBytes der(data, data + size);
  TQBytes text;
  TQBase64Encode(&der, &text);
  orv::rasim::CheckedRequest checked;
  orv::rasim::CheckRequest(std::string(text.begin(), text.end()), "A123456789", checked);
  return 0;
}
