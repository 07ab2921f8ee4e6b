// SPDX-License-Identifier: Apache-2.0
// The certificate panes on the offscreen platform: the real main window with the certificate
// workflows, the service scripted. What the widgets show must follow the controllers: the status
// pane's tables and button, the repair button with the kept private-key file, the progress
// overlay's stage line while an application or an upload runs, the check pane's table after the
// real check prompt, and the fields of the upload and password-change panes.
#include "desktop/workflow_views.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "TQCryptoLib.h"
#include "app/app_delegate.h"
#include "app/main_controller.h"
#include "assembled_window.h"
#include "desktop/main_window.h"
#include "desktop/message_dialog.h"
#include "desktop/progress_overlay.h"
#include "desktop/qt_platform.h"
#include "desktop/view_factory.h"
#include "desktop/web/web_page.h"
#include "desktop/web_views.h"
#include "modal_answers.h"
#include "offscreen_app.h"
#include "scripted_program.h"
#include "testing/scripted_transport.h"
#include "workflows/certificate_workflows.h"
#include "workflows/workflow_fixture.h"

namespace orv::desktop {
namespace {

using gui_testing::AccountRecord;
using gui_testing::kNotAfter;
using gui_testing::kNotBefore;
using gui_testing::ScopedHome;
using workflows::CodeReply;
using workflows::kNoCertificate;
using workflows::OpenedReply;
using workflows::QueryReply;
using workflows::Record;

constexpr int kWaitMs = 10000;
constexpr char kAccount[] = "A123456789";

Record MobileRecord(std::string id, std::string status, std::string serial, std::string name) {
  return {std::move(id),
          std::move(status),
          std::move(serial),
          std::move(name),
          std::string(kNotBefore) + ".0",
          std::string(kNotAfter) + ".0"};
}

// Column returns what a table widget shows in |column|, row by row.
QStringList Column(QTableView* table, int column) {
  QStringList cells;
  const QAbstractItemModel* model = table->model();
  for (int row = 0; row < model->rowCount(); ++row) {
    cells << model->index(row, column).data(Qt::DisplayRole).toString();
  }
  return cells;
}

QStringList ToQStringList(const std::vector<std::string>& texts) {
  QStringList list;
  for (const std::string& text : texts) list << QString::fromStdString(text);
  return list;
}

// Openssl runs the openssl command and returns what it printed; a failure fails the test.
QString Openssl(const QStringList& arguments) {
  QProcess openssl;
  openssl.start(QStringLiteral("openssl"), arguments);
  const bool ran = openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit;
  EXPECT_TRUE(ran && openssl.exitCode() == 0)
      << "openssl " << arguments.join(' ').toStdString() << ": "
      << openssl.readAllStandardError().toStdString();
  return QString::fromUtf8(openssl.readAllStandardOutput());
}

constexpr char kPfxPassword[] = "pfx pass";

// A PFX file of the account made by the openssl command, and what openssl reads from its
// certificate: an oracle independent of the tool's library.
struct OpensslPfx {
  QTemporaryDir dir;
  QString path;
  QString serial;
  QString not_before;  // as the check shows it, in UTC+8
  QString not_after;
};

// ShownTime turns openssl's "notAfter=2026-06-15 12:00:00Z" into "2026-06-15 20:00:00".
QString ShownTime(const QString& line) {
  QDateTime time = QDateTime::fromString(line.section('=', 1).trimmed().chopped(1),
                                         QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  time.setTimeSpec(Qt::UTC);
  return time.addSecs(8 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// AccountPfx is made once: the key generation is the slow part.
const OpensslPfx& AccountPfx() {
  static const std::unique_ptr<OpensslPfx> made = [] {
    auto pfx = std::make_unique<OpensslPfx>();
    const QString key = pfx->dir.filePath(QStringLiteral("key.pem"));
    const QString cert = pfx->dir.filePath(QStringLiteral("cert.pem"));
    pfx->path = pfx->dir.filePath(QStringLiteral("A123456789_ORV.pfx"));
    Openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=A123456789", "-days",
             "30", "-set_serial", "0x4EC0DE", "-keyout", key, "-out", cert});
    Openssl({"pkcs12", "-export", "-inkey", key, "-in", cert, "-passout",
             QStringLiteral("pass:") + kPfxPassword, "-out", pfx->path});
    const QStringList fields = Openssl({"x509", "-in", cert, "-noout", "-serial", "-startdate",
                                        "-enddate", "-dateopt", "iso_8601"})
                                   .split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(fields.size(), 3) << fields.join('|').toStdString();
    if (fields.size() == 3) {
      pfx->serial = fields[0].section('=', 1).trimmed();
      pfx->not_before = ShownTime(fields[1]);
      pfx->not_after = ShownTime(fields[2]);
    }
    return pfx;
  }();
  return *made;
}

const QStringList kMainLabels{"身分證字號", "憑證序號", "憑證效期(開始)", "憑證效期(終止)",
                              "憑證狀態(主機端)"};
const QStringList kMobileLabels{"身分證字號",     "憑證序號", "憑證效期(開始)",
                                "憑證效期(終止)", "裝置",     "憑證狀態(主機端)"};

class WorkflowViewsTest : public ::testing::Test {
 protected:
  WorkflowViewsTest() { window_->show(); }

  QWidget* PaneWidget(const char* pane) {
    auto* widget = window_->findChild<QWidget*>(QString::fromLatin1(pane));
    EXPECT_NE(widget, nullptr) << pane;
    return widget;
  }
  template <typename T>
  T* In(const char* pane, const char* name) {
    T* widget = PaneWidget(pane)->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << pane << " / " << name;
    return widget;
  }
  template <typename T>
  T* Find(const char* name) {
    return gui_testing::Find<T>(window_, name);
  }
  QString CurrentPane() { return gui_testing::CurrentPane(window_); }

  // logIn logs in with the replies the status pane's first appearance takes.
  void logIn(const std::vector<std::string>& status_replies) {
    gui_testing::LogIn(window_, program_.transport, status_replies);
  }
  void showPane(const char* navigation_button, const std::vector<std::string>& replies) {
    for (const std::string& reply : replies) program_.transport.reply(reply);
    QTest::mouseClick(Find<QPushButton>(navigation_button), Qt::LeftButton);
  }

  // answerBoxes answers the next message boxes, in order, each with its function, and records
  // each box's message.
  void answerBoxes(std::vector<gui_testing::BoxAnswer> answers) {
    gui_testing::AnswerModalBoxes(window_, std::move(answers), [this](MessageDialog& dialog) {
      auto* text = dialog.findChild<QLabel*>(QStringLiteral("messageText"));
      seen_ << (text ? text->text() : QString());
    });
  }
  static gui_testing::BoxAnswer Click(int index) { return gui_testing::ClickButton(index); }

  // answerChooser answers the next file chooser with |path| and keeps the types it offered.
  void answerChooser(const QString& path) {
    gui_testing::AnswerChooser(
        window_, path, [this](QFileDialog& chooser) { chooser_filters_ = chooser.nameFilters(); });
  }

  QString keyPath() const { return home_dir_.filePath(QStringLiteral("A123456789.privatekey")); }
  // homePfx copies the openssl-made PFX file into HOME, where the chooser opens.
  QString homePfx() {
    const QString copy = home_dir_.filePath(QStringLiteral("A123456789_ORV.pfx"));
    EXPECT_TRUE(QFile::copy(AccountPfx().path, copy));
    return copy;
  }

  QApplication& application_ = gui_testing::OffscreenApp();  // before any widget
  QTemporaryDir home_dir_;
  ScopedHome home_{home_dir_.path()};
  gui_testing::ScriptedProgram program_;
  gui_testing::AssembledWindow assembled_{program_.platform, program_.delegate, program_.web_views};
  MainWindow* const window_ = assembled_.window();
  app::mainController* const main_ = assembled_.main();
  workflows::CertificateWorkflows* const workflows_ = assembled_.workflows();
  QStringList seen_;
  QStringList chooser_filters_;
};

// One appearance of the status pane: the replies it gets and what the widgets must then show.
struct StatusCase {
  const char* name;
  std::vector<std::string> replies;  // mobile query, account query, opencertstatus...
  QStringList main_values;
  QStringList mobile_values;  // one block of six per mobile certificate
  QString button;
  bool enabled;
};

void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }

class StatusPaneTest : public WorkflowViewsTest,
                       public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusPaneTest, WidgetsShowWhatTheQueriesFound) {
  const StatusCase& c = GetParam();
  logIn(c.replies);

  auto* main_table = In<QTableView>("query_apply_cert_view", "nstableview");
  auto* mobile_table = In<QTableView>("query_apply_cert_view", "mobile_nstableview");
  auto* button = In<QPushButton>("query_apply_cert_view", "applybutton");
  EXPECT_EQ(Column(main_table, 0), kMainLabels);
  EXPECT_EQ(Column(main_table, 1), c.main_values);
  QStringList mobile_labels;
  for (qsizetype i = 0; i < c.mobile_values.size(); i += kMobileLabels.size()) {
    mobile_labels << kMobileLabels;
  }
  EXPECT_EQ(Column(mobile_table, 0), mobile_labels);
  EXPECT_EQ(Column(mobile_table, 1), c.mobile_values);
  EXPECT_EQ(In<QLabel>("query_apply_cert_view", "mobilelable")->text(), "行動憑證");
  EXPECT_EQ(button->text(), c.button);
  EXPECT_EQ(button->isEnabled(), c.enabled);
  // The controllers' lists and the widgets agree row for row.
  EXPECT_EQ(Column(main_table, 1), ToQStringList(workflows_->queryApply.tablevalues()));
  // The longest label keeps its distance from its value.
  EXPECT_GE(
      main_table->columnWidth(0) - main_table->fontMetrics().horizontalAdvance(kMainLabels.last()),
      16);

  // Leaving the pane cuts the mobile table back to its first block on screen too.
  showPane("certFixButton", {CodeReply(kNoCertificate)});
  EXPECT_EQ(mobile_table->model()->rowCount(), kMobileLabels.size());
}

const StatusCase kStatusCases[] = {
    {"RenewalDueWithTwoMobileCertificates",
     {QueryReply({MobileRecord("M-1", "0", "0C01", "A123456789-01::IP"),
                  MobileRecord("M-2", "31", "0C02", "A123456789-02::AP")}),
      QueryReply({AccountRecord("31")})},
     {"A123456789", "0A1B2C", kNotBefore, kNotAfter, "憑證即將過期"},
     {"A123456789-01::IP", "0C01", kNotBefore, kNotAfter, "iPhone", "有效憑證", "A123456789-02::AP",
      "0C02", kNotBefore, kNotAfter, "AndroidPhone", "憑證即將過期"},
     "更新",
     true},
    {"ValidCertificateNoMobile",
     {CodeReply(kNoCertificate), QueryReply({AccountRecord("0")})},
     {"A123456789", "0A1B2C", kNotBefore, kNotAfter, "有效憑證"},
     {"", "", "", "", "", ""},
     "無",
     false},
    {"NoCertificateServiceOpened",
     {CodeReply(kNoCertificate), CodeReply(kNoCertificate), OpenedReply(true), OpenedReply(true)},
     {"", "", "", "", "找不到憑證"},
     {"", "", "", "", "", ""},
     "申請",
     true},
    {"MobileQueryFails",
     {CodeReply(9000), QueryReply({AccountRecord("10")})},
     {"A123456789", "0A1B2C", kNotBefore, kNotAfter, "憑證申請成功，等待CA傳回憑證"},
     {"", "", "", "", "", "無"},
     "無",
     false},
};

INSTANTIATE_TEST_SUITE_P(Replies, StatusPaneTest, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkflowViewsTest, RepairButtonFollowsTheKeptPrivateKeyFile) {
  const std::vector<std::string> status = {CodeReply(kNoCertificate),
                                           QueryReply({AccountRecord("10")})};
  const std::string repair = QueryReply({AccountRecord("10")});
  logIn(status);

  showPane("certFixButton", {repair});
  ASSERT_EQ(CurrentPane(), "cert_fix_view");
  // The pane's widgets exist once it has been shown.
  auto* button = In<QPushButton>("cert_fix_view", "downloadButton");
  auto* caption = In<QLabel>("cert_fix_view", "buttonLabel");
  ASSERT_NE(button, nullptr);
  ASSERT_NE(caption, nullptr);
  EXPECT_FALSE(button->isVisible());
  EXPECT_FALSE(caption->isVisible());
  EXPECT_EQ(
      Column(In<QTableView>("cert_fix_view", "nstableview"), 1),
      (QStringList{"A123456789", "0A1B2C", kNotBefore, kNotAfter, "憑證申請成功，等待CA傳回憑證"}));

  std::ofstream(keyPath().toStdString()) << "-----BEGIN ENCRYPTED PRIVATE KEY-----\n";
  showPane("queryCertButton", status);
  showPane("certFixButton", {repair});
  EXPECT_TRUE(button->isVisible());
  EXPECT_TRUE(caption->isVisible());
  EXPECT_EQ(button->text(), "憑證補發");
  EXPECT_TRUE(caption->text().contains("憑證補發"));

  ASSERT_TRUE(QFile::remove(keyPath()));
  showPane("queryCertButton", status);
  showPane("certFixButton", {repair});
  EXPECT_FALSE(button->isVisible());
  EXPECT_FALSE(caption->isVisible());
}

// A pane's action button ends its row at the pane's right margin, at least as wide as the others
// (their captions line up); a caption before it, as the repair pane's, takes the room between.
TEST_F(WorkflowViewsTest, ActionButtonsEndTheirRowsAtOneWidth) {
  const std::vector<std::string> status = {CodeReply(kNoCertificate),
                                           QueryReply({AccountRecord("10")})};
  std::ofstream(keyPath().toStdString()) << "-----BEGIN ENCRYPTED PRIVATE KEY-----\n";
  logIn(status);
  const struct {
    const char* pane;
    const char* button;
    const char* caption;  // the row's lead, if any
  } rows[] = {{"query_apply_cert_view", "applybutton", nullptr},
              {"cert_fix_view", "downloadButton", "buttonLabel"}};
  for (const auto& row : rows) {
    if (std::string(row.pane) == "cert_fix_view") showPane("certFixButton", {status.back()});
    ASSERT_EQ(CurrentPane(), row.pane);
    const QRect table = In<QTableView>(row.pane, "nstableview")->geometry();
    const QRect button = In<QPushButton>(row.pane, row.button)->geometry();
    EXPECT_GE(button.width(), 120) << row.button;
    EXPECT_EQ(button.right(), table.right()) << row.button;
    if (row.caption != nullptr) {
      const QRect caption = In<QLabel>(row.pane, row.caption)->geometry();
      EXPECT_EQ(caption.left(), table.left()) << row.caption;
      EXPECT_GT(caption.width(), table.width() / 2) << row.caption;
    }
  }
}

// A new application through the real widgets: the overlay covers the status pane and its line
// follows the stages the worker posts; the service refuses the request, so the key kept while it
// was sent goes and no repair is offered.
TEST_F(WorkflowViewsTest, ApplicationStagesShowOnTheOverlayUntilTheWorkerEnds) {
  logIn(
      {CodeReply(kNoCertificate), CodeReply(kNoCertificate), OpenedReply(true), OpenedReply(true)});
  auto* apply = In<QPushButton>("query_apply_cert_view", "applybutton");
  ASSERT_EQ(apply->text(), "申請");

  // The worker waits in the service's "applycert" until the test has seen its stage.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  program_.transport.reply(OpenedReply(true));
  program_.transport.replyWith([released](const std::string&) {
    released.wait_for(std::chrono::milliseconds(kWaitMs));
    return std::string("9000\t系統忙碌中，請稍後再試");
  });
  // The refresh after the failure finds no certificate still.
  for (const std::string& reply : {CodeReply(kNoCertificate), CodeReply(kNoCertificate),
                                   OpenedReply(true), OpenedReply(true)}) {
    program_.transport.reply(reply);
  }
  QTemporaryDir downloads;
  const QString export_base = downloads.filePath(QString::fromLatin1(kAccount));
  answerBoxes(
      {Click(1),
       [&](MessageDialog& dialog) {
         QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("filepath")), export_base);
         auto* pass = dialog.findChild<QLineEdit*>(QStringLiteral("filepass"));
         QTest::keyClicks(pass, "pfx-pass");
         QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("confirmPass")), "pfx-pass");
         QTest::keyClick(pass, Qt::Key_Return);
       },
       Click(0)});
  QTest::mouseClick(apply, Qt::LeftButton);

  QWidget* pane = PaneWidget("query_apply_cert_view");
  QPointer<ProgressOverlay> overlay = pane->findChild<ProgressOverlay*>();
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->geometry(), pane->rect());
  EXPECT_FALSE(apply->isEnabled()) << "the overlay keeps the button from being pressed again";
  auto* stage = overlay->findChild<QLabel*>(QStringLiteral("progressStage"));
  ASSERT_NE(stage, nullptr);
  EXPECT_TRUE(stage->isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return stage->text() == "正在送出憑證申請…"; }, kWaitMs))
      << stage->text().toStdString();
  EXPECT_TRUE(QFile::exists(keyPath()));
  release.set_value();

  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return seen_.size() == 3 && !QApplication::activeModalWidget() && !overlay; },
      kWaitMs));
  EXPECT_EQ(seen_, (QStringList{"ORV證劵CA憑證申請同意書", "憑證下載", "憑證申請失敗 [9000]"}));
  EXPECT_TRUE(apply->isEnabled());
  EXPECT_EQ(apply->text(), "申請");
  EXPECT_TRUE(QDir(downloads.path()).isEmpty());

  EXPECT_FALSE(QFile::exists(keyPath()));
  showPane("certFixButton", {CodeReply(kNoCertificate)});
  EXPECT_FALSE(In<QPushButton>("cert_fix_view", "downloadButton")->isVisible());
}

