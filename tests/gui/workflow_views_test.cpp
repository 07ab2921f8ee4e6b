// The certificate panes on the offscreen platform: the real main window with the certificate
// workflows, the service scripted. What the widgets show must follow the controllers: the status
// pane's tables and button, the repair button with the kept private-key file, and the progress
// overlay's stage line while an application runs.
#include "workflow_views.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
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

#include "app/app_delegate.h"
#include "app/main_controller.h"
#include "app/testing/scripted_transport.h"
#include "main_window.h"
#include "message_dialog.h"
#include "offscreen_app.h"
#include "progress_overlay.h"
#include "qt_platform.h"
#include "view_factory.h"
#include "web_page.h"
#include "workflows/certificate_workflows.h"
#include "workflows/workflow_fixture.h"

namespace orv::app::qt {
namespace {

using workflows::CodeReply;
using workflows::kNoCertificate;
using workflows::OpenedReply;
using workflows::QueryReply;
using workflows::Record;

constexpr int kWaitMs = 10000;
constexpr char kAccount[] = "A123456789";

// Far enough ahead that the day count stays negative whenever the test runs.
constexpr char kNotBefore[] = "2025-07-01 09:00:00";
constexpr char kNotAfter[] = "2090-06-30 09:00:00";

Record AccountRecord(std::string status) {
  return {"ID-1",
          std::move(status),
          "0A1B2C",
          kAccount,
          std::string(kNotBefore) + ".0",
          std::string(kNotAfter) + ".0"};
}

Record MobileRecord(std::string id, std::string status, std::string serial, std::string name) {
  return {std::move(id),
          std::move(status),
          std::move(serial),
          std::move(name),
          std::string(kNotBefore) + ".0",
          std::string(kNotAfter) + ".0"};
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

const QStringList kMainLabels{"身分證字號", "憑證序號", "憑證效期(開始)", "憑證效期(終止)",
                              "憑證狀態(主機端)"};
const QStringList kMobileLabels{"身分證字號",     "憑證序號", "憑證效期(開始)",
                                "憑證效期(終止)", "裝置",     "憑證狀態(主機端)"};

class WorkflowViewsTest : public ::testing::Test {
 protected:
  WorkflowViewsTest() {
    gui_testing::OffscreenApp();
    RegisterShellViews(views_, policy_, [](const std::string&) {});
    RegisterWorkflowViews(views_);
    platform_.setViewFactory(&views_);
    window_ = std::make_unique<MainWindow>(platform_, views_, policy_);
    platform_.setMainWindow(window_.get());
    main_ = std::make_unique<mainController>(delegate_);
    workflows_ = std::make_unique<workflows::CertificateWorkflows>(delegate_, *main_);
    window_->bind(*main_);
    window_->show();
  }
  ~WorkflowViewsTest() override {
    // The widgets go before the controllers whose controls they show.
    window_.reset();
    workflows_.reset();
    main_.reset();
  }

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
    T* widget = window_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QString CurrentPane() { return Find<QStackedWidget>("panes")->currentWidget()->objectName(); }

  // logIn logs in with the replies the status pane's first appearance takes.
  void logIn(const std::vector<std::string>& status_replies) {
    transport_.reply("0\t登入成功");
    for (const std::string& reply : status_replies) transport_.reply(reply);
    QTest::keyClicks(Find<QLineEdit>("account"), "a123456789");
    QTest::keyClicks(Find<QLineEdit>("pass"), "demo1234");
    QTest::keyClick(Find<QLineEdit>("pass"), Qt::Key_Return);
    ASSERT_EQ(CurrentPane(), "query_apply_cert_view");
  }
  void showPane(const char* navigation_button, const std::vector<std::string>& replies) {
    for (const std::string& reply : replies) transport_.reply(reply);
    QTest::mouseClick(Find<QPushButton>(navigation_button), Qt::LeftButton);
  }

  // answerBoxes answers the next message boxes, in order, each with its function, and records
  // each box's message.
  void answerBoxes(std::vector<std::function<void(MessageDialog&)>> answers) {
    auto* timer = new QTimer(window_.get());
    auto remaining = std::make_shared<std::deque<std::function<void(MessageDialog&)>>>(
        answers.begin(), answers.end());
    auto last = std::make_shared<QPointer<MessageDialog>>();
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, remaining, last] {
      auto* dialog = qobject_cast<MessageDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || dialog == last->data() || !dialog->isVisible()) return;
      *last = dialog;
      auto* text = dialog->findChild<QLabel*>(QStringLiteral("messageText"));
      seen_ << (text ? text->text() : QString());
      auto answer = std::move(remaining->front());
      remaining->pop_front();
      if (remaining->empty()) timer->stop();
      answer(*dialog);
    });
    timer->start(10);
  }
  static std::function<void(MessageDialog&)> Click(int index) {
    return [index](MessageDialog& dialog) {
      QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("button%1").arg(index)),
                        Qt::LeftButton);
    };
  }

  QString keyPath() const { return home_dir_.filePath(QStringLiteral("A123456789.privatekey")); }

  QTemporaryDir home_dir_;
  ScopedHome home_{home_dir_.path()};
  testing::ScriptedTransport transport_;
  QtPlatform platform_{{"orv-certtool"}, ORV_TEST_SHARE_DIR};
  AppDelegate delegate_{
      platform_, transport_, {"https://ra.example.test", "https://127.0.0.1:8443"}};
  WebPolicy policy_{QStringLiteral(ORV_TEST_SHARE_DIR)};
  ViewFactory views_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<mainController> main_;
  std::unique_ptr<workflows::CertificateWorkflows> workflows_;
  QStringList seen_;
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
  auto* button = In<QPushButton>("cert_fix_view", "downloadButton");
  auto* caption = In<QLabel>("cert_fix_view", "buttonLabel");

  showPane("certFixButton", {repair});
  ASSERT_EQ(CurrentPane(), "cert_fix_view");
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

// A new application through the real widgets: the overlay covers the status pane and its line
// follows the stages the worker posts; the service refuses the request, and the kept key file
// then offers the repair.
TEST_F(WorkflowViewsTest, ApplicationStagesShowOnTheOverlayUntilTheWorkerEnds) {
  logIn(
      {CodeReply(kNoCertificate), CodeReply(kNoCertificate), OpenedReply(true), OpenedReply(true)});
  auto* apply = In<QPushButton>("query_apply_cert_view", "applybutton");
  ASSERT_EQ(apply->text(), "申請");

  // The worker waits in the service's "applycert" until the test has seen its stage.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  transport_.reply(OpenedReply(true));
  transport_.replyWith([released](const std::string&) {
    released.wait_for(std::chrono::milliseconds(kWaitMs));
    return std::string("9000\t系統忙碌中，請稍後再試");
  });
  QTemporaryDir downloads;
  const QString export_base = downloads.filePath(QString::fromLatin1(kAccount));
  answerBoxes({Click(1),
               [&](MessageDialog& dialog) {
                 QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("filepath")),
                                  export_base);
                 auto* pass = dialog.findChild<QLineEdit*>(QStringLiteral("filepass"));
                 QTest::keyClicks(pass, "pfx-pass");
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

  showPane("certFixButton", {CodeReply(kNoCertificate)});
  EXPECT_TRUE(In<QPushButton>("cert_fix_view", "downloadButton")->isVisible());
}

}  // namespace
}  // namespace orv::app::qt
