// SPDX-License-Identifier: Apache-2.0
// One copy of the tool per user: two copies applying at once would each keep a key for the same
// account and lose track of which certificate belongs to which. The lock is the guard; a second
// start hands over to the first through D-Bus (application_bus.h).
#ifndef ORV_DESKTOP_SINGLE_INSTANCE_H
#define ORV_DESKTOP_SINGLE_INSTANCE_H

#include <QLockFile>
#include <QString>
#include <memory>

#include "app/translation.h"

namespace orv::desktop {

// The message a second start shows when it cannot hand over to the first copy.
inline constexpr app::TextId kAlreadyRunningMessage =
    app::MarkText("SingleInstance", "憑證工具已在執行中，請使用已開啟的視窗。");

// InstanceLockPath returns the lock file's path in a folder only the user can create files in:
// the session's runtime folder ($XDG_RUNTIME_DIR, when it is an absolute path to a folder of the
// user's own that no one else may open), else orv-certtool in the user's cache folder
// ($XDG_CACHE_HOME when absolute, else ~/.cache), made with mode 0700 when missing. Empty when
// neither is usable (no home, or the folder is another user's or open to others); |why| then says
// why.
QString InstanceLockPath(QString* why = nullptr);

// InstanceLock is the outcome of taking the lock.
struct InstanceLock {
  enum class State {
    kTaken,      // this copy holds the lock for as long as |lock| lives
    kHeld,       // another live copy holds it
    kUnguarded,  // the lock cannot be taken for another reason (|why|): run without it
  };
  State state = State::kUnguarded;
  std::unique_ptr<QLockFile> lock;
  QString why;
};

// LockInstance takes the lock at |path| (empty: kUnguarded with |why_no_path|). A lock left by a
// process that died is taken over.
InstanceLock LockInstance(const QString& path, const QString& why_no_path = {});

// LockThisCopy takes the lock at InstanceLockPath(), or tells why this copy runs unguarded. It
// uses no Qt object but the lock's, so it may run beside the start on another thread.
InstanceLock LockThisCopy();

// UnguardedWarning is the line a copy that runs without the lock writes on standard error.
QString UnguardedWarning(const QString& why);

}  // namespace orv::desktop

#endif  // ORV_DESKTOP_SINGLE_INSTANCE_H
