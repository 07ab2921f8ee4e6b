// SPDX-License-Identifier: Apache-2.0
// The interface in English, as a customer with an English locale sees it: the real main window
// with the certificate workflows on the offscreen platform, the service scripted, the program's
// English translation installed. Every text the panes, prompts and messages show or give a
// screen reader must be free of Chinese, except what the service itself sent. Runs as a program
// of its own: the translation belongs to the whole process.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/main_controller.h"
#include "app/main_window_controller.h"
#include "assembled_window.h"
#include "desktop/core/interface_language.h"
#include "desktop/language_choice.h"
#include "desktop/main_window.h"
#include "desktop/message_dialog.h"
#include "desktop/progress_overlay.h"
#include "desktop/qt_platform.h"
#include "desktop/view_factory.h"
#include "desktop/web_views.h"
#include "desktop/workflow_views.h"
#include "modal_answers.h"
#include "offscreen_app.h"
#include "testing/scripted_transport.h"
#include "workflows/certificate_workflows.h"
#include "workflows/workflow_fixture.h"

namespace orv::desktop {
namespace {

using gui_testing::AccountRecord;
using gui_testing::CurrentPane;
using workflows::CodeReply;
using workflows::kNoCertificate;
using workflows::OpenedReply;
using workflows::QueryReply;

// What the scripted service says in its own words; shown as it came.
constexpr char kServiceLoginReason[] = "密碼錯誤";

// Han characters, and the CJK and full-width punctuation that an English text must not carry.
bool HasCjk(const QString& text) {
  static const QRegularExpression han(QStringLiteral(
      "[\\x{3000}-\\x{303f}\\x{3400}-\\x{9fff}\\x{f900}-\\x{faff}\\x{ff00}-\\x{ffef}]"));
  return han.match(text).hasMatch();
}

// ShownTexts lists what the visible widgets under |root| show or read out: titles, labels,
// buttons, field hints, table cells and headers, list entries, tool tips and accessible names.
QStringList ShownTexts(QWidget* root) {
  QStringList texts{root->windowTitle()};
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* widget : widgets) {
    if (!widget->isVisibleTo(root) && widget != root) continue;
    texts << widget->toolTip() << widget->accessibleName() << widget->accessibleDescription();
    if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) texts << edit->placeholderText();
    if (auto* text = qobject_cast<QTextEdit*>(widget)) texts << text->toPlainText();
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
      const QAbstractItemModel* model = view->model();
      for (int row = 0; model != nullptr && row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
          texts << model->index(row, column).data().toString();
        }
      }
    }
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget)) {
      texts << iface->text(QAccessible::Name) << iface->text(QAccessible::Description);
    }
  }
  return texts;
}

// Chinese lists the texts under |root| that still hold Chinese, less |from_service| and the
// language chooser's "繁體中文", which names the language in its own script.
std::string Chinese(QWidget* root, const QStringList& from_service = {}) {
  QStringList found;
  for (QString text : ShownTexts(root)) {
    if (text == QStringLiteral("繁體中文")) continue;
    for (const QString& sent : from_service) text.remove(sent);
    if (HasCjk(text) && !found.contains(text)) found << text;
  }
  return found.join(QStringLiteral(" | ")).toStdString();
}

// ExpectEnglish fails the test with the texts under |root| that still hold Chinese.
void ExpectEnglish(QWidget* root, const char* where, const QStringList& from_service = {}) {
  const std::string chinese = Chinese(root, from_service);
  EXPECT_TRUE(chinese.empty()) << where << ": " << chinese;
}

class EnglishInterfaceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The settings file goes to a folder of the test's own; Qt reads the folder once.
    static QTemporaryDir config;
    ::setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    UseInterfaceLanguage(gui_testing::OffscreenApp(), InterfaceLanguage::kEnglish);
  }

  EnglishInterfaceTest() {
    window_controller_.windowDidLoad();
    window_->show();
  }

  template <typename T>
  T* Find(const char* name) {
    return gui_testing::Find<T>(window_, name);
  }

  void typeLogin(const char* account, const char* password) {
    Find<QLineEdit>("account")->clear();
    Find<QLineEdit>("pass")->clear();
    QTest::keyClicks(Find<QLineEdit>("account"), account);
    QTest::keyClicks(Find<QLineEdit>("pass"), password);
    QTest::keyClick(Find<QLineEdit>("pass"), Qt::Key_Return);
  }
  void showPane(const char* navigation_button, const std::vector<std::string>& replies) {
    for (const std::string& reply : replies) transport_.reply(reply);
    QTest::mouseClick(Find<QPushButton>(navigation_button), Qt::LeftButton);
  }

  // answerBoxes answers the next message boxes in order and keeps, for each, its Chinese texts.
  void answerBoxes(std::vector<gui_testing::BoxAnswer> answers,
                   const QStringList& from_service = {}) {
    gui_testing::AnswerModalBoxes(window_, std::move(answers),
                                  [this, from_service](MessageDialog& dialog) {
                                    ++boxes_seen_;
                                    const std::string chinese = Chinese(&dialog, from_service);
                                    if (!chinese.empty()) boxes_in_chinese_.push_back(chinese);
                                  });
  }
  static gui_testing::BoxAnswer Click(int index) { return gui_testing::ClickButton(index); }

  app::testing::ScriptedTransport transport_;
  QtPlatform platform_{{"orv-certtool", "test"}, ORV_TEST_SHARE_DIR};
  app::AppDelegate delegate_{
      platform_, transport_, {"https://ra.example.test", "https://127.0.0.1:8443"}};
  app::mainWindowController window_controller_{platform_};
  WebViews web_views_{QStringLiteral(ORV_TEST_SHARE_DIR), [](const std::string&) {},
                      QStringLiteral("no web module in this test")};
  gui_testing::AssembledWindow assembled_{platform_, delegate_, web_views_};
  MainWindow* const window_ = assembled_.window();
  int boxes_seen_ = 0;
  std::vector<std::string> boxes_in_chinese_;
};

TEST_F(EnglishInterfaceTest, EveryPaneReadsInEnglish) {
  EXPECT_TRUE(window_->windowTitle().startsWith("ORV Securities Certificate Tool"))
      << window_->windowTitle().toStdString();
  ExpectEnglish(window_, "logged out");

  transport_.reply("0\tok");
  transport_.reply(QueryReply({AccountRecord("31")}));  // mobile query: one expiring soon
  transport_.reply(QueryReply({AccountRecord("0")}));
  typeLogin("a123456789", "demo1234");
  ASSERT_EQ(CurrentPane(window_), "query_apply_cert_view");
  EXPECT_EQ(Find<QPushButton>("loginButton")->text(), "Log in");
  ExpectEnglish(window_, "status pane");

  showPane("certFixButton", {QueryReply({AccountRecord("10")})});
  ASSERT_EQ(CurrentPane(window_), "cert_fix_view");
  ExpectEnglish(window_, "repair pane");

  const std::string usable = QueryReply({AccountRecord("0")});
  showPane("certUploadButton", {usable});
  ASSERT_EQ(CurrentPane(window_), "upload_view");
  ExpectEnglish(window_, "upload pane");

  showPane("changePassWordButton", {usable});
  ASSERT_EQ(CurrentPane(window_), "change_pw_view");
  ExpectEnglish(window_, "password pane");

  answerBoxes({Click(0)});  // the check prompt, cancelled
  showPane("checkCertButton", {usable});
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes_seen_ == 1; }, 10000));
  ExpectEnglish(window_, "check pane");
  EXPECT_TRUE(boxes_in_chinese_.empty()) << boxes_in_chinese_.front();
}

