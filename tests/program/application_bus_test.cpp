// SPDX-License-Identifier: Apache-2.0
// The built orv-certtool on a session bus of the test's own (dbus-daemon started here, with the
// tool's D-Bus service file in its service folder): a second start brings the first copy forward
// and ends; activating tw.orv.certtool starts the tool; the expiry reminder's button has the bus
// start it, as a process of the bus's, not of the check's. The tool runs on the offscreen
// platform, where the box answerer plays the user; every request goes to a proxy that takes the
// connection and never answers, which holds the tool in its version request for its 10 seconds.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVariantMap>
#include <chrono>
#include <fstream>
#include <string>

namespace {

constexpr char kName[] = "tw.orv.certtool";
constexpr int kWaitMs = 60'000;

// SilentProxy listens on a loopback port and never answers.
class SilentProxy {
 public:
  SilentProxy() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 8);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    url_ = QStringLiteral("http://127.0.0.1:%1").arg(ntohs(address.sin_port));
  }
  ~SilentProxy() { ::close(fd_); }
  SilentProxy(const SilentProxy&) = delete;
  SilentProxy& operator=(const SilentProxy&) = delete;
  const QString& url() const { return url_; }

 private:
  int fd_;
  QString url_;
};

// The notification server the reminder talks to: it offers actions and notes each reminder.
class NotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  std::vector<uint> shown;

 public slots:
  QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }
  uint Notify(const QString&, uint, const QString&, const QString&, const QString&,
              const QStringList&, const QVariantMap&, int) {
    shown.push_back(static_cast<uint>(shown.size() + 1));
    return shown.back();
  }
  void CloseNotification(uint) {}
};

// Alive tells whether the process |pid| still runs (a zombie counts as ended).
bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// ParentOf reads the parent of |pid| from /proc; 0 when it cannot.
pid_t ParentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  char state = 0;
  int parent = 0;
  return std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 ? parent : 0;
}

bool DescendsFrom(pid_t pid, pid_t ancestor) {
  for (pid_t at = pid; at > 1; at = ParentOf(at)) {
    if (at == ancestor) return true;
  }
  return false;
}

class ApplicationBusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "application_bus_tests";
    static char* argv[] = {name, nullptr};
    application_ = new QCoreApplication(argc, argv);
  }
  static void TearDownTestSuite() { delete application_; }

  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    for (const char* sub : {"runtime", "services", "home", "config", "state"}) {
      ASSERT_TRUE(QDir(folder_.path()).mkdir(QString::fromLatin1(sub)));
    }
    ASSERT_EQ(::chmod(path("runtime").toLocal8Bit().constData(), 0700), 0);
    address_ = QStringLiteral("unix:path=") + path("bus");
    environment_ = QProcessEnvironment::systemEnvironment();
    for (const char* unset : {"DISPLAY", "WAYLAND_DISPLAY", "LANGUAGE", "LC_ALL", "LC_MESSAGES",
                              "NO_PROXY", "no_proxy", "QT_LOGGING_RULES"}) {
      environment_.remove(QString::fromLatin1(unset));
    }
    const QStringList settings = {
        QStringLiteral("LANG=C.UTF-8"),
        QStringLiteral("QT_QPA_PLATFORM=offscreen"),
        QStringLiteral("QT_PLUGIN_PATH=" ORV_TEST_PLUGIN_DIR),
        QStringLiteral("QT_QPA_GENERIC_PLUGINS=orvboxanswerer"),
        QStringLiteral("HTTPS_PROXY=") + proxy_.url(),
        QStringLiteral("https_proxy=") + proxy_.url(),
        QStringLiteral("HOME=") + path("home"),
        QStringLiteral("XDG_RUNTIME_DIR=") + path("runtime"),
        QStringLiteral("XDG_CONFIG_HOME=") + path("config"),
        QStringLiteral("XDG_STATE_HOME=") + path("state"),
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + address_,
        QStringLiteral("ORV_TEST_BOX_LOG=") + path("activated-boxes.txt"),
    };
    for (const QString& setting : settings) {
      environment_.insert(setting.section(QLatin1Char('='), 0, 0),
                          setting.section(QLatin1Char('='), 1));
    }
    // The web engine refuses its sandbox to root.
    if (::getuid() == 0) environment_.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), "1");
    writeServiceFile();
    startBus();
  }
  void TearDown() override {
    QDBusConnection::disconnectFromBus(QStringLiteral("test"));
    bus_daemon_.kill();
    bus_daemon_.waitForFinished();
  }

  QString path(const char* name) const { return folder_.filePath(QString::fromLatin1(name)); }

  // The service file as the package installs it, starting the built tool in test mode through a
  // script that notes the tool's process id.
  void writeServiceFile() {
    QFile script(path("start-tool.sh"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(
        ("#!/bin/sh\necho $$ > '" + path("activated.pid") + "'\nexec '" ORV_CERTTOOL "' test\n")
            .toUtf8());
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QFile service(path("services") + QStringLiteral("/tw.orv.certtool.service"));
    ASSERT_TRUE(service.open(QIODevice::WriteOnly));
    service.write(
        ("[D-BUS Service]\nName=tw.orv.certtool\nExec=" + path("start-tool.sh") + "\n").toUtf8());
  }

  void startBus() {
    QFile config(path("bus.conf"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(
        QStringLiteral(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
            "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>%1</listen>"
            "<servicedir>%2</servicedir>"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
            .arg(address_, path("services"))
            .toUtf8());
    config.close();
    bus_daemon_.setProcessEnvironment(environment_);
    bus_daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + path("bus.conf"),
                       QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus_daemon_.waitForStarted()) << "dbus-daemon does not start";
    while (!bus_daemon_.canReadLine() && bus_daemon_.waitForReadyRead()) {
    }
    bus_ = QDBusConnection::connectToBus(address_, QStringLiteral("test"));
    ASSERT_TRUE(bus_.isConnected()) << bus_.lastError().message().toStdString();
  }

  // tool starts the built tool with the test's settings; |box_log| names where its boxes go.
  void startTool(QProcess& tool, const QStringList& arguments, const char* box_log) {
    QProcessEnvironment environment = environment_;
    environment.insert(QStringLiteral("ORV_TEST_BOX_LOG"), path(box_log));
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral(ORV_CERTTOOL), arguments);
    ASSERT_TRUE(tool.waitForStarted());
  }

  bool waitFor(const std::function<bool()>& condition) {
    const QDeadlineTimer deadline(kWaitMs);
    while (!condition()) {
      if (deadline.hasExpired()) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(20);
    }
    return true;
  }
  bool finished(QProcess& process) {
    return waitFor([&] { return process.state() == QProcess::NotRunning; });
  }
  bool nameOwned() { return bus_.interface()->isServiceRegistered(QString::fromLatin1(kName)); }
  // writeDueRecord records a PFX file of the test's whose certificate ends in 12 days.
  void writeDueRecord() {
    ASSERT_TRUE(QDir(path("state")).mkdir(QStringLiteral("orv-certtool")));
    const QString pfx = path("A123456789_ORV.pfx");
    {
      QFile file(pfx);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("PFX bytes of the test");
    }
    struct stat info {};
    ASSERT_EQ(::stat(pfx.toLocal8Bit().constData(), &info), 0);
    const auto soon = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now() +
                                                            std::chrono::days{12});
    const std::chrono::year_month_day date{soon};
    char not_after[32];
    std::snprintf(not_after, sizeof not_after, "%04d%02u%02u120000+0000", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()));
    {
      QFile records(path("state") + QStringLiteral("/orv-certtool/certificates"));
      ASSERT_TRUE(records.open(QIODevice::WriteOnly));
      const long long modified = info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec;
      records.write(
          QStringLiteral("orv-certtool certificates 1\nA123456789\t01A2B3\t%1\t%2\t%3\t%4\n")
              .arg(QString::fromLatin1(not_after))
              .arg(modified)
              .arg(static_cast<long long>(info.st_size))
              .arg(pfx)
              .toUtf8());
    }
  }

  // activatedTool waits for the tool the bus started and tells whether it is the bus's process,
  // asked at once, while the tool waits in its version request.
  pid_t activatedTool(bool* from_bus) {
    waitFor([&] { return !slurp("activated.pid").empty(); });
    const pid_t tool = std::atoi(slurp("activated.pid").c_str());
    *from_bus = tool > 0 && DescendsFrom(tool, static_cast<pid_t>(bus_daemon_.processId()));
    return tool;
  }
  std::string slurp(const char* name) {
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
  }

  static inline QCoreApplication* application_ = nullptr;
  QTemporaryDir folder_;
  SilentProxy proxy_;
  QString address_;
  QProcessEnvironment environment_;
  QProcess bus_daemon_;
  QDBusConnection bus_{QStringLiteral("unconnected")};
};

