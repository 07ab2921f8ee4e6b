// SPDX-License-Identifier: Apache-2.0
// One copy of the tool per user: the lock a second start finds, the lock a crashed copy left, and
// where the lock lives: only in a folder that no other user can create files in.
#include "desktop/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace orv::desktop {
namespace {

// A user id that is not the test's own, for folders another user made.
constexpr uid_t kOtherUser = 65534;

// InAnotherProcess runs |body| in a process of its own and returns its exit status.
int InAnotherProcess(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// TakesInAnotherProcess tells whether a process of its own gets the lock at |path|. With |crash|
// it then ends without letting the lock go, as a killed tool would.
bool TakesInAnotherProcess(const QString& path, bool crash = false) {
  return InAnotherProcess([&] {
           InstanceLock instance = LockInstance(path);
           const int status = instance.state == InstanceLock::State::kTaken ? 0 : 1;
           if (crash) (void)instance.lock.release();  // never unlocked: the process dies holding it
           return status;
         }) == 0;
}

TEST(SingleInstanceTest, ASecondCopyIsRefusedWhileTheFirstRuns) {
  QTemporaryDir runtime;
  const QString path = runtime.filePath("orv-certtool.lock");
  {
    const InstanceLock first = LockInstance(path);
    ASSERT_EQ(first.state, InstanceLock::State::kTaken);
    EXPECT_EQ(InAnotherProcess([&] { return static_cast<int>(LockInstance(path).state); }),
              static_cast<int>(InstanceLock::State::kHeld));
  }
  EXPECT_TRUE(TakesInAnotherProcess(path)) << "free again once the first copy ended";
}

TEST(SingleInstanceTest, ALockLeftByACrashedCopyIsTakenOver) {
  QTemporaryDir runtime;
  const QString path = runtime.filePath("orv-certtool.lock");
  ASSERT_TRUE(TakesInAnotherProcess(path, /*crash=*/true));
  EXPECT_EQ(LockInstance(path).state, InstanceLock::State::kTaken);
}

// A lock that cannot be made for another reason than a running copy lets the tool run, with why.
TEST(SingleInstanceTest, ALockThatCannotBeMadeLeavesTheToolUnguarded) {
  QTemporaryDir folder;
  const std::string read_only = folder.filePath("read-only").toStdString();
  ASSERT_EQ(::mkdir(read_only.c_str(), 0500), 0);
  // As root, a folder's mode binds no one: the check runs as another user that owns the folder.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(read_only.c_str(), kOtherUser, kOtherUser), 0);
  }
  const QString path = QString::fromStdString(read_only + "/orv-certtool.lock");
  EXPECT_EQ(
      InAnotherProcess([&] {
        if (root && ::setgid(kOtherUser) != 0) return 10;
        if (root && ::setuid(kOtherUser) != 0) return 11;
        const InstanceLock instance = LockInstance(path);
        return instance.state == InstanceLock::State::kUnguarded && !instance.why.isEmpty() ? 0 : 1;
      }),
      0);
  EXPECT_EQ(LockInstance({}, QStringLiteral("no folder")).state, InstanceLock::State::kUnguarded);
}

// ScopedEnvironment sets (or, with nothing, unsets) a variable for its lifetime.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The runtime folder when it is the user's own and closed to others; else the cache folder's
// orv-certtool, made private when missing; a relative path counts as none.
TEST(SingleInstanceTest, TheLockLivesInAFolderOnlyTheUserCanCreateFilesIn) {
  QTemporaryDir home;
  const std::string base = home.path().toStdString();
  const std::string runtime = base + "/runtime";
  const std::string open_runtime = base + "/open-runtime";
  const std::string others_runtime = base + "/others-runtime";
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(open_runtime.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(open_runtime.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(others_runtime.c_str(), 0700), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(others_runtime.c_str(), kOtherUser, kOtherUser), 0);
  }
  const std::string fallback = base + "/.cache/orv-certtool/orv-certtool.lock";

  const struct {
    const char* name;
    std::optional<std::string> runtime;
    std::optional<std::string> cache;
    std::string lock;
  } cases[] = {
      {"private runtime folder", runtime, std::nullopt, runtime + "/orv-certtool.lock"},
      {"no runtime folder", std::nullopt, std::nullopt, fallback},
      {"relative runtime folder", "runtime", std::nullopt, fallback},
      {"runtime folder open to others", open_runtime, std::nullopt, fallback},
      {"another user's runtime folder", root ? others_runtime : open_runtime, std::nullopt,
       fallback},
      {"cache folder named", std::nullopt, base + "/cache",
       base + "/cache/orv-certtool/orv-certtool.lock"},
      {"relative cache folder", std::nullopt, "cache", fallback},
  };
  const ScopedEnvironment home_variable("HOME", base);
  for (const auto& c : cases) {
    const ScopedEnvironment runtime_variable("XDG_RUNTIME_DIR", c.runtime);
    const ScopedEnvironment cache_variable("XDG_CACHE_HOME", c.cache);
    EXPECT_EQ(InstanceLockPath().toStdString(), c.lock) << c.name;
  }
  struct stat info {};
  ASSERT_EQ(::lstat((base + "/.cache/orv-certtool").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "the folder made for the lock is private";
}

// Another user who made the cache folder's orv-certtool first, or a link in its place, does not
// get the lock into a folder they control: no path, and the reason.
TEST(SingleInstanceTest, AFolderAnotherUserMadeIsNotUsed) {
  QTemporaryDir home;
  const std::string base = home.path().toStdString();
  ASSERT_EQ(::mkdir((base + "/.cache").c_str(), 0700), 0);
  const std::string folder = base + "/.cache/orv-certtool";
  const std::string elsewhere = base + "/elsewhere";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  const ScopedEnvironment home_variable("HOME", base);
  const ScopedEnvironment runtime_variable("XDG_RUNTIME_DIR", std::nullopt);
  const ScopedEnvironment cache_variable("XDG_CACHE_HOME", std::nullopt);

  ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
  QString why;
  EXPECT_EQ(InstanceLockPath(&why), QString()) << "a link in the folder's place";
  EXPECT_NE(why, QString());
  ASSERT_EQ(::unlink(folder.c_str()), 0);

  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
  }
  why.clear();
  EXPECT_EQ(InstanceLockPath(&why), QString());
  EXPECT_NE(why, QString());
}

}  // namespace
}  // namespace orv::desktop
