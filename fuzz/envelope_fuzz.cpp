// SPDX-License-Identifier: Apache-2.0
// Opens enveloped data with TQCertDecrypt. Inputs cannot carry envelopes for the target's own key,
// which is made afresh on each run, so the first byte chooses how to read the rest:
// - even: the rest is XORed over an envelope made for the target's key at start-up (bytes past
//   its end are appended), so mutations reach the content key and the content behind it;
// - odd: the rest is the envelope's DER as it stands.
// Bit 1 of the first byte passes the recipient certificate. An untouched envelope must open to
// its content; every other input must merely answer a code.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "TQCryptoLib.h"
#include "internal/ossl_ptr.h"

namespace {

const TQBytes kContent = {'e', 'n', 'v', 'e', 'l', 'o', 'p', 'e', 'd', '\r', '\n', 0x00};

struct Fixture {
  TQBytes key_pem;  // unencrypted, so that no key derivation slows each run
  TQBytes cert_der;
  TQBytes envelope_der;
};

const Fixture& TheFixture() {
  static const Fixture* fixture = [] {
    CryptInit();
    auto* f = new Fixture;
    tq::EvpPkeyPtr key(EVP_RSA_gen(1024));
    tq::X509Ptr cert(X509_new());
    if (!key || !cert) {
      std::abort();
    }
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 0x1D01);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Fuzz"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key.get());
    X509_sign(cert.get(), key.get(), EVP_sha256());
    unsigned char* der = nullptr;
    const int length = i2d_X509(cert.get(), &der);
    f->cert_der.assign(der, der + length);
    OPENSSL_free(der);

    tq::BioPtr pem(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* text = nullptr;
    const long text_length = BIO_get_mem_data(pem.get(), &text);
    f->key_pem.assign(text, text + text_length);

    TQBytes envelope;
    if (TQCertEncrypt(&f->cert_der, &kContent, TQ_CIPHER_AES_128_CBC, &envelope) != TQ_OK ||
        TQBase64Decode(&envelope, &f->envelope_der) != TQ_OK) {
      std::abort();
    }
    return f;
  }();
  return *fixture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const Fixture& fixture = TheFixture();
  const std::uint8_t mode = data[0];
  const bool raw = (mode & 1) != 0;
  const bool with_cert = (mode & 2) != 0;
  TQBytes der;
  bool untouched = false;
  if (raw) {
    der.assign(data + 1, data + size);
  } else {
    der = fixture.envelope_der;
    untouched = size - 1 <= der.size();
    for (std::size_t i = 1; i < size; ++i) {
      if (i - 1 < der.size()) {
        der[i - 1] ^= data[i];
      } else {
        der.push_back(data[i]);
      }
      untouched = untouched && data[i] == 0;
    }
  }
  TQBytes text;
  if (TQBase64Encode(&der, &text) != TQ_OK) {
    std::abort();
  }
  const std::string password = "fuzz";
  TQBytes opened;
  const int rc = TQCertDecrypt(&fixture.key_pem, &password, with_cert ? &fixture.cert_der : nullptr,
                               &text, 0, &opened);
  if (untouched && (rc != TQ_OK || opened != kContent)) {
    std::abort();
  }
  return 0;
}
