// SPDX-License-Identifier: Apache-2.0
// A generic Qt plugin that plays the user inside a started orv-certtool: each message box that
// comes up is noted (its message, the update view's caption and link, and whether the web engine
// is loaded in the process by then: one tab-separated line in the file named by
// ORV_TEST_BOX_LOG) and answered with its first button. When ORV_TEST_WEB_PANE names a
// navigation button and ORV_TEST_WEB_VIEW the web view of its pane, the first box waits until that
// button was pressed and the view has loaded its page ("page loaded" or "page failed" noted).
// When ORV_TEST_APPLY_LOGIN holds "ACCOUNT PASSWORD", the user logs in, applies for a certificate,
// agrees, gives ORV_TEST_APPLY_PATH (where the file goes, less its ending) and
// ORV_TEST_APPLY_PFX_PASSWORD in the download prompt and closes the window once the application
// has ended and its boxes are answered. The program itself is unchanged; Qt loads the plugin
// because QT_QPA_GENERIC_PLUGINS names it.
#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QLabel>
#include <QLineEdit>
#include <QOpenGLContext>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

namespace {

QString WebEngineState() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return QStringLiteral("maps unreadable");
  const QString engine = maps.readAll().contains("libQt6WebEngineCore")
                             ? QStringLiteral("web engine loaded")
                             : QStringLiteral("no web engine");
  const QString context = QOpenGLContext::globalShareContext() != nullptr
                              ? QStringLiteral("shared graphics context")
                              : QStringLiteral("no shared graphics context");
  return engine + QStringLiteral(", ") + context;
}

QString LabelText(QWidget* box, const char* name) {
  auto* label = box->findChild<QLabel*>(QString::fromLatin1(name));
  return label != nullptr ? label->text() : QString();
}