// The download prompt through the real box: a differing repetition is refused with the password
// change's sentence and the prompt comes back; Escape there means 取消 and ends the application
// with nothing sent after the agreement and no key file.
TEST_F(WorkflowViewsTest, DownloadPromptRefusesADifferingRepetitionAndEscapeEndsTheApplication) {
  logIn(
      {CodeReply(kNoCertificate), CodeReply(kNoCertificate), OpenedReply(true), OpenedReply(true)});
  auto* apply = In<QPushButton>("query_apply_cert_view", "applybutton");
  program_.transport.reply(OpenedReply(true));
  const std::size_t sent_before = program_.transport.requests().size();
  QTemporaryDir downloads;
  QStringList buttons;
  answerBoxes(
      {Click(1),
       [&](MessageDialog& dialog) {
         QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("filepath")),
                          downloads.filePath(QString::fromLatin1(kAccount)));
         auto* repeat = dialog.findChild<QLineEdit*>(QStringLiteral("confirmPass"));
         ASSERT_NE(repeat, nullptr);
         EXPECT_EQ(repeat->echoMode(), QLineEdit::Password);
         QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("filepass")), "pfx-pass");
         QTest::keyClicks(repeat, "pfx-pas");
         QTest::keyClick(repeat, Qt::Key_Return);  // "確定"
       },
       Click(0),
       [&](MessageDialog& dialog) {
         for (int i = 0; i < 2; ++i) {
           buttons << dialog.findChild<QPushButton*>(QStringLiteral("button%1").arg(i))->text();
         }
         QTest::keyClick(dialog.findChild<QLineEdit*>(QStringLiteral("filepass")), Qt::Key_Escape);
       }});
  QTest::mouseClick(apply, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return seen_.size() == 4 && !QApplication::activeModalWidget(); }, kWaitMs));
  EXPECT_EQ(seen_, (QStringList{"ORV證劵CA憑證申請同意書", "憑證下載",
                                "請再次確認您所設定的密碼是否正確", "憑證下載"}));
  EXPECT_EQ(buttons, (QStringList{"取消", "確定"}));
  QTest::qWait(50);
  EXPECT_EQ(program_.transport.requests().size(), sent_before + 1) << "only the opencertstatus";
  EXPECT_EQ(PaneWidget("query_apply_cert_view")->findChild<ProgressOverlay*>(), nullptr);
  EXPECT_FALSE(QFile::exists(keyPath()));
  EXPECT_TRUE(QDir(downloads.path()).isEmpty());
  EXPECT_TRUE(apply->isEnabled());
}

