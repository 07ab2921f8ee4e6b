// SPDX-License-Identifier: Apache-2.0
// orv-certtool --check-expiry as the timer and the login start it: the built binary, a real
// session bus (dbus-daemon started here) and a notification server of the test's own on it that
// records every Notify call. The records file is written by hand in its documented format, so
// the test also holds the format to its description.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariantMap>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// Runs the built binary as a child process against a private session bus, then checks its exit
// status, its output and the Notify calls that arrived. The suite shares one QCoreApplication and
// one dbus-daemon, while every test gets a fresh state folder, PFX file and recording server. A
// test writes its records, calls serve if a notification service should exist, and then starts the
// binary. The event loop that waits for the child also delivers its D-Bus calls to the server, so
// a wait that blocks this thread would leave them unanswered.
constexpr char kAccount[] = "A123456789";
constexpr char kHeader[] = "orv-certtool certificates 1\n";

struct Notification {
  QString app_name;
  QString icon;
  QString summary;
  QString body;
  QStringList actions;
  QVariantMap hints;
};

// The slots are the D-Bus methods: their names and parameter types have to match what a client of
// this interface calls, and the class info gives the interface name in place of one QtDBus would
// derive from the class.
class NotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  // In order of arrival. The slots run in the test's own thread from its event loop, so no lock is
  // needed.
  std::vector<Notification> calls;

 public slots:
  QStringList GetCapabilities() { return {QStringLiteral("body")}; }
  // The unnamed parameters are accepted for the signature's sake and not recorded. The id returned
  // is the count after the call is stored, so the first one is 1 and never 0; clearing the list
  // starts the ids over.
  uint Notify(const QString& app_name, uint, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int) {
    calls.push_back({app_name, icon, summary, body, actions, hints});
    return static_cast<uint>(calls.size());
  }
  void CloseNotification(uint) {}
};

using test_support::ReadFile;
using test_support::WriteFile;