// A second start while the first copy runs brings the first window forward (the first copy says
// so), hands it the file it was given, and ends with status 0 without a box of its own; the first
// goes on with its launch.
TEST_F(ApplicationBusTest, ASecondStartBringsTheFirstCopyForwardAndEnds) {
  QProcess first;
  startTool(first, {QStringLiteral("test")}, "first.txt");
  ASSERT_TRUE(waitFor([&] { return nameOwned(); })) << first.readAllStandardError().toStdString();

  // The second start names a PFX file, as "Open with" does through the desktop entry's %f.
  const QString pfx = path("my cert.pfx");
  {
    QFile file(pfx);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QProcess second;
  startTool(second, {QStringLiteral("test"), pfx}, "second.txt");
  ASSERT_TRUE(finished(second));
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  EXPECT_EQ(slurp("second.txt"), "") << "the second start showed a box";

  ASSERT_TRUE(finished(first));
  const std::string err = first.readAllStandardError().toStdString();
  EXPECT_NE(err.find("brought forward"), std::string::npos) << err;
  EXPECT_NE(err.find("to open in the check pane: " + pfx.toStdString()), std::string::npos) << err;
  EXPECT_EQ(first.exitCode(), 0) << err;
}

// With no copy running, activating the name (as a launcher does for the DBusActivatable desktop
// entry) has the bus start the tool, which answers the call.
TEST_F(ApplicationBusTest, ActivatingTheNameStartsTheTool) {
  ASSERT_FALSE(nameOwned());
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kName), QStringLiteral("/tw/orv/certtool"),
      QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
  call << QVariantMap{};
  QDBusPendingCall pending = bus_.asyncCall(call, kWaitMs);
  bool from_bus = false;
  const pid_t tool = activatedTool(&from_bus);
  ASSERT_GT(tool, 0) << "the bus started no tool";
  EXPECT_TRUE(from_bus);
  pending.waitForFinished();
  EXPECT_FALSE(pending.isError()) << pending.error().message().toStdString();

  // Open takes local files only.
  QDBusMessage open = QDBusMessage::createMethodCall(
      QString::fromLatin1(kName), QStringLiteral("/tw/orv/certtool"),
      QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"));
  open << QStringList{QStringLiteral("https://example.org/x.pfx"),
                      QStringLiteral("file:///no/such/file.pfx")}
       << QVariantMap{};
  EXPECT_EQ(bus_.call(open, QDBus::Block, kWaitMs).type(), QDBusMessage::ErrorMessage);
  ASSERT_TRUE(waitFor([&] { return !Alive(tool); })) << "the launch ends after its two boxes";
}

// The reminder's button: the check that posted the reminder has the bus start the tool, so the
// tool is the bus's process, not the check's, and runs on after the check ended (under systemd,
// the timer's service ends every process it started).
TEST_F(ApplicationBusTest, TheReminderButtonHasTheBusStartTheTool) {
  NotificationServer server;
  QDBusConnection serving = QDBusConnection::connectToBus(address_, QStringLiteral("server"));
  ASSERT_TRUE(serving.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                     QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(serving.registerService(QStringLiteral("org.freedesktop.Notifications")));
  writeDueRecord();

  QProcess check;
  startTool(check, {QStringLiteral("--check-expiry")}, "check.txt");
  ASSERT_TRUE(waitFor([&] { return !server.shown.empty(); })) << "no reminder";
  // The customer presses the reminder.
  const QDBusMessage pressed = QDBusMessage::createSignal(
      QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
  ASSERT_TRUE(
      serving.send(QDBusMessage(pressed) << server.shown.front() << QStringLiteral("default")));
  bool from_bus = false;
  const pid_t tool = activatedTool(&from_bus);
  ASSERT_GT(tool, 0) << "the bus started no tool";
  EXPECT_TRUE(from_bus);
  EXPECT_FALSE(DescendsFrom(tool, static_cast<pid_t>(check.processId())));
  ASSERT_TRUE(finished(check));
  EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
  EXPECT_TRUE(Alive(tool)) << "the tool ended with the check";
  EXPECT_TRUE(nameOwned());
  ASSERT_TRUE(waitFor([&] { return !Alive(tool); })) << "the launch ends after its two boxes";
  serving.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
  QDBusConnection::disconnectFromBus(QStringLiteral("server"));
}

// CgroupOf reads the name=systemd (or unified) control group of |pid|.
std::string CgroupOf(pid_t pid) {
  std::ifstream cgroups("/proc/" + std::to_string(pid) + "/cgroup");
  std::string found;
  for (std::string line; std::getline(cgroups, line);) {
    if (line.find(":name=systemd:") != std::string::npos || line.rfind("0::", 0) == 0) {
      found = line;
    }
  }
  return found;
}

// The same under a real systemd user manager, started here in a mount namespace of its own (the
// manager wants /run/systemd/system, which a container lacks: an empty /run of its own holds it):
// the packaged service runs the check, and after the button the tool runs outside the service's
// control group and outlives the service.
TEST_F(ApplicationBusTest, UnderSystemdTheToolOutlivesTheRemindersService) {
  if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace for the user manager needs root";
  if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty() ||
      !QFile::exists(QStringLiteral("/lib/systemd/systemd"))) {
    GTEST_SKIP() << "no unshare or systemd";
  }
  NotificationServer server;
  QDBusConnection serving = QDBusConnection::connectToBus(address_, QStringLiteral("server"));
  ASSERT_TRUE(serving.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                     QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(serving.registerService(QStringLiteral("org.freedesktop.Notifications")));
  writeDueRecord();

  // The packaged service, naming the built program.
  ASSERT_TRUE(QDir().mkpath(path("manager-config") + QStringLiteral("/systemd/user")));
  {
    QFile packaged(QStringLiteral(ORV_TEST_SOURCE_DIR "/packaging/orv-certtool-expiry.service.in"));
    ASSERT_TRUE(packaged.open(QIODevice::ReadOnly));
    QFile unit(path("manager-config") +
               QStringLiteral("/systemd/user/orv-certtool-expiry.service"));
    ASSERT_TRUE(unit.open(QIODevice::WriteOnly));
    unit.write(packaged.readAll().replace("ExecStart=@ORV_REMINDER_PATH@",
                                          "ExecStart=" ORV_CERTTOOL_REMINDER));
  }
  ASSERT_TRUE(QDir(folder_.path()).mkdir(QStringLiteral("manager-runtime")));
  ASSERT_EQ(::chmod(path("manager-runtime").toLocal8Bit().constData(), 0700), 0);
  QProcessEnvironment manager_environment = environment_;
  manager_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("manager-runtime"));
  manager_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("manager-config"));
  // The manager and systemctl meet on the manager's own socket, not on the test's bus.
  manager_environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  QProcess manager;
  manager.setProcessEnvironment(manager_environment);
  manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  manager.start(
      QStringLiteral("unshare"),
      {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
       QStringLiteral("sh"), QStringLiteral("-c"),
       QStringLiteral("mount -t tmpfs tmpfs /run && "
                      "mkdir -p /run/systemd/system && exec /lib/systemd/systemd --user")});
  ASSERT_TRUE(manager.waitForStarted());
  const auto systemctl = [&](QStringList arguments) {
    QProcess run;
    run.setProcessEnvironment(manager_environment);
    // systemctl, too, wants /run/systemd/system: it runs in the manager's mount namespace.
    run.start(QStringLiteral("nsenter"),
              QStringList{QStringLiteral("--target"), QString::number(manager.processId()),
                          QStringLiteral("--mount"), QStringLiteral("systemctl"),
                          QStringLiteral("--user")} +
                  arguments);
    run.waitForFinished(kWaitMs);
    return run.readAllStandardOutput().trimmed().toStdString();
  };
  // Running, or degraded by a unit of the container's that fails; both serve the test.
  const auto up = [&] {
    const std::string state = systemctl({QStringLiteral("is-system-running")});
    return state == "running" || state == "degraded";
  };
  if (!waitFor(up)) {
    manager.kill();
    manager.waitForFinished();
    GTEST_SKIP() << "the systemd user manager does not run here";
  }
  // The service gets the test's session bus, display settings and folders.
  QStringList settings{QStringLiteral("set-environment")};
  for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM", "HOME", "XDG_STATE_HOME",
                           "XDG_CONFIG_HOME", "LANG"}) {
    settings << QString::fromLatin1(name) + QLatin1Char('=') +
                    environment_.value(QString::fromLatin1(name));
  }
  systemctl(settings);
  systemctl({QStringLiteral("start"), QStringLiteral("--no-block"),
             QStringLiteral("orv-certtool-expiry.service")});
  EXPECT_TRUE(waitFor([&] { return !server.shown.empty(); })) << "no reminder";
  pid_t tool = 0;
  if (!server.shown.empty()) {
    const QDBusMessage pressed = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    EXPECT_TRUE(
        serving.send(QDBusMessage(pressed) << server.shown.front() << QStringLiteral("default")));
    bool from_bus = false;
    tool = activatedTool(&from_bus);
    EXPECT_GT(tool, 0) << "the bus started no tool";
    EXPECT_TRUE(waitFor([&] {
      return systemctl({QStringLiteral("is-active"),
                        QStringLiteral("orv-certtool-expiry.service")}) != "active";
    })) << "the check did not end";
    QThread::sleep(1);
    if (tool > 0) {
      EXPECT_TRUE(Alive(tool)) << "the tool ended with the service";
      EXPECT_EQ(CgroupOf(tool).find("orv-certtool-expiry.service"), std::string::npos)
          << CgroupOf(tool);
    }
  }
  systemctl({QStringLiteral("exit")});
  if (!manager.waitForFinished(kWaitMs)) manager.kill();
  if (tool > 0) waitFor([&] { return !Alive(tool); });
  serving.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
  QDBusConnection::disconnectFromBus(QStringLiteral("server"));
}

}  // namespace

#include "application_bus_test.moc"
