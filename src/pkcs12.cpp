// SPDX-License-Identifier: Apache-2.0
#include "internal/pkcs12.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <utility>

#include "internal/cert_fields.h"
#include "internal/der.h"
#include "internal/guard.h"
#include "internal/password.h"
#include "internal/rsa_key.h"

namespace {

// The fixed layout of the files the tool writes: every reader of the users' files, old and new,
// expects these algorithms and counts, so they do not follow OpenSSL's current defaults.
constexpr int kKeyBagPbe = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
constexpr int kCertSafePbe = NID_pbe_WithSHA1And40BitRC2_CBC;
constexpr int kPbeIterations = 2048;
constexpr int kNoMacYet = -1;  // the MAC is added separately, with its own parameters
constexpr int kNoKeyUsage = 0;
constexpr int kMacSaltLength = 8;
constexpr int kMacIterations = 1;  // the default, so the iterations field is left out

using tq::Pkcs12PasswordForm;
using tq::Pkcs7StackPtr;

using EvpCipherPtr = tq::OsslPtr<EVP_CIPHER, EVP_CIPHER_free>;
using Pbe2ParamPtr = tq::OsslPtr<PBE2PARAM, PBE2PARAM_free>;

bool CipherAvailable(int cipher_nid) {
  const char* name = OBJ_nid2sn(cipher_nid);
  return name != nullptr && EvpCipherPtr(EVP_CIPHER_fetch(nullptr, name, nullptr)) != nullptr;
}

// PbeCipher returns the cipher of a password-based scheme with a fixed cipher (the PKCS#12 and
// PKCS#5 v1.5 schemes), or NID_undef.
int PbeCipher(int pbe_nid) {
  int cipher_nid = NID_undef;
  if (EVP_PBE_find(EVP_PBE_TYPE_OUTER, pbe_nid, &cipher_nid, nullptr, nullptr) != 1) {
    return NID_undef;
  }
  return cipher_nid;
}

// Pbes2Cipher returns the cipher named in the parameters of a PBES2 algorithm, or NID_undef.
int Pbes2Cipher(const X509_ALGOR* algorithm) {
  const ASN1_TYPE* parameter = algorithm->parameter;
  if (parameter == nullptr || parameter->type != V_ASN1_SEQUENCE) {
    return NID_undef;
  }
  const unsigned char* p = parameter->value.sequence->data;
  Pbe2ParamPtr params(d2i_PBE2PARAM(nullptr, &p, parameter->value.sequence->length));
  if (!params || params->encryption == nullptr) {
    return NID_undef;
  }
  return OBJ_obj2nid(params->encryption->algorithm);
}

tq::EvpPkeyPtr KeyFromPrivateKeyInfo(const PKCS8_PRIV_KEY_INFO* info) {
  return tq::EvpPkeyPtr(info != nullptr ? EVP_PKCS82PKEY(info) : nullptr);
}

// SchemePassword returns what the encryption |algorithm| derives its key from: PBES2 hands the
// password's UTF-8 bytes to PBKDF2 as they are (no password and the empty one are the same
// there), while the PKCS#12 schemes derive from |form|, the one that verified the MAC.
tq::Pkcs12PasswordArg SchemePassword(const X509_ALGOR* algorithm, const std::string& utf8,
                                     tq::Pkcs12PasswordForm form) {
  const bool pbes2 = algorithm != nullptr && OBJ_obj2nid(algorithm->algorithm) == NID_pbes2;
  return tq::Pkcs12PasswordArg(pbes2 ? tq::Pkcs12PasswordForm::kUtf16 : form, utf8);
}

// BmpString returns the BMPString OpenSSL's PKCS#12 functions derive from |password|.
std::vector<unsigned char> BmpString(const std::string& password) {
  unsigned char* uni = nullptr;
  int length = 0;
  if (OPENSSL_utf82uni(password.c_str(), -1, &uni, &length) == nullptr) {
    return {};
  }
  std::vector<unsigned char> bmp(uni, uni + length);
  OPENSSL_free(uni);
  return bmp;
}

int DumpBag(const PKCS12_SAFEBAG* bag, const char* password, int password_length,
            tq::Pkcs12PasswordForm form, std::vector<tq::EvpPkeyPtr>* keys,
            std::vector<tq::X509Ptr>* keyed_certs, std::vector<tq::X509Ptr>* other_certs) {
  switch (PKCS12_SAFEBAG_get_nid(bag)) {
    case NID_keyBag: {
      if (tq::EvpPkeyPtr key = KeyFromPrivateKeyInfo(PKCS12_SAFEBAG_get0_p8inf(bag))) {
        keys->push_back(std::move(key));
      }
      return TQ_OK;
    }
    case NID_pkcs8ShroudedKeyBag: {
      const std::string utf8 =
          password_length < 0 ? std::string(password) : std::string(password, password_length);
      tq::Pkcs8PrivKeyInfoPtr info = tq::DecryptKeyBag(bag, utf8, form);
      if (!info) {
        return tq::MissingCipher(tq::KeyBagAlgorithm(bag)) ? TQ_ERR_NO_CIPHER
                                                           : TQ_ERR_PKCS12_KEY_BAG;
      }
      if (tq::EvpPkeyPtr key = KeyFromPrivateKeyInfo(info.get())) {
        keys->push_back(std::move(key));
      }
      return TQ_OK;
    }
    case NID_certBag: {
      if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) {
        return TQ_OK;
      }
      tq::X509Ptr cert(PKCS12_SAFEBAG_get1_cert(bag));
      if (!cert) {
        return TQ_OK;
      }
      // The friendly name travels as the certificate's alias, which its DER leaves out.
      if (char* name = PKCS12_get_friendlyname(const_cast<PKCS12_SAFEBAG*>(bag))) {
        X509_alias_set1(cert.get(), reinterpret_cast<unsigned char*>(name), -1);
        OPENSSL_free(name);
      }
      const bool keyed = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID) != nullptr;
      (keyed ? keyed_certs : other_certs)->push_back(std::move(cert));
      return TQ_OK;
    }
    case NID_safeContentsBag:
      return dump_certs_keys_bags(PKCS12_SAFEBAG_get0_safes(bag), password, password_length, keys,
                                  keyed_certs, other_certs, form);
    default:
      return TQ_OK;
  }
}