class BoxAnswerer final : public QObject {
  Q_OBJECT
 public:
  BoxAnswerer() {
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { answer(); });
    timer->start(20);
  }

 private:
  void answer() {
    QWidget* box = QApplication::activeModalWidget();
    if (box == nullptr) {
      if (applying()) apply();
      return;
    }
    if (box == last_.data() || !box->isVisible()) return;
    auto* first = box->findChild<QPushButton*>(QStringLiteral("button0"));
    if (first == nullptr) return;
    if (!webPaneReady()) return;
    if (applying() && !onScreenAWhile(box)) return;
    last_ = box;
    QPushButton* answer = applying() ? fillPrompt(box) : nullptr;
    note({LabelText(box, "messageText"), LabelText(box, "caption"), LabelText(box, "urldetect"),
          WebEngineState()});
    // Nothing comes up before the application but its own boxes: anything else ends the try.
    if (applying() && !applied_) giving_up_ = true;
    Press(answer != nullptr ? answer : first);
  }

  // Press clicks |button| from the event loop: a click that opens a box runs that box's loop, and
  // this timer does not fire again until its handler has returned.
  static void Press(QPushButton* button) {
    QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
  }

  static bool applying() { return qEnvironmentVariableIsSet("ORV_TEST_APPLY_LOGIN"); }

  // onScreenAWhile tells whether |box| has been drawn on screen for a few ticks, as a box is that
  // a customer reads: its focused field shows its caret by then.
  bool onScreenAWhile(QWidget* box) {
    if (box != reading_.data()) {
      reading_ = box;
      reading_ticks_ = 0;
    }
    const bool exposed = box->windowHandle() != nullptr && box->windowHandle()->isExposed();
    return exposed && ++reading_ticks_ >= kTicksToRead;
  }

  static QWidget* mainWindow() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->isVisible() && top->findChild<QLineEdit*>(QStringLiteral("account")) != nullptr) {
        return top;
      }
    }
    return nullptr;
  }

  // apply takes the application's next step in the main window: log in, press the status
  // pane's button, and close the window a while after the progress overlay has gone.
  void apply() {
    QWidget* window = mainWindow();
    if (window == nullptr) return;
    if (giving_up_) {
      note({QStringLiteral("closing the window")});
      window->close();
      return;
    }
    auto* login = window->findChild<QPushButton*>(QStringLiteral("loginButton"));
    auto* apply = window->findChild<QPushButton*>(QStringLiteral("applybutton"));
    auto* overlay = window->findChild<QWidget*>(QStringLiteral("progressOverlay"));
    const bool covered = overlay != nullptr && overlay->isVisible();
    // The program launches (its version request) from the event loop once the window is exposed;
    // a login before that would go to the wrong service.
    if (window->windowHandle() == nullptr || !window->windowHandle()->isExposed() ||
        ++exposed_ticks_ < kTicksForTheLaunch) {
      return;
    }
    if (!logged_in_ && login != nullptr && login->isEnabled()) {
      const QStringList login_answer = qEnvironmentVariable("ORV_TEST_APPLY_LOGIN").split(' ');
      window->findChild<QLineEdit*>(QStringLiteral("account"))->setText(login_answer.value(0));
      window->findChild<QLineEdit*>(QStringLiteral("pass"))->setText(login_answer.value(1));
      logged_in_ = true;
      Press(login);
    } else if (logged_in_ && !applied_ && apply != nullptr && apply->isVisible() &&
               apply->isEnabled()) {
      applied_ = true;
      note({QStringLiteral("apply pressed")});
      Press(apply);
    } else if (covered) {
      overlay_seen_ = true;
      quiet_ticks_ = 0;
    } else if (overlay_seen_ && ++quiet_ticks_ == kQuietTicksBeforeClosing) {
      note({QStringLiteral("closing the window")});
      window->close();
    }
  }

  // fillPrompt answers the agreement with 我同意, fills the download prompt's fields (the path in
  // the plain one, the PFX password in every masked one) and answers it with 確定. Nothing
  // for any other box.
  static QPushButton* fillPrompt(QWidget* box) {
    QPushButton* agree = nullptr;
    QPushButton* ok = nullptr;
    for (auto* button : box->findChildren<QPushButton*>()) {
      if (button->text() == QStringLiteral("我同意")) agree = button;
      if (button->text() == QStringLiteral("確定")) ok = button;
    }
    if (agree != nullptr) return agree;
    const QList<QLineEdit*> fields = box->findChildren<QLineEdit*>();
    if (fields.isEmpty()) return nullptr;
    for (QLineEdit* field : fields) {
      field->setText(field->echoMode() == QLineEdit::Normal
                         ? qEnvironmentVariable("ORV_TEST_APPLY_PATH")
                         : qEnvironmentVariable("ORV_TEST_APPLY_PFX_PASSWORD"));
    }
    return ok;
  }

  // webPaneReady opens the web pane asked for, if any, and tells whether its page has loaded.
  bool webPaneReady() {
    const QString button_name = qEnvironmentVariable("ORV_TEST_WEB_PANE");
    if (button_name.isEmpty() || page_done_) return true;
    if (pane_opened_) return false;
    QWidget* window = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->findChild<QPushButton*>(button_name) != nullptr) window = top;
    }
    if (window == nullptr) return false;
    pane_opened_ = true;
    // A button under a modal box takes no mouse click; click() is the button's own action.
    window->findChild<QPushButton*>(button_name)->click();
    QWidget* view = window->findChild<QWidget*>(qEnvironmentVariable("ORV_TEST_WEB_VIEW"));
    if (view == nullptr ||
        !connect(view, SIGNAL(loadFinished(bool)), this, SLOT(pageLoaded(bool)))) {
      pageLoaded(false);
    }
    return false;
  }

  Q_SLOT void pageLoaded(bool ok) {
    if (page_done_) return;
    page_done_ = true;
    note({ok ? QStringLiteral("page loaded") : QStringLiteral("page failed")});
  }

  static void note(const QStringList& fields) {
    QFile log(qEnvironmentVariable("ORV_TEST_BOX_LOG"));
    if (log.open(QIODevice::Append)) {
      log.write((fields.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8());
    }
  }

  // A second with no box after the overlay has gone: the boxes the application's end queued
  // have come up by then.
  static constexpr int kQuietTicksBeforeClosing = 50;
  static constexpr int kTicksForTheLaunch = 10;
  static constexpr int kTicksToRead = 25;

  QPointer<QWidget> last_;
  QPointer<QWidget> reading_;
  int reading_ticks_ = 0;
  bool pane_opened_ = false;
  bool page_done_ = false;
  bool logged_in_ = false;
  bool applied_ = false;
  bool giving_up_ = false;
  bool overlay_seen_ = false;
  int quiet_ticks_ = 0;
  int exposed_ticks_ = 0;
};

}  // namespace

class BoxAnswererPlugin final : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "box_answerer.json")
 public:
  // The application deletes what its generic plugins made when it ends: no parent may delete it
  // again.
  QObject* create(const QString&, const QString&) override { return new BoxAnswerer; }
};

#include "box_answerer.moc"
