// SPDX-License-Identifier: Apache-2.0
// The records file when it is not what the tool wrote, and when two processes write it at once:
// what cannot be read whole is kept aside byte for byte and its readable records carried over,
// a link's target is never written, killed writes leave nothing for good, and the lock keeps
// every record of two writers and reminds each account once when checks run together.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "support/test_support.h"
#include "testing/scripted_platform.h"
#include "workflows/expiry_records.h"
#include "workflows/expiry_reminder.h"
#include "workflows/reminder_texts.h"

namespace orv::workflows {
namespace {

const std::string kHome = "/home/customer";
const std::string kFolder = kHome + "/.local/state/orv-certtool";
const std::string kRecords = kFolder + "/certificates";
const std::string kPfx = kHome + "/A123456789_ORV.pfx";
const std::string kHeader = "orv-certtool certificates 1\n";
const std::string kEnd = "20300101000000+0000";

std::string Line(const std::string& account) {
  return account + "\t0A\t" + kEnd + "\t1\t2\t/home/customer/" + account + "_ORV.pfx\n";
}

// ReadsWhole reads the records file as the check does and returns its accounts.
std::vector<std::string> Accounts(const app::Platform& platform) {
  const LoadedRecords loaded = LoadExpiryRecords(platform);
  EXPECT_EQ(loaded.error, "");
  std::vector<std::string> accounts;
  for (const ExpiryRecord& record : loaded.records) {
    accounts.push_back(record.account);
  }
  return accounts;
}

// The names in the state folder that start with |prefix|.
std::vector<std::string> Named(const app::Platform& platform, const std::string& folder,
                               const std::string& prefix) {
  std::vector<std::string> names;
  for (const std::string& name :
       platform.folderEntries(folder).value_or(std::vector<std::string>())) {
    if (name.starts_with(prefix)) {
      names.push_back(name);
    }
  }
  return names;
}

class DamagedRecordsTest : public ::testing::Test {
 protected:
  DamagedRecordsTest() {
    platform.setEnvironment("HOME", kHome);
    platform.setNow(std::chrono::local_days{std::chrono::year{2027} / 1 / 2} +
                    std::chrono::hours{9});
    platform.files()[kPfx] = "the new PFX file";
  }
  RecordsWrite remember() { return RememberCertificate(platform, "A123456789", kPfx, "7E", kEnd); }
  app::testing::ScriptedPlatform platform;
};

TEST_F(DamagedRecordsTest, AFileThatDoesNotReadWholeIsKeptAsideWithItsReadableRecords) {
  std::mt19937 random(28);
  std::string noise(50u << 20, '\0');
  for (char& c : noise) {
    c = static_cast<char>(random());
  }
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> readable;
  } cases[] = {
      {"empty", "", {}},
      {"binary", std::string("\0\x01\xff\xfe\n\t\t\t\t\t\n", 12), {}},
      {"50 MiB of noise", noise, {}},
      {"no final line break",
       kHeader + Line("B1") + Line("C1").substr(0, Line("C1").size() - 1),
       {"B1", "C1"}},
      {"a line with a wrong field count",
       kHeader + Line("B1") + "B2\t0A\t1\t2\n" + Line("C1"),
       {"B1", "C1"}},
      {"a newer header version", "orv-certtool certificates 2\n" + Line("B1"), {"B1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform.files().clear();
    platform.files()[kPfx] = "the new PFX file";
    platform.files()[kRecords] = c.text;

    const RecordsWrite written = remember();
    EXPECT_EQ(written.error, 0);
    EXPECT_EQ(written.kept_aside, kRecords + ".damaged-20270102-090000");
    ASSERT_TRUE(platform.files().contains(written.kept_aside));
    EXPECT_TRUE(platform.files()[written.kept_aside] == c.text) << "the damaged bytes changed";
    std::vector<std::string> expected = c.readable;
    expected.push_back("A123456789");
    EXPECT_EQ(Accounts(platform), expected);
    EXPECT_NE(RecordsNotice(written).find(written.kept_aside), std::string::npos);

    // Told once: the next write finds a file it wrote itself.
    const RecordsWrite next = remember();
    EXPECT_EQ(next.kept_aside, "");
    EXPECT_EQ(RecordsNotice(next), "");
    EXPECT_EQ(Named(platform, kFolder, "certificates.damaged-").size(), 1u);
  }
}

// A read that fails (EIO, or no permission) says nothing of the file: it is kept as it is.
TEST(UnreadableRecordsTest, AFileThatCannotBeReadIsKeptAsideNotReplaced) {
  class FailingReads : public app::testing::ScriptedPlatform {
   public:
    std::optional<std::string> readFile(const std::string& path) const override {
      return path == kRecords ? std::nullopt : ScriptedPlatform::readFile(path);
    }
  } platform;
  platform.setEnvironment("HOME", kHome);
  platform.files()[kPfx] = "the new PFX file";
  platform.files()[kRecords] = kHeader + Line("B1");
  EXPECT_NE(LoadExpiryRecords(platform).error, "");

  const RecordsWrite written = RememberCertificate(platform, "A123456789", kPfx, "7E", kEnd);
  EXPECT_EQ(written.error, 0);
  ASSERT_NE(written.kept_aside, "");
  EXPECT_EQ(platform.files()[written.kept_aside], kHeader + Line("B1"));
  EXPECT_NE(RecordsNotice(written), "");
}

// A second damage within the same second gets a name of its own; neither kept file is lost.
TEST_F(DamagedRecordsTest, KeptFilesNeverReplaceEachOther) {
  for (const char* text : {"first damage", "second damage"}) {
    platform.files()[kRecords] = text;
    remember();
  }
  EXPECT_EQ(platform.files()[kRecords + ".damaged-20270102-090000"], "first damage");
  EXPECT_EQ(platform.files()[kRecords + ".damaged-20270102-090000-2"], "second damage");
}

// A kill between creating and renaming leaves NAME.XXXXXX: the next write of that file removes
// it, and nothing else in the folder.
TEST_F(DamagedRecordsTest, LeftoversOfKilledWritesGoAtTheNextWrite) {
  const std::vector<std::string> kept{"certificates.damaged-20260101-000000", "certificates.Ab12C",
                                      "certificates.Ab12Cde", "certificates.Ab-2Cd", "lock-notes"};
  for (const std::string name : {"certificates.Ab12Cd", "certificates.zzzzzz", "reminded.Zz99Yy"}) {
    platform.files()[kFolder + "/" + name] = "part of a write";
  }
  for (const std::string& name : kept) {
    platform.files()[kFolder + "/" + name] = "not ours to remove";
  }
  ASSERT_EQ(remember().error, 0);
  EXPECT_FALSE(platform.files().contains(kFolder + "/certificates.Ab12Cd"));
  EXPECT_FALSE(platform.files().contains(kFolder + "/certificates.zzzzzz"));
  ASSERT_EQ(SaveReminded(platform, {{"A123456789", "2027-01-02"}}), 0);
  EXPECT_FALSE(platform.files().contains(kFolder + "/reminded.Zz99Yy"));
  for (const std::string& name : kept) {
    EXPECT_TRUE(platform.files().contains(kFolder + "/" + name)) << name;
  }
}

// On disk: a link, a folder or another user's file in the records' place.
class RecordsOnDiskTest : public ::testing::Test {
 protected:
  RecordsOnDiskTest() {
    platform.useRealFiles();
    platform.setEnvironment("HOME", home_.path().string());
    platform.setNow(std::chrono::local_days{std::chrono::year{2027} / 1 / 2} +
                    std::chrono::hours{9});
    std::filesystem::create_directories(folder_);
    test_support::WriteFile(pfx_, "the new PFX file");
  }
  RecordsWrite remember() { return RememberCertificate(platform, "A123456789", pfx_, "7E", kEnd); }
  std::string kind(const std::string& path) const {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return "none";
    if (S_ISLNK(info.st_mode)) return "link";
    if (S_ISDIR(info.st_mode)) return "folder";
    return S_ISREG(info.st_mode) ? "file" : "other";
  }

  test_support::TempDir home_;
  const std::string folder_ = home_.File(".local/state/orv-certtool");
  const std::string records_ = folder_ + "/certificates";
  const std::string pfx_ = home_.File("A123456789_ORV.pfx");
  app::testing::ScriptedPlatform platform;
};

TEST_F(RecordsOnDiskTest, ALinkIsNeverWrittenThroughItsTargetStaysAsItWas) {
  const std::string notes = home_.File("notes.txt");
  const std::string elsewhere = home_.File("records-elsewhere");
  for (const auto& [target, text, carried] :
       {std::tuple{notes, std::string("the customer's notes\n"), false},
        std::tuple{elsewhere, kHeader + Line("B1"), true}}) {
    SCOPED_TRACE(target);
    std::filesystem::remove(records_);
    test_support::WriteFile(target, text);
    std::filesystem::create_symlink(target, records_);

    const RecordsWrite written = remember();
    EXPECT_EQ(written.error, 0);
    EXPECT_EQ(test_support::ReadFile(target), text) << "written through the link";
    EXPECT_EQ(kind(records_), "file");
    EXPECT_EQ(kind(written.kept_aside), "link");
    EXPECT_EQ(std::filesystem::read_symlink(written.kept_aside), target);
    const std::vector<std::string> expected = carried ? std::vector<std::string>{"B1", "A123456789"}
                                                      : std::vector<std::string>{"A123456789"};
    EXPECT_EQ(Accounts(platform), expected);
    std::filesystem::remove(written.kept_aside);
  }
}

TEST_F(RecordsOnDiskTest, AFolderInThePlaceIsAnErrorForTheCheckAndKeptAsideByAWrite) {
  std::filesystem::create_directories(records_);
  test_support::WriteFile(records_ + "/inside", "something of the customer's");
  const LoadedRecords loaded = LoadExpiryRecords(platform);
  EXPECT_NE(loaded.error.find("folder"), std::string::npos) << loaded.error;

  const RecordsWrite written = remember();
  EXPECT_EQ(written.error, 0);
  EXPECT_EQ(test_support::ReadFile(written.kept_aside + "/inside"), "something of the customer's");
  EXPECT_EQ(Accounts(platform), std::vector<std::string>{"A123456789"});
}

// Left by a run as root, say: the customer cannot read it, but the folder is theirs.
TEST_F(RecordsOnDiskTest, AnotherUsersFileIsKeptAsideByTheCustomersWrite) {
  test_support::WriteFile(records_, kHeader + Line("B1"));
  ::chmod(records_.c_str(), 0600);
  if (::geteuid() != 0) {
    ::chmod(records_.c_str(), 0);  // as good as another user's file
    ASSERT_EQ(remember().error, 0);
    EXPECT_EQ(Named(platform, folder_, "certificates.damaged-").size(), 1u);
    return;
  }
  // As root, the customer is a user of their own: everything but the records file is theirs.
  const uid_t customer = 65534;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) {
    ASSERT_EQ(::lchown(entry.path().c_str(), customer, customer), 0);
  }
  ASSERT_EQ(::chown(home_.path().c_str(), customer, customer), 0);
  ASSERT_EQ(::chown(records_.c_str(), 0, 0), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(customer) != 0 || ::setuid(customer) != 0) ::_exit(2);
    app::testing::ScriptedPlatform own;
    own.useRealFiles();
    own.setEnvironment("HOME", home_.path().string());
    ::_exit(RememberCertificate(own, "A123456789", pfx_, "7E", kEnd).error == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::vector<std::string> kept = Named(platform, folder_, "certificates.damaged-");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(test_support::ReadFile(folder_ + "/" + kept[0]), kHeader + Line("B1"));
  // The customer could read none of its records; they are all still in the kept file.
  EXPECT_EQ(Accounts(platform), std::vector<std::string>{"A123456789"});
}

// StartTogether forks |count| children that each wait for the same moment and then run |work|
// on a platform of their own over the real files; returns their exit statuses.
std::vector<int> StartTogether(int count, const std::string& home,
                               const std::function<int(app::Platform&, int)>& work) {
  int gate[2];
  EXPECT_EQ(::pipe(gate), 0);
  std::vector<pid_t> children;
  for (int index = 0; index < count; ++index) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(gate[1]);
      char byte;
      (void)::read(gate[0], &byte, 1);  // returns when the parent closes its end
      app::testing::ScriptedPlatform own;
      own.useRealFiles();
      own.setEnvironment("HOME", home);
      ::_exit(work(own, index));
    }
    children.push_back(child);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  std::vector<int> statuses;
  for (const pid_t child : children) {
    int status = -1;
    ::waitpid(child, &status, 0);
    statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return statuses;
}

TEST(RecordsLockTest, TwoWritersAtOnceKeepEveryRecord) {
  constexpr int kRecordsEach = 200;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const test_support::TempDir home;
    const std::string pfx = home.File("shared_ORV.pfx");
    test_support::WriteFile(pfx, "a PFX file");
    const std::vector<int> statuses =
        StartTogether(2, home.path().string(), [&](app::Platform& platform, int writer) {
          for (int n = 0; n < kRecordsEach; ++n) {
            const std::string account = "W" + std::to_string(writer) + "-" + std::to_string(n);
            if (RememberCertificate(platform, account, pfx, "01", kEnd).error != 0) return 1;
          }
          return 0;
        });
    EXPECT_EQ(statuses, (std::vector<int>{0, 0}));
    app::testing::ScriptedPlatform platform;
    platform.useRealFiles();
    platform.setEnvironment("HOME", home.path().string());
    ASSERT_EQ(Accounts(platform).size(), 2u * kRecordsEach);
  }
}

// NotAfterIn writes the end |left| from now as the library writes validity times.
std::string NotAfterIn(std::chrono::hours left) {
  const auto end =
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() + left);
  const auto day = std::chrono::floor<std::chrono::days>(end);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{end - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02u%02d%02d%02d+0000", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                int(clock.minutes().count()), int(clock.seconds().count()));
  return text;
}

// The login autostart and the timer catching up a missed day start the check together: under
// the lock each due account gets one reminder, however the checks interleave.
TEST(RemindersLockTest, ChecksStartedTogetherRemindEachAccountOnce) {
  const std::vector<std::string> due{"A123456789", "B223456789", "C323456789"};
  for (const int checks : {2, 3}) {
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(std::to_string(checks) + " checks, round " + std::to_string(round));
      const test_support::TempDir home;
      const std::string posted = home.File("posted");
      app::testing::ScriptedPlatform platform;
      platform.useRealFiles();
      platform.setEnvironment("HOME", home.path().string());
      for (const std::string& account : due) {
        const std::string pfx = home.File(account + "_ORV.pfx");
        test_support::WriteFile(pfx, account);
        ASSERT_EQ(RememberCertificate(platform, account, pfx, "01",
                                      NotAfterIn(std::chrono::hours{24 * 5}))
                      .error,
                  0);
      }
      const std::vector<int> statuses =
          StartTogether(checks, home.path().string(), [&](app::Platform& own, int) {
            const LoadedRecords loaded = LoadExpiryRecords(own);
            const auto now =
                std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
            return RemindDue(own, loaded.records, now, "2027-01-02",
                             [&](const ExpiryRecord& record, const Reminder&) {
                               const int fd =
                                   ::open(posted.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
                               const std::string line = record.account + "\n";
                               const bool written = ::write(fd, line.data(), line.size()) ==
                                                    static_cast<ssize_t>(line.size());
                               ::close(fd);
                               // A notification takes a moment: the others are well inside
                               // their own decision by then.
                               ::usleep(20'000);
                               return written;
                             });
          });
      EXPECT_EQ(statuses, std::vector<int>(static_cast<std::size_t>(checks), 0));
      EXPECT_EQ(test_support::ReadFile(posted), "A123456789\nB223456789\nC323456789\n");
    }
  }
}

}  // namespace
}  // namespace orv::workflows
