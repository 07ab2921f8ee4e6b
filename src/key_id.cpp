// SPDX-License-Identifier: Apache-2.0
// The key-ID operations: keys and identities held in the PKCS#11 key store and named by sealed
// references.
#include "internal/key_id.h"

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <string_view>

#include "internal/csr.h"
#include "internal/guard.h"
#include "internal/ossl_ptr.h"
#include "internal/password.h"
#include "internal/pkcs12.h"
#include "internal/rsa_key.h"
#include "internal/rsa_ops.h"
#include "keystore/key_store.h"
#include "keystore/settings.h"

namespace tq {
namespace {

using keystore::Item;
using keystore::KeyStore;

constexpr int kKeySizeStep = 512;
constexpr int kDigestInfoRoom = 1024;

struct Identity {
  EvpPkeyPtr key;
  X509Ptr cert;
  std::string label;
};

// IdentityLabel is the friendly name of the PKCS#12 certificate, else its common name.
std::string IdentityLabel(X509* cert) {
  int length = 0;
  if (const unsigned char* alias = X509_alias_get0(cert, &length); alias != nullptr && length > 0) {
    return std::string(reinterpret_cast<const char*>(alias), static_cast<std::size_t>(length));
  }
  const X509_NAME* subject = X509_get_subject_name(cert);
  const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index >= 0) {
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    unsigned char* utf8 = nullptr;
    const int utf8_length = ASN1_STRING_to_UTF8(&utf8, value);
    if (utf8_length > 0) {
      std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(utf8_length));
      OPENSSL_free(utf8);
      return text;
    }
  }
  return "identity";
}

// ReadPkcs12 takes the identity out of the PKCS#12 bytes, with the password in either of the
// forms that pkcs12-import reads. Returns a key-store status, or TQ_ERR_PKCS12_NO_KEY /
// TQ_ERR_PKCS12_NO_CERT when the file yields no identity.
int ReadPkcs12(const TQBytes& pfx, const std::string& password, Identity* out) {
  Identity identity;
  const int rc = ReadPkcs12Identity(&pfx, CutPassword(password, kPasswordBuffer1024), &identity.key,
                                    &identity.cert);
  switch (rc) {
    case TQ_OK:
      break;
    case TQ_ERR_WRONG_PASSWORD:
      return TQ_KEYSTORE_AUTH_FAILED;
    case TQ_ERR_BAD_DATA:
    case TQ_ERR_PKCS12_SAFES:
    case TQ_ERR_PKCS12_SAFE_CONTENTS:
    case TQ_ERR_PKCS12_KEY_BAG:
      return TQ_KEYSTORE_BAD_PKCS12;
    default:
      return rc;
  }
  identity.label = IdentityLabel(identity.cert.get());
  *out = std::move(identity);
  return 0;
}

// StoreIdentity adds |identity| and delivers its reference, or the reference it already has.
int StoreIdentity(const Identity& identity, TQBytes* reference) {
  std::unique_ptr<KeyStore> store;
  if (const int status = KeyStore::Open(KeyStore::Access::kStore, &store)) {
    return status;
  }
  int status =
      store->AddIdentity(identity.key.get(), identity.cert.get(), identity.label, reference);
  if (status == TQ_KEYSTORE_DUPLICATE) {
    status = store->FindIdentity(identity.cert.get(), reference);
  }
  if (status != 0) {
    return status;
  }
  return store->Commit();
}

int ImportWithKeyId(const TQBytes* pfx, const std::string* pfx_password,
                    const std::string* seal_password, TQBytes* key_id_out) {
  if (pfx == nullptr || key_id_out == nullptr) {
    return TQ_ERR_INVALID_ARG;
  }
  if (pfx_password == nullptr) {
    return GetReturnCode(TQ_KEYSTORE_PARAM);
  }
  CryptInit();
  Identity identity;
  if (const int status = ReadPkcs12(*pfx, *pfx_password, &identity)) {
    return GetReturnCode(status);
  }
  if (EVP_PKEY_get_base_id(identity.key.get()) != EVP_PKEY_RSA) {
    return TQ_KEYSTORE_RSA_ONLY;
  }
  TQBytes reference;
  if (const int status = StoreIdentity(identity, &reference)) {
    return GetReturnCode(status);
  }
  TQBytes key_id;
  if (const int rc = EncryptWithPasswd(seal_password, &reference, &key_id)) {
    return rc;
  }
  *key_id_out = std::move(key_id);
  return TQ_OK;
}

