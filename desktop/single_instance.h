// One copy of the tool per user: two copies applying at once would each keep a key for the same
// account and lose track of which certificate belongs to which.
#ifndef ORV_APP_QT_SINGLE_INSTANCE_H
#define ORV_APP_QT_SINGLE_INSTANCE_H

#include <QLockFile>
#include <QString>
#include <memory>

#include "app/translation.h"

namespace orv::app::qt {

// The message a second start shows before it ends.
inline constexpr app::TextId kAlreadyRunningMessage =
    app::MarkText("SingleInstance", "憑證工具已在執行中，請使用已開啟的視窗。");

// InstanceLockPath returns the lock file's path: in the session's runtime folder
// ($XDG_RUNTIME_DIR), or in the temporary folder under the user's id where there is none.
QString InstanceLockPath();

// LockInstance takes the lock at |path| for as long as the returned object lives; nothing when
// another live process holds it. A lock left by a process that died is taken over.
std::unique_ptr<QLockFile> LockInstance(const QString& path);

}  // namespace orv::app::qt

#endif  // ORV_APP_QT_SINGLE_INSTANCE_H
