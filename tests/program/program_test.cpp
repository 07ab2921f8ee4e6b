// SPDX-License-Identifier: Apache-2.0
// The program as it ships, in-process: the same object graph main() builds, real widgets on the
// offscreen platform, libcurl against a real orv-rasim. The user's hands are QTest's.
#include "desktop/program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/prompt_sheets.h"
#include "app/ver_detect.h"
#include "desktop/core/application_bus.h"
#include "desktop/core/resource_folder.h"
#include "desktop/message_dialog.h"
#include "gui/modal_answers.h"
#include "gui/offscreen_app.h"
#include "service/curl_transport.h"
#include "support/rasim_process.h"
#include "support/test_support.h"

namespace orv::desktop {
namespace {

using test_support::ClosedPort;

constexpr int kWaitMs = 15000;
constexpr char kAccount[] = "A123456789";
constexpr char kPassword[] = "demo1234";
const char* const kNavigation[] = {"queryCertButton", "certFixButton",        "certUploadButton",
                                   "checkCertButton", "changePassWordButton", "envDetectButton",
                                   "announceButton"};

// What the window looked like while one request blocked the UI thread.
struct RequestMoment {
  std::string body;
  bool on_ui_thread = false;
  bool window_exposed = false;
  bool busy_cursor = false;
  QStringList marked;  // the navigation items shown as chosen
};

// WatchingTransport passes the requests on to libcurl and notes what the user saw meanwhile.
class WatchingTransport final : public service::ForwardingTransport {
 public:
  explicit WatchingTransport(std::string ca_file)
      : ForwardingTransport(curl_), curl_(std::move(ca_file)) {}
  void watch(QWidget* window) { window_ = window; }
  std::vector<RequestMoment> moments() const {
    const std::lock_guard lock(mutex_);
    return moments_;
  }

 private:
  service::HttpReply around(const std::string& body,
                            const std::function<service::HttpReply()>& pass_on) override {
    note(body);
    return pass_on();
  }

  void note(const std::string& body) {
    RequestMoment moment;
    moment.body = body;
    moment.on_ui_thread = QThread::currentThread() == qApp->thread();
    if (moment.on_ui_thread && window_ != nullptr) {
      moment.window_exposed = window_->windowHandle() && window_->windowHandle()->isExposed();
      const QCursor* cursor = QApplication::overrideCursor();
      moment.busy_cursor = cursor != nullptr && cursor->shape() == Qt::WaitCursor;
      for (const char* name : kNavigation) {
        auto* button = window_->findChild<QPushButton*>(QString::fromLatin1(name));
        if (button != nullptr && button->isChecked()) moment.marked << QString::fromLatin1(name);
      }
    }
    const std::lock_guard lock(mutex_);
    moments_.push_back(moment);
  }

  service::CurlTransport curl_;
  QWidget* window_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<RequestMoment> moments_;
};

// WebEngineLoaded tells whether the web engine's libraries are mapped into this process. This
// test program links no part of the engine, so only the program's web view module brings them.
bool WebEngineLoaded() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  EXPECT_TRUE(maps.open(QIODevice::ReadOnly));
  return maps.readAll().contains("libQt6WebEngineCore");
}

// The web views are known here only as widgets: the test cannot name the engine's classes.
bool IsWebView(const QWidget* widget) {
  return widget != nullptr &&
         QByteArray(widget->metaObject()->className()) == QByteArrayLiteral("QWebEngineView");
}

// One message box as the user saw it.
struct SeenBox {
  QString message;
  QString caption;  // the update view's
  QString link;     // the update view's
  // How tall the link's line is against a line of the caption's text.
  double link_height_to_caption_line = 0;
};

SeenBox Look(MessageDialog& dialog) {
  auto label = [&dialog](const char* name) {
    return dialog.findChild<QLabel*>(QString::fromLatin1(name));
  };
  auto text = [&label](const char* name) {
    return label(name) != nullptr ? label(name)->text() : QString();
  };
  SeenBox seen{text("messageText"), text("caption"), text("urldetect")};
  if (label("caption") != nullptr && label("urldetect") != nullptr) {
    seen.link_height_to_caption_line =
        static_cast<double>(label("urldetect")->sizeHint().height()) /
        label("caption")->fontMetrics().lineSpacing();
  }
  return seen;
}

class ProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gui_testing::OffscreenApp();
    rasim_ = new testing::RasimProcess();
    ASSERT_TRUE(rasim_->ok()) << rasim_->error();
    // The web views trust the local service's CA through this variable, as the tool does.
    ::setenv("SSL_CERT_FILE", rasim_->ca_file().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete rasim_;
    rasim_ = nullptr;
  }

