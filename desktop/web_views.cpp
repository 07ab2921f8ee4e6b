// SPDX-License-Identifier: Apache-2.0
#include "desktop/web_views.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPluginLoader>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "desktop/bindings.h"
#include "desktop/web_view_maker.h"

namespace orv::desktop {
namespace {

QWidget* UnavailableNotice(QWidget* parent) {
  auto* notice = new QLabel(ToQString(app::Translate(kWebViewsUnavailableText)), parent);
  notice->setObjectName(QStringLiteral("webViewsUnavailable"));
  notice->setAlignment(Qt::AlignCenter);
  notice->setWordWrap(true);
  notice->setMargin(24);
  return notice;
}

// While it lives, Qt's note that the shared-context setting belongs before the application object
// is dropped: the setting is made late on purpose, by the program and by the engine's own set-up.
// Every other message goes where it went.
class LateSharedContextNoteFilter {
 public:
  LateSharedContextNoteFilter() { previous_ = qInstallMessageHandler(&Filter); }
  ~LateSharedContextNoteFilter() { qInstallMessageHandler(previous_); }
  LateSharedContextNoteFilter(const LateSharedContextNoteFilter&) = delete;
  LateSharedContextNoteFilter& operator=(const LateSharedContextNoteFilter&) = delete;

 private:
  static void Filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("Attribute Qt::AA_ShareOpenGLContexts must be set"))) {
      return;
    }
    if (previous_ != nullptr) {
      previous_(type, context, message);
    } else {
      std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
  }

  static inline QtMessageHandler previous_ = nullptr;
};

}  // namespace

void OpenWebViewsToAssistiveTechnology() {
  ::setenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1", /*overwrite=*/0);
}

WebViews::WebViews(const QString& resource_folder, LogSink log, QString module_path)
    : policy_(resource_folder), log_(std::move(log)), module_path_(std::move(module_path)) {}

WebViews::WebViews(const QString& resource_folder, LogSink log, WebViewMaker& maker)
    : policy_(resource_folder), log_(std::move(log)), maker_(&maker), tried_(true) {}

WebViewMaker* WebViews::maker() {
  if (tried_) return maker_;
  tried_ = true;
  // The loader may go: a loaded plugin stays until the process ends. The web engine cannot be
  // unloaded, so the module never is.
  QPluginLoader loader(module_path_);
  QObject* instance = nullptr;
  {
    // The web engine's views share their graphics context with the toolkit's windows. Asked for
    // at the start, that context would load the graphics driver (for a software renderer, tens
    // of megabytes) before the window; the module makes it instead, and the engine, which checks
    // this setting as it loads, then knows it is shared.
    const LateSharedContextNoteFilter filter;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    instance = loader.instance();
  }
  maker_ = qobject_cast<WebViewMaker*>(instance);
  if (maker_ == nullptr && log_) {
    const QString why =
        instance == nullptr ? loader.errorString() : QStringLiteral("it makes no web views");
    log_("web views unavailable: cannot load " + module_path_.toStdString() + ": " +
         why.toStdString());
  }
  return maker_;
}

QWidget* WebViews::make(app::WebView& model, const QString& name, QWidget* parent) {
  QWidget* view = nullptr;
  if (WebViewMaker* maker = this->maker()) {
    view = maker->makeWebView(model, policy_, log_, parent);
    view->setObjectName(name);
  } else {
    view = UnavailableNotice(parent);
  }
  BindControl(view, model);
  return view;
}

}  // namespace orv::desktop