TEST_F(EnglishInterfaceTest, MessagesAndPromptsReadInEnglish) {
  // Empty login, a refused one (whose reason is the service's), the agreement and the logout
  // question.
  answerBoxes({Click(0), Click(0)}, {QString::fromUtf8(kServiceLoginReason)});
  typeLogin("", "");
  transport_.reply(std::string("8002\t") + kServiceLoginReason);
  typeLogin("a123456789", "wrong");
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes_seen_ == 2; }, 10000));

  transport_.reply("0\tok");
  for (const std::string& reply : {CodeReply(kNoCertificate), CodeReply(kNoCertificate),
                                   OpenedReply(true), OpenedReply(true)}) {
    transport_.reply(reply);
  }
  typeLogin("a123456789", "demo1234");
  ASSERT_EQ(Find<QPushButton>("applybutton")->text(), "Apply");
  answerBoxes({Click(0)});  // the agreement, declined
  QTest::mouseClick(Find<QPushButton>("applybutton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes_seen_ == 3; }, 10000));

  answerBoxes({Click(0)});  // "No"
  QTest::mouseClick(Find<QPushButton>("logoutButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes_seen_ == 4; }, 10000));
  for (const std::string& box : boxes_in_chinese_) ADD_FAILURE() << box;

  // The download prompt and the update view, as their boxes show them.
  for (std::string_view id : {app::kAssignPfxInfoViewId, app::kVerDetectViewId}) {
    auto view = delegate_.instantiateControllerWithIdentifier(id);
    ASSERT_NE(view, nullptr) << id;
    view->viewDidLoad();
    app::MessageBox box{.message = "Prompt", .accessory = view.get()};
    std::string chinese = "not shown";
    gui_testing::AnswerModalBoxes(window_, {Click(0)},
                                  [&](MessageDialog& dialog) { chinese = Chinese(&dialog); });
    platform_.runModal(box);
    EXPECT_TRUE(chinese.empty()) << id << ": " << chinese;
  }

  // The progress overlay before its first stage.
  ProgressOverlay overlay(window_, nullptr);
  ExpectEnglish(&overlay, "progress overlay");
}

// The code in a failure message stands in plain brackets, as English writes it.
TEST_F(EnglishInterfaceTest, FailureMessagesCarryNoChinesePunctuation) {
  QTemporaryDir home;
  gui_testing::ScopedHome scoped_home{home.path()};
  QFile kept(home.filePath(QStringLiteral("A123456789.privatekey")));
  ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
  kept.write("a kept key");
  kept.close();

  transport_.reply("0\tok");
  transport_.reply(QueryReply({AccountRecord("10")}));
  transport_.reply(QueryReply({AccountRecord("10")}));
  typeLogin("a123456789", "demo1234");
  showPane("certFixButton", {QueryReply({AccountRecord("10")})});
  ASSERT_EQ(CurrentPane(window_), "cert_fix_view");
  answerBoxes({Click(0)});
  transport_.reply("3007\tnot issued yet");
  QTest::mouseClick(Find<QPushButton>("downloadButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes_seen_ == 1; }, 10000));
  for (const std::string& box : boxes_in_chinese_) ADD_FAILURE() << box;
}

// Qt's own dialogs follow the language too: the file chooser offers certificate files in English.
TEST_F(EnglishInterfaceTest, TheFileChooserSpeaksEnglish) {
  std::string chinese = "not shown";
  QStringList filters;
  auto* poll = new QTimer(window_);
  QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
    auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (chooser == nullptr || !chooser->isVisible()) return;
    poll->stop();
    chinese = Chinese(chooser);
    filters = chooser->nameFilters();
    chooser->reject();
  });
  poll->start(10);
  platform_.runOpenPanel({.allowed_file_types = {"pfx"}});
  EXPECT_TRUE(chinese.empty()) << chinese;
  EXPECT_EQ(filters, QStringList{"PFX certificate files (*.pfx *.PFX)"});
}

// The chooser at the foot of the navigation starts at English and reads "Language"; choosing
// Chinese keeps the choice for the next start and says so in Chinese.
TEST_F(EnglishInterfaceTest, TheLanguageChooserKeepsTheChoiceForTheNextStart) {
  auto* chooser = Find<QComboBox>("languageChoice");
  ASSERT_EQ(chooser->currentText(), "English");
  // On Linux a screen reader reads a chooser's value as its name and its label by relation.
  EXPECT_EQ(chooser->accessibleName(), "Language");
  const auto labels = QAccessible::queryAccessibleInterface(chooser)->relations(QAccessible::Label);
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels.front().first->text(QAccessible::Name), "Language");

  QString told;
  gui_testing::AnswerModalBoxes(window_, {Click(0)}, [&](MessageDialog& dialog) {
    told = dialog.findChild<QLabel*>(QStringLiteral("messageText"))->text();
  });
  chooser->setFocus();
  QTest::keyClick(chooser, Qt::Key_Up);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !told.isEmpty(); }, 10000));
  EXPECT_EQ(
      told,
      "下次啟動本工具時，介面將改為繁體中文，之後每次啟動皆使用繁體中文，不再依系統的語言設定。");
  EXPECT_EQ(chooser->toolTip(),
            "The chosen language is remembered and used at every later start, whatever the "
            "system's language setting.");
  EXPECT_EQ(SavedLanguage(), InterfaceLanguage::kTraditionalChinese);
  // The window keeps its language until then.
  EXPECT_EQ(Find<QPushButton>("loginButton")->text(), "Log in");

  // A settings folder that cannot be made (a file holds its name): the customer is told, in the
  // window's language, that the choice was not kept.
  const QString folder = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/orv-certtool";
  ASSERT_TRUE(QDir(folder).removeRecursively());
  QFile blocker(folder);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  told.clear();
  gui_testing::AnswerModalBoxes(window_, {Click(0)}, [&](MessageDialog& dialog) {
    told = dialog.findChild<QLabel*>(QStringLiteral("messageText"))->text();
  });
  QTest::keyClick(chooser, Qt::Key_Down);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !told.isEmpty(); }, 10000));
  EXPECT_TRUE(told.startsWith("The chosen language could not be saved")) << told.toStdString();
  QFile::remove(folder);
}

}  // namespace
}  // namespace orv::desktop
