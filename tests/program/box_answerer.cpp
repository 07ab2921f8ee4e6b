// A generic Qt plugin that plays the user inside a started orv-certtool: each message box that
// comes up is noted (its message, the update view's caption and link, and whether the web engine
// is loaded in the process by then: one tab-separated line in the file named by
// ORV_TEST_BOX_LOG) and answered with its first button. When ORV_TEST_WEB_PANE names a
// navigation button and ORV_TEST_WEB_VIEW the web view of its pane, the first box waits until that
// button was pressed and the view has loaded its page ("page loaded" or "page failed" noted). The
// program itself is unchanged; Qt loads the plugin because QT_QPA_GENERIC_PLUGINS names it.
#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QLabel>
#include <QOpenGLContext>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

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
  explicit BoxAnswerer(QObject* parent) : QObject(parent) {
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { answer(); });
    timer->start(20);
  }

 private:
  void answer() {
    QWidget* box = QApplication::activeModalWidget();
    if (box == nullptr || box == last_.data() || !box->isVisible()) return;
    auto* first = box->findChild<QPushButton*>(QStringLiteral("button0"));
    if (first == nullptr) return;
    if (!webPaneReady()) return;
    last_ = box;
    note({LabelText(box, "messageText"), LabelText(box, "caption"), LabelText(box, "urldetect"),
          WebEngineState()});
    QMetaObject::invokeMethod(first, &QPushButton::click, Qt::QueuedConnection);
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

  QPointer<QWidget> last_;
  bool pane_opened_ = false;
  bool page_done_ = false;
};

}  // namespace

class BoxAnswererPlugin final : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "box_answerer.json")
 public:
  QObject* create(const QString&, const QString&) override { return new BoxAnswerer(qApp); }
};

#include "box_answerer.moc"
