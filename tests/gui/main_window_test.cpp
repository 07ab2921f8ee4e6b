// SPDX-License-Identifier: Apache-2.0
// The Qt side on the offscreen platform: the main window builds and follows the controllers,
// input through the widgets reaches them, and the platform's modal boxes, prompt sheets, chooser,
// UI queue and progress overlay behave as the controllers rely on.
#include "desktop/main_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <QWebEngineView>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "app/app_delegate.h"
#include "app/main_controller.h"
#include "assembled_window.h"
#include "desktop/message_dialog.h"
#include "desktop/progress_overlay.h"
#include "desktop/qt_platform.h"
#include "desktop/view_factory.h"
#include "desktop/web/web_page.h"
#include "desktop/web_views.h"
#include "modal_answers.h"
#include "offscreen_app.h"
#include "testing/scripted_transport.h"

namespace orv::desktop {
namespace {

QApplication& App() { return gui_testing::OffscreenApp(); }

constexpr int kWaitMs = 10000;

// One box as the user saw it.
struct SeenBox {
  QString message;
  QStringList buttons;  // left to right on screen
};

SeenBox Look(MessageDialog& dialog) {
  SeenBox seen;
  if (auto* text = dialog.findChild<QLabel*>(QStringLiteral("messageText"))) {
    seen.message = text->text();
  }
  QList<QPushButton*> buttons =
      dialog.findChildren<QPushButton*>(QRegularExpression(QStringLiteral("^button\\d+$")));
  std::sort(buttons.begin(), buttons.end(),
            [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
  for (QPushButton* button : buttons) seen.buttons << button->text();
  return seen;
}

// RunScript runs |script| in the page of |view| and waits for its result. The answer is shared
// with the callback, which may come after a wait that gave up.
QVariant RunScript(QWebEngineView* view, const QString& script) {
  auto answer = std::make_shared<std::optional<QVariant>>();
  view->page()->runJavaScript(script, [answer](const QVariant& value) { *answer = value; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return answer->has_value(); }, kWaitMs))
      << script.toStdString();
  return answer->value_or(QVariant());
}

// CopyReport presses the environment page's copy button with the mouse, as a customer does (a
// page may copy only on a user's gesture), and returns what it put on the clipboard.
QString CopyReport(QWebEngineView* view) {
  QGuiApplication::clipboard()->clear();
  const QVariantList centre =
      RunScript(view, QStringLiteral("(() => {"
                                     "  const button = document.getElementById('copy');"
                                     "  button.scrollIntoView({block: 'center'});"
                                     "  const box = button.getBoundingClientRect();"
                                     "  return [box.x + box.width / 2, box.y + box.height / 2];"
                                     "})()"))
          .toList();
  if (centre.size() != 2) {
    ADD_FAILURE() << "no copy button";
    return {};
  }
  // The page is drawn, and takes its input, in the view's focus proxy.
  QWidget* surface = view->focusProxy() != nullptr ? view->focusProxy() : view;
  QTest::mouseClick(surface, Qt::LeftButton, {},
                    QPoint(qRound(centre[0].toDouble()), qRound(centre[1].toDouble())));
  EXPECT_TRUE(
      QTest::qWaitFor([] { return !QGuiApplication::clipboard()->text().isEmpty(); }, kWaitMs))
      << "nothing was copied";
  return QGuiApplication::clipboard()->text();
}

// What a customer reads on a page: its title, its text and the names screen readers announce.
QString PageText(QWebEngineView* view) {
  return RunScript(view, QStringLiteral("[document.title, document.body.innerText,"
                                        " ...Array.from(document.querySelectorAll('[aria-label]'),"
                                        "   (element) => element.getAttribute('aria-label'))]"
                                        ".join('\\n')"))
      .toString();
}

// Chinese characters and the full-width punctuation that goes with them.
const QRegularExpression& ChineseText() {
  static const QRegularExpression chinese(
      QStringLiteral("[\\p{Han}\\x{3000}-\\x{303F}\\x{FF00}-\\x{FFEF}]"));
  return chinese;
}

// The default locale carries the interface language that the program chooses at start; a test
// sets it for its own time.
class DefaultLocale {
 public:
  explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
  ~DefaultLocale() { QLocale::setDefault(saved_); }
  DefaultLocale(const DefaultLocale&) = delete;
  DefaultLocale& operator=(const DefaultLocale&) = delete;

 private:
  QLocale saved_;
};

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() { window_->show(); }

  template <typename T>
  T* Find(const char* name) {
    return gui_testing::Find<T>(window_, name);
  }

  // answerBoxes answers the next message boxes that appear, in order, each with its function,
  // and records what each showed.
  void answerBoxes(std::vector<gui_testing::BoxAnswer> answers) {
    gui_testing::AnswerModalBoxes(window_, std::move(answers),
                                  [this](MessageDialog& dialog) { seen_.push_back(Look(dialog)); });
  }
  static gui_testing::BoxAnswer Click(int index) { return gui_testing::ClickButton(index); }
  static std::function<void(MessageDialog&)> Key(Qt::Key key) {
    return [key](MessageDialog& dialog) { QTest::keyClick(&dialog, key); };
  }

  // showEnvironmentPage selects the environment pane through its button and waits until its
  // page has loaded; nullptr when it did not.
  QWebEngineView* showEnvironmentPage() {
    QTest::mouseClick(Find<QPushButton>("envDetectButton"), Qt::LeftButton);
    auto* view = Find<QWebEngineView>("detect_webview");
    if (view == nullptr) return nullptr;
    std::optional<bool> loaded_ok;
    const QMetaObject::Connection connection =
        QObject::connect(view, &QWebEngineView::loadFinished, view, [&](bool ok) {
          if (view->url().isLocalFile()) loaded_ok = ok;
        });
    const bool finished = QTest::qWaitFor([&] { return loaded_ok.has_value(); }, 30000);
    QObject::disconnect(connection);
    EXPECT_TRUE(finished) << "the page did not finish loading";
    EXPECT_TRUE(loaded_ok.value_or(true)) << "the page failed to load";
    return loaded_ok.value_or(false) ? view : nullptr;
  }

  void logIn() {
    transport_.reply("0\tOK");
    QTest::keyClicks(Find<QLineEdit>("account"), "a123456789");
    QTest::keyClicks(Find<QLineEdit>("pass"), "pa&ss");
    QTest::keyClick(Find<QLineEdit>("pass"), Qt::Key_Return);
  }

  QApplication& application_ = App();  // before any widget
  app::testing::ScriptedTransport transport_;
  QtPlatform platform_{{"orv-certtool"}, ORV_TEST_SHARE_DIR};
  app::AppDelegate delegate_{
      platform_, transport_, {"https://ra.example.test", "https://127.0.0.1:8443"}};
  EngineViewMaker engine_;
  std::vector<std::string> logs_;
  WebViews web_views_{QStringLiteral(ORV_TEST_SHARE_DIR),
                      [this](const std::string& line) { logs_.push_back(line); }, engine_};
  gui_testing::AssembledWindow assembled_{platform_, delegate_, web_views_,
                                          gui_testing::AssembledWindow::Workflows::kWithout};
  MainWindow* const window_ = assembled_.window();
  app::mainController* const main_ = assembled_.main();
  ViewFactory& views_ = assembled_.views();
  std::vector<SeenBox> seen_;
};

TEST_F(MainWindowTest, BuildsWithEveryPaneAndNobodyLoggedIn) {
  EXPECT_EQ(gui_testing::CurrentPane(window_), "welcome");
  for (app::Pane* pane : main_->panes()) {
    EXPECT_NE(window_->findChild<QWidget*>(QString::fromStdString(pane->name())), nullptr)
        << pane->name();
  }
  EXPECT_TRUE(Find<QLineEdit>("account")->isEnabled());
  EXPECT_EQ(Find<QLineEdit>("pass")->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(Find<QLabel>("loginLabel")->isHidden());
  EXPECT_FALSE(Find<QPushButton>("queryCertButton")->isEnabled());
  EXPECT_TRUE(Find<QPushButton>("envDetectButton")->isEnabled());
  EXPECT_EQ(Find<QPushButton>("loginButton")->text(),
            QString::fromStdString(main_->loginButton.title()));
}

TEST_F(MainWindowTest, ReturnInPasswordFieldLogsInThroughTheController) {
  logIn();

  const auto requests = transport_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].url, "https://ra.example.test/APRAWEB/proxy.jsp");
  EXPECT_EQ(requests[0].body, "operation=login&account=a123456789&pass=pa%26ss");
  EXPECT_TRUE(main_->isLogin());
  EXPECT_EQ(delegate_.getAccName(), "A123456789");
  EXPECT_FALSE(Find<QLineEdit>("account")->isEnabled());
  EXPECT_FALSE(Find<QLineEdit>("pass")->isEnabled());
  EXPECT_EQ(Find<QLineEdit>("account")->text(), "a123456789");
  EXPECT_FALSE(Find<QLabel>("loginLabel")->isHidden());
  EXPECT_EQ(gui_testing::CurrentPane(window_), "query_apply_cert_view");
  EXPECT_TRUE(Find<QPushButton>("queryCertButton")->isChecked());
}

TEST_F(MainWindowTest, MessageBoxAppearsAndIsAnswered) {
  answerBoxes({Click(0)});
  QTest::mouseClick(Find<QPushButton>("loginButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [this] { return seen_.size() == 1 && !QApplication::activeModalWidget(); }, kWaitMs));
  EXPECT_EQ(seen_[0].message, "帳號或密碼為空白");
  EXPECT_EQ(seen_[0].buttons, QStringList{"確定"});
  EXPECT_TRUE(transport_.requests().empty());
}

TEST_F(MainWindowTest, AlertsFromAWorkerThreadShowOnTheUiThreadInOrder) {
  std::thread worker([this] {
    delegate_.alertMessage("第一則");
    delegate_.alertMessage("第二則\n第二行");
  });
  worker.join();  // alertMessage returned at once both times
  answerBoxes({Key(Qt::Key_Return), Key(Qt::Key_Return)});
  ASSERT_TRUE(QTest::qWaitFor(
      [this] { return seen_.size() == 2 && !QApplication::activeModalWidget(); }, kWaitMs));
  EXPECT_EQ(seen_[0].message, "第一則");
  EXPECT_EQ(seen_[1].message, "第二則\n第二行");
}

// A prompt asked again after "請指定…" must come back after the reminder, not under it.
TEST_F(MainWindowTest, AMessageQueuedBeforeABoxIsReadBeforeIt) {
  delegate_.alertMessage("請指定憑證路徑及密碼");
  int boxes_on_screen_with_the_reminder = 0;
  answerBoxes({[&](MessageDialog& reminder) {
                 for (QWidget* widget : QApplication::topLevelWidgets()) {
                   if (qobject_cast<MessageDialog*>(widget) && widget->isVisible()) {
                     ++boxes_on_screen_with_the_reminder;
                   }
                 }
                 Click(0)(reminder);
               },
               Click(0)});
  app::MessageBox box;
  box.message = "檢查憑證功能";
  box.buttons = {"確定"};
  EXPECT_EQ(platform_.runModal(box), app::kFirstButton);
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0].message, "請指定憑證路徑及密碼");
  EXPECT_EQ(boxes_on_screen_with_the_reminder, 1) << "the reminder alone";
  EXPECT_EQ(seen_[1].message, "檢查憑證功能");
}

// A window of its own (the FAQ's) closes with Escape as with its close button, and leaves the
// same way.
struct ShownInAWindow : app::ViewController {
  static constexpr std::string_view kViewId = "TEST_WINDOW";
  std::string_view identifier() const override { return kViewId; }
  void viewDidDisappear() override { left = true; }
  bool left = false;
};

TEST_F(MainWindowTest, EscapeClosesAWindowOfItsOwn) {
  ShownInAWindow view;
  views_.add<ShownInAWindow>([](ShownInAWindow&, ViewPlacement, QWidget* parent) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(QStringLiteral("testWindow"));
    new QLineEdit(widget);  // the focus lies inside, as in a form
    return widget;
  });
  platform_.showWindow(view);
  auto* shown = window_->findChild<QWidget*>(QStringLiteral("testWindow"));
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
  shown->findChild<QLineEdit*>()->setFocus();
  QTest::keyClick(shown->findChild<QLineEdit*>(), Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&view] { return view.left; }, kWaitMs));
}

