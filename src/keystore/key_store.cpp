// SPDX-License-Identifier: Apache-2.0
#include "keystore/key_store.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "files/file_descriptor.h"
#include "internal/der.h"
#include "internal/ossl_ptr.h"
#include "keystore/legacy_store.h"
#include "keystore/nss_token.h"
#include "keystore/pin_source.h"
#include "keystore/settings.h"

namespace tq::keystore {
namespace {

using ParamBldPtr = OsslPtr<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using ParamPtr = OsslPtr<OSSL_PARAM, OSSL_PARAM_free>;
using EvpCipherCtxPtr = OsslPtr<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

constexpr std::size_t kReferenceLength = 16;

// The label of a key whose identity is still being written.
constexpr const char* kPendingLabel = "orv-certtool: import not finished";

// The parts of an RSA private key: the PKCS#11 attribute and the OpenSSL parameter of each.
struct RsaPart {
  CK_ATTRIBUTE_TYPE attribute;
  const char* parameter;
};
constexpr RsaPart kRsaPrivateParts[] = {
    {CKA_MODULUS, OSSL_PKEY_PARAM_RSA_N},
    {CKA_PUBLIC_EXPONENT, OSSL_PKEY_PARAM_RSA_E},
    {CKA_PRIVATE_EXPONENT, OSSL_PKEY_PARAM_RSA_D},
    {CKA_PRIME_1, OSSL_PKEY_PARAM_RSA_FACTOR1},
    {CKA_PRIME_2, OSSL_PKEY_PARAM_RSA_FACTOR2},
    {CKA_EXPONENT_1, OSSL_PKEY_PARAM_RSA_EXPONENT1},
    {CKA_EXPONENT_2, OSSL_PKEY_PARAM_RSA_EXPONENT2},
    {CKA_COEFFICIENT, OSSL_PKEY_PARAM_RSA_COEFFICIENT1},
};
constexpr CK_ULONG kPublicExponent = 65537;

CK_BBOOL kTrue = CK_TRUE;
CK_BBOOL kFalse = CK_FALSE;

CK_ATTRIBUTE Attr(CK_ATTRIBUTE_TYPE type, void* value, std::size_t length) {
  return CK_ATTRIBUTE{type, value, static_cast<CK_ULONG>(length)};
}

template <typename T>
CK_ATTRIBUTE Attr(CK_ATTRIBUTE_TYPE type, T* value) {
  return Attr(type, value, sizeof(T));
}

CK_ATTRIBUTE Attr(CK_ATTRIBUTE_TYPE type, TQBytes& value) {
  return Attr(type, value.data(), value.size());
}

CK_ATTRIBUTE Attr(CK_ATTRIBUTE_TYPE type, std::string& value) {
  return Attr(type, value.data(), value.size());
}

int NewReference(TQBytes* reference) {
  TQBytes bytes(kReferenceLength);
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return TQ_KEYSTORE_FAILED;
  }
  *reference = std::move(bytes);
  return 0;
}

TQBytes BignumBytes(const BIGNUM* number) {
  TQBytes bytes(static_cast<std::size_t>(BN_num_bytes(number)));
  BN_bn2bin(number, bytes.data());
  return bytes;
}

// RsaComponent reads one parameter of an RSA key as unsigned big-endian bytes.
bool RsaComponent(EVP_PKEY* key, const char* name, TQBytes* out) {
  BIGNUM* number = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &number) != 1) {
    return false;
  }
  BignumPtr owned(number);
  *out = BignumBytes(number);
  return true;
}

