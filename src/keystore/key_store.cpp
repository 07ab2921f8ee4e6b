#include "keystore/key_store.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "files/file_descriptor.h"
#include "internal/der.h"
#include "internal/ossl_ptr.h"
#include "keystore/pin_source.h"
#include "keystore/settings.h"
#include "keystore/softhsm_token.h"

namespace tq::keystore {
namespace {

using ParamBldPtr = OsslPtr<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using ParamPtr = OsslPtr<OSSL_PARAM, OSSL_PARAM_free>;

constexpr std::size_t kReferenceLength = 16;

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
    if (!may_make) {
      return TQ_KEYSTORE_NOT_FOUND;
    }
    if (!MakePrivateFolders(folder)) {
      return TQ_KEYSTORE_UNAVAILABLE;
    }
  }
  return CheckPrivateFolder(folder) ? 0 : TQ_KEYSTORE_UNSAFE_FOLDER;
}

// ReachToken finds the token the settings name, creating the default one when it is missing
// and |may_create|.
int ReachToken(const Pkcs11Module& module, const Settings& settings, bool may_create,
               CK_SLOT_ID* slot) {
  std::optional<CK_SLOT_ID> found = module.FindToken(settings.token_label);
  if (!found && may_create) {
    if (const int status = CreateDefaultToken(module, settings)) {
      return status;
    }
    found = module.FindToken(settings.token_label);
  }
  if (!found) {
    return settings.default_module && !may_create ? TQ_KEYSTORE_NOT_FOUND : TQ_KEYSTORE_UNAVAILABLE;
  }
  *slot = *found;
  return 0;
}

// PrepareCopy points the module at a copy of the store's token files. Another module keeps its
// tokens elsewhere and needs no store; storing into a store that cannot be made is no lookup
// miss.
int PrepareCopy(const Settings& settings, bool storing, bool may_create, WorkingCopy* copy) {
  const int status = copy->Prepare(settings, may_create);
  if (status == TQ_KEYSTORE_NOT_FOUND && !settings.default_module) {
    return 0;
  }
  if (status == TQ_KEYSTORE_NOT_FOUND && storing) {
    return TQ_KEYSTORE_UNAVAILABLE;
  }
  return status;
}

std::mutex& StoreMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

// FileLock holds an exclusive lock on the store's lock file, so that two processes neither both
// create the default token nor both add one identity.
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

KeyStore::KeyStore(std::unique_lock<std::mutex> lock, std::unique_ptr<FileLock> file_lock,
                   std::unique_ptr<WorkingCopy> copy, std::unique_ptr<Pkcs11Module> module,
                   std::unique_ptr<Pkcs11Session> session)
    : lock_(std::move(lock)),
      file_lock_(std::move(file_lock)),
      copy_(std::move(copy)),
      module_(std::move(module)),
      session_(std::move(session)) {}

KeyStore::~KeyStore() = default;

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
    return TQ_KEYSTORE_UNAVAILABLE;
  }
  const bool may_create = storing && settings.default_token;
  auto copy = std::make_unique<WorkingCopy>();
  if (const int status = PrepareCopy(settings, storing, may_create, copy.get())) {
    return status;
  }
  std::unique_ptr<Pkcs11Module> module;
  if (const int status = Pkcs11Module::Load(settings.module_path, &module)) {
    return status;
  }
  CK_SLOT_ID slot = 0;
  if (const int status = ReachToken(*module, settings, may_create, &slot)) {
    return status;
  }
  std::string pin;
  if (const int status = ReadPin(settings.pin_source, &pin)) {
    return status;
  }
  std::unique_ptr<Pkcs11Session> session;
  const int status = Pkcs11Session::Open(*module, slot, CKU_USER, pin, &session);
  std::fill(pin.begin(), pin.end(), '\0');
  if (status != 0) {
    return status;
  }
  out->reset(new KeyStore(std::move(lock), std::move(file_lock), std::move(copy), std::move(module),
                          std::move(session)));
  return 0;
}

int KeyStore::Commit() {
  // The module writes its files until it is finalised.
  session_.reset();
  module_.reset();
  return copy_->Commit();
}

std::vector<CK_OBJECT_HANDLE> KeyStore::Find(CK_ATTRIBUTE* attributes, CK_ULONG count) {
  CK_FUNCTION_LIST* f = session_->functions();
  const CK_SESSION_HANDLE s = session_->handle();
  std::vector<CK_OBJECT_HANDLE> found;
  if (f->C_FindObjectsInit(s, attributes, count) != CKR_OK) {
    return found;
  }
  CK_OBJECT_HANDLE batch[32];
  CK_ULONG n = 0;
  while (f->C_FindObjects(s, batch, 32, &n) == CKR_OK && n > 0) {
    found.insert(found.end(), batch, batch + n);
  }
  f->C_FindObjectsFinal(s);
  return found;
}