  // start builds the program against |base| (the local service unless told otherwise) and
  // shows it, as main() does.
  void start(std::vector<std::string> arguments = {"orv-certtool"},
             std::optional<std::string> base = std::nullopt,
             std::string ca_file = rasim_->ca_file().string()) {
    const std::string service = base.value_or(rasim_->base_url());
    transport_ = std::make_unique<WatchingTransport>(std::move(ca_file));
    program_ = std::make_unique<Program>(
        ProgramSettings{.arguments = std::move(arguments),
                        .resource_folder = ORV_TEST_SHARE_DIR,
                        .web_module = web_module_,
                        .bases = {service, service},
                        .transport = transport_.get(),
                        .exit = [this](int status) { exit_status_ = status; }});
    transport_->watch(&program_->window());
    program_->show();
  }
  // launched waits until the version request has been answered.
  bool launched() {
    return QTest::qWaitFor([this] { return !program_->delegate().getUrlFAQ().empty(); }, kWaitMs);
  }

  void answerBoxes(std::vector<gui_testing::BoxAnswer> answers) {
    gui_testing::AnswerModalBoxes(&program_->window(), std::move(answers),
                                  [this](MessageDialog& dialog) { seen_.push_back(Look(dialog)); });
  }
  bool boxesSeen(size_t count) {
    return QTest::qWaitFor(
        [&] { return seen_.size() >= count && QApplication::activeModalWidget() == nullptr; },
        kWaitMs);
  }

