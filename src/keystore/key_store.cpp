// SPDX-License-Identifier: Apache-2.0
// The key store's items: finding, adding, exporting and signing with the keys and certificates
// of its token. Opening it is in store_opening.cpp.
#include "keystore/key_store.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>

#include "internal/der.h"
#include "internal/ossl_ptr.h"
#include "keystore/nss_token.h"
#include "keystore/pkcs11_rsa.h"
#include "keystore/store_lock.h"
#include "keystore/store_status.h"

namespace tq::keystore {
namespace {

constexpr std::size_t kReferenceLength = 16;

// The label of a key whose identity is still being written.
constexpr const char* kPendingLabel = "orv-certtool: import not finished";

constexpr CK_ULONG kPublicExponent = 65537;

// These are not const because CK_ATTRIBUTE holds a plain void* to its value. The templates below
// share them and pass them as input only.
CK_BBOOL kTrue = CK_TRUE;
CK_BBOOL kFalse = CK_FALSE;

CK_ATTRIBUTE Attr(CK_ATTRIBUTE_TYPE type, void* value, std::size_t length) {
  return CK_ATTRIBUTE{type, value, static_cast<CK_ULONG>(length)};
}

// The length is that of one T, so this form is for single values. An array decays to a pointer and
// would be counted as one element: a 32-byte secret would be passed as 1 byte. Arrays use the form
// with an explicit length.
template <typename T>
CK_ATTRIBUTE Attr(CK_ATTRIBUTE_TYPE type, T* value) {
  return Attr(type, value, sizeof(T));
}

// The attribute points into the caller's buffer and copies nothing. The container must outlive the
// PKCS#11 call and must not be resized or moved from before it. The same holds for the string form
// below.
CK_ATTRIBUTE Attr(CK_ATTRIBUTE_TYPE type, TQBytes& value) {
  return Attr(type, value.data(), value.size());
}

CK_ATTRIBUTE Attr(CK_ATTRIBUTE_TYPE type, std::string& value) {
  return Attr(type, value.data(), value.size());
}

// Draws a random CKA_ID without looking for the same value in the token; its uniqueness rests on
// 16 random bytes. The output is left as it was when the random generator fails.
int NewReference(TQBytes* reference) {
  TQBytes bytes(kReferenceLength);
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return TQ_KEYSTORE_FAILED;
  }
  *reference = std::move(bytes);
  return 0;
}

}  // namespace

// The store folder stays empty here, and an empty folder means a token that is not the store's
// own. Until it is set, statuses are not turned into file errors and the completeness checks pass
// at once.
KeyStore::KeyStore(std::unique_ptr<Pkcs11Module> module, std::unique_ptr<Pkcs11Session> session)
    : module_(std::move(module)), session_(std::move(session)) {}

// Here, where FileLock is whole.
KeyStore::~KeyStore() = default;

// The session goes before the module because it works through the module's functions. Afterwards
// session_ is null, so nothing that reaches the token may be called on this object again. The two
// locks are kept until the object is destroyed.
int KeyStore::Commit() {
  session_.reset();
  module_.reset();
  return 0;
}

// For another token the mapped status is passed on unchanged. For the store's own token, any
// status other than success, not exportable, failed login or file error becomes a file error.
int KeyStore::ReadStatus(CK_RV rv) const {
  const int status = StatusFromCkr(rv);
  const bool explained = status == 0 || status == TQ_KEYSTORE_NOT_EXPORTABLE ||
                         status == TQ_KEYSTORE_AUTH_FAILED || status == TQ_KEYSTORE_FILE_ERROR;
  return store_folder_.empty() || explained ? status : TQ_KEYSTORE_FILE_ERROR;
}

int KeyStore::WriteStatus(CK_RV rv) const {
  // errno is saved first, since the calls that follow may change it. Callers set it to 0 just
  // before their PKCS#11 call, so that a value left by some earlier failure is not taken for the
  // cause of this one.
  const int error = errno;
  int status = StatusFromCkr(rv);
  // The store's own token fails a write in general terms when its database file did.
  if (status == TQ_KEYSTORE_FAILED && !store_folder_.empty()) {
    status = TQ_KEYSTORE_FILE_ERROR;
  }
  return StoreStatus(status, error, store_folder_);
}

// Collects the handles of the objects that match every given attribute; a null template with count
// 0 matches every object the session can see. The result is cleared first, but after a failure it
// may hold the handles read so far, so callers must go by the status.
int KeyStore::Find(CK_ATTRIBUTE* attributes, CK_ULONG count, std::vector<CK_OBJECT_HANDLE>* found) {
  CK_FUNCTION_LIST* f = session_->functions();
  const CK_SESSION_HANDLE s = session_->handle();
  found->clear();
  if (const CK_RV rv = f->C_FindObjectsInit(s, attributes, count); rv != CKR_OK) {
    return ReadStatus(rv);
  }
  CK_OBJECT_HANDLE batch[32];
  CK_ULONG n = 0;
  CK_RV rv = CKR_OK;
  // A successful call that returns no handles ends the search. With 70 matches the calls yield 32,
  // 32, 6 and then 0.
  while ((rv = f->C_FindObjects(s, batch, 32, &n)) == CKR_OK && n > 0) {
    found->insert(found->end(), batch, batch + n);
  }
  // Runs after a failed read as well: a session has one search at a time, and one left open would
  // make the next C_FindObjectsInit fail.
  f->C_FindObjectsFinal(s);
  return ReadStatus(rv);
}

