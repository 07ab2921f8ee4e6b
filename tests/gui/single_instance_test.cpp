// One copy of the tool per user: the lock a second start finds, and the lock a crashed copy left.
#include "single_instance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

namespace orv::app::qt {
namespace {

// TakesInAnotherProcess tells whether a process of its own gets the lock at |path|. With |crash|
// it then ends without letting the lock go, as a killed tool would.
bool TakesInAnotherProcess(const QString& path, bool crash = false) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::unique_ptr<QLockFile> lock = LockInstance(path);
    const int status = lock ? 0 : 1;
    if (crash) {
      (void)lock.release();  // never unlocked: the process dies holding it
    }
    ::_exit(status);
  }
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SingleInstanceTest, ASecondCopyIsRefusedWhileTheFirstRuns) {
  QTemporaryDir runtime;
  const QString path = runtime.filePath("orv-certtool.lock");
  {
    const std::unique_ptr<QLockFile> first = LockInstance(path);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(TakesInAnotherProcess(path));
  }
  EXPECT_TRUE(TakesInAnotherProcess(path)) << "free again once the first copy ended";
}

TEST(SingleInstanceTest, ALockLeftByACrashedCopyIsTakenOver) {
  QTemporaryDir runtime;
  const QString path = runtime.filePath("orv-certtool.lock");
  ASSERT_TRUE(TakesInAnotherProcess(path, /*crash=*/true));
  EXPECT_NE(LockInstance(path), nullptr);
}

}  // namespace
}  // namespace orv::app::qt
