// SPDX-License-Identifier: Apache-2.0
// Walks arbitrary DER as the SafeContents of a PKCS#12 file. A mutated file seldom gets past its
// MAC, so the bag walker behind it gets a target of its own.
#include <openssl/asn1.h>
#include <openssl/pkcs12.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "internal/pkcs12.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CryptInit();
  const unsigned char* p = data;
  tq::SafeBagStackPtr bags(reinterpret_cast<STACK_OF(PKCS12_SAFEBAG)*>(
      ASN1_item_d2i(nullptr, &p, static_cast<long>(size), ASN1_ITEM_rptr(PKCS12_SAFEBAGS))));
  if (!bags) {
    return 0;
  }
  std::vector<tq::EvpPkeyPtr> keys;
  std::vector<tq::X509Ptr> keyed_certs;
  std::vector<tq::X509Ptr> other_certs;
  if (dump_certs_keys_bags(bags.get(), "fuzz", -1, &keys, &keyed_certs, &other_certs) != TQ_OK) {
    return 0;
  }
  for (const tq::X509Ptr& cert : keyed_certs) {
    TQBytes text;
    if (!cert || EncodeCertificate(cert.get(), &text) != TQ_OK) {
      std::abort();
    }
  }
  return 0;
}