// Asks for the length with a null buffer, then reads the value into a buffer of that size. The
// output is assigned only after both calls have succeeded.
int KeyStore::Attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, TQBytes* value) {
  CK_FUNCTION_LIST* f = session_->functions();
  CK_ATTRIBUTE attribute{type, nullptr, 0};
  if (const CK_RV rv = f->C_GetAttributeValue(session_->handle(), object, &attribute, 1);
      rv != CKR_OK) {
    return ReadStatus(rv);
  }
  // This marker stands in the length field when the token will not give the value. It is the
  // largest CK_ULONG, so it has to be caught before it is used as a buffer size.
  if (attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION) {
    return TQ_KEYSTORE_NOT_EXPORTABLE;
  }
  TQBytes bytes(attribute.ulValueLen);
  attribute.pValue = bytes.data();
  if (const CK_RV rv = f->C_GetAttributeValue(session_->handle(), object, &attribute, 1);
      rv != CKR_OK) {
    return ReadStatus(rv);
  }
  // The second call reports the length it really wrote, which may be less than the length
  // announced by the first.
  bytes.resize(attribute.ulValueLen);
  *value = std::move(bytes);
  return 0;
}

// The id and label are taken by value because the template needs writable buffers that live until
// the call returns. On success the output is the handle of the new object, which AddIdentity needs
// to relabel or destroy the key.
int KeyStore::CreateRsaPrivateKey(EVP_PKEY* key, TQBytes id, std::string label,
                                  CK_OBJECT_HANDLE* out) {
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    return TQ_KEYSTORE_RSA_ONLY;
  }
  std::vector<TQBytes> values;
  if (!RsaPrivateValues(key, &values)) {
    return TQ_KEYSTORE_PARAM;
  }
  CK_OBJECT_CLASS key_class = CKO_PRIVATE_KEY;
  CK_KEY_TYPE key_type = CKK_RSA;
  std::vector<CK_ATTRIBUTE> key_template = {
      Attr(CKA_CLASS, &key_class), Attr(CKA_KEY_TYPE, &key_type), Attr(CKA_TOKEN, &kTrue),
      Attr(CKA_PRIVATE, &kTrue), Attr(CKA_SIGN, &kTrue), Attr(CKA_DECRYPT, &kTrue),
      // The key-ID signing path exports the key: read where the token allows it, else wrapped.
      Attr(CKA_SENSITIVE, &kFalse), Attr(CKA_EXTRACTABLE, &kTrue), Attr(CKA_ID, id),
      Attr(CKA_LABEL, label)};
  // The values come in the order of kRsaPrivateParts, so one index pairs each value with its
  // attribute type. From here on the template points into these buffers, and they must stay in
  // place until the object is created.
  for (std::size_t i = 0; i < values.size(); ++i) {
    key_template.push_back(Attr(kRsaPrivateParts[i].attribute, values[i]));
  }
  errno = 0;
  const CK_RV rv = session_->functions()->C_CreateObject(session_->handle(), key_template.data(),
                                                         key_template.size(), out);
  // The private values are wiped whether or not the token took them, but only after the call,
  // because the template refers to them until then.
  for (TQBytes& value : values) {
    OPENSSL_cleanse(value.data(), value.size());
  }
  return rv == CKR_OK ? 0 : WriteStatus(rv);
}

int KeyStore::CreateRsaPublicKey(EVP_PKEY* key, TQBytes id, std::string label) {
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    return TQ_KEYSTORE_RSA_ONLY;
  }
  TQBytes modulus;
  TQBytes exponent;
  if (!RsaComponent(key, OSSL_PKEY_PARAM_RSA_N, &modulus) ||
      !RsaComponent(key, OSSL_PKEY_PARAM_RSA_E, &exponent)) {
    return TQ_KEYSTORE_PARAM;
  }
  CK_OBJECT_CLASS key_class = CKO_PUBLIC_KEY;
  CK_KEY_TYPE key_type = CKK_RSA;
  CK_ATTRIBUTE key_template[] = {Attr(CKA_CLASS, &key_class),
                                 Attr(CKA_KEY_TYPE, &key_type),
                                 Attr(CKA_TOKEN, &kTrue),
                                 Attr(CKA_VERIFY, &kTrue),
                                 Attr(CKA_ENCRYPT, &kTrue),
                                 Attr(CKA_ID, id),
                                 Attr(CKA_LABEL, label),
                                 Attr(CKA_MODULUS, modulus),
                                 Attr(CKA_PUBLIC_EXPONENT, exponent)};
  // The handle is not passed on: the object is found again through its CKA_ID.
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  errno = 0;
  const CK_RV rv = session_->functions()->C_CreateObject(session_->handle(), key_template,
                                                         std::size(key_template), &object);
  return rv == CKR_OK ? 0 : WriteStatus(rv);
}

