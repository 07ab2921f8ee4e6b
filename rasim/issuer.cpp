// SPDX-License-Identifier: Apache-2.0
#include "rasim/issuer.h"

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cctype>
#include <ctime>
#include <optional>
#include <set>

namespace orv::rasim {

namespace {

bool AddExtension(X509* certificate, const X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, const_cast<X509*>(issuer ? issuer : certificate), certificate, nullptr,
                 nullptr, 0);
  X509ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
  return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

std::string SubjectAltNames(const CertSpec& spec) {
  std::string names;
  for (const auto& dns : spec.dns_names) {
    names += (names.empty() ? "" : ",") + std::string("DNS:") + dns;
  }
  for (const auto& ip : spec.ip_addresses) {
    names += (names.empty() ? "" : ",") + std::string("IP:") + ip;
  }
  return names;
}

bool AddProfileExtensions(X509* certificate, const CertSpec& spec, const X509* issuer) {
  bool ok = AddExtension(certificate, issuer, NID_subject_key_identifier, "hash");
  if (spec.profile != CertProfile::kRootCa) {
    ok = ok && AddExtension(certificate, issuer, NID_authority_key_identifier, "keyid:always");
  }
  switch (spec.profile) {
    case CertProfile::kRootCa:
      return ok && AddExtension(certificate, issuer, NID_basic_constraints, "critical,CA:TRUE") &&
             AddExtension(certificate, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    case CertProfile::kIssuingCa:
      return ok &&
             AddExtension(certificate, issuer, NID_basic_constraints,
                          "critical,CA:TRUE,pathlen:0") &&
             AddExtension(certificate, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    case CertProfile::kTlsServer:
      return ok && AddExtension(certificate, issuer, NID_basic_constraints, "critical,CA:FALSE") &&
             AddExtension(certificate, issuer, NID_key_usage, "critical,digitalSignature") &&
             AddExtension(certificate, issuer, NID_ext_key_usage, "serverAuth") &&
             AddExtension(certificate, issuer, NID_subject_alt_name, SubjectAltNames(spec));
    case CertProfile::kCustomer:
      return ok && AddExtension(certificate, issuer, NID_basic_constraints, "critical,CA:FALSE") &&
             AddExtension(certificate, issuer, NID_key_usage,
                          "critical,digitalSignature,nonRepudiation,keyEncipherment");
  }
  return false;
}

// The tool puts its whole subject text after "CN=" into the one commonName, so the value is the
// account followed by ",OU=ORV,C=TW". Accounts are compared in upper case.
bool IsAccountCommonName(const std::string& value, const std::string& account) {
  std::string upper = value;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return !account.empty() && (upper == account || upper == account + ",OU=ORV,C=TW");
}

}  // namespace

Asn1IntegerPtr RandomSerial() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    return nullptr;
  }
  bytes[0] &= 0x7F;
  if (bytes[0] == 0) {
    bytes[0] = 0x01;
  }
  BignumPtr number(BN_bin2bn(bytes, sizeof bytes, nullptr));
  return number ? Asn1IntegerPtr(BN_to_ASN1_INTEGER(number.get(), nullptr)) : nullptr;
}

X509NamePtr MakeName(const std::vector<std::pair<std::string, std::string>>& entries) {
  X509NamePtr name(X509_NAME_new());
  if (!name) return nullptr;
  for (const auto& [field, value] : entries) {
    if (X509_NAME_add_entry_by_txt(name.get(), field.c_str(), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(value.c_str()),
                                   static_cast<int>(value.size()), -1, 0) != 1) {
      return nullptr;
    }
  }
  return name;
}

EvpPkeyPtr GenerateEcKey() { return EvpPkeyPtr(EVP_EC_gen("P-256")); }

EvpPkeyPtr GenerateRsaKey(int bits) {
  return EvpPkeyPtr(EVP_RSA_gen(static_cast<unsigned int>(bits)));
}

Outcome<X509Ptr> BuildCertificate(const CertSpec& spec, const Signer& signer) {
  X509Ptr certificate(X509_new());
  Asn1IntegerPtr serial =
      spec.serial ? Asn1IntegerPtr(ASN1_INTEGER_dup(spec.serial)) : RandomSerial();
  if (!certificate || !serial || !spec.subject || !spec.public_key || !signer.key) {
    return Failure{"cannot start a certificate"};
  }
  const X509_NAME* issuer_name =
      signer.certificate ? X509_get_subject_name(signer.certificate) : spec.subject;
  bool ok = X509_set_version(certificate.get(), 2) == 1 &&
            X509_set_serialNumber(certificate.get(), serial.get()) == 1 &&
            X509_set_subject_name(certificate.get(), spec.subject) == 1 &&
            X509_set_issuer_name(certificate.get(), issuer_name) == 1 &&
            X509_set_pubkey(certificate.get(), spec.public_key) == 1;
  time_t not_before = static_cast<time_t>(spec.not_before);
  time_t not_after = static_cast<time_t>(spec.not_after);
  ok = ok && ASN1_TIME_set(X509_getm_notBefore(certificate.get()), not_before) != nullptr &&
       ASN1_TIME_set(X509_getm_notAfter(certificate.get()), not_after) != nullptr;
  ok = ok && AddProfileExtensions(certificate.get(), spec, signer.certificate);
  ok = ok && X509_sign(certificate.get(), signer.key, EVP_sha256()) > 0;
  if (!ok) {
    return Failure{"cannot build the certificate: " + LastOpensslError()};
  }
  return certificate;
}

RequestProblem CheckRequest(const std::string& base64, const std::string& account,
                            CheckedRequest& out) {
  Bytes der;
  if (!DecodeBase64(base64, der)) {
    return RequestProblem::kNotDecodable;
  }
  const unsigned char* cursor = der.data();
  X509ReqPtr request(d2i_X509_REQ(nullptr, &cursor, static_cast<long>(der.size())));
  if (!request || cursor != der.data() + der.size()) {
    ERR_clear_error();
    return RequestProblem::kNotDecodable;
  }
  EVP_PKEY* key = X509_REQ_get0_pubkey(request.get());
  if (!key || X509_REQ_verify(request.get(), key) != 1) {
    ERR_clear_error();
    return RequestProblem::kBadSignature;
  }
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA || EVP_PKEY_get_bits(key) < 2048) {
    return RequestProblem::kWeakKey;
  }
  if (RequestProblem subject = CheckSubject(X509_REQ_get_subject_name(request.get()), account);
      subject != RequestProblem::kNone) {
    return subject;
  }
  out.request = std::move(request);
  return RequestProblem::kNone;
}