  template <typename T>
  T* find(const char* name) {
    T* widget = program_->window().findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QString currentPane() { return find<QStackedWidget>("panes")->currentWidget()->objectName(); }

  void logIn(const char* account = kAccount) {
    QTest::keyClicks(find<QLineEdit>("account"), account);
    QTest::keyClicks(find<QLineEdit>("pass"), kPassword);
    QTest::keyClick(find<QLineEdit>("pass"), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([this] { return program_->mainView().isLogin(); }, kWaitMs));
  }

  ~ProgramTest() override {
    program_.reset();
    QTest::qWait(0);  // let deleteLater'd widgets go
  }

  static testing::RasimProcess* rasim_;
  std::string web_module_ = ORV_TEST_WEB_MODULE;
  std::unique_ptr<WatchingTransport> transport_;
  std::unique_ptr<Program> program_;
  std::optional<int> exit_status_;
  std::vector<SeenBox> seen_;
};

testing::RasimProcess* ProgramTest::rasim_ = nullptr;

TEST_F(ProgramTest, ShowsTheTitledWindowThenLaunchesWithoutAWebEngine) {
  if (WebEngineLoaded()) {
    GTEST_SKIP() << "an earlier test of this process made a web view; run this test alone";
  }
  start({"orv-certtool", "test"});
  EXPECT_EQ(program_->window().windowTitle(), "ORV證劵軟體憑證工具 1.0.18.1217     *****測試*****");
  ASSERT_TRUE(launched());
  const auto moments = transport_->moments();
  ASSERT_EQ(moments.size(), 1u);
  EXPECT_TRUE(moments[0].window_exposed) << "the version request waits for the window";
  EXPECT_TRUE(moments[0].busy_cursor);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor goes with the request";
  EXPECT_FALSE(exit_status_.has_value());
  EXPECT_EQ(currentPane(), "welcome");
  EXPECT_EQ(program_->window().focusWidget(), find<QLineEdit>("account"));
  // The panes' contents are made when a pane is first shown; at rest the window holds the login
  // bar, the navigation and the welcome page.
  for (app::Pane* pane : program_->mainView().panes()) {
    auto* container = find<QWidget>(pane->name().c_str());
    ASSERT_NE(container, nullptr);
    EXPECT_TRUE(container->findChildren<QWidget*>().isEmpty()) << pane->name();
  }
  // Nothing needed a web view yet, so the web engine is not even loaded.
  for (const QWidget* widget : program_->window().findChildren<QWidget*>()) {
    EXPECT_FALSE(IsWebView(widget)) << widget->objectName().toStdString();
  }
  EXPECT_FALSE(WebEngineLoaded());
}

// The program looks for its web view module where the build puts it beside the program, the
// layout the package repeats.
// What Open on the bus may hand to the check pane: local files only, whatever a caller sends.
TEST(LocalFilePathTest, TakesOnlyExistingLocalFiles) {
  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("my cert.pfx"));
  QFile(file).open(QIODevice::WriteOnly);
  const QString uri = QUrl::fromLocalFile(file).toString();
  const struct {
    QString given;
    QString path;
  } cases[] = {
      {uri, file},
      {file, file},
      {QStringLiteral("file://localhost") + QUrl::fromLocalFile(file).path(), file},
      {QStringLiteral("file://other-host") + QUrl::fromLocalFile(file).path(), QString()},
      {QStringLiteral("https://example.org/x.pfx"), QString()},
      {QStringLiteral("my cert.pfx"), QString()},  // relative: the caller's folder is unknown
      {QUrl::fromLocalFile(folder.path()).toString(), QString()},  // a folder
      {QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone.pfx"))).toString(), QString()},
      {QStringLiteral("file:///bin/sh; rm -rf ~"), QString()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LocalFilePath(c.given).toStdString(), c.path.toStdString()) << c.given.toStdString();
  }
}

TEST(WebModuleFileTest, LiesWhereTheBuildPutsTheModuleBesideTheProgram) {
  gui_testing::OffscreenApp();
  const QDir test_folder(QCoreApplication::applicationDirPath());
  const QDir program_folder(QFileInfo(QStringLiteral(ORV_CERTTOOL)).absolutePath());
  EXPECT_EQ(test_folder.relativeFilePath(QString::fromStdString(WebModuleFile())).toStdString(),
            program_folder.relativeFilePath(QStringLiteral(ORV_TEST_WEB_MODULE)).toStdString());
}

TEST_F(ProgramTest, AnotherVersionShowsTheUpdateLinkAndEndsWithStatusZero) {
  ASSERT_EQ(rasim_
                ->Admin({"fault", "set", "version", "0", "--message",
                         "1.0.18.1300," + rasim_->base_url() + "/faq", "--times", "1"})
                .exit_code,
            0);
  start();  // the launch waits for the event loop
  answerBoxes({gui_testing::ClickButton(0)});
  ASSERT_TRUE(QTest::qWaitFor([this] { return exit_status_.has_value(); }, kWaitMs));
  EXPECT_EQ(*exit_status_, 0);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].message, "");
  EXPECT_EQ(seen_[0].caption.toStdString(), app::kNewVersionText.source);
  const std::string home = rasim_->base_url() + "/RAWEB/index.jsp";
  EXPECT_TRUE(seen_[0].link.contains(QString::fromStdString("href=\"" + home + "\"")))
      << seen_[0].link.toStdString();
  EXPECT_TRUE(seen_[0].link.contains(QString::fromStdString(">" + home + "<")));
  // Set in Qt points, the link came out 1.6 times as tall.
  EXPECT_LT(seen_[0].link_height_to_caption_line, 1.35) << "the link in the size of its caption";
}

struct FailureCase {
  const char* name;
  bool closed_port;  // otherwise the local service, with its CA not trusted
  const char* alert;
};

class LaunchFailureTest : public ProgramTest, public ::testing::WithParamInterface<FailureCase> {};

