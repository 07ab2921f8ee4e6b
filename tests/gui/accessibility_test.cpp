// SPDX-License-Identifier: Apache-2.0
// The window as a screen reader meets it: the program runs itself again through
// with-screen-reader.sh, on a session bus with the desktop's accessibility bus marked as having a
// screen reader and on a virtual X display, so that Qt's bridge to that bus is active as it is
// under a real screen reader. Every accessible event the window raises is recorded on its way to
// the bridge.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assembled_window.h"
#include "desktop/message_dialog.h"
#include "desktop/progress_overlay.h"
#include "desktop/web/web_page.h"
#include "desktop/web_views.h"
#include "modal_answers.h"
#include "offscreen_app.h"
#include "testing/scripted_transport.h"
#include "workflows/workflow_fixture.h"

namespace orv::desktop {
namespace {

using workflows::CodeReply;
using workflows::QueryReply;

constexpr int kWaitMs = 30000;

// An accessible event as the bridge got it.
struct HeardEvent {
  QAccessible::Event type;
  QObject* object;
  QString name;  // the object's name when the event was raised
  QAccessible::Role role;
};

std::vector<HeardEvent>& Heard() {
  static std::vector<HeardEvent> heard;
  return heard;
}

QAccessible::UpdateHandler& BridgeHandler() {
  static QAccessible::UpdateHandler bridge = nullptr;
  return bridge;
}

void Record(QAccessibleEvent* event) {
  QAccessibleInterface* iface = event->accessibleInterface();
  Heard().push_back({event->type(), event->object(),
                     iface != nullptr ? iface->text(QAccessible::Name) : QString(),
                     iface != nullptr ? iface->role() : QAccessible::NoRole});
  if (BridgeHandler() != nullptr) BridgeHandler()(event);
}

// The application as under a screen reader: the web views open to it as the program opens
// them, before the engine can start, and every event recorded.
QApplication& ScreenReaderApp() {
  static QApplication* app = [] {
    OpenWebViewsToAssistiveTechnology();
    QApplication* made = &gui_testing::OffscreenApp();
    BridgeHandler() = QAccessible::installUpdateHandler(&Record);
    return made;
  }();
  return *app;
}

int CountNodes(QAccessibleInterface* iface, int depth = 0) {
  if (iface == nullptr || depth > 40) return 0;
  int count = 1;
  for (int i = 0; i < iface->childCount(); ++i) count += CountNodes(iface->child(i), depth + 1);
  return count;
}

class AccessibilityTest : public ::testing::Test {
 protected:
  AccessibilityTest() {
    window_->show();
    Heard().clear();
  }
  void SetUp() override {
    // The bridge reaches the accessibility bus from the event loop.
    ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, kWaitMs))
        << "no screen reader on the accessibility bus";
  }

  template <typename T>
  T* Find(const char* name) {
    return gui_testing::Find<T>(window_, name);
  }
  void logIn() {
    gui_testing::LogIn(window_, transport_,
                       {CodeReply(66521), QueryReply({gui_testing::AccountRecord("0")})});
  }

  QApplication& application_ = ScreenReaderApp();
  app::testing::ScriptedTransport transport_;
  QtPlatform platform_{{"orv-certtool"}, ORV_TEST_SHARE_DIR};
  app::AppDelegate delegate_{
      platform_, transport_, {"https://ra.example.test", "https://127.0.0.1:8443"}};
  EngineViewMaker engine_;
  WebViews web_views_{QStringLiteral(ORV_TEST_SHARE_DIR), [](const std::string&) {}, engine_};
  gui_testing::AssembledWindow assembled_{platform_, delegate_, web_views_};
  MainWindow* const window_ = assembled_.window();
  app::mainController* const main_ = assembled_.main();
};

