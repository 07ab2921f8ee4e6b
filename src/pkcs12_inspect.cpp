// SPDX-License-Identifier: Apache-2.0
#include "internal/pkcs12_inspect.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <utility>

#include "internal/guard.h"
#include "internal/ossl_ptr.h"
#include "internal/password.h"

namespace tq {
namespace {

// The forms to try on encrypted contents: the one that verified the MAC, or when none did
// (a wrong password, a damaged or absent MAC) each form the password has, to tell whether the
// contents open.
std::vector<Pkcs12PasswordForm> FormsToTry(const Pkcs12Report& report,
                                           const std::string& password) {
  if (report.mac_form) {
    return {*report.mac_form};
  }
  std::vector<Pkcs12PasswordForm> forms = {Pkcs12PasswordForm::kWidenedBytes};
  if (report.forms_differ) {
    forms.push_back(Pkcs12PasswordForm::kUtf16);
  }
  if (password.empty()) {
    forms.push_back(Pkcs12PasswordForm::kNoPassword);
  }
  return forms;
}

// ObjectName returns the short name of |object|, or its dotted form when OpenSSL has no name.
std::string ObjectName(const ASN1_OBJECT* object) {
  if (object == nullptr) {
    return {};
  }
  if (const char* name = OBJ_nid2sn(OBJ_obj2nid(object)); name != nullptr) {
    return name;
  }
  char dotted[128] = {};
  OBJ_obj2txt(dotted, sizeof dotted, object, 1);
  return dotted;
}

Pkcs12Encryption DescribeEncryption(const X509_ALGOR* algorithm) {
  Pkcs12Encryption encryption;
  if (algorithm == nullptr) {
    return encryption;
  }
  encryption.scheme = ObjectName(algorithm->algorithm);
  const int cipher = EncryptionCipher(algorithm);
  if (cipher != NID_undef) {
    encryption.cipher = OBJ_nid2sn(cipher);
    encryption.cipher_available = !MissingCipher(algorithm);
  }
  return encryption;
}

void ReadMac(PKCS12* p12, Pkcs12Report* report) {
  report->mac_present = PKCS12_mac_present(p12) == 1;
  if (!report->mac_present) {
    return;
  }
  const X509_ALGOR* digest = nullptr;
  const ASN1_INTEGER* iterations = nullptr;
  PKCS12_get0_mac(nullptr, &digest, nullptr, &iterations, p12);
  if (digest != nullptr) {
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, digest);
    report->mac_digest = ObjectName(object);
  }
  // An absent iteration count means 1.
  report->mac_iterations = iterations != nullptr ? ASN1_INTEGER_get(iterations) : 1;
}

std::string OneLineName(const X509_NAME* name) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio) {
    throw std::bad_alloc();
  }
  // RFC 2253 order, with UTF-8 kept as it is rather than escaped byte by byte.
  X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

class BagWalker {
 public:
  BagWalker(const std::string& password, std::vector<Pkcs12PasswordForm> forms,
            Pkcs12Report* report)
      : password_(password), forms_(std::move(forms)), report_(report) {}