// The error is read first, in the user's language, then the update dialog says the version
// could not be checked; the link stays; the program ends with status 0.
TEST_P(LaunchFailureTest, AlertsThenShowsTheUpdateDialog) {
  const FailureCase& c = GetParam();
  const QTemporaryDir dir;
  if (c.closed_port) {
    start({"orv-certtool"}, "https://127.0.0.1:" + std::to_string(ClosedPort()));
  } else {
    const std::string other_ca = dir.filePath(QStringLiteral("other.pem")).toStdString();
    ASSERT_EQ(testing::RunCommand({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                   "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                                   "/CN=Other", "-keyout", "/dev/null", "-out", other_ca})
                  .exit_code,
              0);
    start({"orv-certtool"}, std::nullopt, other_ca);
  }
  answerBoxes({gui_testing::ClickButton(0), gui_testing::ClickButton(0)});
  ASSERT_TRUE(QTest::qWaitFor([this] { return exit_status_.has_value(); }, kWaitMs));
  EXPECT_EQ(*exit_status_, 0);
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0].message.toStdString(), c.alert);
  EXPECT_EQ(seen_[1].message, "");
  EXPECT_EQ(seen_[1].caption.toStdString(), app::kVersionUncheckedText.source);
  EXPECT_TRUE(seen_[1].link.contains(QStringLiteral("/RAWEB/index.jsp")));
}

INSTANTIATE_TEST_SUITE_P(
    Launch, LaunchFailureTest,
    ::testing::Values(FailureCase{"NoConnection", true,
                                  "error 無法連線至憑證服務，請確認網路連線是否正常。"},
                      FailureCase{"UntrustedCertificate", false,
                                  "error 憑證服務的伺服器憑證未受信任，已中止連線。"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(ProgramTest, LoginFocusesThePaneAndLogoutTheAccountWhileRequestsShowBusy) {
  start();
  ASSERT_TRUE(launched());
  logIn();
  EXPECT_EQ(currentPane(), "query_apply_cert_view");
  // The account has no certificate: the pane's action, 申請, is ready for Space.
  auto* apply = find<QPushButton>("applybutton");
  EXPECT_TRUE(QTest::qWaitFor([&] { return program_->window().focusWidget() == apply; }, kWaitMs))
      << (program_->window().focusWidget() != nullptr
              ? program_->window().focusWidget()->objectName().toStdString()
              : "no focus");
  const auto login = transport_->moments()[1];
  EXPECT_NE(login.body.find("operation=login"), std::string::npos);
  EXPECT_TRUE(login.busy_cursor);

  // The chosen item alone is marked while its request blocks the window; A123456789 holds no
  // certificate, so the status pane comes back.
  answerBoxes({gui_testing::ClickButton(0)});
  const size_t before = transport_->moments().size();
  QTest::mouseClick(find<QPushButton>("certUploadButton"), Qt::LeftButton);
  const auto moments = transport_->moments();
  ASSERT_GT(moments.size(), before);
  EXPECT_TRUE(moments[before].busy_cursor);
  EXPECT_EQ(moments[before].marked.join(' ').toStdString(), "certUploadButton");
  ASSERT_TRUE(boxesSeen(1));
  EXPECT_EQ(seen_[0].message, "您尚未申請憑證，請點選憑證申請或更新，以進行申請作業。");
  EXPECT_TRUE(find<QPushButton>("queryCertButton")->isChecked());
  EXPECT_FALSE(find<QPushButton>("certUploadButton")->isChecked());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  answerBoxes({gui_testing::ClickButton(1)});  // "是"
  QTest::mouseClick(find<QPushButton>("logoutButton"), Qt::LeftButton);
  ASSERT_TRUE(boxesSeen(2));
  EXPECT_FALSE(program_->mainView().isLogin());
  EXPECT_EQ(program_->window().focusWidget(), find<QLineEdit>("account"))
      << program_->window().focusWidget()->objectName().toStdString();
}

// A PFX file the desktop opens with the tool (the command line's file, or Open over the bus) waits
// for the login, then shows in the check pane's prompt; the prompt after that is empty again.
TEST_F(ProgramTest, AFileToOpenShowsInTheCheckPromptAfterTheLogin) {
  start();
  ASSERT_TRUE(launched());
  const std::string pfx = (rasim_->data_dir() / "demo" / "C123456789_ORV.pfx").string();
  program_->openFile(pfx);
  EXPECT_FALSE(QApplication::activeModalWidget()) << "nothing is asked before the login";
  std::vector<QString> paths;
  const auto cancel_noting_path = [&paths](MessageDialog& dialog) {
    auto* path = dialog.findChild<QLineEdit*>(QStringLiteral("checkcert_box_path"));
    paths.push_back(path != nullptr ? path->text() : QStringLiteral("no path field"));
    gui_testing::ClickButton(0)(dialog);
  };
  answerBoxes({cancel_noting_path, cancel_noting_path});
  logIn("C123456789");
  ASSERT_TRUE(boxesSeen(1));
  EXPECT_EQ(currentPane(), "check_cert_view");
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].toStdString(), pfx);

  QTest::mouseClick(find<QPushButton>("queryCertButton"), Qt::LeftButton);
  QTest::mouseClick(find<QPushButton>("checkCertButton"), Qt::LeftButton);
  ASSERT_TRUE(boxesSeen(2));
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[1].toStdString(), "") << "the file is opened once";
}

