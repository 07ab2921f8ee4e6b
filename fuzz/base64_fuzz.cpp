// SPDX-License-Identifier: Apache-2.0
// Decodes arbitrary text, compares the result with the plain reference decoder, and checks that
// whatever decodes re-encodes to text that decodes to the same bytes.
#include <cstdint>
#include <cstdlib>

#include "TQCryptoLib.h"
#include "base64_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TQBytes text(data, data + size);
  TQBytes decoded;
  const int rc = TQBase64Decode(&text, &decoded);
  const auto expected = base64_reference::Decode(data, size);
  if ((rc == TQ_OK) != expected.has_value() || (expected && decoded != *expected)) {
    std::abort();
  }
  if (rc != TQ_OK) {
    return 0;
  }
  TQBytes encoded;
  TQBytes again;
  if (TQBase64Encode(&decoded, &encoded) != TQ_OK || TQBase64Decode(&encoded, &again) != TQ_OK ||
      again != decoded) {
    std::abort();
  }
  return 0;
}
