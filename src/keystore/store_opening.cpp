// SPDX-License-Identifier: Apache-2.0
// Opening the key store: its folder, its lock, the default token's first use and the login.
#include <openssl/crypto.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "keystore/key_store.h"
#include "keystore/legacy_store.h"
#include "keystore/nss_token.h"
#include "keystore/pin_source.h"
#include "keystore/settings.h"
#include "keystore/store_lock.h"
#include "keystore/store_status.h"

namespace tq::keystore {
namespace {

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
      return FileErrorStatus(errno);
    }
  }
  return CheckPrivateFolder(folder) ? 0 : TQ_KEYSTORE_UNSAFE_FOLDER;
}

}  // namespace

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
  std::unique_lock<std::mutex> lock = LockStoreInProcess();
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

}  // namespace tq::keystore