int CertificateOf(const TQBytes& reference, TQBytes* der) {
  std::unique_ptr<KeyStore> store;
  if (const int status = KeyStore::Open(KeyStore::Access::kLookUp, &store)) {
    return GetReturnCode(status);
  }
  Item item;
  if (const int status = store->Resolve(reference, &item)) {
    return GetReturnCode(status);
  }
  if (!item.is_identity()) {
    return TQ_ERR_INVALID_ARG;
  }
  return GetReturnCode(store->CertificateDer(item.certificate, der));
}

int GetCertificateEx(const TQBytes* key_id, const std::string* seal_password, TQBytes* out) {
  if (key_id == nullptr || out == nullptr) {
    return TQ_ERR_INVALID_ARG;
  }
  TQBytes reference;
  if (const int rc = OpenKeyId(*key_id, seal_password, &reference)) {
    return rc;
  }
  TQBytes der;
  if (const int rc = CertificateOf(reference, &der)) {
    return rc;
  }
  *out = std::move(der);
  return TQ_OK;
}

// PrivateKeyOf opens the store and finds the private key |reference| names: the identity's key
// or the key item itself.
int PrivateKeyOf(const TQBytes& reference, std::unique_ptr<KeyStore>* store,
                 CK_OBJECT_HANDLE* key) {
  if (const int status = KeyStore::Open(KeyStore::Access::kLookUp, store)) {
    return status;
  }
  Item item;
  if (const int status = (*store)->Resolve(reference, &item)) {
    return status;
  }
  if (item.private_key == CK_INVALID_HANDLE) {
    return TQ_KEYSTORE_NOT_FOUND;
  }
  *key = item.private_key;
  return 0;
}

int SignRaw(const TQBytes& reference, const TQBytes& data, TQBytes* out) {
  TQBytes digest_info;
  if (const int rc = TQHashData(&data, TQ_DIGEST_SHA1, kDigestInfoRoom, &digest_info)) {
    return rc;
  }
  std::unique_ptr<KeyStore> store;
  CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
  if (const int status = PrivateKeyOf(reference, &store, &key)) {
    return GetReturnCode(status);
  }
  return GetReturnCode(store->SignDigestInfo(key, digest_info, out));
}

// ExportedKey reads the private key |reference| names out of the store as a key object. A
// reference that names no key, or a key the store does not hand out, is a bad key; a store that
// cannot be reached answers with its own code, so a wrong PIN does not read as a wrong key.
int ExportedKey(const TQBytes& reference, EvpPkeyPtr* out) {
  std::unique_ptr<KeyStore> store;
  CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
  if (const int status = PrivateKeyOf(reference, &store, &key)) {
    const bool names_nothing = status == TQ_KEYSTORE_NOT_FOUND || status == TQ_KEYSTORE_PARAM;
    return names_nothing ? TQ_ERR_BAD_KEY : GetReturnCode(status);
  }
  TQBytes der;
  if (store->ExportPrivateKey(key, &der) != 0 || der.empty()) {
    return TQ_ERR_BAD_KEY;
  }
  TQBytes base64;
  if (const int rc = TQBase64Encode(&der, &base64)) {
    return rc;
  }
  OPENSSL_cleanse(der.data(), der.size());
  DecodePriKeyEX(base64, out);
  OPENSSL_cleanse(base64.data(), base64.size());
  return *out ? TQ_OK : TQ_ERR_BAD_KEY;
}

int SignWithKeyId(const TQBytes* key_id, const std::string* password, const TQBytes* data,
                  int flags, int digest_type, TQBytes* out) {
  if (key_id == nullptr || data == nullptr || out == nullptr) {
    return TQ_ERR_INVALID_ARG;
  }
  CryptInit();
  TQBytes reference;
  if (password != nullptr && OpenKeyId(*key_id, password, &reference) != TQ_OK) {
    return TQ_ERR_BAD_KEY;
  }
  if (password == nullptr) {
    reference = *key_id;
  }
  const std::string key_password = CutPassword(
      password != nullptr ? *password : keystore::DefaultKeyPassword(), kPasswordBuffer1024);
  EvpPkeyPtr key;
  if (const int rc = ExportedKey(reference, &key)) {
    return rc;
  }
  // The key travels on as PEM text under the password, the form the file-key signer reads.
  std::string pem;
  if (const int rc = EncodePriKey(key.get(), key_password, &pem)) {
    return rc;
  }
  const TQBytes pem_bytes(pem.begin(), pem.end());
  OPENSSL_cleanse(pem.data(), pem.size());
  return PureSignWithFileKey(&pem_bytes, &key_password, data, flags, digest_type, out);
}

