// The tool's web views: which addresses they may load, and which server certificates they accept.
#ifndef ORV_APP_QT_WEB_PAGE_H
#define ORV_APP_QT_WEB_PAGE_H

#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <functional>
#include <string>

#include "app/controls.h"

class QWebEngineCertificateError;
class QWebEngineView;
class QWidget;

namespace orv::app::qt {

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

// ToolWebPage is the page behind every web view of the tool. It keeps navigation to what the
// policy allows, hands pages that ask for a new window to the desktop's browser, and accepts a
// server certificate the engine refuses only when the chain verifies against SSL_CERT_FILE.
class ToolWebPage : public QWebEnginePage {
  Q_OBJECT
 public:
  ToolWebPage(const WebPolicy& policy, LogSink log, QObject* parent);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  void onCertificateError(const QWebEngineCertificateError& error);

  const WebPolicy& policy_;
  LogSink log_;
};

// MakeWebView creates a web view bound to |model|: every load() of the model loads its address,
// when the policy allows it.
QWebEngineView* MakeWebView(WebView& model, const WebPolicy& policy, LogSink log, QWidget* parent);

}  // namespace orv::app::qt

#endif  // ORV_APP_QT_WEB_PAGE_H