// CertificateFor picks the keyed certificate that belongs to |key|. Some writers mark a whole
// chain with local key IDs, CA first; only when none matches is the first keyed one taken.
X509* CertificateFor(EVP_PKEY* key, const std::vector<tq::X509Ptr>& keyed_certs) {
  for (const tq::X509Ptr& cert : keyed_certs) {
    const EVP_PKEY* public_key = X509_get0_pubkey(cert.get());
    if (public_key != nullptr && EVP_PKEY_eq(public_key, key) == 1) {
      return cert.get();
    }
  }
  return keyed_certs.front().get();
}

int EncodePfx(PKCS12* pfx, TQBytes* out) {
  tq::BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio) {
    return TQ_ERR_NO_MEMORY;
  }
  if (i2d_PKCS12_bio(bio.get(), pfx) != 1) {
    return TQ_ERR_BAD_DATA;
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  if (length < 0) {
    return TQ_ERR_BAD_DATA;
  }
  out->assign(reinterpret_cast<const std::uint8_t*>(data),
              reinterpret_cast<const std::uint8_t*>(data) + length);
  return TQ_OK;
}

}  // namespace

namespace tq {

std::string Pkcs12Password(const std::string& password) {
  std::string widened;
  widened.reserve(password.size() * 2);
  for (const char c : password) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      widened += c;
    } else {
      widened += static_cast<char>(0xC0 | (byte >> 6));
      widened += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return widened;
}

int EncryptionCipher(const X509_ALGOR* algorithm) {
  if (algorithm == nullptr) {
    return NID_undef;
  }
  const int nid = OBJ_obj2nid(algorithm->algorithm);
  return nid == NID_pbes2 ? Pbes2Cipher(algorithm) : PbeCipher(nid);
}

bool MissingCipher(const X509_ALGOR* algorithm) {
  const int cipher = EncryptionCipher(algorithm);
  return cipher != NID_undef && !CipherAvailable(cipher);
}

const X509_ALGOR* KeyBagAlgorithm(const PKCS12_SAFEBAG* bag) {
  const X509_SIG* shrouded = PKCS12_SAFEBAG_get0_pkcs8(bag);
  if (shrouded == nullptr) {
    return nullptr;
  }
  const X509_ALGOR* algorithm = nullptr;
  X509_SIG_get0(shrouded, &algorithm, nullptr);
  return algorithm;
}

const X509_ALGOR* EncryptedSafeAlgorithm(const PKCS7* safe) {
  if (safe->d.encrypted == nullptr || safe->d.encrypted->enc_data == nullptr) {
    return nullptr;
  }
  return safe->d.encrypted->enc_data->algorithm;
}

SafeBagStackPtr UnpackSafe(PKCS7* safe, const std::string& password, Pkcs12PasswordForm form,
                           bool* skipped) {
  *skipped = false;
  if (PKCS7_type_is_data(safe)) {
    return SafeBagStackPtr(PKCS12_unpack_p7data(safe));
  }
  if (PKCS7_type_is_encrypted(safe)) {
    const Pkcs12PasswordArg pass = SchemePassword(EncryptedSafeAlgorithm(safe), password, form);
    return SafeBagStackPtr(PKCS12_unpack_p7encdata(safe, pass.data(), pass.size()));
  }
  *skipped = true;
  return nullptr;
}

Pkcs8PrivKeyInfoPtr DecryptKeyBag(const PKCS12_SAFEBAG* bag, const std::string& password,
                                  Pkcs12PasswordForm form) {
  const Pkcs12PasswordArg pass = SchemePassword(KeyBagAlgorithm(bag), password, form);
  return Pkcs8PrivKeyInfoPtr(PKCS12_decrypt_skey(bag, pass.data(), pass.size()));
}

bool PasswordFormsDiffer(const std::string& password) {
  return BmpString(Pkcs12PasswordIn(Pkcs12PasswordForm::kWidenedBytes, password)) !=
         BmpString(Pkcs12PasswordIn(Pkcs12PasswordForm::kUtf16, password));
}

std::string Pkcs12PasswordIn(Pkcs12PasswordForm form, const std::string& password) {
  switch (form) {
    case Pkcs12PasswordForm::kWidenedBytes:
      return Pkcs12Password(password);
    case Pkcs12PasswordForm::kUtf16:
      return password;  // OpenSSL turns the UTF-8 it is given into UTF-16 itself
    case Pkcs12PasswordForm::kNoPassword:
      break;
  }
  return {};
}

Pkcs12PasswordArg::Pkcs12PasswordArg(Pkcs12PasswordForm form, const std::string& password)
    : absent_(form == Pkcs12PasswordForm::kNoPassword), text_(Pkcs12PasswordIn(form, password)) {}

std::optional<Pkcs12PasswordForm> MacPasswordForm(PKCS12* p12, const std::string& password) {
  if (PKCS12_mac_present(p12) != 1) {
    return std::nullopt;
  }
  std::vector<Pkcs12PasswordForm> forms = {Pkcs12PasswordForm::kWidenedBytes};
  if (PasswordFormsDiffer(password)) {
    forms.push_back(Pkcs12PasswordForm::kUtf16);
  }
  if (password.empty()) {
    forms.push_back(Pkcs12PasswordForm::kNoPassword);
  }
  for (const Pkcs12PasswordForm form : forms) {
    const Pkcs12PasswordArg pass(form, password);
    // Up to the first NUL (-1), as the export makes its MAC.
    if (PKCS12_verify_mac(p12, pass.data(), pass.data() == nullptr ? 0 : -1) == 1) {
      return form;
    }
  }
  return std::nullopt;
}

}  // namespace tq

