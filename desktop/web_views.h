// SPDX-License-Identifier: Apache-2.0
// The tool's web views, made by the web view module (web/): the web engine's libraries would
// cost the start most of its time and memory, and many runs never show a web page, so the
// module is loaded only when the first web view is needed.
#ifndef ORV_DESKTOP_WEB_VIEWS_H
#define ORV_DESKTOP_WEB_VIEWS_H

#include <QString>

#include "app/controls.h"
#include "app/translation.h"
#include "desktop/web_policy.h"

class QWidget;

namespace orv::desktop {

class WebViewMaker;

// Shown in place of a web view when the module cannot be loaded.
inline constexpr app::TextId kWebViewsUnavailableText =
    app::MarkText("WebViews", "無法載入網頁元件，因此無法顯示本頁內容。請重新安裝本工具後再試。");

// OpenWebViewsToAssistiveTechnology lets the web engine hand its pages' contents to a screen
// reader once one is active; the engine keeps them from the desktop's accessibility bus on Linux
// unless told otherwise (QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY), and without an active screen
// reader it builds nothing for it. A user's own setting stays. Call before any thread starts:
// it sets the environment the engine reads when it starts.
void OpenWebViewsToAssistiveTechnology();

class WebViews {
 public:
  // The views come from the module file |module_path|, loaded when the first one is made.
  WebViews(const QString& resource_folder, LogSink log, QString module_path);
  // The views come from |maker|, which must outlive every view (tests that link the web views
  // in).
  WebViews(const QString& resource_folder, LogSink log, WebViewMaker& maker);

  // make returns a web view bound to |model| and named |name|, a child of |parent|. When the
  // module cannot be loaded, a message takes the view's place and the log says why, once.
  QWidget* make(app::WebView& model, const QString& name, QWidget* parent);

  const WebPolicy& policy() const { return policy_; }

 private:
  WebViewMaker* maker();

  WebPolicy policy_;
  LogSink log_;
  QString module_path_;
  WebViewMaker* maker_ = nullptr;
  bool tried_ = false;  // whether the module was looked for
};

}  // namespace orv::desktop

#endif  // ORV_DESKTOP_WEB_VIEWS_H