int KeyStore::Attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, TQBytes* value) {
  CK_FUNCTION_LIST* f = session_->functions();
  CK_ATTRIBUTE attribute{type, nullptr, 0};
  if (const CK_RV rv = f->C_GetAttributeValue(session_->handle(), object, &attribute, 1);
      rv != CKR_OK) {
    return StatusFromCkr(rv);
  }
  if (attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION) {
    return TQ_KEYSTORE_NOT_EXPORTABLE;
  }
  TQBytes bytes(attribute.ulValueLen);
  attribute.pValue = bytes.data();
  if (const CK_RV rv = f->C_GetAttributeValue(session_->handle(), object, &attribute, 1);
      rv != CKR_OK) {
    return StatusFromCkr(rv);
  }
  bytes.resize(attribute.ulValueLen);
  *value = std::move(bytes);
  return 0;
}

int KeyStore::AddIdentity(EVP_PKEY* key, X509* cert, const std::string& label, TQBytes* reference) {
  TQBytes existing;
  if (FindIdentity(cert, &existing) == 0) {
    return TQ_KEYSTORE_DUPLICATE;
  }
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    return TQ_KEYSTORE_PARAM;
  }
  std::vector<TQBytes> values(std::size(kRsaPrivateParts));
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!RsaComponent(key, kRsaPrivateParts[i].parameter, &values[i])) {
      return TQ_KEYSTORE_PARAM;
    }
  }
  TQBytes id;
  if (const int status = NewReference(&id)) {
    return status;
  }
  std::string key_label = label;
  CK_OBJECT_CLASS key_class = CKO_PRIVATE_KEY;
  CK_KEY_TYPE key_type = CKK_RSA;
  std::vector<CK_ATTRIBUTE> key_template = {
      Attr(CKA_CLASS, &key_class), Attr(CKA_KEY_TYPE, &key_type), Attr(CKA_TOKEN, &kTrue),
      Attr(CKA_PRIVATE, &kTrue), Attr(CKA_SIGN, &kTrue), Attr(CKA_DECRYPT, &kTrue),
      // The key-ID signing path exports the key, so the token must hand it out.
      Attr(CKA_SENSITIVE, &kFalse), Attr(CKA_EXTRACTABLE, &kTrue), Attr(CKA_ID, id),
      Attr(CKA_LABEL, key_label)};
  for (std::size_t i = 0; i < values.size(); ++i) {
    key_template.push_back(Attr(kRsaPrivateParts[i].attribute, values[i]));
  }
  TQBytes der = Der(i2d_X509, cert);
  TQBytes subject = Der(i2d_X509_NAME, X509_get_subject_name(cert));
  TQBytes issuer = Der(i2d_X509_NAME, X509_get_issuer_name(cert));
  TQBytes serial = Der(i2d_ASN1_INTEGER, X509_get0_serialNumber(cert));
  if (der.empty() || subject.empty() || issuer.empty() || serial.empty()) {
    return TQ_KEYSTORE_PARAM;
  }
  std::string cert_label = label;
  CK_OBJECT_CLASS cert_class = CKO_CERTIFICATE;
  CK_CERTIFICATE_TYPE cert_type = CKC_X_509;
  std::vector<CK_ATTRIBUTE> cert_template = {
      Attr(CKA_CLASS, &cert_class), Attr(CKA_CERTIFICATE_TYPE, &cert_type),
      Attr(CKA_TOKEN, &kTrue),      Attr(CKA_ID, id),
      Attr(CKA_LABEL, cert_label),  Attr(CKA_SUBJECT, subject),
      Attr(CKA_ISSUER, issuer),     Attr(CKA_SERIAL_NUMBER, serial),
      Attr(CKA_VALUE, der)};
  CK_FUNCTION_LIST* f = session_->functions();
  CK_OBJECT_HANDLE key_object = CK_INVALID_HANDLE;
  CK_OBJECT_HANDLE cert_object = CK_INVALID_HANDLE;
  const CK_RV key_rv =
      f->C_CreateObject(session_->handle(), key_template.data(), key_template.size(), &key_object);
  for (TQBytes& value : values) {
    OPENSSL_cleanse(value.data(), value.size());
  }
  if (key_rv != CKR_OK) {
    return StatusFromCkr(key_rv);
  }
  if (const CK_RV rv = f->C_CreateObject(session_->handle(), cert_template.data(),
                                         cert_template.size(), &cert_object);
      rv != CKR_OK) {
    // Half an identity would be found by nothing and never removed.
    f->C_DestroyObject(session_->handle(), key_object);
    return StatusFromCkr(rv);
  }
  *reference = std::move(id);
  return 0;
}

