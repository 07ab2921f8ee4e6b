// SPDX-License-Identifier: Apache-2.0
#include "keystore/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/file_descriptor.h"

namespace tq::keystore {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string DefaultStoreFolder() {
  if (const std::string data_home = Environment("XDG_DATA_HOME"); data_home.rfind('/', 0) == 0) {
    return data_home + "/orv-certtool/keystore";
  }
  if (const std::string home = Environment("HOME"); !home.empty()) {
    return home + "/.local/share/orv-certtool/keystore";
  }
  return {};
}

bool OwnedAndClosed(const struct stat& info) {
  return info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

Settings CurrentSettings() {
  Settings settings;
  settings.store_folder = Environment(kStoreFolderVariable);
  if (settings.store_folder.empty()) {
    settings.store_folder = DefaultStoreFolder();
  }
  settings.module_path = Environment(kModuleVariable);
  if (settings.module_path.empty()) {
    settings.module_path = kDefaultModule;
  }
  const std::string own_pin_file =
      settings.store_folder.empty() ? "" : "file:" + settings.store_folder + "/" + kPinFileName;
  settings.pin_source = Environment(kPinSourceVariable);
  if (settings.pin_source.empty()) {
    settings.pin_source = own_pin_file;
  }
  // Naming the defaults themselves changes nothing. Earlier versions' default was SoftHSM2 with
  // the store's own configuration: naming it without a configuration of one's own still means
  // the store, which now lives in the default module.
  if (settings.module_path == kLegacyModule && Environment("SOFTHSM2_CONF").empty()) {
    settings.module_path = kDefaultModule;
  }
  settings.default_module = IsDefaultModule(settings.module_path);
  settings.default_token = settings.default_module && settings.pin_source == own_pin_file;
  settings.token_label = Environment(kTokenLabelVariable);
  if (settings.token_label.empty()) {
    settings.token_label = settings.default_module ? kDefaultModuleTokenLabel : kDefaultTokenLabel;
  }
  return settings;
}

std::string DefaultKeyPassword() {
  const std::string password = Environment(kKeyPasswordVariable);
  return password.empty() ? kDefaultKeyPassword : password;
}

bool IsDefaultModule(const std::string& path) {
  const std::string name = path.substr(path.rfind('/') + 1);
  return name == kDefaultModule;
}

bool CheckPrivateFolder(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && OwnedAndClosed(info);
}

bool CheckPrivateFile(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && OwnedAndClosed(info);
}

bool MakePrivateFolders(const std::string& path) {
  if (path.empty()) {
    return false;
  }
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (!prefix.empty() && mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      return false;
    }
    if (slash == std::string::npos) {
      return true;
    }
  }
}

ScopedVariable::ScopedVariable(const char* name, const std::string& value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    old_ = old;
  }
  set_ = setenv(name, value.c_str(), 1) == 0;
}

ScopedVariable::~ScopedVariable() {
  if (old_) {
    setenv(name_, old_->c_str(), 1);
  } else {
    unsetenv(name_);
  }
}

bool WritePrivateFile(const std::string& path, const std::string& text) {
  orv::base::FileDescriptor fd(
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) {
    return false;
  }
  if (orv::base::WriteAll(fd.get(), text) != 0 || fsync(fd.get()) != 0 || fd.close() != 0) {
    unlink(path.c_str());
    return false;
  }
  return true;
}

}  // namespace tq::keystore