TEST_F(MainWindowTest, LogoutAsksAndEscapeKeepsTheUserReturnLogsOut) {
  logIn();
  // Escape answers "否": nothing changes.
  answerBoxes({Key(Qt::Key_Escape)});
  QTest::mouseClick(Find<QPushButton>("logoutButton"), Qt::LeftButton);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].message, "是否要登出目前使用者");
  EXPECT_EQ(seen_[0].buttons, (QStringList{"否", "是"}));
  EXPECT_TRUE(main_->isLogin());
  EXPECT_EQ(Find<QLineEdit>("account")->text(), "a123456789");
  EXPECT_EQ(gui_testing::CurrentPane(window_), "query_apply_cert_view");

  // Return presses the focused button: "否" once Tab has reached it, "是" as the box opens.
  answerBoxes({[](MessageDialog& dialog) {
                 auto* no = dialog.findChild<QPushButton*>(QStringLiteral("button0"));
                 no->setFocus(Qt::TabFocusReason);
                 QTest::keyClick(no, Qt::Key_Return);
               },
               Key(Qt::Key_Return)});
  QTest::mouseClick(Find<QPushButton>("logoutButton"), Qt::LeftButton);
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_TRUE(main_->isLogin());
  QTest::mouseClick(Find<QPushButton>("logoutButton"), Qt::LeftButton);
  ASSERT_EQ(seen_.size(), 3u);
  EXPECT_FALSE(main_->isLogin());
  EXPECT_TRUE(Find<QLineEdit>("account")->isEnabled());
  EXPECT_EQ(Find<QLineEdit>("account")->text(), "");
  EXPECT_EQ(Find<QLineEdit>("pass")->text(), "");
  EXPECT_TRUE(Find<QLabel>("loginLabel")->isHidden());
  EXPECT_EQ(gui_testing::CurrentPane(window_), "welcome");
  EXPECT_FALSE(Find<QPushButton>("queryCertButton")->isChecked());
}