// NotAfter writes |time| as the library writes validity ends, in UTC.
std::string NotAfter(std::chrono::sys_seconds time) {
  // Splits the time into a calendar day and the rest of that day: 4:05:09 on 7 March 2025 becomes
  // 20250307040509+0000.
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{time - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02u%02d%02d%02d+0000", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                int(clock.minutes().count()), int(clock.seconds().count()));
  return text;
}

// RecordLine records |pfx| as it is on disk now, ending |left| from now.
std::string RecordLine(const std::string& account, const std::string& pfx,
                       std::chrono::seconds left) {
  struct stat info {};  // a file that is gone is recorded as empty
  ::stat(pfx.c_str(), &info);
  // Nanoseconds since the epoch, so 5 s and 7 ns give 5000000007. If stat failed, both this and
  // the size are 0.
  const long long modified = info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec;
  // Cut to whole seconds, the finest step the written end can hold. A negative |left| gives an end
  // in the past.
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return account + "\t01A2B3\t" + NotAfter(now + left) + "\t" + std::to_string(modified) + "\t" +
         std::to_string(info.st_size) + "\t" + pfx + "\n";
}

// The status stays -1 when the child did not start or did not exit normally, so a test that
// expects 0 fails in both cases.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class ExpiryCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QCoreApplication keeps references to argc and argv, so they have to outlive this function.
    static int argc = 1;
    static char name[] = "expiry_check_tests";
    static char* argv[] = {name, nullptr};
    application_ = new QCoreApplication(argc, argv);
    bus_daemon_ = new QProcess;
    // Without forking, the daemon stays the child that is killed at the end of the suite. It
    // prints its address on standard output, which is the only way the tests learn it.
    bus_daemon_->start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus_daemon_->waitForStarted()) << "dbus-daemon does not start";
    // Waits for a whole line, not just for some bytes. The loop also ends when the daemon exits or
    // the wait times out, and the check for an empty address then catches a daemon that printed
    // nothing.
    while (!bus_daemon_->canReadLine() && bus_daemon_->waitForReadyRead()) {
    }
    address_ = QString::fromUtf8(bus_daemon_->readLine()).trimmed();
    ASSERT_FALSE(address_.isEmpty());
  }
  static void TearDownTestSuite() {
    // The named connection outlives the single tests, so it is closed once here, while the daemon
    // still runs.
    QDBusConnection::disconnectFromBus(QStringLiteral("server"));
    bus_daemon_->kill();
    bus_daemon_->waitForFinished();
    delete bus_daemon_;
    delete application_;
  }

  void SetUp() override {
    ASSERT_TRUE(state_home_.isValid());
    folder_ = state_home_.path().toStdString() + "/orv-certtool";
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
    pfx_ = state_home_.path().toStdString() + "/A123456789_ORV.pfx";
    // The records hold only the size and modification time of this file, so its content need not
    // be a real PFX.
    WriteFile(pfx_, "PFX bytes of the test");
  }

  // serve puts the notification server on the bus.
  void serve() {
    // A later test that asks for the same name gets the connection already open. The object is
    // registered before the service name, so that a client which sees the name also finds the
    // object.
    QDBusConnection bus = QDBusConnection::connectToBus(address_, QStringLiteral("server"));
    ASSERT_TRUE(bus.isConnected());
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server_,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
  }
  void TearDown() override {
    // Looks up the existing connection and opens none, so it is not connected if no test has
    // called serve yet. The name must be given up because a later test expects a bus without the
    // service, and the object because server_ ends with this test.
    QDBusConnection bus(QStringLiteral("server"));
    if (bus.isConnected()) {
      bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
      bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }
  }

  void writeRecords(const std::string& lines) {
    WriteFile(folder_ + "/certificates", kHeader + lines);
  }

  // check runs the binary, in a plain C locale with no settings file unless |locale| says
  // otherwise; the event loop serves the bus meanwhile.
  Outcome check(QStringList arguments = {QStringLiteral("--check-expiry")},
                QString bus_address = {}, const QString& locale = QStringLiteral("C.UTF-8")) {
    QProcess program;
    program.setProcessEnvironment(checkEnvironment(bus_address, locale));
    QEventLoop loop;
    QObject::connect(&program, &QProcess::finished, &loop, &QEventLoop::quit);
    program.start(QStringLiteral(ORV_CERTTOOL), arguments);
    // A program that fails to start never emits finished, so entering the loop would hang the
    // test.
    if (!program.waitForStarted()) {
      return {};
    }
    loop.exec();
    // The exit code means something only after a normal exit; a crash is reported as -1.
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
            program.readAllStandardOutput().toStdString(),
            program.readAllStandardError().toStdString()};
  }

  // checkEnvironment is the environment of a check: the test's bus and state folder, no display.
  QProcessEnvironment checkEnvironment(QString bus_address, const QString& locale) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       bus_address.isEmpty() ? address_ : bus_address);
    environment.insert(QStringLiteral("XDG_STATE_HOME"), state_home_.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), state_home_.path());
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // These variables take precedence over LANG, so values inherited from the caller's session
    // would override |locale|.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) {
      environment.remove(QString::fromLatin1(name));
    }
    environment.insert(QStringLiteral("LANG"), locale);
    // The fresh folder keeps the settings of the user who runs the tests out of the result.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), state_home_.path());
    return environment;
  }

  static inline QCoreApplication* application_ = nullptr;
  static inline QProcess* bus_daemon_ = nullptr;
  static inline QString address_;
  QTemporaryDir state_home_;
  std::string folder_;
  std::string pfx_;
  NotificationServer server_;
};

using std::chrono::days;
using std::chrono::hours;

TEST_F(ExpiryCheckTest, TwelveDaysBeforeTheEndRemindsOnceADay) {
  serve();
  // The spare hour keeps the day count steady: days are counted in whole ones, and exactly 12 days
  // would have dropped to 11 by the time the binary looks.
  writeRecords(RecordLine(kAccount, pfx_, days{12} + hours{1}));

  const Outcome first = check();
  EXPECT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(server_.calls.size(), 1u);
  const Notification& shown = server_.calls[0];
  EXPECT_EQ(shown.body.toStdString(), "憑證將於 12 天後到期（A123456789），請開啟憑證工具更新。");
  EXPECT_EQ(shown.summary.toStdString(), "ORV 憑證即將到期");
  EXPECT_TRUE(shown.icon.endsWith(QStringLiteral("orv-certtool.svg"))) << shown.icon.toStdString();
  EXPECT_EQ(shown.hints.value(QStringLiteral("desktop-entry")).toString(), "tw.orv.certtool");
  // The server offers no actions, so none is asked for and the check does not wait.
  EXPECT_TRUE(shown.actions.isEmpty());

  const Outcome second = check();
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(server_.calls.size(), 1u) << "a second reminder on the same day";
}

