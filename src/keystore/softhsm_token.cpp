#include "keystore/softhsm_token.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <vector>

#include "TQCryptoLib.h"
#include "files/file_descriptor.h"
#include "files/replace_file.h"
#include "keystore/pin_source.h"

namespace tq::keystore {
namespace {

namespace fs = std::filesystem;

constexpr int kPinBytes = 16;

std::string RandomPin() {
  unsigned char bytes[kPinBytes];
  if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
    return {};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string pin;
  for (const unsigned char b : bytes) {
    pin += kHex[b >> 4];
    pin += kHex[b & 0x0f];
  }
  OPENSSL_cleanse(bytes, sizeof(bytes));
  return pin;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

constexpr const char* kConfigName = "/softhsm2.conf";
constexpr const char* kWorkConfigName = "/softhsm2-work.conf";
constexpr const char* kLegacyTokenFolder = "/tokens";
constexpr std::string_view kTokenFolderPrefix = "tokens";
constexpr std::string_view kTokenDirKey = "directories.tokendir";

std::string ConfigText(const std::string& token_folder) {
  return "directories.tokendir = " + token_folder +
         "\n"
         "objectstore.backend = file\n"
         "objectstore.umask = 0077\n"
         "log.level = ERROR\n"
         "slots.removable = false\n";
}

// ConfigWeSet is the SOFTHSM2_CONF value this library set last; any other value is the user's.
std::string& ConfigWeSet() {
  static std::string path;
  return path;
}

bool UserNamedConfig() {
  const char* configured = std::getenv("SOFTHSM2_CONF");
  return configured != nullptr && *configured != '\0' && ConfigWeSet() != configured;
}

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool HasEntries(const std::string& folder) {
  std::error_code error;
  return fs::is_directory(folder, error) && !fs::is_empty(folder, error) && !error;
}

// CurrentTokenFolder is the token folder the store's configuration names, or empty when the
// store holds no token files yet.
std::string CurrentTokenFolder(const std::string& store_folder) {
  std::istringstream config(ReadText(store_folder + kConfigName));
  for (std::string line; std::getline(config, line);) {
    if (line.rfind(kTokenDirKey, 0) != 0) {
      continue;
    }
    const std::size_t value = line.find_first_not_of(" =", kTokenDirKey.size());
    if (value != std::string::npos) {
      return line.substr(value);
    }
  }
  // An older version could lose its configuration in a crash; its tokens were always here.
  const std::string legacy = store_folder + kLegacyTokenFolder;
  return HasEntries(legacy) ? legacy : std::string();
}

// IsTokenFolder tells whether |path| is a token folder of the store, one the library may remove.
bool IsTokenFolder(const std::string& store_folder, const fs::path& path) {
  return path.parent_path() == fs::path(store_folder) &&
         path.filename().string().rfind(kTokenFolderPrefix, 0) == 0;
}

// RemoveLeftovers removes the copies of uses that were cut short, and a generation that was
// replaced but not yet removed: every token folder but |current|.
void RemoveLeftovers(const std::string& store_folder, const std::string& current) {
  std::error_code error;
  std::vector<fs::path> leftovers;
  for (const auto& entry : fs::directory_iterator(store_folder, error)) {
    if (IsTokenFolder(store_folder, entry.path()) && entry.path() != fs::path(current)) {
      leftovers.push_back(entry.path());
    }
  }
  for (const fs::path& leftover : leftovers) {
    fs::remove_all(leftover, error);
  }
  unlink((store_folder + kWorkConfigName).c_str());
}

bool SyncPath(const std::string& path, int flags) {
  files::FileDescriptor fd(open(path.c_str(), flags | O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  return fd.valid() && fsync(fd.get()) == 0;
}

bool CopyFile(const std::string& from, const std::string& to) {
  const std::string bytes = ReadText(from);
  files::FileDescriptor fd(
      open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  return fd.valid() && files::WriteAll(fd.get(), bytes) == 0 && fd.close() == 0;
}

// CopyTree copies the folders and regular files under |from| into the empty folder |to|.
bool CopyTree(const std::string& from, const std::string& to) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(from, error), end; !error && it != end;
       it.increment(error)) {
    const fs::path target = fs::path(to) / fs::relative(it->path(), from, error);
    if (error) {
      return false;
    }
    if (it->is_directory(error)) {
      if (mkdir(target.c_str(), 0700) != 0) {
        return false;
      }
    } else if (it->is_regular_file(error) && !CopyFile(it->path(), target)) {
      return false;
    }
  }
  return !error;
}

// SyncTree flushes every file and folder under |folder|, and the folder itself, to disk.
bool SyncTree(const std::string& folder) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const bool is_folder = it->is_directory(error);
    if (!SyncPath(it->path(), is_folder ? O_DIRECTORY : 0)) {
      return false;
    }
  }
  return !error && SyncPath(folder, O_DIRECTORY);
}

// UserPin reads the PIN file, or writes a new random PIN into it when there is none yet (or an
// older version left it empty in a crash: no token was made with it then).
int UserPin(const Settings& settings, std::string* pin) {
  const std::string path = settings.store_folder + "/" + kPinFileName;
  if (!Exists(path) || ReadText(path).empty()) {
    std::string fresh = RandomPin();
    const bool written = !fresh.empty() && files::ReplaceFile(path, fresh + "\n", 0600) == 0;
    OPENSSL_cleanse(fresh.data(), fresh.size());
    if (!written) {
      return TQ_KEYSTORE_UNAVAILABLE;
    }
  }
  return ReadPin(settings.pin_source, pin);
}

std::vector<CK_UTF8CHAR> Bytes(const std::string& text) {
  return std::vector<CK_UTF8CHAR>(text.begin(), text.end());
}

int InitialiseToken(const Pkcs11Module& module, CK_SLOT_ID slot, const Settings& settings,
                    const std::string& so_pin) {
  CK_UTF8CHAR label[32];
  std::fill(std::begin(label), std::end(label), ' ');
  std::copy_n(settings.token_label.begin(), std::min<std::size_t>(32, settings.token_label.size()),
              label);
  std::vector<CK_UTF8CHAR> so = Bytes(so_pin);
  return StatusFromCkr(module.functions()->C_InitToken(slot, so.data(), so.size(), label));
}

int SetUserPin(const Pkcs11Module& module, CK_SLOT_ID slot, const std::string& so_pin,
               const std::string& user_pin) {
  std::unique_ptr<Pkcs11Session> session;
  if (const int status = Pkcs11Session::Open(module, slot, CKU_SO, so_pin, &session)) {
    return status;
  }
  std::vector<CK_UTF8CHAR> pin = Bytes(user_pin);
  return StatusFromCkr(session->functions()->C_InitPIN(session->handle(), pin.data(), pin.size()));
}

}  // namespace

WorkingCopy::~WorkingCopy() {
  if (active_) {
    std::error_code error;
    fs::remove_all(folder_, error);
    unlink(config_.c_str());
  }
}

int WorkingCopy::Prepare(const Settings& settings, bool may_create) {
  if (UserNamedConfig()) {
    return 0;
  }
  store_folder_ = settings.store_folder;
  current_ = CurrentTokenFolder(store_folder_);
  if (current_.empty() && !may_create) {
    return TQ_KEYSTORE_NOT_FOUND;
  }
  RemoveLeftovers(store_folder_, current_);
  const std::string suffix = RandomPin().substr(0, 8);
  if (suffix.empty()) {
    return TQ_KEYSTORE_FAILED;
  }
  folder_ = store_folder_ + "/" + std::string(kTokenFolderPrefix) + "-" + suffix;
  config_ = store_folder_ + kWorkConfigName;
  if (mkdir(folder_.c_str(), 0700) != 0) {
    return TQ_KEYSTORE_UNAVAILABLE;
  }
  active_ = true;
  if (!current_.empty() && !CopyTree(current_, folder_)) {
    return TQ_KEYSTORE_UNAVAILABLE;
  }
  if (files::ReplaceFile(config_, ConfigText(folder_), 0600) != 0) {
    return TQ_KEYSTORE_UNAVAILABLE;
  }
  // The module reads its configuration only from this variable, when it is initialised.
  if (setenv("SOFTHSM2_CONF", config_.c_str(), 1) != 0) {
    return TQ_KEYSTORE_UNAVAILABLE;
  }
  ConfigWeSet() = config_;
  return 0;
}

int WorkingCopy::Commit() {
  if (!active_) {
    return 0;
  }
  const std::string config = store_folder_ + kConfigName;
  if (!SyncTree(folder_) || rename(config_.c_str(), config.c_str()) != 0 ||
      !SyncPath(store_folder_, O_DIRECTORY)) {
    return TQ_KEYSTORE_UNAVAILABLE;
  }
  active_ = false;
  // The old generation is no longer named; the next use removes it should this fail.
  RemoveLeftovers(store_folder_, folder_);
  return 0;
}

bool StoreExists(const Settings& settings) {
  return !CurrentTokenFolder(settings.store_folder).empty();
}

int CreateDefaultToken(const Pkcs11Module& module, const Settings& settings) {
  const std::optional<CK_SLOT_ID> empty = module.FindEmptySlot();
  if (!empty) {
    return TQ_KEYSTORE_UNAVAILABLE;
  }
  std::string user_pin;
  if (const int status = UserPin(settings, &user_pin)) {
    return status;
  }
  const std::string so_pin = RandomPin();
  if (so_pin.empty()) {
    return TQ_KEYSTORE_FAILED;
  }
  if (const int status = InitialiseToken(module, *empty, settings, so_pin)) {
    return status;
  }
  // Initialising may move the token to another slot number.
  const std::optional<CK_SLOT_ID> slot = module.FindToken(settings.token_label);
  if (!slot) {
    return TQ_KEYSTORE_UNAVAILABLE;
  }
  return SetUserPin(module, *slot, so_pin, user_pin);
}

}  // namespace tq::keystore