// PKCS#11 wants the subject, issuer and serial number as separate DER values beside the whole
// certificate. The serial includes its tag and length: serial number 5 is stored as 02 01 05, not
// as 05.
int KeyStore::CreateCertificate(X509* cert, TQBytes id, std::string label) {
  TQBytes der = Der(i2d_X509, cert);
  TQBytes subject = Der(i2d_X509_NAME, X509_get_subject_name(cert));
  TQBytes issuer = Der(i2d_X509_NAME, X509_get_issuer_name(cert));
  TQBytes serial = Der(i2d_ASN1_INTEGER, X509_get0_serialNumber(cert));
  if (der.empty() || subject.empty() || issuer.empty() || serial.empty()) {
    return TQ_KEYSTORE_PARAM;
  }
  CK_OBJECT_CLASS cert_class = CKO_CERTIFICATE;
  CK_CERTIFICATE_TYPE cert_type = CKC_X_509;
  CK_ATTRIBUTE cert_template[] = {
      Attr(CKA_CLASS, &cert_class), Attr(CKA_CERTIFICATE_TYPE, &cert_type),
      Attr(CKA_TOKEN, &kTrue),      Attr(CKA_ID, id),
      Attr(CKA_LABEL, label),       Attr(CKA_SUBJECT, subject),
      Attr(CKA_ISSUER, issuer),     Attr(CKA_SERIAL_NUMBER, serial),
      Attr(CKA_VALUE, der)};
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  errno = 0;
  const CK_RV rv = session_->functions()->C_CreateObject(session_->handle(), cert_template,
                                                         std::size(cert_template), &object);
  return rv == CKR_OK ? 0 : WriteStatus(rv);
}

// OrphanKeyFor finds a stored copy of |key| labelled |label| that has no certificate: the key of
// an import cut short between its two objects, which the next import of that file completes.
int KeyStore::OrphanKeyFor(EVP_PKEY* key, const std::string& label, TQBytes* id) {
  TQBytes modulus;
  if (!RsaComponent(key, OSSL_PKEY_PARAM_RSA_N, &modulus)) {
    return TQ_KEYSTORE_PARAM;
  }
  std::string key_label = label;
  CK_OBJECT_CLASS key_class = CKO_PRIVATE_KEY;
  CK_ATTRIBUTE match[] = {Attr(CKA_CLASS, &key_class), Attr(CKA_MODULUS, modulus),
                          Attr(CKA_LABEL, key_label)};
  std::vector<CK_OBJECT_HANDLE> keys;
  if (const int status = Find(match, std::size(match), &keys)) {
    return status;
  }
  for (const CK_OBJECT_HANDLE candidate : keys) {
    TQBytes candidate_id;
    // Starts as true so that a key counts as an orphan only when a search has succeeded and found
    // no certificate.
    bool has_certificate = true;
    // A candidate whose ID cannot be read or whose certificate search fails is passed over, not
    // reported. One with an empty ID is passed over too, since Resolve refuses an empty reference.
    if (Attribute(candidate, CKA_ID, &candidate_id) == 0 && !candidate_id.empty() &&
        Holds(CKO_CERTIFICATE, candidate_id, &has_certificate) == 0 && !has_certificate) {
      *id = std::move(candidate_id);
      return 0;
    }
  }
  return TQ_KEYSTORE_NOT_FOUND;
}

// Checks for the certificate first, then either completes an orphan key or writes a new key
// followed by its certificate. The reference is set only once both parts are stored, so a caller
// never receives one for half an identity.
int KeyStore::AddIdentity(EVP_PKEY* key, X509* cert, const std::string& label, TQBytes* reference) {
  TQBytes existing;
  // Only a confirmed absence lets the import go on. Success here means that the identity exists
  // and becomes the duplicate status; any other failure is returned, as adding after an uncertain
  // search could store the identity twice.
  if (const int status = FindIdentity(cert, &existing); status != TQ_KEYSTORE_NOT_FOUND) {
    return status == 0 ? TQ_KEYSTORE_DUPLICATE : status;
  }
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    return TQ_KEYSTORE_RSA_ONLY;
  }
  TQBytes id;
  // Three outcomes follow: not found creates a new pair of objects, 0 adds only the certificate
  // under the orphan's ID, and any other status skips both branches and is returned below.
  int status = OrphanKeyFor(key, label, &id);
  if (status == TQ_KEYSTORE_NOT_FOUND) {
    if (const int made = NewReference(&id)) {
      return made;
    }
    // On the store's own token, key and certificate are written one after the other into two
    // databases: the key carries a mark until its certificate is in, so that the next use can
    // undo a use cut short between them (FinishCutShortImports).
    const bool mark = !store_folder_.empty();
    CK_OBJECT_HANDLE key_object = CK_INVALID_HANDLE;
    if (const int created =
            CreateRsaPrivateKey(key, id, mark ? kPendingLabel : label, &key_object)) {
      return created;
    }
    // The certificate gets the real label even while the key carries the mark.
    // FinishCutShortImports later copies the label from here, so it must not be marked as well.
    status = CreateCertificate(cert, id, label);
    if (status != 0) {
      // Half an identity would be found by nothing; should this fail too, the next use removes
      // the marked key, or the next import of the file completes it.
      session_->functions()->C_DestroyObject(session_->handle(), key_object);
      return status;
    }
    // The identity is whole from here on; a label left marked is finished by the next use.
    if (mark) {
      SetLabel(key_object, label);
    }
  } else if (status == 0) {
    status = CreateCertificate(cert, id, label);
  }
  if (status != 0) {
    return status;
  }
  *reference = std::move(id);
  return 0;
}