TEST_F(MainWindowTest, DownloadSheetInABoxHandsItsAnswersOverBeforeTheBoxReturns) {
  delegate_.setExportPath("old path");
  delegate_.setExportPass("old password");
  auto sheet = delegate_.instantiateControllerWithIdentifier(app::kAssignPfxInfoViewId);
  ASSERT_NE(sheet, nullptr);
  app::MessageBox box;
  box.message = "憑證下載";
  box.buttons = {"確定"};
  box.accessory = sheet.get();

  bool emptied_on_show = false;
  answerBoxes({[&](MessageDialog& dialog) {
    auto* path = dialog.findChild<QLineEdit*>(QStringLiteral("filepath"));
    auto* pass = dialog.findChild<QLineEdit*>(QStringLiteral("filepass"));
    ASSERT_NE(path, nullptr);
    ASSERT_NE(pass, nullptr);
    emptied_on_show = path->text().isEmpty() && delegate_.getExportPath().empty() &&
                      delegate_.getExportPass().empty();
    QTest::keyClicks(path, "/home/user/A123456789");
    QTest::keyClicks(pass, "pfx-pass");
    QTest::keyClick(pass, Qt::Key_Return);  // Return presses "確定"
  }});
  EXPECT_EQ(platform_.runModal(box), app::kFirstButton);
  EXPECT_TRUE(emptied_on_show);
  EXPECT_EQ(delegate_.getExportPath(), "/home/user/A123456789");
  EXPECT_EQ(delegate_.getExportPass(), "pfx-pass");
}

