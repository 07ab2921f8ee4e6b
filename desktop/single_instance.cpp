#include "single_instance.h"

#include <unistd.h>

#include <QDir>
#include <cstdlib>

namespace orv::app::qt {

QString InstanceLockPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') {
    return QString::fromLocal8Bit(runtime) + "/orv-certtool.lock";
  }
  return QDir::tempPath() + "/orv-certtool-" + QString::number(::getuid()) + ".lock";
}

std::unique_ptr<QLockFile> LockInstance(const QString& path) {
  auto lock = std::make_unique<QLockFile>(path);
  // The lock lasts as long as the tool runs, however long that is: only a dead holder's lock is
  // stale.
  lock->setStaleLockTime(0);
  if (!lock->tryLock(0)) {
    return nullptr;
  }
  return lock;
}

}  // namespace orv::app::qt
