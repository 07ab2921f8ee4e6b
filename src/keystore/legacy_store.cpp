// SPDX-License-Identifier: Apache-2.0
#include "keystore/legacy_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "TQCryptoLib.h"
#include "base/file_descriptor.h"
#include "base/random_hex.h"
#include "base/sync_folder.h"
#include "keystore/store_status.h"

namespace tq::keystore {
namespace {

namespace fs = std::filesystem;

constexpr const char* kConfigName = "softhsm2.conf";
constexpr std::string_view kTokenDirKey = "directories.tokendir";
constexpr std::string_view kTokenFolder = "tokens";
constexpr std::string_view kTokenFolderPrefix = "tokens-";
// A copy being read, and old files on their way out.
constexpr std::string_view kCopyPrefix = "migrate-";
constexpr std::string_view kRetiredPrefix = "migrated-";
// The temporary names orv::base::ReplaceFile and earlier versions give files before renaming them.
constexpr std::string_view kTemporaryNames[] = {"user.pin.", "softhsm2.conf.",
                                                "softhsm2-work.conf"};
constexpr std::size_t kTemporarySuffix = 6;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool IsTemporaryName(std::string_view name) {
  for (const std::string_view prefix : kTemporaryNames) {
    if (prefix == "softhsm2-work.conf"
            ? StartsWith(name, prefix)
            : name.size() == prefix.size() + kTemporarySuffix && StartsWith(name, prefix)) {
      return true;
    }
  }
  return false;
}

bool IsTokenFolderName(std::string_view name) {
  return name == kTokenFolder || StartsWith(name, kTokenFolderPrefix);
}

// RandomSuffix tells apart the copies and the retired files of one folder.
std::string RandomSuffix() { return orv::base::RandomHex(4); }

// ReadWhole reads all of |path|, failing on any read error rather than taking a part for all.
int ReadWhole(const std::string& path, std::string* out) {
  orv::base::FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat info {};
  if (!fd.valid() || fstat(fd.get(), &info) != 0) {
    return TQ_KEYSTORE_FILE_ERROR;
  }
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(fd.get(), buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return TQ_KEYSTORE_FILE_ERROR;
    }
    if (n == 0) {
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  if (bytes.size() != static_cast<std::size_t>(info.st_size)) {
    return TQ_KEYSTORE_FILE_ERROR;
  }
  *out = std::move(bytes);
  return 0;
}

int WriteNew(const std::string& path, const std::string& bytes) {
  orv::base::FileDescriptor fd(
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) {
    return FileErrorStatus(errno);
  }
  if (const int error = orv::base::WriteAll(fd.get(), bytes)) {
    return FileErrorStatus(error);
  }
  if (const int error = fd.close()) {
    return FileErrorStatus(error);
  }
  return 0;
}

// CopyTree copies the folders and regular files under |from| into the new folder |to|, and
// counts the files.
int CopyTree(const fs::path& from, const fs::path& to, int* files) {
  if (mkdir(to.c_str(), 0700) != 0) {
    return FileErrorStatus(errno);
  }
  std::error_code error;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(*it);
  }
  if (error) {
    return TQ_KEYSTORE_FILE_ERROR;
  }
  for (const fs::directory_entry& entry : entries) {
    const fs::path target = to / entry.path().filename();
    const fs::file_status status = entry.symlink_status(error);
    if (error) {
      return TQ_KEYSTORE_FILE_ERROR;
    }
    if (fs::is_directory(status)) {
      if (const int copied = CopyTree(entry.path(), target, files)) {
        return copied;
      }
    } else if (fs::is_regular_file(status)) {
      std::string bytes;
      if (const int read = ReadWhole(entry.path(), &bytes)) {
        return read;
      }
      if (const int written = WriteNew(target, bytes)) {
        return written;
      }
      ++*files;
    }
  }
  return 0;
}

// NamedTokenFolder is the name of the folder the configuration's token directory ends in: the
// configuration names it by a path that moved with the store, so only the name counts.
std::string NamedTokenFolder(const std::string& config) {
  std::istringstream lines(config);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(kTokenDirKey, 0) != 0) {
      continue;
    }
    const std::size_t value = line.find_first_not_of(" =", kTokenDirKey.size());
    if (value == std::string::npos) {
      return {};
    }
    std::string path = line.substr(value);
    path.erase(path.find_last_not_of(" \t\r/") + 1);
    return path.substr(path.rfind('/') + 1);
  }
  return {};
}