TEST_F(MainWindowTest, CheckSheetChooserOffersPfxFilesAndFillsThePath) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString pfx = dir.filePath(QStringLiteral("A123456789_ORV.pfx"));
  std::ofstream(pfx.toStdString()) << "pfx";
  auto sheet = delegate_.instantiateControllerWithIdentifier(app::kCheckCertBoxViewId);
  ASSERT_NE(sheet, nullptr);
  app::MessageBox box;
  box.message = "檢查憑證功能";
  box.buttons = {"取消", "確定"};
  box.accessory = sheet.get();

  QStringList filters;
  answerBoxes({[&](MessageDialog& dialog) {
    // The chooser is modal over the box; answer it from the event loop it runs, once it is up.
    gui_testing::AnswerChooser(&dialog, pfx,
                               [&](QFileDialog& chooser) { filters = chooser.nameFilters(); });
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("browseButton")),
                      Qt::LeftButton);
    auto* path = dialog.findChild<QLineEdit*>(QStringLiteral("checkcert_box_path"));
    EXPECT_EQ(path->text(), pfx);
    QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("checkcert_box_pass")), "pw");
    QTest::keyClick(&dialog, Qt::Key_Escape);  // not bound: the box stays
    EXPECT_TRUE(dialog.isVisible());
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("button0")), Qt::LeftButton);
  }});
  EXPECT_EQ(platform_.runModal(box), app::kFirstButton);
  ASSERT_EQ(filters.size(), 1);
  EXPECT_TRUE(filters[0].contains(QStringLiteral("*.pfx")));
  EXPECT_FALSE(filters[0].contains(QStringLiteral("*.*"))) << "only PFX files are offered";
  // "取消" still hands the fields over.
  EXPECT_EQ(delegate_.getCheckCertPath(), pfx.toStdString());
  EXPECT_EQ(delegate_.getCheckCertPass(), "pw");
}

