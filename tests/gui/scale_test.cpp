// SPDX-License-Identifier: Apache-2.0
// The tool at a scale factor of 2, as on a high-density screen: every text of the main window, its
// panes and its prompts fits the widget that shows it, and the window icon is drawn at the screen's
// full density. Qt reads the factor once, when the application is made, so these tests are a
// program of their own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/main_controller.h"
#include "assembled_window.h"
#include "desktop/main_window.h"
#include "desktop/message_dialog.h"
#include "desktop/program.h"
#include "desktop/progress_overlay.h"
#include "desktop/qt_platform.h"
#include "desktop/view_factory.h"
#include "desktop/web/web_page.h"
#include "desktop/web_views.h"
#include "desktop/workflow_views.h"
#include "modal_answers.h"
#include "offscreen_app.h"
#include "testing/scripted_transport.h"
#include "workflows/certificate_workflows.h"
#include "workflows/download_prompt.h"
#include "workflows/workflow_fixture.h"

namespace orv::desktop {
namespace {

using gui_testing::AccountRecord;
using workflows::CodeReply;
using workflows::kNoCertificate;
using workflows::OpenedReply;
using workflows::QueryReply;
using workflows::Record;

constexpr int kWaitMs = 10000;
constexpr qreal kScale = 2;

// The program is built twice: the texts are checked in both languages.
#ifdef ORV_TEST_IN_ENGLISH
constexpr InterfaceLanguage kLanguage = InterfaceLanguage::kEnglish;
#else
constexpr InterfaceLanguage kLanguage = InterfaceLanguage::kTraditionalChinese;
#endif

// ScaledApp makes the application at a scale factor of 2 on an offscreen screen of 2560x1600
// pixels, a high-density laptop's, which is 1280x800 in the window's units. The screen is
// described to the offscreen platform in a file that must outlive the application.
QApplication& ScaledApp() {
  static QApplication& app = []() -> QApplication& {
    static const std::string screen_file =
        std::string(P_tmpdir) + "/orv-scale-screen-" + std::to_string(::getpid()) + ".json";
    QFile screen(QString::fromStdString(screen_file));
    if (screen.open(QIODevice::WriteOnly)) {
      screen.write(R"({"screens": [{"name": "scaled", "x": 0, "y": 0, "width": 2560,
                     "height": 1600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    screen.close();
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen_file).c_str(), 1);
    ::setenv("QT_SCALE_FACTOR", "2", 1);
    QApplication& made = gui_testing::OffscreenApp();
    UseInterfaceLanguage(made, kLanguage);
    std::atexit([] { std::remove(screen_file.c_str()); });
    return made;
  }();
  return app;
}

QString Describe(const QWidget* widget) {
  return QStringLiteral("%1 %2").arg(QString::fromLatin1(widget->metaObject()->className()),
                                     widget->objectName());
}

// CutOffs lists how the texts under |root| that are on screen do not fit their widgets: each
// label's, button's and field's text within its widget, each widget within its parents, each table
// cell's and header's text within its cell. Web pages and table cells scroll, so only their
// widths count.
std::string CutOffs(QWidget* root) {
  QStringList found;
  const auto too_small = [&found](const QWidget* widget, QSize need, QSize has,
                                  const QString& what = {}) {
    if (need.width() > has.width() || need.height() > has.height()) {
      found << QStringLiteral("%1%2 needs %3x%4, has %5x%6")
                   .arg(Describe(widget), what)
                   .arg(need.width())
                   .arg(need.height())
                   .arg(has.width())
                   .arg(has.height());
    }
  };
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* widget : widgets) {
    if (!widget->isVisible()) continue;
    // Within each parent up to the window.
    const QRect area(widget->mapTo(root, QPoint(0, 0)), widget->size());
    for (QWidget* parent = widget == root ? nullptr : widget->parentWidget(); parent != nullptr;
         parent = parent == root ? nullptr : parent->parentWidget()) {
      if (parent->objectName() == QLatin1String("qt_scrollarea_viewport")) break;
      if (!QRect(parent->mapTo(root, QPoint(0, 0)), parent->size()).contains(area)) {
        found << QStringLiteral("%1 sticks out of %2").arg(Describe(widget), Describe(parent));
        break;
      }
    }

    if (auto* label = qobject_cast<QLabel*>(widget)) {
      if (label->text().isEmpty()) continue;
      if (label->wordWrap()) {
        too_small(label, {0, label->heightForWidth(label->width())}, label->size());
      } else {
        too_small(label, label->sizeHint(), label->size());
      }
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
      // The text within the part of the button the style leaves for it.
      QStyleOptionButton option;
      option.initFrom(button);
      option.text = button->text();
      option.icon = button->icon();
      option.iconSize = button->iconSize();
      const QRect contents =
          button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
      QSize need = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
      if (!button->icon().isNull()) need.rwidth() += button->iconSize().width() + 4;
      too_small(button, need, contents.size(), QStringLiteral(" (text)"));
    } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
      too_small(field, {0, field->minimumSizeHint().height()}, field->size());
    } else if (auto* table = qobject_cast<QTableView*>(widget)) {
      const QAbstractItemModel* model = table->model();
      if (model == nullptr) continue;
      const int last_column = model->columnCount() - 1;
      if (last_column >= 0 &&
          table->columnViewportPosition(last_column) + table->columnWidth(last_column) >
              table->viewport()->width()) {
        found << Describe(table) + QStringLiteral(" is wider than its view");
      }
      for (int row = 0; row < model->rowCount(); ++row) {
        if (table->isRowHidden(row)) continue;
        for (int column = 0; column <= last_column; ++column) {
          const QModelIndex index = model->index(row, column);
          if (index.data(Qt::DisplayRole).toString().isEmpty()) continue;
          too_small(table, table->sizeHintForIndex(index),
                    {table->columnWidth(column), table->rowHeight(row)},
                    QStringLiteral(" cell %1,%2").arg(row).arg(column));
        }
      }
      for (QHeaderView* header : {table->horizontalHeader(), table->verticalHeader()}) {
        if (!header->isVisible()) continue;
        for (int section = 0; section < header->count(); ++section) {
          const int has = header->sectionSize(section);
          const int needed = header->sectionSizeHint(section);
          if (needed > has) {
            found << QStringLiteral("%1 header section %2 needs %3, has %4")
                         .arg(Describe(table))
                         .arg(section)
                         .arg(needed)
                         .arg(has);
          }
        }
      }
    }
  }
  return found.join(QLatin1Char('\n')).toStdString();
}