// RsaDer builds a key object from the PKCS#11 attribute values |values|, in the order of
// |names|, and delivers its PKCS#1 DER (private or public by |selection|).
int RsaDer(const std::vector<const char*>& names, const std::vector<TQBytes>& values, int selection,
           TQBytes* der) {
  ParamBldPtr builder(OSSL_PARAM_BLD_new());
  std::vector<BignumPtr> numbers;
  if (!builder) {
    return TQ_KEYSTORE_FAILED;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    numbers.emplace_back(BN_bin2bn(values[i].data(), static_cast<int>(values[i].size()), nullptr));
    if (!numbers.back() ||
        OSSL_PARAM_BLD_push_BN(builder.get(), names[i], numbers.back().get()) != 1) {
      return TQ_KEYSTORE_FAILED;
    }
  }
  ParamPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
  EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &raw, selection, params.get()) != 1) {
    return TQ_KEYSTORE_FAILED;
  }
  EvpPkeyPtr key(raw);
  TQBytes encoded = selection == EVP_PKEY_KEYPAIR ? Der(i2d_PrivateKey, key.get())
                                                  : Der(i2d_PublicKey, key.get());
  if (encoded.empty()) {
    return TQ_KEYSTORE_FAILED;
  }
  *der = std::move(encoded);
  return 0;
}

// CheckStoreFolder makes the store folder where |may_make| allows it.
int CheckStoreFolder(const std::string& folder, bool may_make) {
  if (folder.empty()) {
    return TQ_KEYSTORE_UNAVAILABLE;
  }
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) {
    if (errno != ENOENT) {
      return TQ_KEYSTORE_FILE_ERROR;
    }
    if (!may_make) {
      return TQ_KEYSTORE_NOT_FOUND;
    }
    if (!MakePrivateFolders(folder)) {
      return errno == ENOSPC || errno == EDQUOT ? TQ_KEYSTORE_NO_SPACE : TQ_KEYSTORE_FILE_ERROR;
    }
  }
  return CheckPrivateFolder(folder) ? 0 : TQ_KEYSTORE_UNSAFE_FOLDER;
}

// Below this much free room a failed write is taken to be for want of space: the database
// needs room for its journal as well as for the new rows.
constexpr unsigned long long kSpaceMargin = 1024 * 1024;

bool LowOnSpace(const std::string& folder) {
  struct statvfs info {};
  if (statvfs(folder.c_str(), &info) != 0) {
    return false;
  }
  const unsigned long long blocks = geteuid() == 0 ? info.f_bfree : info.f_bavail;
  return blocks * info.f_frsize < kSpaceMargin;
}

// StoreStatus refines a failure of the store's own token: no space where the room ran out.
int StoreStatus(int status, int error, const std::string& folder) {
  const bool file_failure = status == TQ_KEYSTORE_FAILED || status == TQ_KEYSTORE_FILE_ERROR;
  if (!file_failure || folder.empty()) {
    return status;
  }
  return error == ENOSPC || error == EDQUOT || LowOnSpace(folder) ? TQ_KEYSTORE_NO_SPACE : status;
}

std::mutex& StoreMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

// FileLock holds an exclusive lock on the store's lock file, so that two processes neither both
// set up the default token, nor both move an older store, nor both add one identity.
class FileLock {
 public:
  explicit FileLock(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)),
        held_(fd_.valid() && flock(fd_.get(), LOCK_EX) == 0) {}
  // Closing the descriptor releases the lock.
  bool held() const { return held_; }

 private:
  files::FileDescriptor fd_;
  bool held_;
};

KeyStore::KeyStore(std::unique_ptr<Pkcs11Module> module, std::unique_ptr<Pkcs11Session> session)
    : module_(std::move(module)), session_(std::move(session)) {}

KeyStore::~KeyStore() = default;

int KeyStore::OpenToken(const std::string& module_path, const std::string& parameters,
                        const std::string& label, const std::string& pin_source,
                        std::unique_ptr<KeyStore>* out) {
  std::unique_ptr<Pkcs11Module> module;
  if (const int status = Pkcs11Module::Load(module_path, parameters, &module)) {
    return status;
  }
  return OpenSession(std::move(module), label, "", pin_source, out);
}

