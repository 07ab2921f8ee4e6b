// SPDX-License-Identifier: Apache-2.0
// What the GUI tests share: the main window assembled as the program assembles it, the home
// folder the tests point HOME at, and the account's records as the scripted service lists them.
#ifndef ORV_TESTS_GUI_ASSEMBLED_WINDOW_H
#define ORV_TESTS_GUI_ASSEMBLED_WINDOW_H

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QStackedWidget>
#include <QString>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_delegate.h"
#include "app/main_controller.h"
#include "desktop/main_window.h"
#include "desktop/qt_platform.h"
#include "desktop/view_factory.h"
#include "desktop/web_views.h"
#include "desktop/workflow_views.h"
#include "testing/scripted_transport.h"
#include "workflows/certificate_workflows.h"
#include "workflows/workflow_fixture.h"

namespace orv::desktop::gui_testing {

// AssembledWindow is the main window bound to the main controller and, unless left out, the
// certificate workflows, with their views registered, as main() makes them; the test owns the
// platform, the delegate and the web views underneath, and shows the window when it is ready.
class AssembledWindow {
 public:
  enum class Workflows { kWith, kWithout };

  AssembledWindow(QtPlatform& platform, app::AppDelegate& delegate, WebViews& web_views,
                  Workflows workflows = Workflows::kWith) {
    RegisterShellViews(views_, web_views);
    if (workflows == Workflows::kWith) RegisterWorkflowViews(views_);
    platform.setViewFactory(&views_);
    window_ = std::make_unique<MainWindow>(platform, views_, web_views);
    platform.setMainWindow(window_.get());
    main_ = std::make_unique<app::mainController>(delegate);
    if (workflows == Workflows::kWith) {
      workflows_ = std::make_unique<workflows::CertificateWorkflows>(delegate, *main_);
    }
    window_->bind(*main_);
  }
  ~AssembledWindow() {
    // The widgets go before the controllers whose controls they show.
    window_.reset();
    workflows_.reset();
    main_.reset();
  }
  AssembledWindow(const AssembledWindow&) = delete;
  AssembledWindow& operator=(const AssembledWindow&) = delete;

  MainWindow* window() const { return window_.get(); }
  app::mainController* main() const { return main_.get(); }
  workflows::CertificateWorkflows* workflows() const { return workflows_.get(); }
  // A test may register views of its own beside the program's.
  ViewFactory& views() { return views_; }

 private:
  ViewFactory views_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<app::mainController> main_;
  std::unique_ptr<workflows::CertificateWorkflows> workflows_;
};

// Find returns the widget named |name| under |root|, failing the test when there is none.
template <typename T>
T* Find(const QWidget* root, const char* name) {
  T* widget = root->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// CurrentPane names the pane the window shows.
inline QString CurrentPane(const QWidget* window) {
  return Find<QStackedWidget>(window, "panes")->currentWidget()->objectName();
}

// LogIn logs the demo account in through the login bar of |window|: the service accepts, then
// answers with |status_replies|, what the status pane's first appearance asks.
inline void LogIn(QWidget* window, app::testing::ScriptedTransport& transport,
                  const std::vector<std::string>& status_replies) {
  transport.reply("0\tOK");
  for (const std::string& reply : status_replies) transport.reply(reply);
  QTest::keyClicks(Find<QLineEdit>(window, "account"), "a123456789");
  QTest::keyClicks(Find<QLineEdit>(window, "pass"), "demo1234");
  QTest::keyClick(Find<QLineEdit>(window, "pass"), Qt::Key_Return);
  ASSERT_EQ(CurrentPane(window), "query_apply_cert_view");
}

// ScopedHome points HOME at |path| and puts the old value back when it goes: the platform takes
// the private-key folder from the real environment.
class ScopedHome {
 public:
  explicit ScopedHome(const QString& path) {
    if (const char* old = std::getenv("HOME")) old_ = old;
    ::setenv("HOME", path.toLocal8Bit().constData(), 1);
  }
  ~ScopedHome() {
    if (old_) {
      ::setenv("HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

 private:
  std::optional<std::string> old_;
};

// Far enough ahead that the day count stays negative whenever the tests run.
inline constexpr char kNotBefore[] = "2025-07-01 09:00:00";
inline constexpr char kNotAfter[] = "2090-06-30 09:00:00";

// AccountRecord is A123456789's certificate with |status| as a query reply lists it.
inline workflows::Record AccountRecord(std::string status) {
  return {"ID-1",
          std::move(status),
          "0A1B2C",
          "A123456789",
          std::string(kNotBefore) + ".0",
          std::string(kNotAfter) + ".0"};
}

}  // namespace orv::desktop::gui_testing

#endif  // ORV_TESTS_GUI_ASSEMBLED_WINDOW_H
