// Where the key store lives and how it is reached: read from the environment on every use (each
// opening of the store), so a user can point the library at another PKCS#11 token without
// rebuilding anything.
#ifndef TQCRYPTOLIB_KEYSTORE_SETTINGS_H
#define TQCRYPTOLIB_KEYSTORE_SETTINGS_H

#include <string>

namespace tq::keystore {

// The environment variables that override the defaults.
inline constexpr const char* kStoreFolderVariable = "ORV_KEYSTORE_DIR";
inline constexpr const char* kModuleVariable = "ORV_KEYSTORE_MODULE";
inline constexpr const char* kTokenLabelVariable = "ORV_KEYSTORE_TOKEN";
inline constexpr const char* kPinSourceVariable = "ORV_KEYSTORE_PIN";
inline constexpr const char* kKeyPasswordVariable = "ORV_KEY_PASSWORD";

inline constexpr const char* kDefaultModule = "/usr/lib/softhsm/libsofthsm2.so";
inline constexpr const char* kDefaultTokenLabel = "ORV Cert Tool";
inline constexpr const char* kDefaultKeyPassword = "580694";
inline constexpr const char* kPinFileName = "user.pin";

struct Settings {
  std::string store_folder;  // 0700, holds the PIN file and, for the default token, its files
  std::string module_path;
  std::string token_label;
  std::string pin_source;  // "file:PATH" or "env:NAME"
  // The default module is SoftHSM2, whose tokens live in the store folder.
  bool default_module = true;
  // The default token is created on first use only when neither the module nor the PIN source
  // was changed: initialising a token someone else set up would wipe it.
  bool default_token = true;
};

// CurrentSettings reads the settings from the environment. The store folder is
// $ORV_KEYSTORE_DIR, else $XDG_DATA_HOME/orv-certtool/keystore, else
// $HOME/.local/share/orv-certtool/keystore; empty when none of them can be found.
Settings CurrentSettings();

// DefaultKeyPassword is the password PureSignWithKeyID uses when the caller gives none.
std::string DefaultKeyPassword();

// CheckPrivateFolder tells whether |path| is a folder (not a link) owned by this user that
// nobody else may enter. CheckPrivateFile is the same for a regular file nobody else may read.
bool CheckPrivateFolder(const std::string& path);
bool CheckPrivateFile(const std::string& path);

// MakePrivateFolders creates |path| and any missing parents with mode 0700.
bool MakePrivateFolders(const std::string& path);

// WritePrivateFile creates |path| (which must not exist yet) with mode 0600 holding |text|.
bool WritePrivateFile(const std::string& path, const std::string& text);

}  // namespace tq::keystore

#endif  // TQCRYPTOLIB_KEYSTORE_SETTINGS_H
