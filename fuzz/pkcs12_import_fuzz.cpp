// SPDX-License-Identifier: Apache-2.0
// Imports arbitrary bytes as a PKCS#12 file. Whatever the import hands out must be what it
// promises: a PEM key that opens with the key password and the Base64 text of a certificate.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "TQCryptoLib.h"
#include "internal/rsa_key.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TQBytes pfx(data, data + size);
  const std::string password = "fuzz";
  TQBytes key;
  TQBytes cert_text;
  if (TQPKCS12Import2(&pfx, &password, 0, &password, &key, &cert_text) != TQ_OK) {
    return 0;
  }
  tq::EvpPkeyPtr decoded;
  TQBytes cert_der;
  std::string serial;
  if (tq::DecodePriKey(std::string(key.begin(), key.end()), password, &decoded) != TQ_OK ||
      TQBase64Decode(&cert_text, &cert_der) != TQ_OK ||
      TQCertGetSerialNumber(&cert_der, &serial) != TQ_OK) {
    std::abort();
  }
  return 0;
}
