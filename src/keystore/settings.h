// SPDX-License-Identifier: Apache-2.0
// Where the key store lives and how it is reached: read from the environment on every use (each
// opening of the store), so a user can point the library at another PKCS#11 token without
// rebuilding anything.
#ifndef TQCRYPTOLIB_KEYSTORE_SETTINGS_H
#define TQCRYPTOLIB_KEYSTORE_SETTINGS_H

#include <optional>
#include <string>

namespace tq::keystore {

// The environment variables that override the defaults.
inline constexpr const char* kStoreFolderVariable = "ORV_KEYSTORE_DIR";
inline constexpr const char* kModuleVariable = "ORV_KEYSTORE_MODULE";
inline constexpr const char* kTokenLabelVariable = "ORV_KEYSTORE_TOKEN";
inline constexpr const char* kPinSourceVariable = "ORV_KEYSTORE_PIN";
inline constexpr const char* kKeyPasswordVariable = "ORV_KEY_PASSWORD";

// The default store is NSS's software token, found by the dynamic loader; its database token
// always carries this label.
inline constexpr const char* kDefaultModule = "libsoftokn3.so";
inline constexpr const char* kDefaultModuleTokenLabel = "NSS Certificate DB";
// The label of the token another module is asked for when none is named.
inline constexpr const char* kDefaultTokenLabel = "ORV Cert Tool";
// An earlier version kept its store as SoftHSM2 token files; this module reads them once.
inline constexpr const char* kLegacyModule = "/usr/lib/softhsm/libsofthsm2.so";
inline constexpr const char* kDefaultKeyPassword = "580694";
inline constexpr const char* kPinFileName = "user.pin";

struct Settings {
  std::string store_folder;  // 0700, holds the PIN file and, for the default module, its database
  std::string module_path;
  std::string token_label;
  std::string pin_source;  // "file:PATH" or "env:NAME"
  // The default module keeps its database in the store folder.
  bool default_module = true;
  // The default token is given its PIN on first use only when neither the module nor the PIN
  // source was changed: initialising a token someone else set up would wipe it.
  bool default_token = true;
};

// CurrentSettings reads the settings from the environment. The store folder is
// $ORV_KEYSTORE_DIR, else $XDG_DATA_HOME/orv-certtool/keystore, else
// $HOME/.local/share/orv-certtool/keystore; empty when none of them can be found. A relative
// XDG_DATA_HOME is ignored, as the XDG rules ask.
Settings CurrentSettings();

// DefaultKeyPassword is the password PureSignWithKeyID uses when the caller gives none.
std::string DefaultKeyPassword();

// CheckPrivateFolder tells whether |path| is a folder (not a link) owned by this user that
// nobody else may enter. CheckPrivateFile is the same for a regular file nobody else may read.
bool CheckPrivateFolder(const std::string& path);
bool CheckPrivateFile(const std::string& path);

// IsDefaultModule tells whether |path| names the default module, by its name or by a path.
bool IsDefaultModule(const std::string& path);

// MakePrivateFolders creates |path| and any missing parents with mode 0700.
bool MakePrivateFolders(const std::string& path);

// ScopedVariable sets an environment variable for its lifetime and then restores it: some
// modules read their settings only from the environment.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  bool set() const { return set_; }

 private:
  const char* name_;
  std::optional<std::string> old_;
  bool set_ = false;
};

// WritePrivateFile creates |path| (which must not exist yet) with mode 0600 holding |text|.
bool WritePrivateFile(const std::string& path, const std::string& text);

}  // namespace tq::keystore

#endif  // TQCRYPTOLIB_KEYSTORE_SETTINGS_H
