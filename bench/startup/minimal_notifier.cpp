// SPDX-License-Identifier: Apache-2.0
// The yardstick of the expiry check: the least a Qt program needs to post one desktop
// notification, on Qt's core and D-Bus modules. With --serve it is instead the notification
// server the benchmark puts on its private session bus, answering as a server without actions
// does, so that neither program waits.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";

class NotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public slots:
  QStringList GetCapabilities() { return {QStringLiteral("body")}; }
  uint Notify(const QString&, uint, const QString&, const QString&, const QString&,
              const QStringList&, const QVariantMap&, int) {
    std::puts("posted");  // the benchmark counts them
    std::fflush(stdout);
    return ++posted_;
  }
  void CloseNotification(uint) {}

 private:
  uint posted_ = 0;
};

int Serve(QCoreApplication& application) {
  NotificationServer server;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerObject(QString::fromLatin1(kPath), &server, QDBusConnection::ExportAllSlots) ||
      !bus.registerService(QString::fromLatin1(kService))) {
    std::fprintf(stderr, "minimal_notifier: cannot serve notifications on the session bus\n");
    return 1;
  }
  std::puts("serving");
  std::fflush(stdout);
  return application.exec();
}

int PostOne() {
  QDBusInterface server(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                        QString::fromLatin1(kService));
  const QDBusReply<uint> id = server.call(
      QStringLiteral("Notify"), QStringLiteral("minimal notifier"), uint{0}, QString(),
      QStringLiteral("Summary"), QStringLiteral("Body"), QStringList{}, QVariantMap{}, int{-1});
  if (!id.isValid()) {
    std::fprintf(stderr, "minimal_notifier: %s\n", id.error().message().toLocal8Bit().constData());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "--serve") == 0) return Serve(application);
  return PostOne();
}

#include "minimal_notifier.moc"