// A mobile certificate as a query reply lists it, valid far ahead.
Record MobileRecord(std::string id, std::string serial, std::string name) {
  return {std::move(id),
          "0",
          std::move(serial),
          std::move(name),
          std::string(gui_testing::kNotBefore) + ".0",
          std::string(gui_testing::kNotAfter) + ".0"};
}
// A valid certificate: what the upload, check and password-change panes ask for first.
const std::string kUsable = QueryReply({AccountRecord("0")});

// RepliesFor returns what the service answers when the pane |id| is chosen: the fullest view each
// pane has, so that every row and button is on screen.
std::vector<std::string> RepliesFor(app::PaneId id) {
  switch (id) {
    case app::PaneId::kQueryApply:
      return {QueryReply({MobileRecord("M-1", "0C01", "A123456789-01::IP"),
                          MobileRecord("M-2", "0C02", "A123456789-02::AP")}),
              QueryReply({AccountRecord("31")})};
    case app::PaneId::kCertFix:
      return {QueryReply({AccountRecord("10")})};
    case app::PaneId::kCertUpload:
    case app::PaneId::kCheckCert:
    case app::PaneId::kChangePassword:
      return {kUsable};
    default:
      return {};
  }
}

// The window's sizes a customer meets: the one it opens at and the smallest it can be made.
enum class WindowSize { kOpened, kSmallest };
void PrintTo(WindowSize size, std::ostream* out) {
  *out << (size == WindowSize::kOpened ? "as opened" : "smallest");
}

