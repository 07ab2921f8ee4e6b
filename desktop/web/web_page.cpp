#include "web_page.h"

#include <QDesktopServices>
#include <QPointer>
#include <QSslCertificate>
#include <QWebEngineCertificateError>
#include <QWebEngineView>
#include <vector>

#include "cert_trust.h"

namespace orv::app::qt {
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

}  // namespace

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

QWebEngineView* MakeWebView(WebView& model, const WebPolicy& policy, LogSink log, QWidget* parent) {
  auto* view = new QWebEngineView(parent);
  view->setPage(new ToolWebPage(policy, log, view));
  view->setContextMenuPolicy(Qt::NoContextMenu);
  auto load = [&model, &policy, log](QWebEngineView* v) {
    const QUrl url(QString::fromStdString(model.url()));
    if (!policy.allows(url)) {
      if (log) log("web view refused to load " + model.url());
      return;
    }
    v->load(url);
  };
  model.onLoad([guard = QPointer<QWebEngineView>(view), load] {
    if (guard) load(guard.data());
  });
  // A page asked for before the widget existed is shown now.
  if (model.loadCount() > 0) load(view);
  return view;
}

QWidget* EngineViewMaker::makeWebView(WebView& model, const WebPolicy& policy, LogSink log,
                                      QWidget* parent) {
  return MakeWebView(model, policy, std::move(log), parent);
}

}  // namespace orv::app::qt
