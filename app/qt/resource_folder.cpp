#include "resource_folder.h"

#include <QCoreApplication>
#include <QDir>

namespace orv::app::qt {

std::string ResourceFolder() {
  const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                         QStringLiteral("/../share/orv-certtool"));
  return folder.toStdString();
}

}  // namespace orv::app::qt
