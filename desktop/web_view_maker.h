// SPDX-License-Identifier: Apache-2.0
// The seam between the program and its web view module: the program knows web views only as
// QWidgets made through this interface, so it neither links nor loads the web engine until a
// web view is needed.
#ifndef ORV_DESKTOP_WEB_VIEW_MAKER_H
#define ORV_DESKTOP_WEB_VIEW_MAKER_H

#include <QtPlugin>

#include "app/controls.h"
#include "desktop/web_policy.h"

class QWidget;

namespace orv::desktop {

class WebViewMaker {
 public:
  virtual ~WebViewMaker() = default;

  // makeWebView returns a new web view, a child of |parent|, that loads the address of every
  // load() of |model| when |policy| allows it, and a page asked for before it existed at once.
  // |policy| must outlive the view. The caller binds the view's enabled and hidden states.
  virtual QWidget* makeWebView(app::WebView& model, const WebPolicy& policy, LogSink log,
                               QWidget* parent) = 0;
};

}  // namespace orv::desktop

// The interface's version is part of its name: a module built against another one is refused.
#define ORV_WEB_VIEW_MAKER_IID "tw.orv.certtool.WebViewMaker/1"
Q_DECLARE_INTERFACE(orv::desktop::WebViewMaker, ORV_WEB_VIEW_MAKER_IID)

#endif  // ORV_DESKTOP_WEB_VIEW_MAKER_H