// A chooser is titled with what it is for and opens in the folder last chosen for the same
// purpose: the folder itself for a folder chooser, the file's folder for a file chooser. Another
// purpose keeps its own.
TEST_F(MainWindowTest, ChoosersAreTitledAndOpenWhereTheyWereLastUsed) {
  QTemporaryDir home;
  QTemporaryDir certificates;
  ASSERT_TRUE(home.isValid() && certificates.isValid());
  gui_testing::ScopedHome scoped_home(home.path());
  const QString pfx = certificates.filePath(QStringLiteral("mine.pfx"));
  std::ofstream(pfx.toStdString()) << "pfx";
  struct Seen {
    QString title;
    QString folder;
  };
  const auto choose = [this](const app::OpenPanel& panel, const QString& answer) {
    Seen seen;
    gui_testing::AnswerChooser(window_, answer, [&seen](QFileDialog& chooser) {
      seen = {chooser.windowTitle(), QDir(chooser.directory()).canonicalPath()};
    });
    EXPECT_TRUE(platform_.runOpenPanel(panel).confirmed) << panel.purpose;
    return seen;
  };
  const app::OpenPanel files{
      .allowed_file_types = {"pfx"}, .title = "選擇憑證檔", .purpose = "test-file"};
  const app::OpenPanel folders{.can_choose_files = false,
                               .can_choose_directories = true,
                               .title = "選擇資料夾",
                               .purpose = "test-folder"};
  const QString home_path = QDir(home.path()).canonicalPath();
  const QString certificates_path = QDir(certificates.path()).canonicalPath();

  const Seen first = choose(files, pfx);
  EXPECT_EQ(first.title, "選擇憑證檔");
  EXPECT_EQ(first.folder, home_path) << "nothing chosen before: the home folder";
  EXPECT_EQ(choose(files, pfx).folder, certificates_path);
  EXPECT_EQ(choose(folders, certificates.path()).folder, home_path) << "a purpose of its own";
  const Seen again = choose(folders, home.path());
  EXPECT_EQ(again.title, "選擇資料夾");
  EXPECT_EQ(again.folder, certificates_path);
}

// The window opens where and as large as it was when it was closed last.
TEST_F(MainWindowTest, TheWindowKeepsItsSizeAndPlaceForTheNextStart) {
  window_->resize(990, 640);
  window_->move(70, 50);
  QTest::qWait(20);
  const QRect left = window_->geometry();
  ASSERT_TRUE(window_->close());
  MainWindow next(platform_, views_, web_views_);
  EXPECT_EQ(next.size(), left.size());
  // The place is kept with the window's frame, which the offscreen platform reckons loosely.
  EXPECT_LE((next.pos() - left.topLeft()).manhattanLength(), 8)
      << next.pos().x() << "," << next.pos().y();
}

