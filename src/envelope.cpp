// SPDX-License-Identifier: Apache-2.0
// PKCS#7 enveloped data for one recipient certificate, opened with the recipient's PEM key.
#include <openssl/crypto.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <climits>
#include <memory>
#include <string>
#include <utility>

#include "TQCryptoLib.h"
#include "internal/cert_fields.h"
#include "internal/der.h"
#include "internal/guard.h"
#include "internal/ossl_ptr.h"
#include "internal/password.h"
#include "internal/rsa_key.h"
#include "internal/rsa_ops.h"

namespace tq {
namespace {

using Pkcs7Ptr = OsslPtr<PKCS7, PKCS7_free>;
using CipherPtr = OsslPtr<EVP_CIPHER, EVP_CIPHER_free>;
using X509StackPtr =
    std::unique_ptr<STACK_OF(X509),
                    decltype([](STACK_OF(X509) * s) { sk_X509_pop_free(s, X509_free); })>;

const char* CipherName(int cipher_type) {
  switch (cipher_type) {
    case TQ_CIPHER_DES_EDE_CBC:
      return "DES-EDE-CBC";
    case TQ_CIPHER_DES_EDE3_CBC:
      return "DES-EDE3-CBC";
    case TQ_CIPHER_AES_192_CBC:
      return "AES-192-CBC";
    case TQ_CIPHER_AES_256_CBC:
      return "AES-256-CBC";
    default:
      return "AES-128-CBC";
  }
}

// MemoryBio is a read-only stream over |bytes|; OpenSSL refuses a null buffer even when empty.
BioPtr MemoryBio(const TQBytes& bytes) {
  static const std::uint8_t kNothing = 0;
  const void* data = bytes.empty() ? &kNothing : bytes.data();
  return BioPtr(BIO_new_mem_buf(data, static_cast<int>(bytes.size())));
}

int Encrypt(const TQBytes& cert_der, const TQBytes& data, int cipher_type, TQBytes* out) {
  CryptInit();
  X509Ptr cert = ParseCertificate(cert_der);
  if (!cert) {
    return TQ_ERR_BAD_DATA;
  }
  if (data.size() > INT_MAX) {
    return TQ_ERR_INVALID_ARG;  // more than a memory stream can hold
  }
  CipherPtr cipher(EVP_CIPHER_fetch(nullptr, CipherName(cipher_type), nullptr));
  if (!cipher) {
    return TQ_ERR_NO_CIPHER;
  }
  X509StackPtr recipients(sk_X509_new_null());
  if (!recipients || sk_X509_push(recipients.get(), cert.get()) <= 0) {
    return TQ_ERR_NO_MEMORY;
  }
  cert.release();  // owned by the stack now
  BioPtr in = MemoryBio(data);
  if (!in) {
    return TQ_ERR_NO_MEMORY;
  }
  // A cipher without an object identifier (two-key triple DES) cannot be named in the
  // envelope, so it fails here.
  Pkcs7Ptr envelope(PKCS7_encrypt(recipients.get(), in.get(), cipher.get(), PKCS7_BINARY));
  if (!envelope) {
    return TQ_ERR_ENCRYPT;
  }
  return EncodeBase64Der(i2d_PKCS7, envelope.get(), out);
}

// ParseEnvelope reads DER PKCS#7 and keeps it only when it is enveloped data.
Pkcs7Ptr ParseEnvelope(const TQBytes& der) {
  const unsigned char* cursor = der.data();
  Pkcs7Ptr envelope(d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size())));
  if (envelope && !PKCS7_type_is_enveloped(envelope.get())) {
    envelope.reset();
  }
  return envelope;
}

// Names reports whether |recipient| is the one that |cert| names by issuer and serial number.
bool Names(const PKCS7_RECIP_INFO* recipient, X509* cert) {
  const PKCS7_ISSUER_AND_SERIAL* id = recipient->issuer_and_serial;
  return id != nullptr && X509_NAME_cmp(id->issuer, X509_get_issuer_name(cert)) == 0 &&
         ASN1_INTEGER_cmp(id->serial, X509_get0_serialNumber(cert)) == 0;
}

// KeyOpens reports whether |key| decrypts the content key of |recipient|. OpenSSL's PKCS#7
// decryption does not fail when it does not: it goes on with a random content key, and about
// one time in 256 the padding check passes and garbage comes out as content.
bool KeyOpens(EVP_PKEY* key, const PKCS7_RECIP_INFO* recipient) {
  const ASN1_OCTET_STRING* content_key = recipient->enc_key;
  TQBytes plain;
  const bool opens =
      content_key != nullptr &&
      PrivateDecrypt(key, content_key->data, static_cast<std::size_t>(content_key->length), 0,
                     &plain) == TQ_OK;
  OPENSSL_cleanse(plain.data(), plain.size());  // the content key is a secret
  return opens;
}