int KeyStore::OpenSession(std::unique_ptr<Pkcs11Module> module, const std::string& label,
                          const std::string& database_folder, const std::string& pin_source,
                          std::unique_ptr<KeyStore>* out) {
  const bool own_database = !database_folder.empty();
  const std::optional<CK_SLOT_ID> slot = module->FindToken(label, own_database);
  if (!slot) {
    return TQ_KEYSTORE_UNAVAILABLE;
  }
  std::string pin;
  if (const int status = ReadPin(pin_source, &pin)) {
    return status;
  }
  std::unique_ptr<Pkcs11Session> session;
  int status = Pkcs11Session::Open(*module, *slot, CKU_USER, pin, &session);
  // The database checks the PIN against a record it reads: a read error looks like a wrong PIN.
  // A wrong PIN stays wrong when tried again; a database that cannot be read says so.
  std::size_t rows = 0;
  if (status == TQ_KEYSTORE_AUTH_FAILED && own_database) {
    status = Pkcs11Session::Open(*module, *slot, CKU_USER, pin, &session);
    if (status == TQ_KEYSTORE_AUTH_FAILED && CountDatabaseObjects(database_folder, &rows) != 0) {
      status = TQ_KEYSTORE_FILE_ERROR;
    }
  }
  OPENSSL_cleanse(pin.data(), pin.size());
  if (status != 0) {
    return own_database && status == TQ_KEYSTORE_FAILED ? TQ_KEYSTORE_FILE_ERROR : status;
  }
  out->reset(new KeyStore(std::move(module), std::move(session)));
  return 0;
}

namespace {

// PrepareDefaultToken loads the store's own database (made by this call where |may_make|) and
// gives it its user PIN if it has none yet. TQ_KEYSTORE_NOT_FOUND when there is no store to use.
int PrepareDefaultToken(const Settings& settings, bool may_make,
                        std::unique_ptr<Pkcs11Module>* loaded) {
  if (!may_make && !NssDatabaseExists(settings.store_folder)) {
    return TQ_KEYSTORE_NOT_FOUND;
  }
  if (may_make && settings.default_token) {
    if (const int status = MakePinFile(settings)) {
      return status;
    }
  }
  errno = 0;
  std::unique_ptr<Pkcs11Module>& module = *loaded;
  if (const int status =
          Pkcs11Module::Load(settings.module_path, NssParameters(settings.store_folder), &module)) {
    // The database the module could not open is the store's own.
    const int refined = status == TQ_KEYSTORE_FAILED ? TQ_KEYSTORE_FILE_ERROR : status;
    return StoreStatus(refined, errno, settings.store_folder);
  }
  const std::optional<CK_SLOT_ID> slot = module->FindToken(settings.token_label, true);
  if (!slot) {
    return TQ_KEYSTORE_UNAVAILABLE;
  }
  if ((module->TokenFlags(*slot) & CKF_USER_PIN_INITIALIZED) != 0) {
    return 0;
  }
  // A database a first use left before its PIN was set holds nothing yet; one that holds
  // something has a PIN, which the module failed to read.
  std::size_t rows = 0;
  if (const int status = CountDatabaseObjects(settings.store_folder, &rows)) {
    return status;
  }
  if (rows > 0) {
    return TQ_KEYSTORE_FILE_ERROR;
  }
  if (!may_make) {
    return TQ_KEYSTORE_NOT_FOUND;
  }
  std::string pin;
  if (const int status = ReadPin(settings.pin_source, &pin)) {
    return status;
  }
  errno = 0;
  const int status = SetUserPin(*module, *slot, pin);
  OPENSSL_cleanse(pin.data(), pin.size());
  return StoreStatus(status, errno, settings.store_folder);
}

// UseFewerRounds lowers NSS's key-derivation count for what the store's own database encrypts.
// Its PIN is 128 random bits kept beside the database, which no count of rounds makes harder to
// find, while NSS's default count costs a signature about 30 ms. A PIN of the user's own keeps
// the default, as does a count the user set. NSS reads the count only from the environment; it
// is set once per process and left, since changing the environment while other threads may read
// it is not safe.
constexpr const char* kIterationVariable = "NSS_MAX_MP_PBE_ITERATION_COUNT";

void UseFewerRounds(const Settings& settings) {
  if (!settings.default_token) {
    return;
  }
  static std::once_flag once;
  std::call_once(once, [] { ::setenv(kIterationVariable, "1", /*overwrite=*/0); });
}

}  // namespace