// In an English session the reminder is English, its plural included.
TEST_F(ExpiryCheckTest, AnEnglishSessionIsRemindedInEnglish) {
  serve();
  writeRecords(RecordLine(kAccount, pfx_, days{1} + hours{1}));

  const Outcome run = check({QStringLiteral("--check-expiry")}, {}, QStringLiteral("en_US.UTF-8"));
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(server_.calls.size(), 1u);
  EXPECT_EQ(server_.calls[0].summary.toStdString(), "ORV certificate expires soon");
  EXPECT_EQ(server_.calls[0].body.toStdString(),
            "Your certificate (A123456789) expires in 1 day. Please open the certificate tool to "
            "renew it.");
}

TEST_F(ExpiryCheckTest, OnlyDueCertificatesStillInTheirFilesAreReminded) {
  struct Case {
    const char* what;
    std::chrono::seconds left;
    bool replace_file;
    const char* body;  // empty: no notification
  };
  // The pair at 30 and 31 days pins the limit: 30 days and an hour counts as 30 and is due, 31
  // days and an hour is not.
  const Case cases[] = {
      {"40 days away", days{40} + hours{1}, false, ""},
      {"31 days away", days{31} + hours{1}, false, ""},
      {"30 days away", days{30} + hours{1}, false, "憑證將於 30 天後到期"},
      {"expired", -days{3}, false, "憑證已到期（A123456789）"},
      {"file replaced by another certificate", days{12} + hours{1}, true, ""},
  };
  serve();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.calls.clear();
    // Without this, the reminder of one case could silence the next, as both use the same account
    // on the same day.
    std::remove((folder_ + "/reminded").c_str());
    // Restores the file a previous case may have replaced, and does so before RecordLine reads its
    // size and time.
    WriteFile(pfx_, "PFX bytes of the test");
    writeRecords(RecordLine(kAccount, pfx_, c.left));
    if (c.replace_file) {
      // Written after the record, so the record describes the old file. The text is 36 characters
      // instead of 21, so the size differs even if both writes get the same time.
      WriteFile(pfx_, "the PFX bytes of a later certificate");
    }
    const Outcome run = check();
    EXPECT_EQ(run.status, 0) << run.err;
    if (*c.body == '\0') {
      EXPECT_TRUE(server_.calls.empty());
    } else {
      ASSERT_EQ(server_.calls.size(), 1u);
      EXPECT_TRUE(server_.calls[0].body.contains(QString::fromUtf8(c.body)))
          << server_.calls[0].body.toStdString();
    }
  }
}

TEST_F(ExpiryCheckTest, MissingRecordsAreNothingToDoCorruptOnesAFailureLeftAsTheyWere) {
  serve();
  // SetUp makes the folder but no records file.
  const Outcome missing = check();
  EXPECT_EQ(missing.status, 0) << missing.err;
  EXPECT_TRUE(server_.calls.empty());

  const std::string corrupt = std::string(kHeader) + "A123456789\tnot a record\n";
  WriteFile(folder_ + "/certificates", corrupt);
  const Outcome broken = check();
  EXPECT_NE(broken.status, 0);
  // A child that never ran has a nonzero status too; the text shows that the binary itself refused
  // the records.
  EXPECT_NE(broken.err.find("無法讀取憑證到期記錄"), std::string::npos) << broken.err;
  EXPECT_NE(broken.err.find("line 2"), std::string::npos) << broken.err;
  EXPECT_EQ(ReadFile(folder_ + "/certificates"), corrupt);
  EXPECT_TRUE(server_.calls.empty());
}

// A folder where the records belong is said as for a file that cannot be read, --print too.
TEST_F(ExpiryCheckTest, AFolderInTheRecordsPlaceIsAFailureThatIsSaid) {
  ASSERT_EQ(::mkdir((folder_ + "/certificates").c_str(), 0700), 0);
  for (const QStringList& arguments :
       {QStringList{QStringLiteral("--check-expiry")},
        QStringList{QStringLiteral("--check-expiry"), QStringLiteral("--print")}}) {
    const Outcome run = check(arguments);
    EXPECT_EQ(run.status, 1) << arguments.join(' ').toStdString();
    EXPECT_NE(run.err.find("無法讀取憑證到期記錄"), std::string::npos) << run.err;
    // With --print, not even the table's heading may come out before the failure.
    EXPECT_EQ(run.out, "");
  }
}

