// Building and signing X.509 certificates: the CA certificates, the server certificate and the
// certificates issued from customers' PKCS#10 requests.
#ifndef ORV_RASIM_ISSUER_H
#define ORV_RASIM_ISSUER_H

#include <cstdint>
#include <string>
#include <vector>

#include "ossl.h"
#include "outcome.h"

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
PkeyPtr GenerateEcKey();
PkeyPtr GenerateRsaKey(int bits);

// The outcome of checking a customer's PKCS#10 request.
struct CheckedRequest {
  X509ReqPtr request;
  std::string common_name;
};

// Reasons a request is refused, each with its own reply code (see docs/rasim.md).
enum class RequestProblem { kNone, kNotDecodable, kBadSignature, kWrongSubject, kWeakKey };

// CheckRequest decodes the Base64 DER |base64| as a PKCS#10 request, verifies its signature with
// its own public key, requires an RSA key of at least 2048 bits, and requires the commonName
// to be |account| or |account| followed by "," (the tool's "A123456789,OU=ORV,C=TW").
RequestProblem CheckRequest(const std::string& base64, const std::string& account,
                            CheckedRequest& out);

}  // namespace orv::rasim

#endif  // ORV_RASIM_ISSUER_H