int KeyStore::SetLabel(CK_OBJECT_HANDLE object, const std::string& label) {
  std::string value = label;
  CK_ATTRIBUTE attribute = Attr(CKA_LABEL, value);
  errno = 0;
  const CK_RV rv =
      session_->functions()->C_SetAttributeValue(session_->handle(), object, &attribute, 1);
  return rv == CKR_OK ? 0 : WriteStatus(rv);
}

// Settles each marked key by whether a certificate shares its CKA_ID: with one, the key takes over
// the certificate's label; without one, the key is destroyed. The first failure ends the run, and
// keys not yet settled keep their mark, so a later call finds them again.
int KeyStore::FinishCutShortImports() {
  std::string pending = kPendingLabel;
  CK_OBJECT_CLASS key_class = CKO_PRIVATE_KEY;
  CK_ATTRIBUTE match[] = {Attr(CKA_CLASS, &key_class), Attr(CKA_LABEL, pending)};
  std::vector<CK_OBJECT_HANDLE> keys;
  if (const int status = Find(match, std::size(match), &keys)) {
    return status;
  }
  for (const CK_OBJECT_HANDLE key : keys) {
    TQBytes id;
    if (const int status = Attribute(key, CKA_ID, &id)) {
      return status;
    }
    CK_OBJECT_CLASS cert_class = CKO_CERTIFICATE;
    CK_ATTRIBUTE cert_match[] = {Attr(CKA_CLASS, &cert_class), Attr(CKA_ID, id)};
    std::vector<CK_OBJECT_HANDLE> certs;
    if (const int status = Find(cert_match, std::size(cert_match), &certs)) {
      return status;
    }
    TQBytes label;
    if (!certs.empty()) {
      if (const int status = Attribute(certs.front(), CKA_LABEL, &label)) {
        return status;
      }
      if (const int status = SetLabel(key, std::string(label.begin(), label.end()))) {
        return status;
      }
      continue;
    }
    // The import that wrote this key never said it had stored anything, unless its certificate
    // is only hidden by a read error: removed only when the search can be trusted.
    if (const int status = ConfirmAbsent()) {
      return status;
    }
    errno = 0;
    if (const CK_RV rv = session_->functions()->C_DestroyObject(session_->handle(), key);
        rv != CKR_OK) {
      return WriteStatus(rv);
    }
  }
  return 0;
}

// Matches the whole certificate by its DER encoding, not by name or serial number, so a renewed
// certificate for the same key is a different one. The reference is written only on success.
int KeyStore::FindIdentity(X509* cert, TQBytes* reference) {
  TQBytes der = Der(i2d_X509, cert);
  if (der.empty()) {
    return TQ_KEYSTORE_PARAM;
  }
  CK_OBJECT_CLASS cert_class = CKO_CERTIFICATE;
  CK_ATTRIBUTE match[] = {Attr(CKA_CLASS, &cert_class), Attr(CKA_VALUE, der)};
  std::vector<CK_OBJECT_HANDLE> certs;
  if (const int status = Find(match, 2, &certs)) {
    return status;
  }
  for (const CK_OBJECT_HANDLE object : certs) {
    TQBytes id;
    if (const int status = Attribute(object, CKA_ID, &id); status != 0) {
      return status;
    }
    bool has_key = false;
    if (const int status = Holds(CKO_PRIVATE_KEY, id, &has_key); status != 0) {
      return status;
    }
    // A certificate stored without its private key is no identity, so the search goes on.
    // AddIdentity can therefore still import the key and certificate when only a bare certificate
    // is present.
    if (!id.empty() && has_key) {
      *reference = std::move(id);
      return 0;
    }
  }
  if (const int status = ConfirmAbsent()) {
    return status;
  }
  return TQ_KEYSTORE_NOT_FOUND;
}