TEST_F(AccessibilityTest, NavigationIsAListOfPageTabsWithTheChosenOneSelected) {
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(Find<QWidget>("navigation"));
  EXPECT_EQ(list->role(), QAccessible::PageTabList);
  EXPECT_FALSE(list->text(QAccessible::Name).isEmpty());
  auto* status = Find<QPushButton>("queryCertButton");
  QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(status);
  EXPECT_EQ(tab->role(), QAccessible::PageTab);
  EXPECT_EQ(tab->text(QAccessible::Name), status->text());
  EXPECT_FALSE(tab->state().checkable);
  EXPECT_FALSE(tab->state().selected);
  EXPECT_TRUE(tab->state().disabled) << "nobody logged in";
  // The FAQ opens a window of its own: a button, not a tab.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(Find<QPushButton>("faqButton"))->role(),
            QAccessible::Button);

  logIn();
  EXPECT_TRUE(tab->state().selected);
  EXPECT_FALSE(
      QAccessible::queryAccessibleInterface(Find<QPushButton>("certFixButton"))->state().selected);
  bool told = false;
  for (const HeardEvent& event : Heard()) {
    told = told || (event.type == QAccessible::StateChanged && event.object == status);
  }
  EXPECT_TRUE(told) << "the selection's change is told";
}

// Each table is named after the heading or caption above it, and its columns are named though
// it shows no header.
TEST_F(AccessibilityTest, TablesAreNamedAfterTheirCaptionsAndTheirColumnsToo) {
  logIn();
  auto* table = Find<QTableView>("nstableview");
  EXPECT_EQ(table->accessibleName(), "憑證查詢／申請／更新");
  EXPECT_EQ(Find<QTableView>("mobile_nstableview")->accessibleName(), "行動憑證");
  QAccessibleTableInterface* cells = QAccessible::queryAccessibleInterface(table)->tableInterface();
  ASSERT_NE(cells, nullptr);
  EXPECT_EQ(cells->columnDescription(0), "項目");
  EXPECT_EQ(cells->columnDescription(1), "內容");
}

TEST_F(AccessibilityTest, TheFaqWindowIsAWindow) {
  QTest::mouseClick(Find<QPushButton>("faqButton"), Qt::LeftButton);
  QWidget* faq = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
          if (top != window_ && top->isVisible() && top->findChild<QWebEngineView*>()) faq = top;
        }
        return faq != nullptr;
      },
      kWaitMs));
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(faq);
  EXPECT_EQ(iface->role(), QAccessible::Window);
  EXPECT_EQ(iface->text(QAccessible::Name), faq->windowTitle()) << "no page yet";
  // Once its page has a title, the window is named after it too.
  auto* view = faq->findChild<QWebEngineView*>();
  view->setAccessibleName(QStringLiteral("常見問題"));
  EXPECT_EQ(iface->text(QAccessible::Name), "常見問題 – " + faq->windowTitle());
  faq->close();
}

// Each stage the application names is heard, the progress is named, and when the overlay goes
// the focus is on the pane's action, where the customer goes on.
TEST_F(AccessibilityTest, TheOverlayIsHeardAtEachStageAndHandsTheFocusOn) {
  // No certificate yet: the status pane's action, 申請, is enabled.
  gui_testing::LogIn(window_, transport_,
                     {CodeReply(66521), CodeReply(66521), workflows::OpenedReply(true),
                      workflows::OpenedReply(true)});
  ASSERT_TRUE(Find<QPushButton>("applybutton")->isEnabled());
  app::Label stage("產生金鑰中…");
  std::atomic<int> step{0};
  // However the test leaves, the worker ends, so that a failed assertion cannot hang the run.
  struct LetTheWorkerEnd {
    std::atomic<int>& step;
    ~LetTheWorkerEnd() { step = 2; }
  } let_the_worker_end{step};
  bool done = false;
  platform_.runWithProgress(
      main_->query_apply_cert_view, &stage,
      [&step] {
        while (step < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      },
      [&done] { done = true; });
  auto* overlay = window_->findChild<ProgressOverlay*>();
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(window_->focusWidget(), overlay);
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(overlay);
  EXPECT_EQ(iface->text(QAccessible::Name), "產生金鑰中…");
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(overlay->findChild<QProgressBar*>())
                   ->text(QAccessible::Name)
                   .isEmpty());

  Heard().clear();
  const std::vector<std::string> stages = {"傳送申請中…", "下載憑證中…"};
  for (const std::string& text : stages) stage.setText(text);
  std::vector<std::string> heard;
  for (const HeardEvent& event : Heard()) {
    if (event.type == QAccessible::NameChanged && event.object == overlay) {
      heard.push_back(event.name.toStdString());
    }
  }
  EXPECT_EQ(heard, stages) << "the focused overlay is renamed at each stage";

  step = 2;
  ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, kWaitMs));
  EXPECT_EQ(window_->focusWidget(), Find<QPushButton>("applybutton"));
}

