// SPDX-License-Identifier: Apache-2.0
// The views that only inform: the FAQ window, the announcement pane and the environment-detection
// page. Each loads its page anew every time it is shown.
#ifndef ORV_APP_INFO_VIEWS_H
#define ORV_APP_INFO_VIEWS_H

#include <optional>
#include <string>

#include "app/app_delegate.h"
#include "app/controls.h"
#include "app/view_controller.h"

namespace orv::app {

// FAQViewController shows the FAQ page named by the version information, in a window of its own.
class FAQViewController : public ViewController {
 public:
  explicit FAQViewController(AppDelegate& app);
  static constexpr std::string_view kViewId = kFaqViewId;
  std::string_view identifier() const override { return kViewId; }
  void viewWillAppear() override;

  // closeFAQView closes the FAQ window.
  void closeFAQView();

  WebView webview;
  Button closeButton{Translate("Buttons", "關閉")};

 private:
  AppDelegate& app_;
};

// AnnounceViewController shows the service's announcement page inside the announcement pane.
class AnnounceViewController : public ViewController {
 public:
  explicit AnnounceViewController(AppDelegate& app);
  static constexpr std::string_view kViewId = kAnnounceViewId;
  std::string_view identifier() const override { return kViewId; }
  void viewWillAppear() override;

  WebView webview;

 private:
  AppDelegate& app_;
};

// IsLoadableAddress tells whether |address| parses as an absolute address ("scheme:rest" with no
// blanks or control characters), so that a broken FAQ address loads nothing.
bool IsLoadableAddress(const std::string& address);

// FileUrl turns an absolute path into a file:// address, percent-encoding what needs it.
std::string FileUrl(const std::string& path);

// EnvDetectPageUrl returns the file address of the environment-detection page among the tool's
// resources ("EnvDetect/index.html"), or nothing when the page is missing. The page is written in
// Chinese; for the English interface the address asks it for English ("?lang=en").
std::optional<std::string> EnvDetectPageUrl(const Platform& platform);

}  // namespace orv::app

#endif  // ORV_APP_INFO_VIEWS_H
