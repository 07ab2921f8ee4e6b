// SPDX-License-Identifier: Apache-2.0
#include "internal/csr.h"

#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>
#include <string_view>

#include "internal/der.h"
#include "internal/guard.h"
#include "internal/password.h"
#include "internal/rsa_key.h"
#include "internal/rsa_ops.h"

namespace tq {
namespace {

using X509AlgorPtr = OsslPtr<X509_ALGOR, X509_ALGOR_free>;
using Asn1BitStringPtr = OsslPtr<ASN1_BIT_STRING, ASN1_BIT_STRING_free>;

constexpr std::size_t kMaxSubjectLine = 1024;
constexpr std::string_view kKeySpace = " \t\n\v\f\r";
constexpr std::string_view kValueSpace = " \t\n\r";

std::string_view Trim(std::string_view text, std::string_view space) {
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) {
    return {};
  }
  const std::size_t last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

// AddSubjectLine adds one "key=value" line as a new last RDN. False when the line is refused.
bool AddSubjectLine(X509_NAME* name, std::string_view line) {
  if (line.size() >= kMaxSubjectLine) {
    return false;
  }
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    return false;
  }
  std::string key(Trim(line.substr(0, equals), kKeySpace));
  if (key.empty()) {
    return false;
  }
  const std::string_view value = Trim(line.substr(equals + 1), kValueSpace);
  const char* value_bytes = value.empty() ? "" : value.data();
  // "E" is a common spelling of the e-mail attribute that OpenSSL's table does not know under
  // this name either; the lookup fails and the subject is refused, as it always has been.
  if (key == "E") {
    key = "Email";
  }
  // Values are taken as UTF-8; OpenSSL's attribute table picks the string type (UTF8String
  // where it allows a choice) and enforces the length limits.
  return X509_NAME_add_entry_by_txt(name, key.c_str(), MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(value_bytes),
                                    static_cast<int>(value.size()), -1, 0) == 1;
}

// DigestNameFor maps a digest type to the digest's registry name; unlisted types mean SHA-256.
const char* DigestNameFor(int digest_type) {
  switch (digest_type) {
    case TQ_DIGEST_MD5:
      return "MD5";
    case TQ_DIGEST_SHA1:
      return "SHA1";
    case TQ_DIGEST_SHA224:
      return "SHA224";
    case TQ_DIGEST_SHA256:
      return "SHA256";
    case TQ_DIGEST_SHA384:
      return "SHA384";
    case TQ_DIGEST_SHA512:
      return "SHA512";
    default:
      return "SHA256";
  }
}

// SetSignatureAlgorithm names the RSA signature with |md| in |request|, with NULL parameters.
int SetSignatureAlgorithm(X509_REQ* request, const EVP_MD* md) {
  int signature_nid = NID_undef;
  if (OBJ_find_sigid_by_algs(&signature_nid, EVP_MD_get_type(md), NID_rsaEncryption) != 1) {
    return TQ_ERR_FAILED;
  }
  X509AlgorPtr algorithm(X509_ALGOR_new());
  if (!algorithm) {
    return TQ_ERR_NO_MEMORY;
  }
  ASN1_OBJECT* oid = OBJ_nid2obj(signature_nid);
  if (oid == nullptr || X509_ALGOR_set0(algorithm.get(), oid, V_ASN1_NULL, nullptr) != 1 ||
      X509_REQ_set1_signature_algo(request, algorithm.get()) != 1) {
    return TQ_ERR_FAILED;
  }
  return TQ_OK;
}

// SetSignatureValue stores |signature| as the request's BIT STRING with 0 unused bits.
int SetSignatureValue(X509_REQ* request, const TQBytes& signature) {
  Asn1BitStringPtr bits(ASN1_BIT_STRING_new());
  if (!bits || ASN1_BIT_STRING_set(bits.get(), const_cast<unsigned char*>(signature.data()),
                                   static_cast<int>(signature.size())) != 1) {
    return TQ_ERR_NO_MEMORY;
  }
  // Without an explicit count the encoder would drop trailing zero bits of the last byte.
  bits->flags &= ~0x07L;
  bits->flags |= ASN1_STRING_FLAG_BITS_LEFT;
  X509_REQ_set0_signature(request, bits.release());
  return TQ_OK;
}

// Request handling shared by the entry points: public half, request, Base64 DER.
int MakeRequestText(EVP_PKEY* private_key, const std::string* subject, int digest_type,
                    X509ReqPtr* request) {
  EvpPkeyPtr public_key;
  const int rc = GetPublicKey(private_key, &public_key);
  if (rc != TQ_OK) {
    return rc;
  }
  return GenerateCertRequest(private_key, public_key.get(),
                             subject != nullptr ? subject->c_str() : nullptr, digest_type, request);
}

}  // namespace