struct LegacyFiles {
  bool config = false;
  std::vector<fs::path> sources;  // the token folders to move
  std::vector<fs::path> garbage;  // copies an earlier version left, removed with the sources
};

int FindLegacyFiles(const std::string& folder, LegacyFiles* out) {
  LegacyFiles files;
  const std::string config_path = folder + "/" + kConfigName;
  std::string named;
  struct stat info {};
  if (lstat(config_path.c_str(), &info) == 0) {
    std::string config;
    if (const int status = ReadWhole(config_path, &config)) {
      return status;
    }
    files.config = true;
    named = NamedTokenFolder(config);
  } else if (errno != ENOENT) {
    return TQ_KEYSTORE_FILE_ERROR;
  }
  std::error_code error;
  std::vector<fs::path> token_folders;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (IsTokenFolderName(it->path().filename().string()) && it->is_directory(error)) {
      token_folders.push_back(it->path());
    }
  }
  if (error) {
    return TQ_KEYSTORE_FILE_ERROR;
  }
  // The folder the configuration names is the store; any other is a copy of a use cut short.
  // Without one, every token folder may hold what was stored, so all are moved.
  for (const fs::path& path : token_folders) {
    const bool is_named = !named.empty() && path.filename() == named;
    (is_named ? files.sources : files.garbage).push_back(path);
  }
  if (files.sources.empty()) {
    files.sources = std::move(files.garbage);
    files.garbage.clear();
  }
  *out = std::move(files);
  return 0;
}

// ObjectFiles counts the object files SoftHSM2 keeps under |tokens|, one per object, besides the
// token's own "token.object".
std::size_t ObjectFiles(const fs::path& tokens) {
  std::size_t count = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(tokens, error), end; !error && it != end;
       it.increment(error)) {
    const fs::path& path = it->path();
    if (path.extension() == ".object" && path.filename() != "token.object") {
      ++count;
    }
  }
  return count;
}

// MoveObjects copies what the token in the copy |copy| holds into |target|. |*kept| counts what
// cannot be moved.
int MoveObjects(const Settings& settings, const fs::path& copy, KeyStore& target, int* kept) {
  const std::string config = (copy / kConfigName).string();
  const std::string text = "directories.tokendir = " + (copy / kTokenFolder).string() +
                           "\nobjectstore.backend = file\nlog.level = ERROR\n"
                           "slots.removable = false\n";
  if (const int written = WriteNew(config, text)) {
    return written;
  }
  // SoftHSM2 reads its configuration only from this variable, when it is initialised.
  ScopedVariable variable("SOFTHSM2_CONF", config);
  if (!variable.set()) {
    return TQ_KEYSTORE_FAILED;
  }
  std::unique_ptr<KeyStore> source;
  if (const int status = KeyStore::OpenToken(kLegacyModule, "", kDefaultTokenLabel,
                                             settings.pin_source, &source)) {
    // With the module there, a token whose files are there but unseen could not be read.
    const bool module_there = access(kLegacyModule, R_OK) == 0;
    return status == TQ_KEYSTORE_UNAVAILABLE && module_there ? TQ_KEYSTORE_FILE_ERROR : status;
  }
  std::vector<StoredObject> objects;
  std::size_t visible = 0;
  if (const int status = source->Objects(&objects)) {
    return status;
  }
  if (const int status = source->CountObjects(&visible)) {
    return status;
  }
  // SoftHSM2 leaves out an object whose file it cannot read; such a gap must not pass for an
  // object that is not there.
  if (visible < ObjectFiles(copy / kTokenFolder)) {
    return TQ_KEYSTORE_FILE_ERROR;
  }
  // Objects of other classes (data, secret keys) have no place in the new store: they keep the
  // old files.
  *kept += static_cast<int>(visible - objects.size());
  // The new store finds an object by class and ID: a second one under the same pair (an old
  // certificate beside its renewal) cannot move, so it keeps the old files.
  std::set<std::pair<CK_OBJECT_CLASS, TQBytes>> moved;
  for (const StoredObject& object : objects) {
    bool held = false;
    if (object.id.empty() || !moved.emplace(object.object_class, object.id).second) {
      ++*kept;
      continue;
    }
    if (const int status = target.Holds(object.object_class, object.id, &held)) {
      return status;
    }
    if (held) {
      continue;
    }
    const int status = target.CopyFrom(*source, object);
    if (status == TQ_KEYSTORE_NOT_EXPORTABLE || status == TQ_KEYSTORE_RSA_ONLY) {
      ++*kept;
    } else if (status != 0) {
      return status;
    }
  }
  return 0;
}

