// SPDX-License-Identifier: Apache-2.0
// The web engine side of the tool's web views: the page behind every view, which keeps
// navigation to what the policy allows and checks server certificates, and the maker that the
// web view module hands to the program.
#ifndef ORV_DESKTOP_WEB_WEB_PAGE_H
#define ORV_DESKTOP_WEB_WEB_PAGE_H

#include <QWebEnginePage>

#include "app/controls.h"
#include "desktop/web_policy.h"
#include "desktop/web_view_maker.h"

class QWebEngineCertificateError;
class QWebEngineView;
class QWidget;

namespace orv::desktop {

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

// WindowSystemName is what the environment page shows as the window system the tool runs on:
// |platform| is the toolkit's platform ("wayland", "xcb", ...), |session_type| the session's
// XDG_SESSION_TYPE.
QString WindowSystemName(const QString& platform, const QString& session_type);

// MakeWebView creates a web view that follows |model|: every load() of the model loads its
// address, when the policy allows it. The view is named after its page's title; the tool's own
// pages learn the window system and whether the window is dark (window.orvDesktop) before their
// scripts run.
QWebEngineView* MakeWebView(app::WebView& model, const WebPolicy& policy, LogSink log,
                            QWidget* parent);

// EngineViewMaker makes the tool's web views with MakeWebView.
class EngineViewMaker : public WebViewMaker {
 public:
  QWidget* makeWebView(app::WebView& model, const WebPolicy& policy, LogSink log,
                       QWidget* parent) override;
};

}  // namespace orv::desktop

#endif  // ORV_DESKTOP_WEB_WEB_PAGE_H