// The status replies of a customer whose certificate is valid, and the state that lets the
// check, upload and password-change panes open.
const std::vector<std::string> kValidStatus = {CodeReply(kNoCertificate),
                                               QueryReply({AccountRecord("0")})};
const std::string kUsable = QueryReply({AccountRecord("0")});

// The check prompt answered in the real box: the table shows what openssl reads from the file
// and the service's state. Picking the function again asks anew; cancelled, the table is empty.
TEST_F(WorkflowViewsTest, CheckPaneShowsTheFileAnsweredInThePrompt) {
  const OpensslPfx& pfx = AccountPfx();
  logIn(kValidStatus);
  answerBoxes({[&](MessageDialog& dialog) {
    auto* path = dialog.findChild<QLineEdit*>(QStringLiteral("checkcert_box_path"));
    auto* pass = dialog.findChild<QLineEdit*>(QStringLiteral("checkcert_box_pass"));
    ASSERT_NE(path, nullptr);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
    QTest::keyClicks(path, pfx.path);
    QTest::keyClicks(pass, kPfxPassword);
    QTest::keyClick(pass, Qt::Key_Return);  // "確定"
  }});
  // The navigation's state check, then the check's own; 31 is still a valid certificate.
  showPane("checkCertButton", {kUsable, QueryReply({AccountRecord("31")})});
  ASSERT_EQ(CurrentPane(), "check_cert_view");
  auto* table = In<QTableView>("check_cert_view", "nstableview2");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(seen_, QStringList{"檢查憑證功能"});
  EXPECT_EQ(Column(table, 0), (QStringList{"身分證字號", "憑證序號", "憑證效期(開始)",
                                           "憑證效期(終止)", "憑證狀態(客戶端)"}));
  EXPECT_EQ(Column(table, 1),
            (QStringList{kAccount, pfx.serial, pfx.not_before, pfx.not_after, "有效憑證"}));
  EXPECT_EQ(Column(table, 1), ToQStringList(workflows_->checkCert.tablevalues2()));

  // A second box is answered too, should a message follow the cancel.
  answerBoxes({[](MessageDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }, Click(0)});
  showPane("checkCertButton", {kUsable});
  QTest::qWait(100);
  EXPECT_EQ(seen_, (QStringList{"檢查憑證功能", "檢查憑證功能"})) << "no message after a cancel";
  EXPECT_EQ(CurrentPane(), "check_cert_view");
  EXPECT_EQ(Column(table, 1), (QStringList{"", "", "", "", ""}));
}