class ScaleTest : public ::testing::TestWithParam<WindowSize> {
 protected:
  ScaleTest() {
    if (GetParam() == WindowSize::kSmallest) window_->resize(window_->minimumSize());
    window_->show();
  }

  template <typename T>
  T* Find(const char* name) {
    return gui_testing::Find<T>(window_, name);
  }
  QString CurrentPane() { return gui_testing::CurrentPane(window_); }

  void logIn(const std::vector<std::string>& status_replies) {
    gui_testing::LogIn(window_, transport_, status_replies);
  }

  // answerBoxes answers the next message boxes in order, each with its function, after noting
  // what of the box does not fit under the box's message.
  void answerBoxes(std::vector<gui_testing::BoxAnswer> answers) {
    gui_testing::AnswerModalBoxes(window_, std::move(answers), [this](MessageDialog& box) {
      auto* message = box.findChild<QLabel*>(QStringLiteral("messageText"));
      boxes_.emplace_back(message != nullptr ? message->text() : QString(), CutOffs(&box));
    });
  }
  void expectBoxesFit() {
    for (const auto& [message, cut_offs] : boxes_) {
      EXPECT_EQ(cut_offs, "") << "the box " << message.toStdString();
    }
  }
  static gui_testing::BoxAnswer Click(int index) { return gui_testing::ClickButton(index); }

  QApplication& application_ = ScaledApp();  // before any widget
  QTemporaryDir home_dir_;
  gui_testing::ScopedHome home_{home_dir_.path()};
  app::testing::ScriptedTransport transport_;
  QtPlatform platform_{{"orv-certtool"}, ORV_TEST_SHARE_DIR};
  app::AppDelegate delegate_{
      platform_, transport_, {"https://ra.example.test", "https://127.0.0.1:8443"}};
  EngineViewMaker engine_;
  WebViews web_views_{QStringLiteral(ORV_TEST_SHARE_DIR), [](const std::string&) {}, engine_};
  gui_testing::AssembledWindow assembled_{platform_, delegate_, web_views_};
  MainWindow* const window_ = assembled_.window();
  app::mainController* const main_ = assembled_.main();
  std::vector<std::pair<QString, std::string>> boxes_;
};

TEST_P(ScaleTest, TheScreenIsTwiceAsDenseAndTheWindowFitsOnIt) {
  ASSERT_EQ(window_->devicePixelRatio(), kScale);
  const QRect screen = window_->screen()->availableGeometry();
  EXPECT_EQ(screen.size(), QSize(1280, 800));
  EXPECT_TRUE(screen.contains(window_->frameGeometry()))
      << window_->frameGeometry().width() << "x" << window_->frameGeometry().height();
}

// The login bar and navigation, then every pane a navigation button shows, filled as fully as the
// service's replies make it. The check pane's prompt opens with it.
TEST_P(ScaleTest, EveryPaneFits) {
  EXPECT_EQ(CutOffs(window_), "") << "nobody logged in";
  logIn(RepliesFor(app::PaneId::kQueryApply));
  for (const app::PaneRoute& route : main_->routes()) {
    if (route.button == nullptr) continue;  // no button shows it, so nothing does
    if (route.id == app::PaneId::kCheckCert) answerBoxes({Click(0)});
    // A pane on screen already is not asked for again.
    if (main_->visiblePane() != route.pane || route.refreshes_when_chosen_again) {
      for (const std::string& reply : RepliesFor(route.id)) transport_.reply(reply);
    }
    QTest::mouseClick(Find<QPushButton>(std::string(route.button_name).c_str()), Qt::LeftButton);
    ASSERT_EQ(CurrentPane().toStdString(), route.pane->name());
    EXPECT_EQ(CutOffs(window_), "") << route.pane->name();
  }
  EXPECT_EQ(boxes_.size(), 1u) << "the check prompt";
  expectBoxesFit();
}