// The check pane refuses an account without a usable certificate: the file it was to open is
// dropped then, not offered when the pane is next opened, after another login.
TEST_F(ProgramTest, AFileTheCheckPaneRefusedIsNotOfferedLater) {
  start();
  ASSERT_TRUE(launched());
  program_->openFile((rasim_->data_dir() / "demo" / "C123456789_ORV.pfx").string());
  QString offered = QStringLiteral("no prompt");
  answerBoxes(
      {gui_testing::ClickButton(0), gui_testing::ClickButton(1), [&offered](MessageDialog& dialog) {
         auto* path = dialog.findChild<QLineEdit*>(QStringLiteral("checkcert_box_path"));
         offered = path != nullptr ? path->text() : QStringLiteral("no path field");
         gui_testing::ClickButton(0)(dialog);
       }});
  logIn();  // A123456789 holds no certificate
  ASSERT_TRUE(boxesSeen(1));
  EXPECT_EQ(seen_[0].message, "您尚未申請憑證，請點選憑證申請或更新，以進行申請作業。");
  EXPECT_EQ(currentPane(), "query_apply_cert_view");
  QTest::mouseClick(find<QPushButton>("logoutButton"), Qt::LeftButton);
  ASSERT_TRUE(boxesSeen(2));

  logIn("C123456789");
  QTest::mouseClick(find<QPushButton>("checkCertButton"), Qt::LeftButton);
  ASSERT_TRUE(boxesSeen(3));
  EXPECT_EQ(offered.toStdString(), "");
}

TEST_F(ProgramTest, DownloadChooserOffersFoldersAndNamesTheFileAfterTheAccount) {
  start();
  ASSERT_TRUE(launched());
  logIn();
  const QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto sheet = program_->delegate().instantiateControllerWithIdentifier(app::kAssignPfxInfoViewId);
  app::MessageBox box;
  box.message = "憑證下載";
  box.buttons = {"確定"};
  box.accessory = sheet.get();

  std::optional<QFileDialog::FileMode> mode;
  bool dirs_only = false;
  answerBoxes({[&](MessageDialog& dialog) {
    gui_testing::AnswerChooser(&dialog, dir.path(), [&](QFileDialog& chooser) {
      mode = chooser.fileMode();
      dirs_only = chooser.testOption(QFileDialog::ShowDirsOnly);
      // A chooser for files does not take a folder: give up rather than hang.
      QTimer::singleShot(2000, &chooser, [&chooser] { chooser.reject(); });
    });
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("browseButton")),
                      Qt::LeftButton);
    QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("filepass")), "pfx-pass");
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("button0")), Qt::LeftButton);
  }});
  EXPECT_EQ(program_->platform().runModal(box), app::kFirstButton);
  ASSERT_TRUE(mode.has_value());
  EXPECT_EQ(*mode, QFileDialog::Directory);
  EXPECT_TRUE(dirs_only);
  EXPECT_EQ(program_->delegate().getExportPath(), dir.path().toStdString() + "/" + kAccount);
}