// The typed password reaches the controller through a masked field; the button runs the chooser
// for PFX files; the overlay covers the pane until the service answers, and the answer is shown.
TEST_F(WorkflowViewsTest, UploadPaneSendsTheChosenFileUnderTheOverlay) {
  const QString file = homePfx();
  logIn(kValidStatus);
  showPane("certUploadButton", {kUsable});
  ASSERT_EQ(CurrentPane(), "upload_view");
  auto* password = In<QLineEdit>("upload_view", "PFXpw");
  auto* upload = In<QPushButton>("upload_view", "uploadButton");
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  QTest::keyClicks(password, kPfxPassword);
  EXPECT_EQ(workflows_->certUpload.PFXpw.text(), kPfxPassword);

  // The service holds its answer back until the test has looked at the overlay.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  program_.transport.replyWith([released](const std::string&) {
    released.wait_for(std::chrono::milliseconds(kWaitMs));
    return std::string("0\t憑證上傳成功\r\n");
  });
  answerChooser(file);
  answerBoxes({Click(0)});
  QTest::mouseClick(upload, Qt::LeftButton);

  ASSERT_EQ(chooser_filters_.size(), 1);
  EXPECT_TRUE(chooser_filters_[0].contains(QStringLiteral("*.pfx")));
  QWidget* pane = PaneWidget("upload_view");
  QPointer<ProgressOverlay> overlay = pane->findChild<ProgressOverlay*>();
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->geometry(), pane->rect());
  EXPECT_TRUE(overlay->isVisible());
  auto* stage = overlay->findChild<QLabel*>(QStringLiteral("progressStage"));
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(stage->text(), "正在上傳憑證…");
  EXPECT_FALSE(upload->isEnabled());
  EXPECT_FALSE(password->isEnabled());
  release.set_value();

  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return seen_.size() == 1 && !QApplication::activeModalWidget() && !overlay; },
      kWaitMs));
  EXPECT_EQ(seen_, QStringList{"0\t憑證上傳成功"});
  EXPECT_TRUE(upload->isEnabled());
  EXPECT_EQ(password->text(), "") << "the password goes after every attempt";

  const auto requests = program_.transport.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(QString::fromStdString(requests.back().url).endsWith("/APRAWEB/apupload.jsp"));
  const QString body = QString::fromStdString(requests.back().body);
  const QString pfx_field = body.section(QStringLiteral("&pfx="), 1).section('&', 0, 0);
  QFile chosen(file);
  ASSERT_TRUE(chosen.open(QIODevice::ReadOnly));
  EXPECT_EQ(QByteArray::fromBase64(QUrl::fromPercentEncoding(pfx_field.toLatin1()).toLatin1()),
            chosen.readAll());
}

