// SPDX-License-Identifier: Apache-2.0
#include "desktop/resource_folder.h"

#include <QCoreApplication>
#include <QDir>

namespace orv::desktop {

std::string ResourceFolder() {
  const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                         QStringLiteral("/../share/orv-certtool"));
  return folder.toStdString();
}

std::string WebModuleFile() {
  const QString file = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                       QLatin1String("/" ORV_WEB_MODULE_FROM_PROGRAM));
  return file.toStdString();
}

}  // namespace orv::desktop