// CsrFromExports builds and signs the request from the exported PKCS#1 halves.
int CsrFromExports(const TQBytes& public_der, const TQBytes& private_der, int bits,
                   const std::string* subject, int digest_type, TQBytes* csr) {
  TQBytes public_text;
  TQBytes private_text;
  if (const int rc = TQBase64Encode(&public_der, &public_text)) {
    return rc;
  }
  if (const int rc = TQBase64Encode(&private_der, &private_text)) {
    return rc;
  }
  EvpPkeyPtr public_key;
  EvpPkeyPtr private_key;
  DecodePubKeyEX(public_text, &public_key);
  DecodePriKeyEX(private_text, &private_key);
  OPENSSL_cleanse(private_text.data(), private_text.size());
  if (!private_key) {
    return TQ_ERR_BAD_KEY;
  }
  X509ReqPtr request;
  if (const int rc = GenerateCertRequest(private_key.get(), public_key.get(),
                                         subject != nullptr ? subject->c_str() : nullptr,
                                         digest_type, &request)) {
    return rc;
  }
  if (bits % kKeySizeStep != 0 || EVP_PKEY_get_bits(private_key.get()) != bits) {
    return TQ_ERR_KEY_GENERATION;
  }
  return EncodeCertRequest(request.get(), csr);
}

int GenCsrWithKeyId(int bits, const std::string* password, const std::string* subject,
                    int digest_type, TQBytes* key_id_out, TQBytes* csr_out) {
  if (key_id_out == nullptr || csr_out == nullptr) {
    return TQ_ERR_INVALID_ARG;
  }
  CryptInit();
  std::unique_ptr<KeyStore> store;
  if (const int status = KeyStore::Open(KeyStore::Access::kStore, &store)) {
    return GetReturnCode(status);
  }
  keystore::KeyPair pair;
  if (const int status = store->GenerateRsaPair(bits, kGeneratedPairTag, &pair)) {
    return GetReturnCode(status);
  }
  TQBytes public_der;
  TQBytes private_der;
  store->ExportPublicKey(pair.public_key, &public_der);
  if (const int status = store->ExportPrivateKey(pair.private_key, &private_der)) {
    return GetReturnCode(status);
  }
  if (public_der.empty() || private_der.empty()) {
    return TQ_ERR_KEY_GENERATION;
  }
  TQBytes reference;
  const int copied = store->CopyPrivateKey(pair.private_key, kKeyIdTag, &reference);
  // The generated pair stays whatever happens next; the rest needs no token.
  if (const int status = store->Commit()) {
    return GetReturnCode(status);
  }
  store.reset();
  if (copied == 0) {
    TQBytes key_id;
    if (const int rc = EncryptWithPasswd(password, &reference, &key_id)) {
      return rc;
    }
    // Delivered at once: the item stays in the store whatever happens next.
    *key_id_out = std::move(key_id);
  }
  TQBytes csr;
  const int rc = CsrFromExports(public_der, private_der, bits, subject, digest_type, &csr);
  OPENSSL_cleanse(private_der.data(), private_der.size());
  if (rc != TQ_OK) {
    return rc;
  }
  *csr_out = std::move(csr);
  return TQ_OK;
}

// HoldsPemPrivateKey tells whether |text| has a PEM private-key block (PKCS#8, encrypted PKCS#8
// or traditional): such text is key text that the password did not open, never a key ID, however
// its bytes happen to unseal.
bool HoldsPemPrivateKey(const TQBytes& text) {
  const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
  const std::size_t begin = view.find("-----BEGIN ");
  return begin != std::string_view::npos &&
         view.find("PRIVATE KEY-----", begin) != std::string_view::npos;
}

// HasReferenceForm tells whether unsealed bytes can be a reference (a CKA_ID): a wrong password
// sometimes unseals into well-padded bytes of any length.
bool HasReferenceForm(const TQBytes& reference) {
  return !reference.empty() && reference.size() <= keystore::kMaxReferenceLength;
}