// The four fields are bound both ways and the three passwords masked; Return in the last field
// changes the password, and showing the pane again empties whatever was typed.
TEST_F(WorkflowViewsTest, PasswordPaneFieldsDriveTheChangeAndEmptyOnReturn) {
  const QString file = homePfx();
  logIn(kValidStatus);
  showPane("changePassWordButton", {kUsable});
  ASSERT_EQ(CurrentPane(), "change_pw_view");
  workflows::ChangePassWord& view = workflows_->changePassWord;
  struct Field {
    QLineEdit* edit;
    app::TextField& model;
    QLineEdit::EchoMode echo;
  };
  const std::vector<Field> fields = {
      {In<QLineEdit>("change_pw_view", "pfx_path"), view.pfx_path, QLineEdit::Normal},
      {In<QLineEdit>("change_pw_view", "oldPass"), view.oldPass, QLineEdit::Password},
      {In<QLineEdit>("change_pw_view", "newPass"), view.newPass, QLineEdit::Password},
      {In<QLineEdit>("change_pw_view", "confirmPass"), view.confirmPass, QLineEdit::Password},
  };
  for (const Field& field : fields) {
    EXPECT_EQ(field.edit->echoMode(), field.echo) << field.edit->objectName().toStdString();
  }

  answerChooser(file);
  QTest::mouseClick(In<QPushButton>("change_pw_view", "browseButton"), Qt::LeftButton);
  EXPECT_EQ(fields[0].edit->text(), file);
  EXPECT_EQ(view.pfx_path.text(), file.toStdString());
  const QStringList typed = {file, kPfxPassword, "new pass", "new pass"};
  for (std::size_t i = 1; i < fields.size(); ++i) {
    QTest::keyClicks(fields[i].edit, typed[static_cast<qsizetype>(i)]);
    EXPECT_EQ(fields[i].model.text(), typed[static_cast<qsizetype>(i)].toStdString());
  }

  answerBoxes({Click(0)});
  QTest::keyClick(fields[3].edit, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return seen_.size() == 1 && !QApplication::activeModalWidget(); }, kWaitMs));
  EXPECT_EQ(seen_, QStringList{"變更密碼成功"});
  for (const Field& field : fields) EXPECT_EQ(field.edit->text(), "");
  // The file is written with the legacy algorithms of the tool's library.
  Openssl({"pkcs12", "-legacy", "-in", file, "-noout", "-passin", "pass:new pass"});

  // Typed again, left and shown again: empty.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    QTest::keyClicks(fields[i].edit, typed[static_cast<qsizetype>(i)]);
    EXPECT_EQ(fields[i].model.text(), typed[static_cast<qsizetype>(i)].toStdString());
  }
  showPane("queryCertButton", kValidStatus);
  showPane("changePassWordButton", {kUsable});
  ASSERT_EQ(CurrentPane(), "change_pw_view");
  for (const Field& field : fields) {
    EXPECT_EQ(field.edit->text(), "") << field.edit->objectName().toStdString();
    EXPECT_EQ(field.model.text(), "");
  }
}

// A new password outside ASCII: the warning shows while the old file is still in place, and the
// file is written under that password once the customer goes on (openssl opens it with it).
TEST_F(WorkflowViewsTest, PasswordPaneWarnsOfAPasswordOutsideAsciiAndWritesWhenToldToGoOn) {
  const QString file = homePfx();
  QFile original(file);
  ASSERT_TRUE(original.open(QIODevice::ReadOnly));
  const QByteArray before = original.readAll();
  original.close();
  logIn(kValidStatus);
  showPane("changePassWordButton", {kUsable});
  const QString chinese = QStringLiteral("新密碼 pass");
  QTest::keyClicks(In<QLineEdit>("change_pw_view", "pfx_path"), file);
  QTest::keyClicks(In<QLineEdit>("change_pw_view", "oldPass"), kPfxPassword);
  // QTest types Latin-1 only; an input method hands the field its text the same way.
  In<QLineEdit>("change_pw_view", "newPass")->setText(chinese);
  In<QLineEdit>("change_pw_view", "confirmPass")->setText(chinese);
  bool unchanged_while_warned = false;
  answerBoxes({[&](MessageDialog& dialog) {
                 QFile shown(file);
                 unchanged_while_warned =
                     shown.open(QIODevice::ReadOnly) && shown.readAll() == before;
                 Click(1)(dialog);  // go on
               },
               Click(0)});
  QTest::mouseClick(In<QPushButton>("change_pw_view", "yesButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return seen_.size() == 2 && !QApplication::activeModalWidget(); }, kWaitMs));
  EXPECT_TRUE(seen_[0].contains("其他程式可能無法開啟")) << seen_[0].toStdString();
  EXPECT_EQ(seen_[1], "變更密碼成功");
  EXPECT_TRUE(unchanged_while_warned) << "written before the customer chose";
  Openssl(
      {"pkcs12", "-legacy", "-in", file, "-noout", "-passin", QStringLiteral("pass:") + chinese});
}

// DropFile drags the file |path| onto |target| and drops it there, as a file manager does, and
// tells whether the drop was taken.
bool DropFile(QWidget* target, const QString& path) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  data.setText(QUrl::fromLocalFile(path).toString());
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

// A PFX file dropped onto the upload pane, here onto its password field, is uploaded as a chosen
// one; the field keeps the password, not the file's address. Other files are refused, by the
// field too.
TEST_F(WorkflowViewsTest, APfxDroppedOntoTheUploadPaneIsUploaded) {
  const QString file = homePfx();
  logIn(kValidStatus);
  showPane("certUploadButton", {kUsable});
  auto* password = In<QLineEdit>("upload_view", "PFXpw");
  QTest::keyClicks(password, kPfxPassword);
  const QString notes = home_dir_.filePath(QStringLiteral("notes.txt"));
  EXPECT_FALSE(DropFile(password, notes));
  EXPECT_FALSE(DropFile(password->parentWidget(), notes));
  EXPECT_EQ(password->text(), kPfxPassword);
  program_.transport.reply("0\t憑證上傳成功");
  answerBoxes({Click(0)});
  ASSERT_TRUE(DropFile(password, file));
  EXPECT_EQ(password->text(), kPfxPassword);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return seen_.size() == 1 && !QApplication::activeModalWidget() &&
               PaneWidget("upload_view")->findChild<ProgressOverlay*>() == nullptr;
      },
      kWaitMs));
  EXPECT_EQ(seen_, QStringList{"0\t憑證上傳成功"});
  const QString body = QString::fromStdString(program_.transport.requests().back().body);
  const QString pfx_field = body.section(QStringLiteral("&pfx="), 1).section('&', 0, 0);
  QFile dropped(file);
  ASSERT_TRUE(dropped.open(QIODevice::ReadOnly));
  EXPECT_EQ(QByteArray::fromBase64(QUrl::fromPercentEncoding(pfx_field.toLatin1()).toLatin1()),
            dropped.readAll());
}

// A PFX file dropped onto the check pane is checked anew: the prompt comes with its path.
TEST_F(WorkflowViewsTest, APfxDroppedOntoTheCheckPaneIsChecked) {
  const OpensslPfx& pfx = AccountPfx();
  logIn(kValidStatus);
  answerBoxes({[](MessageDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }});
  showPane("checkCertButton", {kUsable});
  ASSERT_EQ(CurrentPane(), "check_cert_view");
  QString offered;
  answerBoxes({[&](MessageDialog& dialog) {
    offered = dialog.findChild<QLineEdit*>(QStringLiteral("checkcert_box_path"))->text();
    auto* pass = dialog.findChild<QLineEdit*>(QStringLiteral("checkcert_box_pass"));
    QTest::keyClicks(pass, kPfxPassword);
    QTest::keyClick(pass, Qt::Key_Return);
  }});
  program_.transport.reply(QueryReply({AccountRecord("0")}));
  auto* table = In<QTableView>("check_cert_view", "nstableview2");
  ASSERT_TRUE(DropFile(table->parentWidget(), pfx.path));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return seen_.size() == 2 && !QApplication::activeModalWidget(); }, kWaitMs));
  EXPECT_EQ(offered, pfx.path);
  EXPECT_EQ(Column(table, 1),
            (QStringList{kAccount, pfx.serial, pfx.not_before, pfx.not_after, "有效憑證"}));
}