// MoveSource moves the token in the folder |source| by way of a copy in |folder|.
int MoveSource(const Settings& settings, const fs::path& source, KeyStore& target, int* kept) {
  const std::string suffix = RandomSuffix();
  if (suffix.empty()) {
    return TQ_KEYSTORE_FAILED;
  }
  const fs::path copy = fs::path(settings.store_folder) / (std::string(kCopyPrefix) + suffix);
  if (mkdir(copy.c_str(), 0700) != 0) {
    return FileErrorStatus(errno);
  }
  int files = 0;
  int status = CopyTree(source, copy / kTokenFolder, &files);
  // A folder without files holds no token: nothing to move.
  if (status == 0 && files > 0) {
    status = MoveObjects(settings, copy, target, kept);
  }
  std::error_code error;
  fs::remove_all(copy, error);
  return status;
}

// Retire renames |path| out of the way in one step; the next sweep takes it apart.
int Retire(const std::string& folder, const fs::path& path) {
  const std::string suffix = RandomSuffix();
  const fs::path retired = fs::path(folder) / (std::string(kRetiredPrefix) + suffix);
  return !suffix.empty() && rename(path.c_str(), retired.c_str()) == 0 ? 0 : TQ_KEYSTORE_FILE_ERROR;
}

// RetireLegacyFiles removes the old files: first the copies an earlier use left, while the
// configuration still tells them from the store; then the configuration, so that a use cut short
// finds every token folder that is left and moves it (finding all of it there already); then
// those folders.
int RetireLegacyFiles(const std::string& folder, const LegacyFiles& files) {
  for (const fs::path& path : files.garbage) {
    if (const int status = Retire(folder, path)) {
      return status;
    }
  }
  if (files.config && unlink((folder + "/" + kConfigName).c_str()) != 0 && errno != ENOENT) {
    return TQ_KEYSTORE_FILE_ERROR;
  }
  if (orv::base::SyncFolder(folder) != 0) {
    return TQ_KEYSTORE_FILE_ERROR;
  }
  for (const fs::path& path : files.sources) {
    if (const int status = Retire(folder, path)) {
      return status;
    }
  }
  RemoveLeftovers(folder);
  return 0;
}

}  // namespace

int FindLegacyStore(const std::string& folder, bool* present) {
  LegacyFiles files;
  if (const int status = FindLegacyFiles(folder, &files)) {
    return status;
  }
  *present = files.config || !files.sources.empty();
  return 0;
}

int MoveLegacyStore(const Settings& settings, KeyStore& target) {
  LegacyFiles files;
  if (const int status = FindLegacyFiles(settings.store_folder, &files)) {
    return status;
  }
  int kept = 0;
  for (const fs::path& source : files.sources) {
    if (const int status = MoveSource(settings, source, target, &kept)) {
      return status;
    }
  }
  return kept == 0 ? RetireLegacyFiles(settings.store_folder, files) : 0;
}

void RemoveLeftovers(const std::string& folder) {
  std::error_code error;
  std::vector<fs::path> leftovers;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (StartsWith(name, kCopyPrefix) || StartsWith(name, kRetiredPrefix) ||
        IsTemporaryName(name)) {
      leftovers.push_back(it->path());
    }
  }
  for (const fs::path& leftover : leftovers) {
    fs::remove_all(leftover, error);
  }
}

}  // namespace tq::keystore