int KeyStore::Open(Access access, std::unique_ptr<KeyStore>* out) {
  std::unique_lock<std::mutex> lock(StoreMutex());
  const Settings settings = CurrentSettings();
  const bool storing = access == Access::kStore;
  // A lookup never makes the default store; another module only needs the folder for its lock.
  if (const int status =
          CheckStoreFolder(settings.store_folder, storing || !settings.default_module)) {
    return status;
  }
  auto file_lock = std::make_unique<FileLock>(settings.store_folder + "/.lock");
  if (!file_lock->held()) {
    return StoreStatus(TQ_KEYSTORE_FILE_ERROR, errno, settings.store_folder);
  }
  bool legacy = false;
  std::unique_ptr<KeyStore> store;
  UseFewerRounds(settings);
  if (settings.default_module) {
    RemoveLeftovers(settings.store_folder);
    if (const int status = FindLegacyStore(settings.store_folder, &legacy)) {
      return status;
    }
    // Moving an older store is a first use of the new one, whatever the caller does.
    std::unique_ptr<Pkcs11Module> module;
    if (const int status = PrepareDefaultToken(settings, storing || legacy, &module)) {
      return status;
    }
    if (const int status = OpenSession(std::move(module), settings.token_label,
                                       settings.store_folder, settings.pin_source, &store)) {
      return status;
    }
  } else if (const int status = OpenToken(settings.module_path, "", settings.token_label,
                                          settings.pin_source, &store)) {
    return status;
  }
  if (settings.default_module) {
    store->store_folder_ = settings.store_folder;
  }
  // A lookup in a store it cannot write still works; the next use that can write tidies up.
  if (const int status = store->store_folder_.empty() ? 0 : store->FinishCutShortImports();
      status != 0 && storing) {
    return status;
  }
  if (legacy) {
    if (const int status = MoveLegacyStore(settings, *store)) {
      return status;
    }
  }
  store->lock_ = std::move(lock);
  store->file_lock_ = std::move(file_lock);
  *out = std::move(store);
  return 0;
}

int KeyStore::Commit() {
  session_.reset();
  module_.reset();
  return 0;
}

int KeyStore::ReadStatus(CK_RV rv) const {
  const int status = StatusFromCkr(rv);
  const bool explained = status == 0 || status == TQ_KEYSTORE_NOT_EXPORTABLE ||
                         status == TQ_KEYSTORE_AUTH_FAILED || status == TQ_KEYSTORE_FILE_ERROR;
  return store_folder_.empty() || explained ? status : TQ_KEYSTORE_FILE_ERROR;
}

int KeyStore::WriteStatus(CK_RV rv) const {
  const int error = errno;
  int status = StatusFromCkr(rv);
  // The store's own token fails a write in general terms when its database file did.
  if (status == TQ_KEYSTORE_FAILED && !store_folder_.empty()) {
    status = TQ_KEYSTORE_FILE_ERROR;
  }
  return StoreStatus(status, error, store_folder_);
}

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
  while ((rv = f->C_FindObjects(s, batch, 32, &n)) == CKR_OK && n > 0) {
    found->insert(found->end(), batch, batch + n);
  }
  f->C_FindObjectsFinal(s);
  return ReadStatus(rv);
}

int KeyStore::Attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, TQBytes* value) {
  CK_FUNCTION_LIST* f = session_->functions();
  CK_ATTRIBUTE attribute{type, nullptr, 0};
  if (const CK_RV rv = f->C_GetAttributeValue(session_->handle(), object, &attribute, 1);
      rv != CKR_OK) {
    return ReadStatus(rv);
  }
  if (attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION) {
    return TQ_KEYSTORE_NOT_EXPORTABLE;
  }
  TQBytes bytes(attribute.ulValueLen);
  attribute.pValue = bytes.data();
  if (const CK_RV rv = f->C_GetAttributeValue(session_->handle(), object, &attribute, 1);
      rv != CKR_OK) {
    return ReadStatus(rv);
  }
  bytes.resize(attribute.ulValueLen);
  *value = std::move(bytes);
  return 0;
}