// Keyboard and screen reader: what a customer without a mouse, or with a screen reader, reaches.

// Unnamed lists the editable fields and buttons under |iface| that are on screen and that a
// screen reader would read without a name, as "class objectName".
QStringList Unnamed(QAccessibleInterface* iface) {
  QStringList unnamed;
  if (iface == nullptr || iface->state().invisible) return unnamed;
  static const QList<QAccessible::Role> kNamed = {QAccessible::EditableText,
                                                  QAccessible::PushButton, QAccessible::CheckBox,
                                                  QAccessible::RadioButton, QAccessible::ComboBox};
  if (kNamed.contains(iface->role()) && iface->text(QAccessible::Name).trimmed().isEmpty()) {
    unnamed << QStringLiteral("%1 %2").arg(
        QString::fromLatin1(iface->object()->metaObject()->className()),
        iface->object()->objectName());
  }
  for (int i = 0; i < iface->childCount(); ++i) unnamed << Unnamed(iface->child(i));
  return unnamed;
}
std::string Unnamed(QWidget* widget) {
  return Unnamed(QAccessible::queryAccessibleInterface(widget)).join(", ").toStdString();
}

class KeyboardTest : public WorkflowViewsTest {
 protected:
  void activate() {
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  }
  // focusAfterLogin lets the pane shown by the login take the focus, once its appearance steps
  // have run, and returns the widget that has it.
  static QWidget* focusAfterLogin() {
    QCoreApplication::processEvents();
    return QApplication::focusWidget();
  }
};

// A screen reader's action on each navigation item (a toggle, as the items are checkable) shows
// its pane, as a click does; the item then shows as the chosen one.
TEST_F(KeyboardTest, TheAccessibleActionOfANavigationItemShowsItsPane) {
  logIn(kValidStatus);
  struct Route {
    const char* button;
    std::vector<std::string> replies;
    const char* pane;
  };
  const std::vector<Route> routes = {
      {"certFixButton", {QueryReply({AccountRecord("0")})}, "cert_fix_view"},
      {"certUploadButton", {kUsable}, "upload_view"},
      {"changePassWordButton", {kUsable}, "change_pw_view"},
      {"queryCertButton", kValidStatus, "query_apply_cert_view"},
  };
  for (const Route& route : routes) {
    for (const std::string& reply : route.replies) program_.transport.reply(reply);
    auto* button = Find<QPushButton>(route.button);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(iface, nullptr);
    ASSERT_NE(iface->actionInterface(), nullptr);
    const QStringList actions = iface->actionInterface()->actionNames();
    ASSERT_FALSE(actions.isEmpty()) << route.button;
    iface->actionInterface()->doAction(actions.first());
    EXPECT_TRUE(QTest::qWaitFor([&] { return CurrentPane() == route.pane; }, kWaitMs))
        << route.button << " left " << CurrentPane().toStdString();
    EXPECT_TRUE(button->isChecked()) << route.button;
    EXPECT_TRUE(iface->state().selected) << route.button << ": the chosen page tab";
  }
}

// From the logout button Tab goes round every control on screen and comes back; Tab and
// Shift+Tab leave each table.
TEST_F(KeyboardTest, TabGoesRoundEveryControlAndLeavesTheTables) {
  activate();
  logIn(kStatusCases[0].replies);
  focusAfterLogin();
  auto* logout = Find<QPushButton>("logoutButton");
  logout->setFocus(Qt::TabFocusReason);
  QList<QWidget*> reached;
  for (int i = 0; i < 40 && (reached.isEmpty() || QApplication::focusWidget() != logout); ++i) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    reached << focus;
    QTest::keyClick(focus, Qt::Key_Tab);
  }
  EXPECT_EQ(QApplication::focusWidget(), logout) << "Tab came back round";
  QStringList names;
  for (QWidget* widget : reached) names << widget->objectName();
  for (const char* name :
       {"logoutButton", "queryCertButton", "certFixButton", "certUploadButton", "checkCertButton",
        "changePassWordButton", "envDetectButton", "announceButton", "faqButton", "nstableview",
        "applybutton", "mobile_nstableview"}) {
    EXPECT_TRUE(names.contains(QString::fromLatin1(name)))
        << name << " in " << names.join(' ').toStdString();
  }

  for (const char* name : {"nstableview", "mobile_nstableview"}) {
    auto* table = In<QTableView>("query_apply_cert_view", name);
    for (const Qt::KeyboardModifiers modifiers : {Qt::NoModifier, Qt::ShiftModifier}) {
      table->setFocus(Qt::TabFocusReason);
      ASSERT_EQ(QApplication::focusWidget(), table);
      QTest::keyClick(table, modifiers == Qt::NoModifier ? Qt::Key_Tab : Qt::Key_Backtab,
                      modifiers);
      EXPECT_NE(QApplication::focusWidget(), table) << name << " kept the focus";
    }
  }
}

// A pane whose action is disabled gives the focus to its navigation item, not to a table whose
// first row would then look chosen; a row chosen before a logout is not chosen after it.
TEST_F(KeyboardTest, NoRowLooksChosenAfterALoginOrALogout) {
  activate();
  const std::vector<std::string> no_action = kStatusCases[1].replies;  // button "無", disabled
  logIn(no_action);
  auto* table = In<QTableView>("query_apply_cert_view", "nstableview");
  ASSERT_FALSE(In<QPushButton>("query_apply_cert_view", "applybutton")->isEnabled());
  EXPECT_EQ(focusAfterLogin(), Find<QPushButton>("queryCertButton"));
  EXPECT_TRUE(table->selectionModel()->selectedRows().isEmpty());

  QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                    table->visualRect(table->model()->index(2, 1)).center());
  ASSERT_EQ(table->selectionModel()->selectedRows().size(), 1);
  ASSERT_EQ(workflows_->queryApply.nstableview.selectedRow(), 2);

  answerBoxes({Click(1)});  // "是"
  QTest::mouseClick(Find<QPushButton>("logoutButton"), Qt::LeftButton);
  ASSERT_FALSE(main_->isLogin());
  EXPECT_TRUE(table->selectionModel()->selectedRows().isEmpty());
  EXPECT_EQ(workflows_->queryApply.nstableview.selectedRow(), -1);
  logIn(no_action);
  focusAfterLogin();
  EXPECT_TRUE(table->selectionModel()->selectedRows().isEmpty());
}

