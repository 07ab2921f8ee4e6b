// SPDX-License-Identifier: Apache-2.0
// The OpenSSL objects the service uses: the shared owning handles, and small helpers around them.
#ifndef ORV_RASIM_OSSL_H
#define ORV_RASIM_OSSL_H

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/openssl_ptr.h"

namespace orv::rasim {

// The shared handles, under the names every file here uses.
using base::Asn1IntegerPtr;
using base::BignumPtr;
using base::BioPtr;
using base::EvpPkeyCtxPtr;
using base::EvpPkeyPtr;
using base::Pkcs12Ptr;
using base::Pkcs7Ptr;
using base::X509ExtensionPtr;
using base::X509NamePtr;
using base::X509Ptr;
using base::X509ReqPtr;
using base::X509StackPtr;
using base::X509StorePtr;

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
EvpPkeyPtr PrivateKeyFromPem(const std::string& pem);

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