// The chooser opened by 瀏覽… and Return belongs to the prompt's box, and once it has gone the
// box is the active window again with the focus where it was, as a screen reader needs it.
TEST_F(MainWindowTest, AfterTheChooserThePromptHasTheFocusAgain) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString pfx = dir.filePath(QStringLiteral("A123456789_ORV.pfx"));
  std::ofstream(pfx.toStdString()) << "pfx";
  auto sheet = delegate_.instantiateControllerWithIdentifier(app::kCheckCertBoxViewId);
  app::MessageBox box;
  box.message = "檢查憑證功能";
  box.buttons = {"取消", "確定"};
  box.accessory = sheet.get();
  bool chooser_over_the_box = false;
  bool box_active_after = false;
  bool browse_focused_after = false;
  answerBoxes({[&](MessageDialog& dialog) {
    dialog.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* browse = dialog.findChild<QPushButton*>(QStringLiteral("browseButton"));
    browse->setFocus(Qt::TabFocusReason);
    gui_testing::AnswerChooser(&dialog, pfx, [&](QFileDialog& chooser) {
      chooser_over_the_box = chooser.parentWidget() == &dialog;
    });
    QTest::keyClick(browse, Qt::Key_Return);
    QTest::qWait(20);
    box_active_after = QApplication::activeWindow() == &dialog;
    browse_focused_after = browse->hasFocus();
    Click(0)(dialog);
  }});
  platform_.runModal(box);
  EXPECT_TRUE(chooser_over_the_box);
  EXPECT_TRUE(box_active_after);
  EXPECT_TRUE(browse_focused_after);
  EXPECT_EQ(delegate_.getCheckCertPath(), pfx.toStdString());
}

TEST_F(MainWindowTest, ProgressOverlayCoversThePaneWhileTheTaskRunsOffTheUiThread) {
  logIn();
  const std::thread::id ui = std::this_thread::get_id();
  std::atomic<bool> release{false};
  std::thread::id worker;
  bool done = false;
  bool done_on_ui = false;
  bool overlay_gone = false;
  platform_.runWithProgress(
      main_->query_apply_cert_view, nullptr,
      [&] {
        worker = std::this_thread::get_id();
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      },
      [&] {
        done = true;
        done_on_ui = std::this_thread::get_id() == ui;
        overlay_gone = window_->findChild<ProgressOverlay*>() == nullptr;
      });
  auto* pane = Find<QWidget>("query_apply_cert_view");
  auto* overlay = pane->findChild<ProgressOverlay*>();
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->geometry(), pane->rect());
  EXPECT_TRUE(platform_.busy());
  QTest::qWait(30);
  EXPECT_FALSE(done);
  release = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kWaitMs));
  EXPECT_NE(worker, ui);
  EXPECT_TRUE(done_on_ui);
  EXPECT_TRUE(overlay_gone);
  EXPECT_FALSE(platform_.busy());
}

TEST_F(MainWindowTest, EnvironmentPageLoadsFromTheResourcesAndRunsItsScript) {
  const DefaultLocale chinese(
      QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan));
  // The web engine is left alone until a web pane is shown.
  EXPECT_EQ(window_->findChild<QWebEngineView*>(), nullptr);
  QWebEngineView* view = showEnvironmentPage();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(gui_testing::CurrentPane(window_), "detect_view");
  EXPECT_EQ(view->parentWidget(), Find<QWidget>("detect_view"));
  EXPECT_TRUE(view->url().toString().endsWith("/EnvDetect/index.html"));
  EXPECT_EQ(view->title().toStdString(), "環境檢測");

  QString report;
  view->page()->runJavaScript(
      QStringLiteral("['js','os','engine','screen','tz','local','utc','offset','cookies','session']"
                     ".map(id => document.getElementById(id).textContent).join('|')"),
      [&report](const QVariant& result) { report = result.toString(); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !report.isEmpty(); }, kWaitMs));
  const QStringList cells = report.split('|');
  ASSERT_EQ(cells.size(), 10);
  EXPECT_EQ(cells[0], "已啟用");
  for (const QString& cell : cells) EXPECT_NE(cell, "—") << report.toStdString();
  EXPECT_TRUE(cells[7].startsWith("UTC")) << cells[7].toStdString();

  const QString copied = CopyReport(view);
  EXPECT_TRUE(copied.startsWith("JavaScript：已啟用\n作業系統：")) << copied.toStdString();
  EXPECT_EQ(copied.count('\n'), 15) << "a line for each row";
  EXPECT_TRUE(PageText(view).contains("已複製，可貼到電子郵件或客服對話中。"));
}