int KeyStore::CreateRsaPrivateKey(EVP_PKEY* key, TQBytes id, std::string label,
                                  CK_OBJECT_HANDLE* out) {
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    return TQ_KEYSTORE_RSA_ONLY;
  }
  std::vector<TQBytes> values(std::size(kRsaPrivateParts));
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!RsaComponent(key, kRsaPrivateParts[i].parameter, &values[i])) {
      return TQ_KEYSTORE_PARAM;
    }
  }
  CK_OBJECT_CLASS key_class = CKO_PRIVATE_KEY;
  CK_KEY_TYPE key_type = CKK_RSA;
  std::vector<CK_ATTRIBUTE> key_template = {
      Attr(CKA_CLASS, &key_class), Attr(CKA_KEY_TYPE, &key_type), Attr(CKA_TOKEN, &kTrue),
      Attr(CKA_PRIVATE, &kTrue), Attr(CKA_SIGN, &kTrue), Attr(CKA_DECRYPT, &kTrue),
      // The key-ID signing path exports the key: read where the token allows it, else wrapped.
      Attr(CKA_SENSITIVE, &kFalse), Attr(CKA_EXTRACTABLE, &kTrue), Attr(CKA_ID, id),
      Attr(CKA_LABEL, label)};
  for (std::size_t i = 0; i < values.size(); ++i) {
    key_template.push_back(Attr(kRsaPrivateParts[i].attribute, values[i]));
  }
  errno = 0;
  const CK_RV rv = session_->functions()->C_CreateObject(session_->handle(), key_template.data(),
                                                         key_template.size(), out);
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
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  errno = 0;
  const CK_RV rv = session_->functions()->C_CreateObject(session_->handle(), key_template,
                                                         std::size(key_template), &object);
  return rv == CKR_OK ? 0 : WriteStatus(rv);
}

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
    bool has_certificate = true;
    if (Attribute(candidate, CKA_ID, &candidate_id) == 0 && !candidate_id.empty() &&
        Holds(CKO_CERTIFICATE, candidate_id, &has_certificate) == 0 && !has_certificate) {
      *id = std::move(candidate_id);
      return 0;
    }
  }
  return TQ_KEYSTORE_NOT_FOUND;
}

int KeyStore::AddIdentity(EVP_PKEY* key, X509* cert, const std::string& label, TQBytes* reference) {
  TQBytes existing;
  if (const int status = FindIdentity(cert, &existing); status != TQ_KEYSTORE_NOT_FOUND) {
    return status == 0 ? TQ_KEYSTORE_DUPLICATE : status;
  }
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    return TQ_KEYSTORE_RSA_ONLY;
  }
  TQBytes id;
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
    if (const int absent = ConfirmAbsent()) {
      return absent;
    }
  }
  return status;
}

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