int KeyStore::FindIdentity(X509* cert, TQBytes* reference) {
  TQBytes der = Der(i2d_X509, cert);
  if (der.empty()) {
    return TQ_KEYSTORE_PARAM;
  }
  CK_OBJECT_CLASS cert_class = CKO_CERTIFICATE;
  CK_ATTRIBUTE match[] = {Attr(CKA_CLASS, &cert_class), Attr(CKA_VALUE, der)};
  for (const CK_OBJECT_HANDLE object : Find(match, 2)) {
    TQBytes id;
    if (Attribute(object, CKA_ID, &id) == 0 && !id.empty()) {
      *reference = std::move(id);
      return 0;
    }
  }
  return TQ_KEYSTORE_NOT_FOUND;
}

int KeyStore::Resolve(const TQBytes& reference, Item* out) {
  if (reference.empty()) {
    return TQ_KEYSTORE_PARAM;
  }
  TQBytes id = reference;
  CK_OBJECT_CLASS key_class = CKO_PRIVATE_KEY;
  CK_OBJECT_CLASS cert_class = CKO_CERTIFICATE;
  CK_ATTRIBUTE key_match[] = {Attr(CKA_CLASS, &key_class), Attr(CKA_ID, id)};
  CK_ATTRIBUTE cert_match[] = {Attr(CKA_CLASS, &cert_class), Attr(CKA_ID, id)};
  Item item;
  if (const auto keys = Find(key_match, 2); !keys.empty()) {
    item.private_key = keys.front();
  }
  if (const auto certs = Find(cert_match, 2); !certs.empty()) {
    item.certificate = certs.front();
  }
  if (item.private_key == CK_INVALID_HANDLE && item.certificate == CK_INVALID_HANDLE) {
    return TQ_KEYSTORE_NOT_FOUND;
  }
  *out = item;
  return 0;
}

int KeyStore::CertificateDer(CK_OBJECT_HANDLE certificate, TQBytes* der) {
  return Attribute(certificate, CKA_VALUE, der);
}

int KeyStore::ExportPrivateKey(CK_OBJECT_HANDLE key, TQBytes* der) {
  std::vector<const char*> names;
  std::vector<TQBytes> values(std::size(kRsaPrivateParts));
  for (std::size_t i = 0; i < values.size(); ++i) {
    names.push_back(kRsaPrivateParts[i].parameter);
    if (const int status = Attribute(key, kRsaPrivateParts[i].attribute, &values[i])) {
      return status;
    }
  }
  const int status = RsaDer(names, values, EVP_PKEY_KEYPAIR, der);
  for (TQBytes& value : values) {
    OPENSSL_cleanse(value.data(), value.size());
  }
  return status;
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
  const CK_RV rv = session_->functions()->C_GenerateKeyPair(
      session_->handle(), &mechanism, public_template, std::size(public_template), private_template,
      std::size(private_template), &pair.public_key, &pair.private_key);
  if (rv != CKR_OK) {
    return StatusFromCkr(rv);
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
  if (const CK_RV rv = session_->functions()->C_CopyObject(session_->handle(), key, changes,
                                                           std::size(changes), &copy);
      rv != CKR_OK) {
    return StatusFromCkr(rv);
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
    return StatusFromCkr(rv);
  }
  TQBytes input = digest_info;
  TQBytes output(block);
  CK_ULONG length = output.size();
  if (const CK_RV rv =
          f->C_Sign(session_->handle(), input.data(), input.size(), output.data(), &length);
      rv != CKR_OK) {
    return StatusFromCkr(rv);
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
  CK_OBJECT_CLASS key_class = CKO_PRIVATE_KEY;
  CK_OBJECT_CLASS cert_class = CKO_CERTIFICATE;
  CK_ATTRIBUTE key_match[] = {Attr(CKA_CLASS, &key_class)};
  CK_ATTRIBUTE cert_match[] = {Attr(CKA_CLASS, &cert_class)};
  std::map<TQBytes, Listing> items;
  for (const CK_OBJECT_HANDLE key : Find(key_match, 1)) {
    TQBytes id;
    TQBytes label;
    if (Attribute(key, CKA_ID, &id) != 0) {
      continue;
    }
    Attribute(key, CKA_LABEL, &label);
    Listing& listing = items[id];
    listing.reference = id;
    listing.kind = "key";
    listing.label.assign(label.begin(), label.end());
  }
  for (const CK_OBJECT_HANDLE cert : Find(cert_match, 1)) {
    TQBytes id;
    TQBytes label;
    if (Attribute(cert, CKA_ID, &id) != 0) {
      continue;
    }
    Listing& listing = items[id];
    const bool has_key = listing.kind == "key";
    listing.reference = id;
    listing.kind = has_key ? "identity" : "certificate";
    if (listing.label.empty() && Attribute(cert, CKA_LABEL, &label) == 0) {
      listing.label.assign(label.begin(), label.end());
    }
    Attribute(cert, CKA_VALUE, &listing.certificate);
  }
  std::vector<Listing> listings;
  for (auto& [id, listing] : items) {
    listings.push_back(std::move(listing));
  }
  *out = std::move(listings);
  return 0;
}

}  // namespace tq::keystore