int ChangeKeyPasswd(const TQBytes* key, const std::string* old_password,
                    const std::string* new_password, TQBytes* out) {
  if (key == nullptr || old_password == nullptr || new_password == nullptr || out == nullptr) {
    return TQ_ERR_INVALID_ARG;
  }
  CryptInit();
  const std::string old_pass = CutPassword(*old_password, kPasswordBuffer1024);
  const std::string new_pass = CutPassword(*new_password, kPasswordBuffer1024);
  EvpPkeyPtr private_key;
  const int rc = DecodePriKey(std::string(key->begin(), key->end()), old_pass, &private_key);
  if (rc == TQ_OK) {
    std::string pem;
    if (const int encoded = EncodePriKey(private_key.get(), new_pass, &pem)) {
      return encoded;
    }
    *out = TQBytes(pem.begin(), pem.end());
    return TQ_OK;
  }
  if (rc != TQ_ERR_BAD_KEY) {
    return rc;
  }
  // Both refusals below answer as an unopenable key ID does, the answer nearly every wrong
  // password has always had.
  if (HoldsPemPrivateKey(*key)) {
    return TQ_ERR_BAD_DATA;
  }
  TQBytes reference;
  if (const int opened = OpenKeyId(*key, &old_pass, &reference)) {
    return opened;
  }
  if (!HasReferenceForm(reference)) {
    OPENSSL_cleanse(reference.data(), reference.size());
    return TQ_ERR_BAD_DATA;
  }
  TQBytes key_id;
  if (const int sealed = EncryptWithPasswd(&new_pass, &reference, &key_id)) {
    return sealed;
  }
  *out = std::move(key_id);
  return TQ_OK;
}

}  // namespace

int OpenKeyId(const TQBytes& key_id, const std::string* password, TQBytes* reference) {
  return DecryptWithPasswd(password, &key_id, reference);
}

}  // namespace tq

int PKCS12ImportWithKeyID(const TQBytes* pfx, const std::string* pfx_password, int /*unused*/,
                          const std::string* seal_password, TQBytes* key_id_out) {
  return tq::Guarded(
      [&]() -> int { return tq::ImportWithKeyId(pfx, pfx_password, seal_password, key_id_out); });
}

int TQPKCS12Import(const TQBytes* pfx, const std::string* pfx_password, int unused,
                   TQBytes* reference_out) {
  return PKCS12ImportWithKeyID(pfx, pfx_password, unused, nullptr, reference_out);
}

int TQPKCS12ImportEx(const TQBytes* pfx, const std::string* pfx_password, int unused,
                     const std::string* seal_password, TQBytes* key_id_out) {
  return PKCS12ImportWithKeyID(pfx, pfx_password, unused, seal_password, key_id_out);
}

int TQGetCertificateEx(const TQBytes* key_id, const std::string* seal_password, int /*unused*/,
                       TQBytes* out) {
  return tq::Guarded([&]() -> int { return tq::GetCertificateEx(key_id, seal_password, out); });
}

int TQGetCertificate(const TQBytes* reference, int unused, TQBytes* out) {
  return TQGetCertificateEx(reference, nullptr, unused, out);
}

int RawSign(const TQBytes* reference, const TQBytes* data, int /*unused*/, TQBytes* out) {
  return tq::Guarded([&]() -> int {
    if (reference == nullptr || data == nullptr || out == nullptr) {
      return TQ_ERR_INVALID_ARG;
    }
    CryptInit();
    TQBytes signature;
    if (const int rc = tq::SignRaw(*reference, *data, &signature)) {
      return rc;
    }
    *out = std::move(signature);
    return TQ_OK;
  });
}

int PureSignWithKeyID(const TQBytes* key_id, const std::string* password, const TQBytes* data,
                      int flags, int digest_type, TQBytes* out) {
  return tq::Guarded([&]() -> int {
    TQBytes signature;
    if (const int rc = tq::SignWithKeyId(key_id, password, data, flags, digest_type,
                                         out ? &signature : nullptr)) {
      return rc;
    }
    *out = std::move(signature);
    return TQ_OK;
  });
}

int TQGenCSRWithKeyID(int bits, const std::string* password, const std::string* subject,
                      int /*unused*/, int digest_type, TQBytes* key_id_out, TQBytes* csr_out) {
  return tq::Guarded([&]() -> int {
    return tq::GenCsrWithKeyId(bits, password, subject, digest_type, key_id_out, csr_out);
  });
}

int TQChangeKeyPasswd(const TQBytes* key, const std::string* old_password,
                      const std::string* new_password, TQBytes* out) {
  return tq::Guarded(
      [&]() -> int { return tq::ChangeKeyPasswd(key, old_password, new_password, out); });
}