// A check's result is heard: once the window is active again after the check's box, the focus
// goes into the filled table, to its first row, which a screen reader reads.
TEST_F(AccessibilityTest, ACheckedFilesResultIsHeard) {
  QTemporaryDir dir;
  gui_testing::ScopedHome home(dir.path());  // the check remembers the file for its reminder
  const QString key = dir.filePath(QStringLiteral("key.pem"));
  const QString cert = dir.filePath(QStringLiteral("cert.pem"));
  const QString pfx = dir.filePath(QStringLiteral("A123456789_ORV.pfx"));
  ASSERT_EQ(QProcess::execute(QStringLiteral("openssl"),
                              {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
                               "/CN=A123456789", "-days", "30", "-keyout", key, "-out", cert}),
            0);
  ASSERT_EQ(
      QProcess::execute(QStringLiteral("openssl"), {"pkcs12", "-export", "-inkey", key, "-in", cert,
                                                    "-passout", "pass:pw", "-out", pfx}),
      0);
  logIn();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  // Twice: the second time the table had the focus and its first row was current before.
  for (int check = 1; check <= 2; ++check) {
    gui_testing::AnswerModalBoxes(
        window_, {[&](MessageDialog& dialog) {
          QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("checkcert_box_path")), pfx);
          auto* pass = dialog.findChild<QLineEdit*>(QStringLiteral("checkcert_box_pass"));
          QTest::keyClicks(pass, "pw");
          QTest::keyClick(pass, Qt::Key_Return);
        }},
        [](MessageDialog&) {});
    const std::string usable = QueryReply({gui_testing::AccountRecord("0")});
    transport_.reply(usable);
    transport_.reply(usable);
    QTest::mouseClick(Find<QPushButton>("checkCertButton"), Qt::LeftButton);
    auto* table = Find<QTableView>("nstableview2");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->model()->index(0, 1).data().toString(), "A123456789");
    Heard().clear();
    window_->activateWindow();  // as the window manager does once the box has gone
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    const auto heard_row = [&] {
      for (const HeardEvent& event : Heard()) {
        if (event.type == QAccessible::Focus && event.object == table &&
            event.role == QAccessible::Cell && event.name == "身分證字號") {
          return true;
        }
      }
      return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(heard_row, kWaitMs))
        << "check " << check << ": the first row's cell takes the focus";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(table)->text(QAccessible::Name), "憑證檢查");
  }
}

// With a screen reader active, the environment page is more than an empty document: its
// heading, its table and their texts reach the bus.
TEST_F(AccessibilityTest, TheEnvironmentPagesContentsReachAScreenReader) {
  QTest::mouseClick(Find<QPushButton>("envDetectButton"), Qt::LeftButton);
  auto* view = Find<QWebEngineView>("detect_webview");
  ASSERT_NE(view, nullptr);
  std::optional<bool> loaded;
  QObject::connect(view, &QWebEngineView::loadFinished, view, [&loaded](bool ok) { loaded = ok; });
  ASSERT_TRUE(QTest::qWaitFor([&loaded] { return loaded.has_value(); }, kWaitMs));
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
  EXPECT_EQ(iface->text(QAccessible::Name), "環境檢測");
  // The engine hands its tree over a little after the page has loaded.
  EXPECT_TRUE(QTest::qWaitFor([iface] { return CountNodes(iface) > 40; }, kWaitMs))
      << CountNodes(iface) << " nodes";
}

}  // namespace
}  // namespace orv::desktop

// Runs the tests under with-screen-reader.sh: the program starts itself again there, once.
int main(int argc, char** argv) {
  if (std::getenv("ORV_TEST_UNDER_SCREEN_READER") == nullptr) {
    ::setenv("ORV_TEST_UNDER_SCREEN_READER", "1", 1);
    std::vector<char*> again = {const_cast<char*>(ORV_TEST_SCREEN_READER_SCRIPT)};
    again.insert(again.end(), argv, argv + argc);
    again.push_back(nullptr);
    ::execv(again[0], again.data());
    std::perror("with-screen-reader.sh");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