X509NamePtr GetX509Name(const char* text) {
  X509NamePtr name(X509_NAME_new());
  if (!name || text == nullptr || *text == '\0') {
    return name;
  }
  std::string_view rest(text);
  while (true) {
    const std::size_t line_end = rest.find('\n');
    if (!AddSubjectLine(name.get(), rest.substr(0, line_end))) {
      return nullptr;
    }
    if (line_end == std::string_view::npos || line_end + 1 == rest.size()) {
      return name;
    }
    rest.remove_prefix(line_end + 1);
  }
}

int GenerateCertRequest(EVP_PKEY* private_key, EVP_PKEY* public_key, const char* subject,
                        int digest_type, X509ReqPtr* out) {
  X509NamePtr name = GetX509Name(subject);
  if (!name) {
    return TQ_ERR_BAD_DATA;
  }
  X509ReqPtr request(X509_REQ_new());
  if (!request) {
    return TQ_ERR_NO_MEMORY;
  }
  if (public_key == nullptr || X509_REQ_set_version(request.get(), 0) != 1 ||
      X509_REQ_set_pubkey(request.get(), public_key) != 1) {
    return TQ_ERR_FAILED;
  }
  if (X509_REQ_set_subject_name(request.get(), name.get()) != 1) {
    return TQ_ERR_NO_MEMORY;
  }
  const int rc = SignCertRequestEX(request.get(), private_key, digest_type);
  if (rc != TQ_OK) {
    return rc;
  }
  *out = std::move(request);
  return TQ_OK;
}

int SignCertRequestEX(X509_REQ* request, EVP_PKEY* private_key, int digest_type) {
  const EVP_MD* md = EVP_get_digestbyname(DigestNameFor(digest_type));
  if (md == nullptr || request == nullptr) {
    return TQ_ERR_FAILED;
  }
  int rc = SetSignatureAlgorithm(request, md);
  if (rc != TQ_OK) {
    return rc;
  }
  const TQBytes info = Der(i2d_re_X509_REQ_tbs, request);
  if (info.empty()) {
    return TQ_ERR_NO_MEMORY;
  }
  // The same digest type as the identifier above, so the digest named is the digest signed.
  TQBytes signature;
  rc = PrivateSign(private_key, info.data(), info.size(), digest_type, &signature);
  if (rc != TQ_OK) {
    return rc;
  }
  return SetSignatureValue(request, signature);
}

int SignCertRequest(X509_REQ* request, EVP_PKEY* private_key) {
  return SignCertRequestEX(request, private_key, TQ_DIGEST_SHA1);
}

int EncodeCertRequest(X509_REQ* request, TQBytes* out) {
  if (request == nullptr) {
    return TQ_ERR_BAD_DATA;
  }
  return EncodeBase64Der(i2d_X509_REQ, request, out);
}

}  // namespace tq

int TQGenCSRWithFileKey(int bits, const std::string* password, const std::string* subject,
                        int /*unused*/, int digest_type, TQBytes* key_out, TQBytes* csr_out) {
  return tq::Guarded([&]() -> int {
    CryptInit();
    if (password == nullptr || key_out == nullptr || csr_out == nullptr) {
      return TQ_ERR_INVALID_ARG;
    }
    // The key is handed out at once: the caller keeps it even if the request fails later.
    tq::EvpPkeyPtr key;
    int rc = tq::GenerateEncryptedKey(bits, tq::CutPassword(*password, tq::kPasswordBuffer128),
                                      &key, key_out);
    if (rc != TQ_OK) {
      return rc;
    }

    tq::X509ReqPtr request;
    rc = tq::MakeRequestText(key.get(), subject, digest_type, &request);
    if (rc != TQ_OK) {
      return rc;
    }
    if (bits % 512 != 0 || EVP_PKEY_get_bits(key.get()) != bits) {
      return TQ_ERR_KEY_GENERATION;
    }
    return tq::EncodeCertRequest(request.get(), csr_out);
  });
}

int TQGenCSR2(const TQBytes* key, const std::string* password, const std::string* subject,
              int /*unused*/, int digest_type, TQBytes* csr_out) {
  return tq::Guarded([&]() -> int {
    CryptInit();
    if (key == nullptr || password == nullptr || csr_out == nullptr) {
      return TQ_ERR_INVALID_ARG;
    }
    const std::string pem(key->begin(), key->end());
    tq::EvpPkeyPtr private_key;
    int rc =
        tq::DecodePriKey(pem, tq::CutPassword(*password, tq::kPasswordBuffer128), &private_key);
    if (rc != TQ_OK) {
      return rc;
    }
    tq::X509ReqPtr request;
    rc = tq::MakeRequestText(private_key.get(), subject, digest_type, &request);
    if (rc != TQ_OK) {
      return rc;
    }
    return tq::EncodeCertRequest(request.get(), csr_out);
  });
}