// The boxes of an application: the agreement, the download prompt, the overlay's stage line over
// the status pane while the request is sent, and the service's refusal; then the logout question
// and the update dialog.
TEST_P(ScaleTest, EveryPromptAndTheOverlayFit) {
  logIn(
      {CodeReply(kNoCertificate), CodeReply(kNoCertificate), OpenedReply(true), OpenedReply(true)});
  // The worker waits in the service's "applycert" until the overlay has been looked at.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  transport_.reply(OpenedReply(true));
  std::atomic<bool> sending = false;
  transport_.replyWith([released, &sending](const std::string&) {
    sending = true;
    released.wait_for(std::chrono::milliseconds(kWaitMs));
    return std::string("9000\terror");
  });
  for (const std::string& reply : {CodeReply(kNoCertificate), CodeReply(kNoCertificate),
                                   OpenedReply(true), OpenedReply(true)}) {
    transport_.reply(reply);
  }
  QTemporaryDir downloads;
  answerBoxes({Click(1),
               [&](MessageDialog& box) {
                 QTest::keyClicks(box.findChild<QLineEdit*>(QStringLiteral("filepath")),
                                  downloads.filePath(QStringLiteral("A123456789")));
                 auto* pass = box.findChild<QLineEdit*>(QStringLiteral("filepass"));
                 QTest::keyClicks(pass, "pfx-pass");
                 QTest::keyClicks(box.findChild<QLineEdit*>(QStringLiteral("confirmPass")),
                                  "pfx-pass");
                 QTest::keyClick(pass, Qt::Key_Return);
               },
               Click(0)});
  QWidget* pane = Find<QWidget>("query_apply_cert_view");
  QTest::mouseClick(Find<QPushButton>("applybutton"), Qt::LeftButton);
  QPointer<ProgressOverlay> overlay = pane->findChild<ProgressOverlay*>();
  ASSERT_NE(overlay, nullptr);
  auto* stage = overlay->findChild<QLabel*>(QStringLiteral("progressStage"));
  ASSERT_NE(stage, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sending.load(); }, kWaitMs));
  QCoreApplication::processEvents();  // the stage line posted before the request
  EXPECT_EQ(CutOffs(overlay), "") << stage->text().toStdString();
  release.set_value();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return boxes_.size() == 3 && !QApplication::activeModalWidget() && !overlay; },
      kWaitMs));

  answerBoxes({Click(0)});
  QTest::mouseClick(Find<QPushButton>("logoutButton"), Qt::LeftButton);
  ASSERT_EQ(boxes_.size(), 4u) << "the logout question";

  std::optional<int> exit_status;
  platform_.setExitHandler([&](int status) { exit_status = status; });
  answerBoxes({Click(0)});
  delegate_.VerVerify("");
  ASSERT_EQ(boxes_.size(), 5u) << "the update dialog";
  EXPECT_EQ(exit_status, 0);
  expectBoxesFit();
}

INSTANTIATE_TEST_SUITE_P(Window, ScaleTest,
                         ::testing::Values(WindowSize::kOpened, WindowSize::kSmallest),
                         [](const auto& info) {
                           return info.param == WindowSize::kOpened ? "AsOpened" : "Smallest";
                         });

// The icon is drawn from its picture at twice the size, not a smaller picture enlarged: what the
// window asks for at density 2 is, pixel for pixel, the icon drawn at twice the size at density 1.
TEST(ScaleIconTest, TheWindowIconIsSharpAtTwiceTheDensity) {
  QApplication& app = ScaledApp();
  PrepareApplication(app, ORV_TEST_SHARE_DIR, kLanguage);
  QWidget window;
  const QIcon icon = window.windowIcon();
  ASSERT_FALSE(icon.isNull());
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    const QPixmap dense = icon.pixmap(QSize(size, size), kScale);
    EXPECT_EQ(dense.width(), size * kScale) << size;
    EXPECT_EQ(dense.height(), size * kScale) << size;
    EXPECT_EQ(dense.devicePixelRatio(), kScale) << size;
    const QImage drawn = icon.pixmap(QSize(size, size) * kScale, 1.0)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage seen = dense.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    seen.setDevicePixelRatio(1.0);
    EXPECT_TRUE(seen == drawn) << "the icon at " << size << " points is enlarged";
  }
}

}  // namespace
}  // namespace orv::desktop