int dump_certs_keys_bags(const STACK_OF(PKCS12_SAFEBAG) * bags, const char* password,
                         int password_length, std::vector<tq::EvpPkeyPtr>* keys,
                         std::vector<tq::X509Ptr>* keyed_certs,
                         std::vector<tq::X509Ptr>* other_certs, tq::Pkcs12PasswordForm form) {
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const int rc = DumpBag(sk_PKCS12_SAFEBAG_value(bags, i), password, password_length, form, keys,
                           keyed_certs, other_certs);
    if (rc != TQ_OK) {
      return rc;
    }
  }
  return TQ_OK;
}

int EncodeCertificate(X509* cert, TQBytes* out) { return tq::EncodeBase64Der(i2d_X509, cert, out); }

int TQPKCS12Export(const TQBytes* key, const std::string* key_password, const TQBytes* cert,
                   const std::string* pfx_password, TQBytes* out) {
  return tq::Guarded([&]() -> int {
    CryptInit();
    if (key == nullptr || key_password == nullptr || cert == nullptr || pfx_password == nullptr ||
        out == nullptr) {
      return TQ_ERR_INVALID_ARG;
    }
    const std::string key_pass = tq::CutPassword(*key_password, tq::kPasswordBuffer1024);
    const std::string pfx_pass =
        tq::Pkcs12Password(tq::CutPassword(*pfx_password, tq::kPasswordBuffer1024));

    tq::EvpPkeyPtr private_key;
    if (const int rc =
            tq::DecodePriKey(std::string(key->begin(), key->end()), key_pass, &private_key);
        rc != TQ_OK) {
      return rc;
    }
    TQBytes der;
    if (const int rc = TQBase64Decode(cert, &der); rc != TQ_OK) {
      return rc;
    }
    tq::X509Ptr x509;
    if (const int rc = tq::ParseCertificateDer(der, &x509); rc != TQ_OK) {
      return rc;
    }

    // Without OpenSSL's legacy provider the builder would fail as if the key were wrong.
    if (!CipherAvailable(PbeCipher(kCertSafePbe)) || !CipherAvailable(PbeCipher(kKeyBagPbe))) {
      return TQ_ERR_NO_CIPHER;
    }
    // The builder refuses a key that does not belong to the certificate. Without a name it writes
    // no friendlyName; both bags get localKeyId = SHA-1 of the certificate's DER.
    tq::Pkcs12Ptr pfx(PKCS12_create(pfx_pass.c_str(), nullptr, private_key.get(), x509.get(),
                                    nullptr, kKeyBagPbe, kCertSafePbe, kPbeIterations, kNoMacYet,
                                    kNoKeyUsage));
    if (!pfx || PKCS12_set_mac(pfx.get(), pfx_pass.c_str(), -1, nullptr, kMacSaltLength,
                               kMacIterations, EVP_sha1()) != 1) {
      return TQ_ERR_BAD_KEY;
    }
    return EncodePfx(pfx.get(), out);
  });
}

