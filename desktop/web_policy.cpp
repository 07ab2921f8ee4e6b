// SPDX-License-Identifier: Apache-2.0
#include "desktop/web_policy.h"

#include <QDir>
#include <QFileInfo>

namespace orv::desktop {

WebPolicy::WebPolicy(QString resource_folder) {
  const QString canonical = QFileInfo(resource_folder).canonicalFilePath();
  resource_folder_ = canonical.isEmpty() ? QDir::cleanPath(resource_folder) : canonical;
}

bool WebPolicy::allows(const QUrl& url) const {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https") || scheme == QLatin1String("http")) return true;
  if (url == QUrl(QStringLiteral("about:blank"))) return true;
  if (!url.isLocalFile() || resource_folder_.isEmpty()) return false;
  // Resolve links and ".." so a file address cannot step out of the resource folder.
  const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
  return !path.isEmpty() && path.startsWith(resource_folder_ + QLatin1Char('/'));
}

}  // namespace orv::desktop
