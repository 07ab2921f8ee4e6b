// SPDX-License-Identifier: Apache-2.0
#include "desktop/core/expiry_check.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>

#include "desktop/core/application_bus.h"
#include "desktop/core/qt_strings.h"
#include "desktop/core/resource_folder.h"
#include "workflows/date_time.h"
#include "workflows/expiry_records.h"
#include "workflows/expiry_reminder.h"
#include "workflows/reminder_texts.h"

namespace orv::desktop {
namespace {

using workflows::ExpiryRecord;
using workflows::Reminder;

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
constexpr char kAppName[] = "ORV Cert Tool";
// The desktop entry (tw.orv.certtool.desktop) and the icon it names.
constexpr char kDesktopEntry[] = "tw.orv.certtool";
constexpr char kIconName[] = "orv-certtool";
constexpr char kOpenAction[] = "default";
// How long the check stays to start the tool from a notification's action. Servers keep the
// notification longer, but a check that never ended would hold the timer's service.
constexpr std::chrono::minutes kActionWait{10};

void PrintTable(const std::vector<ExpiryRecord>& records, const app::SystemPlatform& platform,
                std::chrono::sys_seconds now, std::FILE* out) {
  std::fputs("ACCOUNT\tDAYS_LEFT\tNOT_AFTER\tSTATE\tPATH\n", out);
  for (const ExpiryRecord& record : records) {
    const Reminder reminder = workflows::ReminderFor(platform, record, now);
    std::fprintf(out, "%s\t%d\t%s\t%s\t%s\n", record.account.c_str(), reminder.days_left,
                 record.not_after.c_str(), workflows::StateName(reminder.state),
                 record.path.c_str());
  }
}

// IconFor names the tool's icon: its own file among its resources, or the installed theme icon.
QString IconFor(const std::string& resource_folder) {
  const QString file = ToQString(resource_folder + "/orv-certtool.svg");
  return QFileInfo::exists(file) ? QUrl::fromLocalFile(file).toString() : ToQString(kIconName);
}

// OpenTheTool brings the tool forward, or has the session bus start it by its name: the bus
// starts it as a process of its own, outside the check, whose service's processes systemd ends
// with the check. Only where the name is not known to the bus (a tool that is not installed) is
// it started from here.
void OpenTheTool(const QString& tool) {
  QString why;
  if (HandOver(QString(), /*start_if_missing=*/true, &why)) return;
  std::fprintf(stderr, "orv-certtool: %s\n", why.toLocal8Bit().constData());
  QProcess::startDetached(tool, {});
}

// Notifier posts the reminders and, while a server shows their action, starts the tool when the
// customer picks it.
class Notifier : public QObject {
  Q_OBJECT
 public:
  Notifier(QDBusConnection bus, QString icon, QString tool)
      : bus_(std::move(bus)),
        server_(kService, kPath, kInterface, bus_),
        icon_(std::move(icon)),
        tool_(std::move(tool)) {}

  // available tells whether a notification server answers; |error| says why not.
  bool available(QString& error) {
    const QDBusReply<QStringList> capabilities = server_.call(QStringLiteral("GetCapabilities"));
    if (!capabilities.isValid()) {
      error = capabilities.error().message();
      return false;
    }
    actions_ = capabilities.value().contains(QStringLiteral("actions"));
    return true;
  }

  // notify posts one reminder; false with |error| when the server refused it.
  bool notify(const std::string& account, const Reminder& reminder, QString& error) {
    const QStringList actions =
        actions_
            ? QStringList{kOpenAction, QCoreApplication::translate("ExpiryCheck", "開啟憑證工具")}
            : QStringList{};
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QString::fromUtf8(kDesktopEntry)},
                            {QStringLiteral("urgency"), QVariant::fromValue(uchar{1})}};
    const QDBusReply<uint> id = server_.call(
        QStringLiteral("Notify"), QString::fromUtf8(kAppName), uint{0}, icon_,
        ToQString(workflows::ReminderSummary(reminder)),
        ToQString(workflows::ReminderText(account, reminder)), actions, hints, int{-1});
    if (!id.isValid()) {
      error = id.error().message();
      return false;
    }
    shown_.insert(id.value());
    return true;
  }