TEST_F(ProgramTest, FaqLoadsItsPageEachTimeItIsOpened) {
  start();
  ASSERT_TRUE(launched());
  auto open_faq = [this]() -> QWidget* {
    QTest::mouseClick(find<QPushButton>("faqButton"), Qt::LeftButton);
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top == &program_->window() || !top->isVisible()) continue;
      if (auto* web = top->findChild<QWidget*>(QStringLiteral("webview"))) return web;
    }
    return nullptr;
  };
  ::testing::internal::CaptureStderr();
  QWidget* web = open_faq();
  const std::string loading = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(IsWebView(web));
  EXPECT_TRUE(WebEngineLoaded());
  // The engine, loaded late, finds its shared graphics context set up, and nobody complains.
  EXPECT_EQ(loading.find("AA_ShareOpenGLContexts"), std::string::npos) << loading;
  EXPECT_EQ(loading.find("initialized from a plugin"), std::string::npos) << loading;
  QSignalSpy started(web, SIGNAL(loadStarted()));
  QSignalSpy finished(web, SIGNAL(loadFinished(bool)));
  auto finished_ok = [](const QSignalSpy& spy) {
    return !spy.isEmpty() && spy.last().value(0).toBool();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished_ok(finished); }, 30000));
  EXPECT_EQ(web->property("url").toUrl().toString().toStdString(),
            program_->delegate().getUrlFAQ());

  // Opened again while open: the same window loads the page anew.
  const qsizetype first = started.size();
  EXPECT_EQ(open_faq(), web);
  ASSERT_TRUE(QTest::qWaitFor([&] { return started.size() > first; }, kWaitMs));

  // Closed and opened again: a new window loads it.
  QTest::mouseClick(web->window()->findChild<QPushButton*>(QStringLiteral("closeButton")),
                    Qt::LeftButton);
  QWidget* again = open_faq();
  ASSERT_TRUE(IsWebView(again));
  QSignalSpy again_finished(again, SIGNAL(loadFinished(bool)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished_ok(again_finished); }, 30000));
}

// Without its web view module the program still runs: the web panes and the FAQ say in the
// user's language that they cannot be shown, and the diagnostic line says why.
TEST_F(ProgramTest, MissingWebModuleLeavesAMessageInPlaceOfTheWebViews) {
  const QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  web_module_ = dir.filePath(QStringLiteral("orv-certtool-web.so")).toStdString();
  start();
  ASSERT_TRUE(launched());
  ::testing::internal::CaptureStderr();
  QTest::mouseClick(find<QPushButton>("envDetectButton"), Qt::LeftButton);
  QTest::mouseClick(find<QPushButton>("faqButton"), Qt::LeftButton);
  const std::string diagnostics = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(currentPane(), "detect_view");
  auto* notice = find<QWidget>("detect_view")->findChild<QLabel*>("webViewsUnavailable");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text().toStdString(), kWebViewsUnavailableText.source);
  EXPECT_TRUE(notice->isVisible());
  QLabel* faq_notice = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top == &program_->window() || !top->isVisible()) continue;
    if (auto* label = top->findChild<QLabel*>("webViewsUnavailable")) faq_notice = label;
  }
  ASSERT_NE(faq_notice, nullptr) << "the FAQ window";
  EXPECT_EQ(faq_notice->text().toStdString(), kWebViewsUnavailableText.source);
  // Said once, with the file and the loader's reason.
  const std::string line = "web views unavailable: cannot load " + web_module_ + ": ";
  const size_t said = diagnostics.find(line);
  EXPECT_NE(said, std::string::npos) << diagnostics;
  EXPECT_EQ(diagnostics.find(line, said + 1), std::string::npos) << diagnostics;
}

TEST_F(ProgramTest, WindowStaysOpenWhileAnApplicationRuns) {
  start();
  ASSERT_TRUE(launched());
  logIn();
  std::atomic<bool> release{false};
  bool done = false;
  program_->platform().runWithProgress(
      program_->mainView().query_apply_cert_view, nullptr,
      [&release] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      },
      [&done] { done = true; });
  // The refusal is a message box like every other of the tool's.
  answerBoxes({gui_testing::ClickButton(0)});
  EXPECT_FALSE(program_->window().close());
  EXPECT_TRUE(program_->window().isVisible());
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].message, "作業處理中，請待完成後再關閉本工具。");
  release = true;
  ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, kWaitMs));
  EXPECT_TRUE(program_->window().close());
}

}  // namespace
}  // namespace orv::desktop