// The English interface asks for the page in English: nothing on it, nor in the report it copies,
// is left in Chinese.
TEST_F(MainWindowTest, EnvironmentPageSpeaksEnglishInTheEnglishInterface) {
  const DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
  QWebEngineView* view = showEnvironmentPage();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->url().toString().endsWith("/EnvDetect/index.html?lang=en"))
      << view->url().toString().toStdString();
  EXPECT_EQ(view->title().toStdString(), "System check");
  EXPECT_EQ(
      RunScript(view, QStringLiteral("document.documentElement.lang")).toString().toStdString(),
      "en");

  const QString copied = CopyReport(view);
  EXPECT_TRUE(copied.startsWith("JavaScript: Enabled\nOperating system: ")) << copied.toStdString();
  EXPECT_EQ(copied.count('\n'), 15) << "a line for each row";
  EXPECT_FALSE(copied.contains(ChineseText())) << copied.toStdString();
  const QString text = PageText(view);
  EXPECT_TRUE(text.contains("Copied.")) << text.toStdString();
  EXPECT_FALSE(text.contains(ChineseText())) << text.toStdString();
}

// The lines the message text of |dialog| shows: the width of each, as the label lays them out.
std::vector<qreal> MessageLines(MessageDialog& dialog) {
  auto* label = dialog.findChild<QLabel*>(QStringLiteral("messageText"));
  QTextLayout layout(label->text(), label->font());
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  std::vector<qreal> widths;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(label->contentsRect().width());
    widths.push_back(line.naturalTextWidth());
  }
  layout.endLayout();
  return widths;
}

// A short message sits on one line; a long one wraps into lines of about equal length, so the
// last does not hold a lone word.
TEST(MessageDialogTest, ShortMessageKeepsOneLineLongOneWrapsEvenly) {
  App();
  const std::string sentence = "您尚未申請憑證，請點選憑證申請或更新，以進行申請作業。";
  app::MessageBox box;
  box.message = sentence;
  MessageDialog short_dialog(box, nullptr, QStringLiteral("t"), nullptr);
  short_dialog.show();
  EXPECT_EQ(MessageLines(short_dialog).size(), 1u);

  box.message = sentence + sentence + sentence + "再";
  MessageDialog long_dialog(box, nullptr, QStringLiteral("t"), nullptr);
  long_dialog.show();
  const std::vector<qreal> lines = MessageLines(long_dialog);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_GT(lines.back(), lines.front() / 2) << "last line " << lines.back();
}

TEST(MessageDialogTest, ControlCharactersOtherThanLineBreaksAndTabsAreNotDrawn) {
  App();
  app::MessageBox box;
  box.message = "下載憑證失敗\b\x03【3007】\n第二行\t尾";
  MessageDialog dialog(box, nullptr, QStringLiteral("t"), nullptr);
  auto* text = dialog.findChild<QLabel*>(QStringLiteral("messageText"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), QStringLiteral("下載憑證失敗【3007】\n第二行\t尾"));
}

// A screen reader finds a message box as an alert that carries its message.
TEST_F(MainWindowTest, AMessageBoxIsAnAlertNamedByItsMessage) {
  app::MessageBox box;
  box.message = "憑證申請失敗 [9000]";
  QAccessible::Role role = QAccessible::NoRole;
  QString name;
  answerBoxes({[&](MessageDialog& dialog) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&dialog);
    if (accessible != nullptr) {
      role = accessible->role();
      name = accessible->text(QAccessible::Name);
    }
    Click(0)(dialog);
  }});
  platform_.runModal(box);
  EXPECT_EQ(role, QAccessible::AlertMessage);
  EXPECT_EQ(name.toStdString(), "憑證申請失敗 [9000]");
}

// Notes the addresses the desktop is asked to open (QDesktopServices), in place of the browser
// that xdg-open or the portal would start.
class OpenedUrls final : public QObject {
  Q_OBJECT
 public:
  OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
  ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
  QStringList urls;
  Q_INVOKABLE void open(const QUrl& url) { urls << url.toString(); }
};