  // waitForActions stays until each posted reminder was closed or acted on, or the wait is over.
  void waitForActions() {
    if (!actions_ || shown_.empty()) {
      return;
    }
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(closed(uint, uint)));
    QTimer::singleShot(kActionWait, &loop_, &QEventLoop::quit);
    loop_.exec();
  }

 private slots:
  void actionInvoked(uint id, const QString& action) {
    if (shown_.contains(id) && action == QLatin1String(kOpenAction)) {
      OpenTheTool(tool_);
      closed(id, 0);
    }
  }
  void closed(uint id, uint /*reason*/) {
    if (shown_.erase(id) == 1 && shown_.empty()) {
      loop_.quit();
    }
  }

 private:
  QDBusConnection bus_;
  QDBusInterface server_;
  QString icon_;
  QString tool_;
  bool actions_ = false;
  std::set<uint> shown_;
  QEventLoop loop_;
};

// Report writes one line of the check's own to |err|, named by the program.
void Report(std::FILE* err, const QString& text) {
  std::fprintf(err, "orv-certtool: %s\n", text.toLocal8Bit().constData());
}

}  // namespace

bool ExpiryCheckRequested(const std::vector<std::string>& arguments) {
  return std::find(arguments.begin() + std::min<std::size_t>(1, arguments.size()), arguments.end(),
                   "--check-expiry") != arguments.end();
}

int RunExpiryCheck(app::SystemPlatform& platform, const ExpiryCheckPlaces& places, std::FILE* out,
                   std::FILE* err) {
  const workflows::LoadedRecords loaded = workflows::LoadExpiryRecords(platform);
  if (!loaded.error.empty()) {
    Report(err, QCoreApplication::translate("ExpiryCheck", "無法讀取憑證到期記錄：%1")
                    .arg(ToQString(loaded.error)));
    return 1;
  }
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const std::vector<std::string> arguments = platform.arguments();
  if (std::find(arguments.begin(), arguments.end(), "--print") != arguments.end()) {
    PrintTable(loaded.records, platform, now, out);
    return 0;
  }
  const std::string today =
      workflows::DayText(std::chrono::floor<std::chrono::days>(platform.localNow()));
  // A first look without the lock: most days nothing is due, and no bus is needed.
  if (workflows::DueRecords(platform, loaded.records, workflows::LoadReminded(platform), today, now)
          .empty()) {
    return 0;
  }
  // Nothing reminded is not a failure: the next run tries again.
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    Report(err, QCoreApplication::translate("ExpiryCheck",
                                            "無法連線至工作階段匯流排，未發出憑證到期提醒：%1")
                    .arg(bus.lastError().message()));
    return 0;
  }
  Notifier notifier(bus, IconFor(places.resource_folder), ToQString(places.tool));
  QString error;
  if (!notifier.available(error)) {
    Report(err,
           QCoreApplication::translate("ExpiryCheck", "找不到桌面通知服務，未發出憑證到期提醒：%1")
               .arg(error));
    return 0;
  }
  // Decided and recorded under the state lock: another check started at the same moment (the
  // login and the timer) finds the accounts reminded already.
  const int error_number = workflows::RemindDue(
      platform, loaded.records, now, today,
      [&](const ExpiryRecord& record, const Reminder& reminder) {
        if (notifier.notify(record.account, reminder, error)) {
          return true;
        }
        Report(err, QCoreApplication::translate("ExpiryCheck", "桌面通知服務未接受憑證到期提醒：%1")
                        .arg(error));
        return false;
      });
  if (error_number != 0) {
    Report(err, QCoreApplication::translate("ExpiryCheck", "無法記下今日已提醒：錯誤 %1")
                    .arg(error_number));
  }
  notifier.waitForActions();
  return 0;
}

int RunExpiryReminder(const std::vector<std::string>& arguments, std::FILE* err) {
  std::vector<std::string> words = arguments;
  if (words.empty()) words.emplace_back();
  words.front() = ExpiryReminderFile();
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  ::execv(argv.front(), argv.data());
  const int error_number = errno;
  std::fprintf(err, "orv-certtool: %s: %s\n", argv.front(), std::strerror(error_number));
  return 1;
}

}  // namespace orv::desktop

#include "expiry_check.moc"