// Searches for key and certificate separately and succeeds when either exists; the missing part
// keeps CK_INVALID_HANDLE. If several objects share the ID, the first one the token returns is
// used. Whether "not found" can be believed is left to Resolve.
int KeyStore::Lookup(const TQBytes& reference, Item* out) {
  TQBytes id = reference;
  CK_OBJECT_CLASS key_class = CKO_PRIVATE_KEY;
  CK_OBJECT_CLASS cert_class = CKO_CERTIFICATE;
  CK_ATTRIBUTE key_match[] = {Attr(CKA_CLASS, &key_class), Attr(CKA_ID, id)};
  CK_ATTRIBUTE cert_match[] = {Attr(CKA_CLASS, &cert_class), Attr(CKA_ID, id)};
  Item item;
  std::vector<CK_OBJECT_HANDLE> keys;
  std::vector<CK_OBJECT_HANDLE> certs;
  if (const int status = Find(key_match, 2, &keys)) {
    return status;
  }
  if (const int status = Find(cert_match, 2, &certs)) {
    return status;
  }
  if (!keys.empty()) {
    item.private_key = keys.front();
  }
  if (!certs.empty()) {
    item.certificate = certs.front();
  }
  if (item.private_key == CK_INVALID_HANDLE && item.certificate == CK_INVALID_HANDLE) {
    return TQ_KEYSTORE_NOT_FOUND;
  }
  *out = item;
  return 0;
}

int KeyStore::Resolve(const TQBytes& reference, Item* out) {
  if (reference.empty()) {
    return TQ_KEYSTORE_PARAM;
  }
  int status = Lookup(reference, out);
  // A read error may hide the item for one search only: look once more before saying so.
  if (status == TQ_KEYSTORE_NOT_FOUND && !store_folder_.empty()) {
    status = Lookup(reference, out);
  }
  if (status == TQ_KEYSTORE_NOT_FOUND) {
    // An incomplete view of the database replaces "not found" with an error, so that a caller does
    // not take an unreadable item for a deleted one.
    if (const int absent = ConfirmAbsent()) {
      return absent;
    }
  }
  return status;
}

// The count must come from a search without a filter, or it could not be compared with the
// database rows. With 6 rows, 5 objects seen is a file error, while 6 or more passes. Other tokens
// have no database to compare with and pass at once.
int KeyStore::CheckComplete(std::size_t seen) {
  if (store_folder_.empty()) {
    return 0;
  }
  std::size_t rows = 0;
  if (const int status = CountDatabaseObjects(store_folder_, &rows)) {
    return status;
  }
  return seen < rows ? TQ_KEYSTORE_FILE_ERROR : 0;
}

// Makes a fresh count of all objects, because an empty result from a filtered search cannot show
// whether a matching object was skipped.
int KeyStore::ConfirmAbsent() {
  if (store_folder_.empty()) {
    return 0;
  }
  std::size_t seen = 0;
  if (const int status = CountObjects(&seen)) {
    return status;
  }
  return CheckComplete(seen);
}

// The answer is written only when the search succeeds. On a failure it keeps the caller's value,
// so the status has to be checked first.
int KeyStore::Holds(CK_OBJECT_CLASS object_class, const TQBytes& id, bool* held) {
  TQBytes value = id;
  CK_ATTRIBUTE match[] = {Attr(CKA_CLASS, &object_class), Attr(CKA_ID, value)};
  std::vector<CK_OBJECT_HANDLE> found;
  if (const int status = Find(match, 2, &found)) {
    return status;
  }
  *held = !found.empty();
  return 0;
}

int KeyStore::CertificateDer(CK_OBJECT_HANDLE certificate, TQBytes* der) {
  return Attribute(certificate, CKA_VALUE, der);
}

// Reads the parts in the order of kRsaPrivateParts, which RsaPrivateKeyDer receives them in, and
// stops at the first that fails. A status of not exportable is what makes ExportPrivateKey try
// wrapping.
int KeyStore::ReadPrivateParts(CK_OBJECT_HANDLE key, TQBytes* der) {
  std::vector<TQBytes> values(std::size(kRsaPrivateParts));
  int status = 0;
  for (std::size_t i = 0; i < values.size() && status == 0; ++i) {
    status = Attribute(key, kRsaPrivateParts[i].attribute, &values[i]);
  }
  if (status == 0) {
    status = RsaPrivateKeyDer(values, der);
  }
  // Reached on failure as well, since some private parts may have been read before the one that
  // failed.
  for (TQBytes& value : values) {
    OPENSSL_cleanse(value.data(), value.size());
  }
  return status;
}

