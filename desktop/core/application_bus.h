// SPDX-License-Identifier: Apache-2.0
// The tool on the session bus: the well-known name tw.orv.certtool with the desktop's
// org.freedesktop.Application interface, through which a launcher (the desktop entry is
// DBusActivatable), a second start and the expiry reminder's button bring the running window
// forward, and "Open with" hands it a PFX file. The bus starts the tool by that name when no copy
// runs (share/dbus-1/services/tw.orv.certtool.service).
#ifndef ORV_DESKTOP_CORE_APPLICATION_BUS_H
#define ORV_DESKTOP_CORE_APPLICATION_BUS_H

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

namespace orv::desktop {

inline constexpr char kBusName[] = "tw.orv.certtool";
inline constexpr char kBusPath[] = "/tw/orv/certtool";
inline constexpr char kApplicationInterface[] = "org.freedesktop.Application";

// ApplicationBus serves org.freedesktop.Application for the running tool. Only calls from the
// user's own processes are taken, and Open takes only local files (file: URIs or absolute
// paths), which it passes on as paths: nothing a caller sends is ever run.
class ApplicationBus : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

 public:
  struct Handlers {
    std::function<void(const QVariantMap& platform_data)> activate;
    std::function<void(const QString& path, const QVariantMap& platform_data)> open;
  };
  explicit ApplicationBus(Handlers handlers, QObject* parent = nullptr);

  // serve puts the object on |bus| and asks for the name; false when another process owns it
  // (or there is no bus), with |why| saying so.
  bool serve(QDBusConnection bus, QString* why);

 public slots:
  void Activate(const QVariantMap& platform_data);
  void Open(const QStringList& uris, const QVariantMap& platform_data);
  void ActivateAction(const QString& action_name, const QVariantList& parameter,
                      const QVariantMap& platform_data);

 private:
  bool fromOwnUser();

  Handlers handlers_;
};

// LocalFilePath turns what Open was given into a path: a file: URI without a host (or with
// "localhost") or an absolute path, naming an existing regular file. Empty for anything else.
QString LocalFilePath(const QString& uri);

// HandOver asks the copy that owns the name on the session bus to come forward, with |file| (a
// path; may be empty) to open: Open or Activate, carrying the start-up notification's token from
// the environment. With |start_if_missing| the bus starts the tool when no copy owns the name.
// False when no copy answered; |why| then says why.
bool HandOver(const QString& file, bool start_if_missing, QString* why);

}  // namespace orv::desktop

#endif  // ORV_DESKTOP_CORE_APPLICATION_BUS_H