int KeyStore::ReadPrivateParts(CK_OBJECT_HANDLE key, TQBytes* der) {
  std::vector<const char*> names;
  std::vector<TQBytes> values(std::size(kRsaPrivateParts));
  int status = 0;
  for (std::size_t i = 0; i < values.size() && status == 0; ++i) {
    names.push_back(kRsaPrivateParts[i].parameter);
    status = Attribute(key, kRsaPrivateParts[i].attribute, &values[i]);
  }
  if (status == 0) {
    status = RsaDer(names, values, EVP_PKEY_KEYPAIR, der);
  }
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
  rv = f->C_WrapKey(session_->handle(), &mechanism, wrapping, key, nullptr, &length);
  if (rv == CKR_OK) {
    wrapped.resize(length);
    rv = f->C_WrapKey(session_->handle(), &mechanism, wrapping, key, wrapped.data(), &length);
    wrapped.resize(length);
  }
  f->C_DestroyObject(session_->handle(), wrapping);
  TQBytes pkcs8(wrapped.size() + sizeof(iv));
  int plain_length = 0;
  int final_length = 0;
  EvpCipherCtxPtr context(EVP_CIPHER_CTX_new());
  const bool opened =
      rv == CKR_OK && context &&
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, secret, iv) == 1 &&
      EVP_DecryptUpdate(context.get(), pkcs8.data(), &plain_length, wrapped.data(),
                        static_cast<int>(wrapped.size())) == 1 &&
      EVP_DecryptFinal_ex(context.get(), pkcs8.data() + plain_length, &final_length) == 1;
  OPENSSL_cleanse(secret, sizeof(secret));
  if (!opened) {
    OPENSSL_cleanse(pkcs8.data(), pkcs8.size());
    return rv == CKR_OK ? TQ_KEYSTORE_FAILED : TQ_KEYSTORE_NOT_EXPORTABLE;
  }
  const unsigned char* cursor = pkcs8.data();
  Pkcs8PrivKeyInfoPtr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, plain_length + final_length));
  OPENSSL_cleanse(pkcs8.data(), pkcs8.size());
  EvpPkeyPtr private_key(info ? EVP_PKCS82PKEY(info.get()) : nullptr);
  if (!private_key || EVP_PKEY_get_base_id(private_key.get()) != EVP_PKEY_RSA) {
    return TQ_KEYSTORE_FAILED;
  }
  TQBytes encoded = Der(i2d_PrivateKey, private_key.get());
  if (encoded.empty()) {
    return TQ_KEYSTORE_FAILED;
  }
  *der = std::move(encoded);
  return 0;
}

int KeyStore::ExportPrivateKey(CK_OBJECT_HANDLE key, TQBytes* der) {
  const int status = ReadPrivateParts(key, der);
  return status == TQ_KEYSTORE_NOT_EXPORTABLE ? WrapPrivateKey(key, der) : status;
}

int KeyStore::ExportPublicKey(CK_OBJECT_HANDLE key, TQBytes* der) {
  std::vector<TQBytes> values(2);
  if (const int status = Attribute(key, CKA_MODULUS, &values[0])) {
    return status;
  }
  if (const int status = Attribute(key, CKA_PUBLIC_EXPONENT, &values[1])) {
    return status;
  }
  return RsaDer({OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E}, values, EVP_PKEY_PUBLIC_KEY, der);
}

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
  if (length > block) {
    return TQ_KEYSTORE_FAILED;
  }
  // A shorter answer is the same number without its leading zero bytes.
  TQBytes padded(block, 0);
  std::copy_n(output.begin(), length, padded.end() - static_cast<std::ptrdiff_t>(length));
  *signature = std::move(padded);
  return 0;
}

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
    const bool has_key = listing.kind == "key";
    listing.reference = object.id;
    listing.kind = has_key ? "identity" : "certificate";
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

int KeyStore::CopyFrom(KeyStore& source, const StoredObject& object) {
  TQBytes der;
  if (object.object_class == CKO_CERTIFICATE) {
    if (const int status = source.Attribute(object.handle, CKA_VALUE, &der)) {
      return status;
    }
    const unsigned char* cursor = der.data();
    X509Ptr cert(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    return cert ? CreateCertificate(cert.get(), object.id, object.label) : TQ_KEYSTORE_PARAM;
  }
  CK_KEY_TYPE key_type = CKK_RSA;
  TQBytes type;
  if (const int status = source.Attribute(object.handle, CKA_KEY_TYPE, &type)) {
    return status;
  }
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
  OPENSSL_cleanse(der.data(), der.size());
  CK_OBJECT_HANDLE created = CK_INVALID_HANDLE;
  return key ? CreateRsaPrivateKey(key.get(), object.id, object.label, &created)
             : TQ_KEYSTORE_PARAM;
}

}  // namespace tq::keystore
