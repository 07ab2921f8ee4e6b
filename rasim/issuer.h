// SPDX-License-Identifier: Apache-2.0
// Building and signing X.509 certificates: the CA certificates, the server certificate and the
// certificates issued from customers' PKCS#10 requests.
#ifndef ORV_RASIM_ISSUER_H
#define ORV_RASIM_ISSUER_H

#include <cstdint>
#include <string>
#include <vector>

#include "rasim/ossl.h"
#include "rasim/outcome.h"

namespace orv::rasim {

enum class CertProfile { kRootCa, kIssuingCa, kTlsServer, kCustomer };

struct CertSpec {
  CertProfile profile = CertProfile::kCustomer;
  const X509_NAME* subject = nullptr;
  EVP_PKEY* public_key = nullptr;
  int64_t not_before = 0;  // seconds since the epoch
  int64_t not_after = 0;
  std::vector<std::string> dns_names;  // kTlsServer only
  std::vector<std::string> ip_addresses;
  const ASN1_INTEGER* serial = nullptr;  // a new random serial when absent
};

// The signer: its certificate (absent for a self-signed root) and key.
struct Signer {
  const X509* certificate = nullptr;
  EVP_PKEY* key = nullptr;
};

// BuildCertificate makes a version 3 certificate for |spec|, signed by |signer| with SHA-256.
Outcome<X509Ptr> BuildCertificate(const CertSpec& spec, const Signer& signer);

// RandomSerial makes a positive 16-byte serial whose first byte is neither 0 nor has its top bit
// set, so its text is always 32 hexadecimal digits.
Asn1IntegerPtr RandomSerial();

// MakeName builds a Name from (short name, UTF-8 value) pairs in order.
X509NamePtr MakeName(const std::vector<std::pair<std::string, std::string>>& entries);

// GenerateEcKey and GenerateRsaKey make new key pairs.
EvpPkeyPtr GenerateEcKey();
EvpPkeyPtr GenerateRsaKey(int bits);

// AccountSubject is the subject of every account certificate the service issues, built from the
// account alone: CN=ACCOUNT, OU=ORV, C=TW, what the tool's subject text names.
X509NamePtr AccountSubject(const std::string& account);

// The outcome of checking a customer's PKCS#10 request.
struct CheckedRequest {
  X509ReqPtr request;
};

// Reasons a request is refused, each with its own reply code (see docs/rasim.md).
enum class RequestProblem {
  kNone,
  kNotDecodable,
  kBadSignature,
  kWrongSubject,    // no commonName naming the account
  kForeignSubject,  // the subject names more than the account
  kWeakKey
};

// CheckRequest decodes the Base64 DER |base64| as a PKCS#10 request, verifies its signature with
// its own public key and requires an RSA key of at least 2048 bits. Its subject may name the
// account and nothing else: one commonName that is |account| or the tool's
// "ACCOUNT,OU=ORV,C=TW", optionally with OU=ORV and C=TW as entries of their own, each in a
// single-valued RDN. The request's subject is never copied into a certificate.
RequestProblem CheckRequest(const std::string& base64, const std::string& account,
                            CheckedRequest& out);

// CheckSubject is the subject part of CheckRequest.
RequestProblem CheckSubject(const X509_NAME* subject, const std::string& account);

}  // namespace orv::rasim

#endif  // ORV_RASIM_ISSUER_H
