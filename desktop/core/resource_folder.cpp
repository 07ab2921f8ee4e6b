// SPDX-License-Identifier: Apache-2.0
#include "desktop/core/resource_folder.h"

#include <QCoreApplication>
#include <QDir>

namespace orv::desktop {
namespace {

// Derives each path from the running program's folder by relative steps, some written here and
// some set by build macros. The reminder's functions first step across to the tool's folder and go
// on from there, so both programs arrive at the same resources: /opt/x/bin gives
// /opt/x/share/orv-certtool. cleanPath works on the text alone, so a returned path need not exist.
std::string ResourceFolderBeside(const QString& program_folder) {
  return QDir::cleanPath(program_folder + QStringLiteral("/../share/orv-certtool")).toStdString();
}

// The folder of orv-certtool as the expiry check's program sees it from its own.
QString ToolFolderFromReminder() {
  // The macro has to be a quoted string, because the compiler joins it to the slash before it.
  return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                         QLatin1String("/" ORV_PROGRAM_FROM_REMINDER));
}

}  // namespace

std::string ResourceFolder() {
  return ResourceFolderBeside(QCoreApplication::applicationDirPath());
}

std::string WebModuleFile() {
  const QString file = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                       QLatin1String("/" ORV_WEB_MODULE_FROM_PROGRAM));
  return file.toStdString();
}

std::string ExpiryReminderFile() {
  const QString file = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                       QLatin1String("/" ORV_REMINDER_FROM_PROGRAM));
  return file.toStdString();
}

std::string ToolFileFromReminder() {
  return (ToolFolderFromReminder() + QStringLiteral("/orv-certtool")).toStdString();
}

std::string ResourceFolderFromReminder() { return ResourceFolderBeside(ToolFolderFromReminder()); }

}  // namespace orv::desktop