RequestProblem CheckSubject(const X509_NAME* subject, const std::string& account) {
  std::set<int> rdns;
  std::set<int> attributes;
  bool names_account = false;
  for (int i = 0; i < X509_NAME_entry_count(subject); ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, i);
    const int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry));
    const std::optional<std::string> value = EntryText(entry);
    // A second entry in one RDN, a repeated attribute or one the tool never sends could make
    // the request name someone else.
    if (!rdns.insert(X509_NAME_ENTRY_set(entry)).second || !attributes.insert(nid).second ||
        !value) {
      return RequestProblem::kForeignSubject;
    }
    switch (nid) {
      case NID_commonName:
        names_account = IsAccountCommonName(*value, account);
        break;
      case NID_organizationalUnitName:
        if (*value != "ORV") return RequestProblem::kForeignSubject;
        break;
      case NID_countryName:
        if (*value != "TW") return RequestProblem::kForeignSubject;
        break;
      default:
        return RequestProblem::kForeignSubject;
    }
  }
  return names_account ? RequestProblem::kNone : RequestProblem::kWrongSubject;
}

X509NamePtr AccountSubject(const std::string& account) {
  return MakeName({{"CN", account}, {"OU", "ORV"}, {"C", "TW"}});
}

}  // namespace orv::rasim
