// SPDX-License-Identifier: Apache-2.0
#include "desktop/core/application_bus.h"

#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFileInfo>
#include <QUrl>
#include <utility>

namespace orv::desktop {
namespace {

// Long enough for the bus to start the tool and for its window to come up on a busy machine.
constexpr int kCallTimeoutMs = 25'000;

// PlatformData carries the start-up notification's token, so the desktop lets the window that
// answers take the focus.
QVariantMap PlatformData() {
  // An entry is added only for a variable that is set and not empty, so a start without a token
  // sends an empty map.
  QVariantMap data;
  if (const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN"); !token.isEmpty()) {
    data.insert(QStringLiteral("activation-token"), QString::fromUtf8(token));
  }
  if (const QByteArray id = qgetenv("DESKTOP_STARTUP_ID"); !id.isEmpty()) {
    data.insert(QStringLiteral("desktop-startup-id"), QString::fromUtf8(id));
  }
  return data;
}

}  // namespace

ApplicationBus::ApplicationBus(Handlers handlers, QObject* parent)
    : QObject(parent), handlers_(std::move(handlers)) {}

// The object is exported before the name is requested, so a caller that finds the name also finds
// the object behind it.
bool ApplicationBus::serve(QDBusConnection bus, QString* why) {
  if (!bus.isConnected()) {
    if (why != nullptr) *why = bus.lastError().message();
    return false;
  }
  // ExportAllSlots makes the public slots callable under the interface named in Q_CLASSINFO; a
  // slot added there is exposed as well.
  if (!bus.registerObject(QString::fromLatin1(kBusPath), this, QDBusConnection::ExportAllSlots)) {
    if (why != nullptr) *why = QStringLiteral("cannot export %1").arg(QLatin1String(kBusPath));
    return false;
  }
  // Not queued and not replacing: the first copy keeps the name.
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
      bus.interface()->registerService(QString::fromLatin1(kBusName),
                                       QDBusConnectionInterface::DontQueueService,
                                       QDBusConnectionInterface::DontAllowReplacement);
  // A valid reply is not yet success: it may also say that the name was not given.
  if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) return true;
  bus.unregisterObject(QString::fromLatin1(kBusPath));
  if (why != nullptr) {
    *why = reply.isValid() ? QStringLiteral("%1 is owned by another process").arg(kBusName)
                           : reply.error().message();
  }
  return false;
}

// Guards the exported slots. On refusal it has already sent the error reply, so the slot just
// returns.
bool ApplicationBus::fromOwnUser() {
  // A direct C++ call has no bus message and so no sender to look up.
  if (!calledFromDBus()) return true;
  // The user ID comes from the bus, not from the caller's own data; a failed lookup counts as a
  // refusal.
  const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
  if (uid.isValid() && uid.value() == ::getuid()) return true;
  sendErrorReply(QDBusError::AccessDenied, QStringLiteral("only the user's own processes"));
  return false;
}

void ApplicationBus::Activate(const QVariantMap& platform_data) {
  if (fromOwnUser() && handlers_.activate) handlers_.activate(platform_data);
}

void ApplicationBus::Open(const QStringList& uris, const QVariantMap& platform_data) {
  if (!fromOwnUser()) return;
  // The check pane takes one file; the first that is a local file is the one.
  for (const QString& uri : uris) {
    const QString path = LocalFilePath(uri);
    if (!path.isEmpty()) {
      if (handlers_.open) handlers_.open(path, platform_data);
      return;
    }
  }
  sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no local file among the URIs"));
}

void ApplicationBus::ActivateAction(const QString& action_name, const QVariantList&,
                                    const QVariantMap&) {
  if (!fromOwnUser()) return;
  // The desktop entry declares no actions.
  sendErrorReply(QDBusError::NotSupported, QStringLiteral("no action %1").arg(action_name));
}

QString LocalFilePath(const QString& uri) {
  QString path;
  // A plain path is taken literally, so "%20" in it stays as it is, while in a URI it becomes a
  // space.
  if (uri.startsWith(QLatin1Char('/'))) {
    path = uri;
  } else {
    const QUrl url(uri);
    if (!url.isValid() || !url.isLocalFile()) return {};
    // "file://localhost/..." names this machine too; any other host does not.
    if (url.host().isEmpty()) {
      path = url.toLocalFile();
    } else if (url.host() == QLatin1String("localhost")) {
      path = url.path(QUrl::FullyDecoded);
    } else {
      return {};
    }
  }
  const QFileInfo file(path);
  // Folders and missing files fail isFile; a symbolic link to a regular file passes.
  return file.isAbsolute() && file.isFile() ? file.absoluteFilePath() : QString();
}

bool HandOver(const QString& file, bool start_if_missing, QString* why) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    if (why != nullptr) *why = bus.lastError().message();
    return false;
  }
  // The method name and the arguments added below must match the slots of ApplicationBus: Activate
  // takes the map alone, Open a list of URIs and then the map.
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kBusName), QString::fromLatin1(kBusPath),
      QString::fromLatin1(kApplicationInterface),
      file.isEmpty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
  if (file.isEmpty()) {
    call << PlatformData();
  } else {
    // Encoding keeps spaces and non-ASCII characters intact in the URI; LocalFilePath decodes them
    // on the other side.
    call << QStringList{QString::fromUtf8(QUrl::fromLocalFile(file).toEncoded())} << PlatformData();
  }
  call.setAutoStartService(start_if_missing);
  // This blocks the caller for up to the timeout. A timeout or a refusal comes back as an error
  // message, not as a ReplyMessage.
  const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
  if (reply.type() == QDBusMessage::ReplyMessage) return true;
  if (why != nullptr) *why = reply.errorMessage();
  return false;
}

}  // namespace orv::desktop
