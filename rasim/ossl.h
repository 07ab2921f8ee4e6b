// SPDX-License-Identifier: Apache-2.0
// Owning handles for the OpenSSL objects the service uses, and small helpers around them.
#ifndef ORV_RASIM_OSSL_H
#define ORV_RASIM_OSSL_H

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::rasim {

template <auto FreeFunction>
struct OsslDeleter {
  template <typename T>
  void operator()(T* object) const {
    FreeFunction(object);
  }
};

using BioPtr = std::unique_ptr<BIO, OsslDeleter<BIO_free_all>>;
using BignumPtr = std::unique_ptr<BIGNUM, OsslDeleter<BN_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, OsslDeleter<EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, OsslDeleter<EVP_PKEY_CTX_free>>;
using X509Ptr = std::unique_ptr<X509, OsslDeleter<X509_free>>;
using X509ReqPtr = std::unique_ptr<X509_REQ, OsslDeleter<X509_REQ_free>>;
using X509NamePtr = std::unique_ptr<X509_NAME, OsslDeleter<X509_NAME_free>>;
using X509ExtPtr = std::unique_ptr<X509_EXTENSION, OsslDeleter<X509_EXTENSION_free>>;
using X509StorePtr = std::unique_ptr<X509_STORE, OsslDeleter<X509_STORE_free>>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, OsslDeleter<PKCS7_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, OsslDeleter<PKCS12_free>>;
using Asn1IntegerPtr = std::unique_ptr<ASN1_INTEGER, OsslDeleter<ASN1_INTEGER_free>>;

struct X509StackDeleter {
  void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackDeleter>;

using Bytes = std::vector<unsigned char>;

// LastOpensslError takes the oldest queued OpenSSL error as text and empties the queue, so
// that one failure never leaks into the next call.
std::string LastOpensslError();

// Base64 of |data| in one line without breaks, and its inverse; DecodeBase64 ignores line
// breaks and blanks and fails on anything else that is not of the standard alphabet.
std::string EncodeBase64(const Bytes& data);
bool DecodeBase64(std::string_view text, Bytes& out);

// DER and PEM forms of certificates and keys.
Bytes CertificateDer(const X509* certificate);
X509Ptr CertificateFromDer(const Bytes& der);
std::string CertificatePem(const X509* certificate);
std::string PrivateKeyPem(const EVP_PKEY* key);  // unencrypted PKCS#8
X509Ptr CertificateFromPem(const std::string& pem);
PkeyPtr PrivateKeyFromPem(const std::string& pem);

// SerialText writes a serial number as upper-case hexadecimal of its magnitude bytes, with
// "00" in front when the top bit of the first byte is set, the way the tool prints it.
std::string SerialText(const ASN1_INTEGER* serial);

// NameText renders a Name on one line ("CN=..., O=...") for display.
std::string NameText(const X509_NAME* name);

// CommonName returns the first commonName of |name| as UTF-8, or an empty text.
std::string CommonName(const X509_NAME* name);

// EntryText returns the value of one Name entry as UTF-8, or nothing when it cannot be read.
std::optional<std::string> EntryText(const X509_NAME_ENTRY* entry);

// Sha1 of |data|.
Bytes Sha1(const Bytes& data);

}  // namespace orv::rasim

#endif  // ORV_RASIM_OSSL_H