// After the box that ends an application or an upload the focus is back in the pane, not on
// 登出, where Space and Return would log the customer out. Return presses the focused button.
TEST_F(KeyboardTest, AfterTheBoxOfAnApplicationOrAnUploadTheFocusIsInThePane) {
  activate();
  const std::vector<std::string> no_certificate = {
      CodeReply(kNoCertificate), CodeReply(kNoCertificate), OpenedReply(true), OpenedReply(true)};
  logIn(no_certificate);
  auto* apply = In<QPushButton>("query_apply_cert_view", "applybutton");
  auto* logout = Find<QPushButton>("logoutButton");
  EXPECT_EQ(focusAfterLogin(), apply);

  program_.transport.reply(OpenedReply(true));
  program_.transport.reply("9000\t系統忙碌中，請稍後再試");
  for (const std::string& reply : no_certificate) program_.transport.reply(reply);
  QTemporaryDir downloads;
  answerBoxes({Click(1),
               [&](MessageDialog& dialog) {
                 QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("filepath")),
                                  downloads.filePath(QString::fromLatin1(kAccount)));
                 QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("filepass")), "pw");
                 auto* repeat = dialog.findChild<QLineEdit*>(QStringLiteral("confirmPass"));
                 QTest::keyClicks(repeat, "pw");
                 QTest::keyClick(repeat, Qt::Key_Return);
               },
               Click(0)});
  QTest::keyClick(apply, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return seen_.size() == 3 && !QApplication::activeModalWidget() &&
               PaneWidget("query_apply_cert_view")->findChild<ProgressOverlay*>() == nullptr;
      },
      kWaitMs));
  EXPECT_EQ(seen_.last(), "憑證申請失敗 [9000]");
  activate();  // as the window manager does once the box has gone
  QTest::qWait(50);
  EXPECT_NE(QApplication::focusWidget(), logout);
  EXPECT_EQ(QApplication::focusWidget(), apply);

  const QString file = homePfx();
  showPane("certUploadButton", {kUsable});
  ASSERT_EQ(CurrentPane(), "upload_view");
  auto* password = In<QLineEdit>("upload_view", "PFXpw");
  auto* upload = In<QPushButton>("upload_view", "uploadButton");
  QTest::keyClicks(password, kPfxPassword);
  upload->setFocus(Qt::TabFocusReason);
  program_.transport.reply("0\t憑證上傳成功\r\n");
  answerChooser(file);
  seen_.clear();
  answerBoxes({Click(0)});
  QTest::keyClick(upload, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return seen_.size() == 1 && !QApplication::activeModalWidget() &&
               PaneWidget("upload_view")->findChild<ProgressOverlay*>() == nullptr;
      },
      kWaitMs));
  activate();
  QTest::qWait(50);
  EXPECT_NE(QApplication::focusWidget(), logout);
  EXPECT_TRUE(PaneWidget("upload_view")->isAncestorOf(QApplication::focusWidget()))
      << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                      : "nothing");
}

// A key kept in HOME by an application, and its certificate as "fetchcert" hands it out, issued
// by a CA the openssl command makes.
std::string KeptKeyAndCertificate(const QString& key_path, const std::string& password) {
  const std::string subject = "CN=A123456789,OU=ORV,C=TW";
  TQBytes key;
  TQBytes csr;
  EXPECT_EQ(TQGenCSRWithFileKey(2048, &password, &subject, 0, 2, &key, &csr), TQ_OK);
  std::ofstream(key_path.toStdString()) << std::string(key.begin(), key.end());
  QTemporaryDir ca;
  const QString csr_der = ca.filePath(QStringLiteral("csr.der"));
  QFile request(csr_der);
  EXPECT_TRUE(request.open(QIODevice::WriteOnly));
  request.write(QByteArray::fromBase64(
      QByteArray(reinterpret_cast<const char*>(csr.data()), static_cast<qsizetype>(csr.size()))));
  request.close();
  const QString ca_key = ca.filePath(QStringLiteral("ca.key"));
  const QString ca_pem = ca.filePath(QStringLiteral("ca.pem"));
  const QString cert = ca.filePath(QStringLiteral("cert.der"));
  Openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=ORV Test CA", "-days",
           "30", "-keyout", ca_key, "-out", ca_pem});
  Openssl({"x509", "-req", "-inform", "DER", "-in", csr_der, "-CA", ca_pem, "-CAkey", ca_key,
           "-set_serial", "0x5EED01", "-days", "30", "-outform", "DER", "-out", cert});
  QFile issued(cert);
  EXPECT_TRUE(issued.open(QIODevice::ReadOnly));
  return issued.readAll().toBase64().toStdString();
}

// A successful repair hides its button, which had the focus: the focus goes back to the pane's
// item, not on to 登出.
TEST_F(KeyboardTest, AfterASuccessfulRepairTheFocusIsNotOnLogout) {
  activate();
  const std::string certificate = KeptKeyAndCertificate(keyPath(), "repair pw");
  logIn(kValidStatus);
  focusAfterLogin();
  const std::string record = QueryReply({AccountRecord("10")});
  showPane("certFixButton", {record});
  auto* repair = In<QPushButton>("cert_fix_view", "downloadButton");
  ASSERT_TRUE(repair->isVisible());
  repair->setFocus(Qt::TabFocusReason);
  program_.transport.reply("0\tok\t" + certificate);
  program_.transport.reply(record);
  QTemporaryDir downloads;
  answerBoxes({[&](MessageDialog& dialog) {
                 QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("filepath")),
                                  downloads.filePath(QString::fromLatin1(kAccount)));
                 QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("filepass")),
                                  "repair pw");
                 auto* repeat = dialog.findChild<QLineEdit*>(QStringLiteral("confirmPass"));
                 QTest::keyClicks(repeat, "repair pw");
                 QTest::keyClick(repeat, Qt::Key_Return);
               },
               Click(0)});
  QTest::keyClick(repair, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return seen_.size() == 2 && !QApplication::activeModalWidget(); }, kWaitMs));
  EXPECT_EQ(seen_.last(), "憑證修復成功！");
  EXPECT_FALSE(repair->isVisible());
  activate();
  QTest::qWait(50);
  EXPECT_NE(QApplication::focusWidget(), Find<QPushButton>("logoutButton"));
  EXPECT_EQ(QApplication::focusWidget(), Find<QPushButton>("certFixButton"))
      << QApplication::focusWidget()->objectName().toStdString();
}

