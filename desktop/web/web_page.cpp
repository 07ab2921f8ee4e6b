// SPDX-License-Identifier: Apache-2.0
#include "desktop/web/web_page.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QSslCertificate>
#include <QWebEngineCertificateError>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <vector>

#include "desktop/cert_trust.h"

namespace orv::desktop {
namespace {

// ExternalLinkPage takes the first address a page opens in a new window, gives it to the
// desktop's browser and goes away; the tool has no browser windows of its own.
class ExternalLinkPage final : public QWebEnginePage {
 public:
  ExternalLinkPage(LogSink log, QObject* parent) : QWebEnginePage(parent), log_(std::move(log)) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("http")) {
      QDesktopServices::openUrl(url);
    } else if (log_) {
      log_("web view refused to open " + url.toString().toStdString());
    }
    deleteLater();
    return false;
  }

 private:
  LogSink log_;
};

bool IsDark(const QPalette& palette) {
  return palette.color(QPalette::Window).lightnessF() <
         palette.color(QPalette::WindowText).lightnessF();
}

// DesktopFacts hands the tool's own pages, and only those, what they cannot find out themselves.
QWebEngineScript DesktopFacts(const QPalette& palette) {
  const QString session =
      WindowSystemName(QGuiApplication::platformName(), qEnvironmentVariable("XDG_SESSION_TYPE"));
  QWebEngineScript script;
  script.setName(QStringLiteral("orvDesktop"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setSourceCode(
      QStringLiteral("if (location.protocol === 'file:') {\n"
                     "  window.orvDesktop = Object.freeze({colorScheme: '%1', session: '%2'});\n"
                     "}\n")
          .arg(IsDark(palette) ? QStringLiteral("dark") : QStringLiteral("light"), session));
  return script;
}

}  // namespace

QString WindowSystemName(const QString& platform, const QString& session_type) {
  if (platform.startsWith(QLatin1String("wayland"))) return QStringLiteral("Wayland");
  if (platform == QLatin1String("xcb")) {
    // XWayland: an X11 window in a Wayland session.
    return session_type == QLatin1String("wayland") ? QStringLiteral("X11 (XWayland)")
                                                    : QStringLiteral("X11");
  }
  // Only letters, digits and a few signs, so the name is safe in the script above.
  QString name = platform;
  name.removeIf([](QChar c) { return !c.isLetterOrNumber() && c != QLatin1Char('-'); });
  return name;
}

ToolWebPage::ToolWebPage(const WebPolicy& policy, LogSink log, QObject* parent)
    : QWebEnginePage(parent), policy_(policy), log_(std::move(log)) {
  connect(this, &QWebEnginePage::certificateError, this, &ToolWebPage::onCertificateError);
}

bool ToolWebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
  if (policy_.allows(url)) return true;
  if (log_) log_("web view refused to load " + url.toString().toStdString());
  return false;
}

QWebEnginePage* ToolWebPage::createWindow(WebWindowType) {
  return new ExternalLinkPage(log_, this);
}

void ToolWebPage::onCertificateError(const QWebEngineCertificateError& error) {
  // QWebEngineCertificateError is a handle; the copy decides for the original.
  QWebEngineCertificateError decision = error;
  std::vector<std::string> chain;
  for (const QSslCertificate& cert : error.certificateChain()) {
    const QByteArray der = cert.toDer();
    chain.emplace_back(der.constData(), static_cast<size_t>(der.size()));
  }
  const std::string host = error.url().host().toStdString();
  if (error.isOverridable() && ChainVerifiesAgainstTrustFile(chain, host)) {
    if (log_) log_("web view trusts " + host + " through SSL_CERT_FILE");
    decision.acceptCertificate();
    return;
  }
  if (log_) {
    log_("web view refused the certificate of " + host + ": " + error.description().toStdString());
  }
  decision.rejectCertificate();
}

QWebEngineView* MakeWebView(app::WebView& model, const WebPolicy& policy, LogSink log,
                            QWidget* parent) {
  auto* view = new QWebEngineView(parent);
  view->setPage(new ToolWebPage(policy, log, view));
  view->setContextMenuPolicy(Qt::NoContextMenu);
  view->page()->scripts().insert(DesktopFacts(view->palette()));
  // A screen reader names the view as the page names itself.
  QObject::connect(view, &QWebEngineView::titleChanged, view,
                   [view](const QString& title) { view->setAccessibleName(title); });
  auto load = [&model, &policy, log](QWebEngineView* v) {
    const QUrl url(QString::fromStdString(model.url()));
    if (!policy.allows(url)) {
      if (log) log("web view refused to load " + model.url());
      return;
    }
    // Until the page draws: the window's own colour under the tool's pages, which follow it;
    // white under the service's, which are drawn for white.
    v->page()->setBackgroundColor(url.isLocalFile() ? v->palette().color(QPalette::Base)
                                                    : QColor(Qt::white));
    v->load(url);
  };
  model.onLoad([guard = QPointer<QWebEngineView>(view), load] {
    if (guard) load(guard.data());
  });
  // A page asked for before the widget existed is shown now.
  if (model.loadCount() > 0) load(view);
  return view;
}

QWidget* EngineViewMaker::makeWebView(app::WebView& model, const WebPolicy& policy, LogSink log,
                                      QWidget* parent) {
  return MakeWebView(model, policy, std::move(log), parent);
}

}  // namespace orv::desktop