// WrapPrivateKey takes a key the token keeps sensitive out under a one-time AES key of a
// session object: the token hands out its PKCS#8 form encrypted, and only this process holds the
// AES key that opens it.
int KeyStore::WrapPrivateKey(CK_OBJECT_HANDLE key, TQBytes* der) {
  unsigned char secret[32];
  unsigned char iv[16];
  if (RAND_bytes(secret, sizeof(secret)) != 1 || RAND_bytes(iv, sizeof(iv)) != 1) {
    return TQ_KEYSTORE_FAILED;
  }
  CK_FUNCTION_LIST* f = session_->functions();
  CK_OBJECT_CLASS secret_class = CKO_SECRET_KEY;
  CK_KEY_TYPE secret_type = CKK_AES;
  // CKA_TOKEN is false, so the wrapping key is a session object: it is not stored in the token
  // permanently and ends with the session at the latest.
  CK_ATTRIBUTE secret_template[] = {
      Attr(CKA_CLASS, &secret_class), Attr(CKA_KEY_TYPE, &secret_type), Attr(CKA_TOKEN, &kFalse),
      Attr(CKA_WRAP, &kTrue), Attr(CKA_VALUE, secret, sizeof(secret))};
  CK_OBJECT_HANDLE wrapping = CK_INVALID_HANDLE;
  CK_RV rv =
      f->C_CreateObject(session_->handle(), secret_template, std::size(secret_template), &wrapping);
  if (rv != CKR_OK) {
    OPENSSL_cleanse(secret, sizeof(secret));
    return TQ_KEYSTORE_NOT_EXPORTABLE;
  }
  CK_MECHANISM mechanism{CKM_AES_CBC_PAD, iv, sizeof(iv)};
  CK_ULONG length = 0;
  TQBytes wrapped;
  // The null buffer makes the first call report only the size needed. The second call does the
  // wrapping and sets the length to the bytes it produced, to which the buffer is then cut.
  rv = f->C_WrapKey(session_->handle(), &mechanism, wrapping, key, nullptr, &length);
  if (rv == CKR_OK) {
    wrapped.resize(length);
    rv = f->C_WrapKey(session_->handle(), &mechanism, wrapping, key, wrapped.data(), &length);
    wrapped.resize(length);
  }
  // The wrapping key is removed as soon as wrapping has been tried, whether or not it worked. The
  // local copy of the secret is kept a little longer, since unwrapping needs it, and is wiped
  // after that.
  f->C_DestroyObject(session_->handle(), wrapping);
  const int status =
      rv == CKR_OK ? UnwrapRsaPrivateKey(wrapped, secret, iv, der) : TQ_KEYSTORE_NOT_EXPORTABLE;
  OPENSSL_cleanse(secret, sizeof(secret));
  return status;
}

// Reads the parts directly first and wraps the key only if the token says they are not exportable;
// other failures, such as a file error, are returned as they are. The output is the private key
// unencrypted, so the caller has to wipe it, as CopyFrom does.
int KeyStore::ExportPrivateKey(CK_OBJECT_HANDLE key, TQBytes* der) {
  const int status = ReadPrivateParts(key, der);
  return status == TQ_KEYSTORE_NOT_EXPORTABLE ? WrapPrivateKey(key, der) : status;
}

int KeyStore::ExportPublicKey(CK_OBJECT_HANDLE key, TQBytes* der) {
  TQBytes modulus;
  TQBytes exponent;
  if (const int status = Attribute(key, CKA_MODULUS, &modulus)) {
    return status;
  }
  if (const int status = Attribute(key, CKA_PUBLIC_EXPONENT, &exponent)) {
    return status;
  }
  return RsaPublicKeyDer(modulus, exponent, der);
}

// Both halves get the same new CKA_ID, but each template has its own copy of the label to point
// to. The handles reach the caller only on success.
int KeyStore::GenerateRsaPair(int bits, const std::string& label, KeyPair* out) {
  if (bits <= 0) {
    return TQ_KEYSTORE_PARAM;
  }
  TQBytes id;
  if (const int status = NewReference(&id)) {
    return status;
  }
  std::string public_label = label;
  std::string private_label = label;
  CK_ULONG modulus_bits = static_cast<CK_ULONG>(bits);
  // PKCS#11 takes the exponent as big-endian bytes, whatever the byte order of the machine. 65537
  // is 0x010001, so the shifts by 16, 8 and 0 give 01 00 01.
  CK_BYTE exponent[] = {static_cast<CK_BYTE>(kPublicExponent >> 16),
                        static_cast<CK_BYTE>(kPublicExponent >> 8),
                        static_cast<CK_BYTE>(kPublicExponent)};
  CK_ATTRIBUTE public_template[] = {Attr(CKA_TOKEN, &kTrue),
                                    Attr(CKA_VERIFY, &kTrue),
                                    Attr(CKA_ENCRYPT, &kTrue),
                                    Attr(CKA_MODULUS_BITS, &modulus_bits),
                                    Attr(CKA_PUBLIC_EXPONENT, exponent, sizeof(exponent)),
                                    Attr(CKA_ID, id),
                                    Attr(CKA_LABEL, public_label)};
  // Not sensitive and extractable, as for imported keys, so that ReadPrivateParts can read the key
  // where the token permits it.
  CK_ATTRIBUTE private_template[] = {
      Attr(CKA_TOKEN, &kTrue),   Attr(CKA_PRIVATE, &kTrue),     Attr(CKA_SIGN, &kTrue),
      Attr(CKA_DECRYPT, &kTrue), Attr(CKA_SENSITIVE, &kFalse),  Attr(CKA_EXTRACTABLE, &kTrue),
      Attr(CKA_ID, id),          Attr(CKA_LABEL, private_label)};
  CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  KeyPair pair;
  errno = 0;
  const CK_RV rv = session_->functions()->C_GenerateKeyPair(
      session_->handle(), &mechanism, public_template, std::size(public_template), private_template,
      std::size(private_template), &pair.public_key, &pair.private_key);
  if (rv != CKR_OK) {
    // Key generation also fails for sizes the token does not make, which is no file error.
    const int error = errno;
    return StoreStatus(StatusFromCkr(rv), error, store_folder_);
  }
  *out = pair;
  return 0;
}