// A check chosen by keyboard (Ctrl+4) and answered puts the focus on its filled table, its first
// row current, which a screen reader reads out with the table's name; a check cancelled from
// there leaves the focus on the pane's item, not on 登出.
TEST_F(KeyboardTest, AfterACheckTheFocusIsOnItsResultAndAfterACancelOnItsItem) {
  activate();
  const OpensslPfx& pfx = AccountPfx();
  logIn(kValidStatus);
  focusAfterLogin();
  answerBoxes({[&](MessageDialog& dialog) {
    QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("checkcert_box_path")), pfx.path);
    auto* pass = dialog.findChild<QLineEdit*>(QStringLiteral("checkcert_box_pass"));
    QTest::keyClicks(pass, kPfxPassword);
    QTest::keyClick(pass, Qt::Key_Return);
  }});
  program_.transport.reply(kUsable);
  program_.transport.reply(QueryReply({AccountRecord("0")}));
  QTest::keyClick(window_, Qt::Key_4, Qt::ControlModifier);
  ASSERT_EQ(CurrentPane(), "check_cert_view");
  auto* table = In<QTableView>("check_cert_view", "nstableview2");
  ASSERT_EQ(Column(table, 1),
            (QStringList{kAccount, pfx.serial, pfx.not_before, pfx.not_after, "有效憑證"}));
  activate();  // as the window manager does once the box has gone
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == table; }, kWaitMs))
      << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                      : "nothing");
  EXPECT_EQ(table->currentIndex().row(), 0);
  EXPECT_EQ(table->accessibleName(), "憑證檢查");

  answerBoxes({[](MessageDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }});
  program_.transport.reply(kUsable);
  QTest::keyClick(window_, Qt::Key_4, Qt::ControlModifier);
  ASSERT_EQ(seen_.size(), 2);
  activate();
  QTest::qWait(50);
  EXPECT_NE(QApplication::focusWidget(), Find<QPushButton>("logoutButton"));
  EXPECT_EQ(QApplication::focusWidget(), Find<QPushButton>("checkCertButton"));
}

// Keyboard in the navigation: the arrows move between its items and never into the language
// chooser below them; Return chooses the focused item and puts the focus into its pane, as the
// menu's Ctrl+number does; Return presses a focused pane button.
TEST_F(KeyboardTest, TheNavigationTakesArrowsReturnAndShortcuts) {
  activate();
  logIn(kValidStatus);
  focusAfterLogin();
  auto* faq = Find<QPushButton>("faqButton");
  faq->setFocus(Qt::TabFocusReason);
  for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_End}) {
    QTest::keyClick(faq, key);
    EXPECT_EQ(QApplication::focusWidget(), faq) << "the last item keeps the focus";
  }
  QTest::keyClick(faq, Qt::Key_Up);
  EXPECT_EQ(QApplication::focusWidget(), Find<QPushButton>("announceButton"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
  auto* first = Find<QPushButton>("queryCertButton");
  EXPECT_EQ(QApplication::focusWidget(), first);
  QTest::keyClick(first, Qt::Key_Down);
  auto* upload_item = Find<QPushButton>("certUploadButton");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  ASSERT_EQ(QApplication::focusWidget(), upload_item);
  EXPECT_EQ(CurrentPane(), "query_apply_cert_view") << "moving chooses nothing";

  program_.transport.reply(kUsable);
  QTest::keyClick(upload_item, Qt::Key_Return);
  ASSERT_EQ(CurrentPane(), "upload_view");
  EXPECT_TRUE(upload_item->isChecked());
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), In<QLineEdit>("upload_view", "PFXpw"));

  // Ctrl+2: the second function, the repair.
  program_.transport.reply(QueryReply({AccountRecord("0")}));
  QTest::keyClick(window_, Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(CurrentPane(), "cert_fix_view");

  // Return on a pane's own button.
  showPane("changePassWordButton", {kUsable});
  auto* yes = In<QPushButton>("change_pw_view", "yesButton");
  yes->setFocus(Qt::TabFocusReason);
  answerBoxes({Click(0)});
  QTest::keyClick(yes, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return seen_.size() == 1 && !QApplication::activeModalWidget(); }, kWaitMs));
  EXPECT_EQ(seen_, QStringList{"請指定憑證密碼及檔案路徑"});
}

// Help → About names the version, the licence and the service the tool talks to.
TEST_F(KeyboardTest, AboutNamesTheVersionTheLicenceAndTheService) {
  QAction* about = nullptr;
  for (QAction* action : window_->findChildren<QAction*>()) {
    if (action->text() == QStringLiteral("關於本工具(&A)")) about = action;
  }
  ASSERT_NE(about, nullptr);
  answerBoxes({Click(0)});
  about->trigger();
  ASSERT_EQ(seen_.size(), 1);
  EXPECT_TRUE(seen_[0].contains(QString::fromUtf8(
      app::kBuiltInVersion.data(), static_cast<qsizetype>(app::kBuiltInVersion.size()))))
      << seen_[0].toStdString();
  EXPECT_TRUE(seen_[0].contains("Apache-2.0"));
  EXPECT_TRUE(seen_[0].contains("https://ra.example.test")) << seen_[0].toStdString();
}

// Every field and button of every function pane and prompt reads with a name.
TEST_F(KeyboardTest, EveryFieldAndButtonOfThePanesAndPromptsHasAName) {
  EXPECT_EQ(Unnamed(window_), "") << "login bar and navigation";
  logIn(kStatusCases[0].replies);
  EXPECT_EQ(Unnamed(window_), "") << "status pane";
  showPane("certFixButton", {QueryReply({AccountRecord("10")})});
  EXPECT_EQ(Unnamed(window_), "") << "repair pane";
  showPane("certUploadButton", {kUsable});
  EXPECT_EQ(Unnamed(window_), "") << "upload pane";
  showPane("changePassWordButton", {kUsable});
  EXPECT_EQ(Unnamed(window_), "") << "password pane";

  std::string in_check_prompt;
  answerBoxes({[&](MessageDialog& dialog) {
    in_check_prompt = Unnamed(&dialog);
    Click(0)(dialog);
  }});
  showPane("checkCertButton", {kUsable});
  ASSERT_EQ(seen_, QStringList{"檢查憑證功能"});
  EXPECT_EQ(in_check_prompt, "") << "check prompt";
  EXPECT_EQ(Unnamed(window_), "") << "check pane";

  auto sheet = program_.delegate.instantiateControllerWithIdentifier(app::kAssignPfxInfoViewId);
  ASSERT_NE(sheet, nullptr);
  app::MessageBox box;
  box.message = "憑證下載";
  box.buttons = {"確定"};
  box.accessory = sheet.get();
  std::string in_download_prompt = "not shown";
  answerBoxes({[&](MessageDialog& dialog) {
    in_download_prompt = Unnamed(&dialog);
    Click(0)(dialog);
  }});
  program_.platform.runModal(box);
  EXPECT_EQ(in_download_prompt, "") << "download prompt";
}

}  // namespace
}  // namespace orv::desktop