// The update dialog's link is a control: Tab reaches it, Space and Return open the page with the
// desktop's browser, a screen reader finds a link, and Return on 確定 still answers the box.
TEST_F(MainWindowTest, TheUpdateLinkOpensByKeyboardAndReturnOnTheButtonAnswers) {
  OpenedUrls opened;
  auto update = delegate_.instantiateControllerWithIdentifier(app::kVerDetectViewId);
  ASSERT_NE(update, nullptr);
  app::MessageBox box;
  box.buttons = {"確定"};
  box.accessory = update.get();
  bool link_focused = false;
  QString link_name;
  QStringList opened_by_keys;
  answerBoxes({[&](MessageDialog& dialog) {
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("button0"));
    auto* link = dialog.findChild<QLabel*>(QStringLiteral("urldetect"));
    ASSERT_NE(link, nullptr);
    dialog.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    ok->setFocus(Qt::TabFocusReason);
    QTest::keyClick(ok, Qt::Key_Tab);
    link_focused = link->hasFocus();
    if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(link)) {
      if (accessible->role() == QAccessible::Link) link_name = accessible->text(QAccessible::Name);
    }
    QTest::keyClick(link, Qt::Key_Space);
    QTest::keyClick(link, Qt::Key_Return);
    opened_by_keys = opened.urls;
    EXPECT_TRUE(dialog.isVisible()) << "opening the page does not answer the box";
    QTest::keyClick(link, Qt::Key_Tab);
    EXPECT_TRUE(ok->hasFocus());
    QTest::keyClick(ok, Qt::Key_Return);
  }});
  EXPECT_EQ(platform_.runModal(box), app::kFirstButton);
  EXPECT_TRUE(link_focused) << "Tab reaches the link";
  EXPECT_EQ(link_name, "https://ra.example.test/RAWEB/index.jsp");
  EXPECT_EQ(opened_by_keys, (QStringList{"https://ra.example.test/RAWEB/index.jsp",
                                         "https://ra.example.test/RAWEB/index.jsp"}));
}

// Escape and the title bar's close request (a QCloseEvent) answer a box's only button; a box
// of several buttons closes that way only where a button is bound to Escape.
TEST_F(MainWindowTest, EscapeAndCloseAnswerTheOnlyButtonOrTheBoundOne) {
  const auto close_request = [](MessageDialog& dialog) {
    QCloseEvent close;
    QApplication::sendEvent(&dialog, &close);
  };
  struct Case {
    const char* name;
    std::vector<std::string> buttons;
    int escape_button;
    std::function<void(MessageDialog&)> leave;
    int answer;
  };
  const std::vector<Case> cases = {
      {"one button, Escape", {"確定"}, -1, Key(Qt::Key_Escape), app::kFirstButton},
      {"one button, close", {"確定"}, -1, close_request, app::kFirstButton},
      {"no title, Escape", {}, -1, Key(Qt::Key_Escape), app::kFirstButton},
      {"two, Escape bound", {"否", "是"}, 0, Key(Qt::Key_Escape), app::kFirstButton},
      {"two, close bound", {"取消", "確定"}, 1, close_request, app::kFirstButton + 1},
  };
  for (const Case& c : cases) {
    app::MessageBox box;
    box.message = c.name;
    box.buttons = c.buttons;
    box.escape_button = c.escape_button;
    bool stayed = false;
    answerBoxes({[&](MessageDialog& dialog) {
      c.leave(dialog);
      stayed = dialog.isVisible();
      if (dialog.isVisible()) Click(0)(dialog);
    }});
    EXPECT_EQ(platform_.runModal(box), c.answer) << c.name;
    EXPECT_FALSE(stayed) << c.name;
  }

  // Unbound: neither closes it, and the buttons still answer.
  app::MessageBox box;
  box.message = "two, unbound";
  box.buttons = {"取消", "確定"};
  bool stayed = false;
  answerBoxes({[&](MessageDialog& dialog) {
    QTest::keyClick(&dialog, Qt::Key_Escape);
    close_request(dialog);
    stayed = dialog.isVisible();
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("button1")), Qt::LeftButton);
  }});
  EXPECT_EQ(platform_.runModal(box), app::kFirstButton + 1);
  EXPECT_TRUE(stayed);
}

}  // namespace
}  // namespace orv::desktop

#include "main_window_test.moc"