// The token makes the copy itself, so the private key does not pass through this process. Only the
// ID and label differ from the original. No certificate is copied, so the new reference names a
// bare key.
int KeyStore::CopyPrivateKey(CK_OBJECT_HANDLE key, const std::string& label, TQBytes* reference) {
  TQBytes id;
  if (const int status = NewReference(&id)) {
    return status;
  }
  std::string copy_label = label;
  CK_ATTRIBUTE changes[] = {Attr(CKA_ID, id), Attr(CKA_LABEL, copy_label)};
  CK_OBJECT_HANDLE copy = CK_INVALID_HANDLE;
  errno = 0;
  if (const CK_RV rv = session_->functions()->C_CopyObject(session_->handle(), key, changes,
                                                           std::size(changes), &copy);
      rv != CKR_OK) {
    return WriteStatus(rv);
  }
  *reference = std::move(id);
  return 0;
}

// Counts the bytes of the number, not of the stored attribute, which may have leading zeros. A
// 2048-bit modulus stored as 257 bytes with a leading 00 gives 256. A modulus of zero is refused,
// as it would give a signature length of 0.
int KeyStore::ModulusLength(CK_OBJECT_HANDLE key, std::size_t* length) {
  TQBytes modulus;
  if (const int status = Attribute(key, CKA_MODULUS, &modulus)) {
    return status;
  }
  BignumPtr number(BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr));
  if (!number || BN_is_zero(number.get())) {
    return TQ_KEYSTORE_FAILED;
  }
  *length = static_cast<std::size_t>(BN_num_bytes(number.get()));
  return 0;
}

// CKM_RSA_PKCS only pads and signs and does no hashing, so the input must already be the complete
// DigestInfo with the algorithm and digest. The modulus length is read first, because it sizes the
// output buffer and the final signature.
int KeyStore::SignDigestInfo(CK_OBJECT_HANDLE key, const TQBytes& digest_info, TQBytes* signature) {
  std::size_t block = 0;
  if (const int status = ModulusLength(key, &block)) {
    return status;
  }
  CK_FUNCTION_LIST* f = session_->functions();
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  if (const CK_RV rv = f->C_SignInit(session_->handle(), &mechanism, key); rv != CKR_OK) {
    return ReadStatus(rv);
  }
  TQBytes input = digest_info;
  TQBytes output(block);
  CK_ULONG length = output.size();
  if (const CK_RV rv =
          f->C_Sign(session_->handle(), input.data(), input.size(), output.data(), &length);
      rv != CKR_OK) {
    return ReadStatus(rv);
  }
  // Guards the copy below, which would otherwise start before the beginning of the padded buffer.
  if (length > block) {
    return TQ_KEYSTORE_FAILED;
  }
  // A shorter answer is the same number without its leading zero bytes.
  TQBytes padded(block, 0);
  // Aligns the answer to the right. With a block of 256 and an answer of 255 bytes, the copy
  // starts at index 1 and byte 0 stays zero.
  std::copy_n(output.begin(), length, padded.end() - static_cast<std::ptrdiff_t>(length));
  *signature = std::move(padded);
  return 0;
}

// Joins keys and certificates into one line through a map keyed by CKA_ID, which also sorts the
// result by reference. Public keys get no line of their own.
int KeyStore::List(std::vector<Listing>* out) {
  std::vector<StoredObject> objects;
  if (const int status = Objects(&objects)) {
    return status;
  }
  std::map<TQBytes, Listing> items;
  for (const StoredObject& object : objects) {
    if (object.object_class != CKO_PRIVATE_KEY) {
      continue;
    }
    Listing& listing = items[object.id];
    listing.reference = object.id;
    listing.kind = "key";
    listing.label = object.label;
  }
  for (const StoredObject& object : objects) {
    if (object.object_class != CKO_CERTIFICATE) {
      continue;
    }
    Listing& listing = items[object.id];
    // Has to be read before the kind is overwritten. The keys were entered in the first pass, so
    // "key" here means that this certificate completes an identity; a new entry has an empty kind
    // and becomes "certificate".
    const bool has_key = listing.kind == "key";
    listing.reference = object.id;
    listing.kind = has_key ? "identity" : "certificate";
    // The key's label takes precedence, and the certificate's label only fills a gap.
    if (listing.label.empty()) {
      listing.label = object.label;
    }
    if (const int status = Attribute(object.handle, CKA_VALUE, &listing.certificate)) {
      return status;
    }
  }
  std::vector<Listing> listings;
  for (auto& [id, listing] : items) {
    listings.push_back(std::move(listing));
  }
  *out = std::move(listings);
  return 0;
}

