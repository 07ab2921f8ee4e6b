// A generic Qt plugin that plays the user inside a started orv-certtool: each message box that
// comes up is noted (its message, the update view's caption and link, and whether the web engine
// is loaded in the process by then: one tab-separated line in the file named by
// ORV_TEST_BOX_LOG) and answered with its first button. The program itself is
// unchanged; Qt loads the plugin because QT_QPA_GENERIC_PLUGINS names it.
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
    last_ = box;
    QFile log(qEnvironmentVariable("ORV_TEST_BOX_LOG"));
    if (log.open(QIODevice::Append)) {
      const QStringList fields = {LabelText(box, "messageText"), LabelText(box, "caption"),
                                  LabelText(box, "urldetect"), WebEngineState()};
      log.write((fields.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8());
    }
    QMetaObject::invokeMethod(first, &QPushButton::click, Qt::QueuedConnection);
  }

  QPointer<QWidget> last_;
};

}  // namespace

class BoxAnswererPlugin final : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "box_answerer.json")
 public:
  QObject* create(const QString&, const QString&) override { return new BoxAnswerer(qApp); }
};

#include "box_answerer.moc"