// Open decrypts |envelope| for the recipient that |cert| names, once the key is known to open
// that recipient's content key. The certificate must belong to |key|.
int Open(PKCS7* envelope, EVP_PKEY* key, X509* cert, TQBytes* out) {
  STACK_OF(PKCS7_RECIP_INFO)* recipients = envelope->d.enveloped->recipientinfo;
  const PKCS7_RECIP_INFO* chosen = nullptr;
  for (int i = 0; i < sk_PKCS7_RECIP_INFO_num(recipients) && chosen == nullptr; ++i) {
    const PKCS7_RECIP_INFO* recipient = sk_PKCS7_RECIP_INFO_value(recipients, i);
    if (Names(recipient, cert)) {
      chosen = recipient;  // the one OpenSSL picks too: the first that the certificate names
    }
  }
  if (chosen == nullptr || X509_check_private_key(cert, key) != 1 || !KeyOpens(key, chosen)) {
    return TQ_ERR_DECRYPT;
  }
  BioPtr sink(BIO_new(BIO_s_mem()));
  if (!sink) {
    return TQ_ERR_NO_MEMORY;
  }
  if (PKCS7_decrypt(envelope, key, cert, sink.get(), PKCS7_BINARY) != 1) {
    return TQ_ERR_DECRYPT;
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(sink.get(), &data);
  TQBytes content;
  if (length > 0) {
    content.assign(data, data + length);
  }
  *out = std::move(content);
  return TQ_OK;
}

// StandInCertificate carries the issuer and serial number that |recipient| names and the public
// half of |key|: enough for OpenSSL to pick that recipient and to accept the key for it.
X509Ptr StandInCertificate(const PKCS7_RECIP_INFO* recipient, EVP_PKEY* key) {
  const PKCS7_ISSUER_AND_SERIAL* id = recipient->issuer_and_serial;
  X509Ptr cert(X509_new());
  if (!cert || id == nullptr || X509_set_issuer_name(cert.get(), id->issuer) != 1 ||
      X509_set_serialNumber(cert.get(), id->serial) != 1 || X509_set_pubkey(cert.get(), key) != 1) {
    return nullptr;
  }
  return cert;
}

// OpenForAnyRecipient tries |key| on each recipient in turn.
int OpenForAnyRecipient(PKCS7* envelope, EVP_PKEY* key, TQBytes* out) {
  STACK_OF(PKCS7_RECIP_INFO)* recipients = envelope->d.enveloped->recipientinfo;
  for (int i = 0; i < sk_PKCS7_RECIP_INFO_num(recipients); ++i) {
    const PKCS7_RECIP_INFO* recipient = sk_PKCS7_RECIP_INFO_value(recipients, i);
    if (recipient->issuer_and_serial == nullptr) {
      continue;
    }
    X509Ptr stand_in = StandInCertificate(recipient, key);
    if (!stand_in) {
      return TQ_ERR_NO_MEMORY;
    }
    if (Open(envelope, key, stand_in.get(), out) == TQ_OK) {
      return TQ_OK;
    }
  }
  return TQ_ERR_DECRYPT;
}

int Decrypt(const TQBytes& key_pem, const std::string& password, const TQBytes* cert_der,
            const TQBytes& envelope_text, TQBytes* out) {
  CryptInit();
  TQBytes der;
  if (const int rc = TQBase64Decode(&envelope_text, &der)) {
    return rc;
  }
  Pkcs7Ptr envelope = ParseEnvelope(der);
  if (!envelope) {
    return TQ_ERR_NOT_ENVELOPED;
  }
  // An unreadable certificate counts as none.
  X509Ptr cert = cert_der != nullptr ? ParseCertificate(*cert_der) : nullptr;
  EvpPkeyPtr key;
  if (const int rc = DecodePriKey(std::string(key_pem.begin(), key_pem.end()),
                                  CutPassword(password, kPasswordBuffer1024), &key)) {
    return rc;
  }
  if (envelope->d.enveloped == nullptr) {
    return TQ_ERR_DECRYPT;
  }
  if (cert) {
    return Open(envelope.get(), key.get(), cert.get(), out);
  }
  return OpenForAnyRecipient(envelope.get(), key.get(), out);
}

}  // namespace
}  // namespace tq

int TQCertEncrypt(const TQBytes* cert, const TQBytes* data, int cipher_type, TQBytes* out) {
  return tq::Guarded([&]() -> int {
    if (cert == nullptr || data == nullptr || out == nullptr) {
      return TQ_ERR_INVALID_ARG;
    }
    return tq::Encrypt(*cert, *data, cipher_type, out);
  });
}

int TQCertDecrypt(const TQBytes* key, const std::string* password, const TQBytes* cert,
                  const TQBytes* envelope, int /*unused*/, TQBytes* out) {
  return tq::Guarded([&]() -> int {
    if (key == nullptr || password == nullptr || envelope == nullptr || out == nullptr) {
      return TQ_ERR_INVALID_ARG;
    }
    return tq::Decrypt(*key, *password, cert, *envelope, out);
  });
}