  void Walk(const STACK_OF(PKCS12_SAFEBAG) * bags, std::vector<std::string>* bag_types) {
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
      const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
      bag_types->push_back(ObjectName(PKCS12_SAFEBAG_get0_type(bag)));
      switch (PKCS12_SAFEBAG_get_nid(bag)) {
        case NID_keyBag:
          AddKey(bag,
                 EvpPkeyPtr(PKCS12_SAFEBAG_get0_p8inf(bag) != nullptr
                                ? EVP_PKCS82PKEY(PKCS12_SAFEBAG_get0_p8inf(bag))
                                : nullptr),
                 false);
          break;
        case NID_pkcs8ShroudedKeyBag:
          AddKey(bag, DecryptKey(bag), true);
          break;
        case NID_certBag:
          AddCert(bag);
          break;
        case NID_safeContentsBag:
          Walk(PKCS12_SAFEBAG_get0_safes(bag), bag_types);
          break;
        default:
          break;
      }
    }
  }

  // MatchKeys marks the certificates that belong to the first key, the one the import takes.
  void MatchKeys() {
    if (first_key_ == nullptr) {
      return;
    }
    for (std::size_t i = 0; i < certs_.size(); ++i) {
      const EVP_PKEY* public_key = X509_get0_pubkey(certs_[i].get());
      report_->certs[i].matches_key =
          public_key != nullptr && EVP_PKEY_eq(public_key, first_key_.get()) == 1;
    }
  }

 private:
  EvpPkeyPtr DecryptKey(const PKCS12_SAFEBAG* bag) {
    for (const Pkcs12PasswordForm form : forms_) {
      if (Pkcs8PrivKeyInfoPtr info = DecryptKeyBag(bag, password_, form)) {
        return EvpPkeyPtr(EVP_PKCS82PKEY(info.get()));
      }
    }
    return nullptr;
  }

  void AddKey(const PKCS12_SAFEBAG* bag, EvpPkeyPtr key, bool shrouded) {
    Pkcs12KeyReport entry;
    entry.shrouded = shrouded;
    if (shrouded) {
      entry.encryption = DescribeEncryption(KeyBagAlgorithm(bag));
    }
    entry.has_local_key_id = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID) != nullptr;
    if (key) {
      entry.opened = true;
      const char* type = EVP_PKEY_get0_type_name(key.get());
      entry.type = type != nullptr ? type : "unknown";
      entry.bits = EVP_PKEY_get_bits(key.get());
      if (!first_key_) {
        first_key_ = std::move(key);
      }
    }
    report_->keys.push_back(std::move(entry));
  }

  void AddCert(const PKCS12_SAFEBAG* bag) {
    if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) {
      return;
    }
    X509Ptr cert(PKCS12_SAFEBAG_get1_cert(bag));
    if (!cert) {
      return;
    }
    Pkcs12CertReport entry;
    entry.subject = OneLineName(X509_get_subject_name(cert.get()));
    entry.has_local_key_id = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID) != nullptr;
    report_->certs.push_back(std::move(entry));
    certs_.push_back(std::move(cert));
  }

  const std::string& password_;
  const std::vector<Pkcs12PasswordForm> forms_;
  Pkcs12Report* report_;
  EvpPkeyPtr first_key_;
  std::vector<X509Ptr> certs_;
};

SafeBagStackPtr OpenSafe(PKCS7* safe, const std::string& password,
                         const std::vector<Pkcs12PasswordForm>& forms) {
  for (const Pkcs12PasswordForm form : forms) {
    bool skipped = false;
    if (SafeBagStackPtr bags = UnpackSafe(safe, password, form, &skipped)) {
      return bags;
    }
    if (skipped) {
      break;
    }
  }
  return nullptr;
}

void ReadSafes(const Pkcs7StackPtr& safes, const std::string& password, Pkcs12Report* report) {
  const std::vector<Pkcs12PasswordForm> forms = FormsToTry(*report, password);
  BagWalker walker(password, forms, report);
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* safe = sk_PKCS7_value(safes.get(), i);
    Pkcs12SafeReport entry;
    entry.content_type = ObjectName(safe->type);
    if (PKCS7_type_is_data(safe)) {
      entry.kind = Pkcs12SafeReport::Kind::kPlain;
    } else if (PKCS7_type_is_encrypted(safe)) {
      entry.kind = Pkcs12SafeReport::Kind::kEncrypted;
      entry.encryption = DescribeEncryption(EncryptedSafeAlgorithm(safe));
    }
    if (SafeBagStackPtr bags = OpenSafe(safe, password, forms)) {
      entry.opened = true;
      walker.Walk(bags.get(), &entry.bag_types);
    }
    report->safes.push_back(std::move(entry));
  }
  walker.MatchKeys();
}

}  // namespace

int InspectPkcs12(const TQBytes* pfx, const std::string* password, Pkcs12Report* report) {
  return Guarded([&]() -> int {
    if (pfx == nullptr || password == nullptr || report == nullptr) {
      return TQ_ERR_INVALID_ARG;
    }
    CryptInit();
    Pkcs12Report found;
    TQBytes key;
    TQBytes cert;
    found.import_code = PKCS12ImportWithFileKey(pfx, password, 0, password, &key, &cert);

    const unsigned char* p = pfx->data();
    Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(pfx->size())));
    if (p12) {
      found.parsed = true;
      const std::string utf8 = CutPassword(*password, kPasswordBuffer128);
      ReadMac(p12.get(), &found);
      found.forms_differ = PasswordFormsDiffer(utf8);
      found.mac_form = MacPasswordForm(p12.get(), utf8);
      Pkcs7StackPtr safes(PKCS12_unpack_authsafes(p12.get()));
      found.safes_parsed = safes != nullptr;
      if (safes) {
        ReadSafes(safes, utf8, &found);
      }
    }
    *report = std::move(found);
    return TQ_OK;
  });
}

}  // namespace tq