int tq::ReadPkcs12Identity(const TQBytes* pfx, const std::string& utf8_pass, EvpPkeyPtr* key_out,
                           X509Ptr* cert_out) {
  const unsigned char* p = pfx->data();
  tq::Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(pfx->size())));
  if (!p12) {
    return TQ_ERR_BAD_DATA;
  }
  // The MAC is checked before anything is decrypted, so a wrong password is always reported as
  // such and never as a damaged safe or key bag. The form that verifies it is the one the
  // writer used, so the safes and key bags of the PKCS#12 schemes derive from it too.
  const std::optional<Pkcs12PasswordForm> form = tq::MacPasswordForm(p12.get(), utf8_pass);
  if (!form) {
    return TQ_ERR_WRONG_PASSWORD;
  }
  Pkcs7StackPtr safes(PKCS12_unpack_authsafes(p12.get()));
  if (!safes) {
    return TQ_ERR_PKCS12_SAFES;
  }

  std::vector<tq::EvpPkeyPtr> keys;
  std::vector<tq::X509Ptr> keyed_certs;
  std::vector<tq::X509Ptr> other_certs;
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    bool skipped = false;
    PKCS7* safe = sk_PKCS7_value(safes.get(), i);
    tq::SafeBagStackPtr bags = tq::UnpackSafe(safe, utf8_pass, *form, &skipped);
    if (skipped) {
      continue;
    }
    if (!bags) {
      return PKCS7_type_is_encrypted(safe) && tq::MissingCipher(tq::EncryptedSafeAlgorithm(safe))
                 ? TQ_ERR_NO_CIPHER
                 : TQ_ERR_PKCS12_SAFE_CONTENTS;
    }
    if (const int rc =
            dump_certs_keys_bags(bags.get(), utf8_pass.data(), static_cast<int>(utf8_pass.size()),
                                 &keys, &keyed_certs, &other_certs, *form);
        rc != TQ_OK) {
      return rc;
    }
  }
  if (keys.empty()) {
    return TQ_ERR_PKCS12_NO_KEY;
  }
  if (keyed_certs.empty()) {
    return TQ_ERR_PKCS12_NO_CERT;
  }
  X509* cert = CertificateFor(keys.front().get(), keyed_certs);
  X509_up_ref(cert);
  *cert_out = X509Ptr(cert);
  *key_out = std::move(keys.front());
  return TQ_OK;
}

int PKCS12ImportWithFileKey(const TQBytes* pfx, const std::string* pfx_password, int /*unused*/,
                            const std::string* key_password, TQBytes* key_out, TQBytes* cert_out) {
  if (pfx == nullptr || pfx_password == nullptr || key_password == nullptr || key_out == nullptr ||
      cert_out == nullptr) {
    return TQ_ERR_INVALID_ARG;
  }
  CryptInit();
  const std::string utf8_pass = tq::CutPassword(*pfx_password, tq::kPasswordBuffer128);
  const std::string key_pass = tq::CutPassword(*key_password, tq::kPasswordBuffer128);

  tq::EvpPkeyPtr key;
  tq::X509Ptr cert;
  if (const int rc = tq::ReadPkcs12Identity(pfx, utf8_pass, &key, &cert); rc != TQ_OK) {
    return rc;
  }
  std::string pem;
  if (const int rc = tq::EncodePriKey(key.get(), key_pass, &pem); rc != TQ_OK) {
    return rc;
  }
  TQBytes cert_text;
  if (const int rc = EncodeCertificate(cert.get(), &cert_text); rc != TQ_OK) {
    return rc;
  }
  TQBytes key_text(pem.begin(), pem.end());
  *cert_out = std::move(cert_text);
  *key_out = std::move(key_text);
  return TQ_OK;
}

int TQPKCS12Import2(const TQBytes* pfx, const std::string* pfx_password, int unused,
                    const std::string* key_password, TQBytes* key_out, TQBytes* cert_out) {
  return tq::Guarded([&]() -> int {
    return PKCS12ImportWithFileKey(pfx, pfx_password, unused, key_password, key_out, cert_out);
  });
}
