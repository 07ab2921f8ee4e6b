// SPDX-License-Identifier: Apache-2.0
// Which addresses the tool's web views may load. Plain QUrl work, so the program checks addresses
// without loading the web engine.
#ifndef ORV_DESKTOP_WEB_POLICY_H
#define ORV_DESKTOP_WEB_POLICY_H

#include <QString>
#include <QUrl>
#include <functional>
#include <string>

namespace orv::desktop {

// Where a web view's diagnostic lines go.
using LogSink = std::function<void(const std::string&)>;

// WebPolicy lets the web views load web pages (https, http) and the tool's own resource files,
// and nothing else: the FAQ address comes from the service and must not open local files.
class WebPolicy {
 public:
  explicit WebPolicy(QString resource_folder);

  // allows tells whether |url| may be shown in a web view.
  bool allows(const QUrl& url) const;

 private:
  QString resource_folder_;  // canonical, without a trailing "/"
};

}  // namespace orv::desktop

#endif  // ORV_DESKTOP_WEB_POLICY_H