// Takes all handles in one unfiltered search, so that their number can be checked against the
// database before any is used. A partial list is thus reported as an error and not returned as the
// whole contents.
int KeyStore::Objects(std::vector<StoredObject>* out) {
  std::vector<CK_OBJECT_HANDLE> found;
  if (const int status = Find(nullptr, 0, &found)) {
    return status;
  }
  if (const int status = CheckComplete(found.size())) {
    return status;
  }
  // Keys before certificates, so that a copy made in this order never holds a bare certificate.
  std::vector<StoredObject> objects;
  // Goes through the handles once for each class, which gives the order. Objects of other classes,
  // such as secret keys or data, match no pass and are left out, though they do count in the check
  // above.
  for (CK_OBJECT_CLASS wanted : {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY, CKO_CERTIFICATE}) {
    for (const CK_OBJECT_HANDLE handle : found) {
      TQBytes value;
      if (const int status = Attribute(handle, CKA_CLASS, &value)) {
        return status;
      }
      CK_OBJECT_CLASS object_class = CKO_DATA;
      if (value.size() != sizeof(object_class)) {
        continue;
      }
      // The value is a plain byte buffer with no promised alignment, so it is copied into the
      // variable and not read through a cast pointer. The size check before it keeps the copy
      // within the buffer.
      std::memcpy(&object_class, value.data(), sizeof(object_class));
      if (object_class != wanted) {
        continue;
      }
      StoredObject object;
      object.handle = handle;
      object.object_class = object_class;
      if (const int status = Attribute(handle, CKA_ID, &object.id)) {
        return status;
      }
      // A token may leave the label out.
      TQBytes label;
      if (Attribute(handle, CKA_LABEL, &label) == 0) {
        object.label.assign(label.begin(), label.end());
      }
      objects.push_back(std::move(object));
    }
  }
  *out = std::move(objects);
  return 0;
}

int KeyStore::CountObjects(std::size_t* count) {
  std::vector<CK_OBJECT_HANDLE> found;
  if (const int status = Find(nullptr, 0, &found)) {
    return status;
  }
  *count = found.size();
  return 0;
}

// This store is the destination, and the object's handle is valid only in the source's session, so
// every read goes through the source. Each item is exported, parsed and created anew, as a handle
// means nothing to another token.
int KeyStore::CopyFrom(KeyStore& source, const StoredObject& object) {
  TQBytes der;
  if (object.object_class == CKO_CERTIFICATE) {
    if (const int status = source.Attribute(object.handle, CKA_VALUE, &der)) {
      return status;
    }
    // The d2i functions advance the pointer they are given, so they get a copy and the buffer's
    // own start is not lost.
    const unsigned char* cursor = der.data();
    X509Ptr cert(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    return cert ? CreateCertificate(cert.get(), object.id, object.label) : TQ_KEYSTORE_PARAM;
  }
  CK_KEY_TYPE key_type = CKK_RSA;
  TQBytes type;
  if (const int status = source.Attribute(object.handle, CKA_KEY_TYPE, &type)) {
    return status;
  }
  // Compared as raw bytes in the machine's own layout, which is how the token delivers a
  // CK_KEY_TYPE. The check comes before any export, so a key of another type is refused without
  // reading its parts.
  if (type.size() != sizeof(key_type) ||
      std::memcmp(type.data(), &key_type, sizeof(key_type)) != 0) {
    return TQ_KEYSTORE_RSA_ONLY;
  }
  if (object.object_class == CKO_PUBLIC_KEY) {
    if (const int status = source.ExportPublicKey(object.handle, &der)) {
      return status;
    }
    const unsigned char* cursor = der.data();
    EvpPkeyPtr key(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(der.size())));
    return key ? CreateRsaPublicKey(key.get(), object.id, object.label) : TQ_KEYSTORE_PARAM;
  }
  if (const int status = source.ExportPrivateKey(object.handle, &der)) {
    return status;
  }
  const unsigned char* cursor = der.data();
  EvpPkeyPtr key(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(der.size())));
  // The parsed key holds its own copy of the numbers, so the plain DER can be wiped at once, even
  // when parsing failed.
  OPENSSL_cleanse(der.data(), der.size());
  CK_OBJECT_HANDLE created = CK_INVALID_HANDLE;
  return key ? CreateRsaPrivateKey(key.get(), object.id, object.label, &created)
             : TQ_KEYSTORE_PARAM;
}

}  // namespace tq::keystore