// The login autostart and the timer catching up a missed day start together: each due account
// gets one notification however many checks run.
TEST_F(ExpiryCheckTest, ChecksStartedTogetherNotifyEachDueAccountOnce) {
  serve();
  const std::vector<std::string> accounts{"A123456789", "B223456789", "C323456789"};
  for (const int checks : {2, 3}) {
    SCOPED_TRACE(std::to_string(checks) + " checks");
    server_.calls.clear();
    std::remove((folder_ + "/reminded").c_str());
    std::string lines;
    for (const std::string& account : accounts) {
      // The accounts share one PFX file, whose size and time fit every record, so the records
      // differ only in the account.
      lines += RecordLine(account, pfx_, days{5} + hours{1});
    }
    writeRecords(lines);
    // Declared before the loop and so destroyed after it: the handlers, tied to the loop, are
    // disconnected by the time a check still running is killed with its QProcess.
    std::vector<std::unique_ptr<QProcess>> programs;
    int running = checks;
    QEventLoop loop;
    for (int n = 0; n < checks; ++n) {
      programs.push_back(std::make_unique<QProcess>());
      programs.back()->setProcessEnvironment(checkEnvironment({}, QStringLiteral("C.UTF-8")));
      QObject::connect(programs.back().get(), &QProcess::finished, &loop, [&] {
        if (--running == 0) loop.quit();
      });
    }
    // Started in a loop of their own, once all are set up, so that the checks overlap as much as
    // possible.
    for (const auto& program : programs) {
      program->start(QStringLiteral(ORV_CERTTOOL), {QStringLiteral("--check-expiry")});
    }
    // Bounded, so that a check that hangs or never started fails the test instead of stalling it.
    QTimer::singleShot(std::chrono::minutes(1), &loop, &QEventLoop::quit);
    loop.exec();
    for (const auto& program : programs) {
      ASSERT_EQ(program->state(), QProcess::NotRunning) << "a check still runs";
      EXPECT_EQ(program->exitCode(), 0) << program->readAllStandardError().toStdString();
    }
    std::vector<std::string> bodies;
    for (const Notification& shown : server_.calls) {
      bodies.push_back(shown.body.toStdString());
    }
    // Three checks of three accounts could give up to nine calls. The total rules out extra ones,
    // and the count for each account rules out one reminded twice while another is missed.
    ASSERT_EQ(server_.calls.size(), accounts.size()) << ::testing::PrintToString(bodies);
    for (const std::string& account : accounts) {
      EXPECT_EQ(std::count_if(bodies.begin(), bodies.end(),
                              [&](const std::string& body) {
                                return body.find(account) != std::string::npos;
                              }),
                1)
          << account;
    }
  }
}

TEST_F(ExpiryCheckTest, NoNotificationServiceOrNoBusIsSaidAndNotAFailure) {
  // No serve here: the bus is running, but nobody owns the notification name.
  writeRecords(RecordLine(kAccount, pfx_, days{5} + hours{1}));
  const Outcome no_service = check();
  EXPECT_EQ(no_service.status, 0);
  EXPECT_NE(no_service.err.find("找不到桌面通知服務"), std::string::npos) << no_service.err;

  const Outcome no_bus = check({QStringLiteral("--check-expiry")},
                               QStringLiteral("unix:path=/nonexistent/orv-test-bus"));
  EXPECT_EQ(no_bus.status, 0);
  EXPECT_NE(no_bus.err.find("無法連線至工作階段匯流排"), std::string::npos) << no_bus.err;
}

TEST_F(ExpiryCheckTest, PrintWritesTheTableAndNotifiesNobody) {
  serve();
  // The second record names a file that does not exist, so its state is file-changed, though its
  // end is 100 days away.
  writeRecords(RecordLine(kAccount, pfx_, days{12} + hours{1}) +
               RecordLine("B223456789", pfx_ + ".gone", days{100}));
  const Outcome run = check({QStringLiteral("--check-expiry"), QStringLiteral("--print")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(server_.calls.empty());
  EXPECT_NE(run.out.find("ACCOUNT\tDAYS_LEFT\tNOT_AFTER\tSTATE\tPATH\n"), std::string::npos);
  // The end time after the day count depends on the clock, so the row is checked in two pieces
  // around it.
  EXPECT_NE(run.out.find("A123456789\t12\t"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\tdue\t" + pfx_ + "\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("B223456789\t"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\tfile-changed\t"), std::string::npos) << run.out;
}

}  // namespace

#include "expiry_check_test.moc"
