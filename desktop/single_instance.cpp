// SPDX-License-Identifier: Apache-2.0
#include "desktop/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/local_files.h"

namespace orv::desktop {
namespace {

constexpr char kLockName[] = "/orv-certtool.lock";

// An XDG variable counts only with an absolute path; the rules say to ignore a relative one.
std::string AbsoluteEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? value : "";
}

// PrivateFolderProblem tells why |path| is not a folder that only this user can create files in;
// empty when it is one. A symbolic link counts as not a folder: its target could be anyone's.
QString PrivateFolderProblem(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return QString::fromStdString(path + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(info.st_mode)) return QString::fromStdString(path + " is not a folder");
  if (info.st_uid != ::geteuid()) return QString::fromStdString(path + " belongs to another user");
  if ((info.st_mode & 077) != 0) return QString::fromStdString(path + " is open to other users");
  return {};
}

}  // namespace

QString InstanceLockPath(QString* why) {
  QString problem;
  if (const std::string runtime = AbsoluteEnvironment("XDG_RUNTIME_DIR"); !runtime.empty()) {
    problem = PrivateFolderProblem(runtime);
    if (problem.isEmpty()) return QString::fromStdString(runtime + kLockName);
  }
  std::string cache = AbsoluteEnvironment("XDG_CACHE_HOME");
  if (cache.empty()) {
    const std::string home = AbsoluteEnvironment("HOME");
    if (!home.empty()) cache = home + "/.cache";
  }
  if (cache.empty()) {
    if (why != nullptr) *why = QStringLiteral("no runtime, cache or home folder");
    return {};
  }
  const std::string folder = cache + "/orv-certtool";
  // What is there already is checked below, whatever made it.
  (void)app::MakeFolders(folder);
  problem = PrivateFolderProblem(folder);
  if (!problem.isEmpty()) {
    if (why != nullptr) *why = problem;
    return {};
  }
  return QString::fromStdString(folder + kLockName);
}

InstanceLock LockInstance(const QString& path, const QString& why_no_path) {
  if (path.isEmpty())
    return {.state = InstanceLock::State::kUnguarded, .lock = {}, .why = why_no_path};
  auto lock = std::make_unique<QLockFile>(path);
  // The lock lasts as long as the tool runs, however long that is: only a dead holder's lock is
  // stale.
  lock->setStaleLockTime(0);
  if (lock->tryLock(0))
    return {.state = InstanceLock::State::kTaken, .lock = std::move(lock), .why = {}};
  if (lock->error() == QLockFile::LockFailedError) {
    return {.state = InstanceLock::State::kHeld, .lock = {}, .why = {}};
  }
  const QString why = lock->error() == QLockFile::PermissionError
                          ? path + QStringLiteral(": cannot be created")
                          : path + QStringLiteral(": cannot be taken");
  return {.state = InstanceLock::State::kUnguarded, .lock = {}, .why = why};
}

InstanceLock LockThisCopy() {
  QString why_no_path;
  const QString path = InstanceLockPath(&why_no_path);
  return LockInstance(path, why_no_path);
}

QString UnguardedWarning(const QString& why) {
  return QCoreApplication::translate(
             "SingleInstance", "orv-certtool：無法取得單一執行鎖（%1），無法防止同時開啟第二份。")
      .arg(why);
}

}  // namespace orv::desktop
