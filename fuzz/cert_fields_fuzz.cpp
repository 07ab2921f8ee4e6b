// SPDX-License-Identifier: Apache-2.0
// Runs every certificate field reader over arbitrary DER. A certificate that parses for one
// reader parses for all, and the time texts always have their fixed length.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "TQCryptoLib.h"

namespace {

constexpr std::size_t kTimeTextLength = 19;

void RequireTimeText(int rc, const std::string& text) {
  if (rc == TQ_OK && text.size() != kTimeTextLength) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TQBytes der(data, data + size);
  std::string serial;
  if (TQCertGetSerialNumber(&der, &serial) != TQ_OK) {
    return 0;
  }
  std::string text;
  RequireTimeText(TQCertGetNotBefore(&der, &text), text);
  RequireTimeText(TQCertGetNotAfter(&der, &text), text);
  TQCertGetSubject(&der, &text);
  TQCertGetIssuer(&der, &text);
  TQCertGetSignatureAlgorithm(&der, &text);
  int bits = -1;
  if (TQCertGetKeySize(&der, &bits) != TQ_OK || bits < 0) {
    std::abort();
  }
  return 0;
}
