// SPDX-License-Identifier: Apache-2.0
// The scripted platform's background workers: runWithProgress returns while its task runs, the
// test's thread serves the UI queue meanwhile, and the functions a worker may call hold up when
// the worker and the UI thread call them at once (the ThreadSanitizer build checks the last).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "testing/scripted_platform.h"

namespace orv::app::testing {
namespace {

using namespace std::chrono_literals;

// A guard against a worker that waits for a UI thread that never serves it: long enough never
// to be reached by a working run.
constexpr auto kDeadlockGuard = 60s;

TEST(BackgroundWorkers, TheUiThreadServesItsQueueWhileTheWorkerRuns) {
  ScriptedPlatform platform;
  platform.runWorkersInBackground();
  Pane pane{"pane", false};
  Label stage{"starting"};
  std::vector<std::string> order;  // written by UI tasks only
  std::promise<void> first_task_ran;
  bool worker_saw_it = false;

  platform.runWithProgress(
      pane, &stage,
      [&] {
        platform.postToUiThread([&] {
          order.push_back("first");
          stage.setText("halfway");
          first_task_ran.set_value();
        });
        // The worker goes on only once the UI thread has run what it queued.
        worker_saw_it =
            first_task_ran.get_future().wait_for(kDeadlockGuard) == std::future_status::ready;
        platform.postToUiThread([&] { order.push_back("second"); });
      },
      [&] { order.push_back("done"); });
  EXPECT_FALSE(pane.enabled()) << "covered while the worker runs";
  platform.serveUiQueueUntilWorkersEnd();

  EXPECT_TRUE(worker_saw_it) << "the UI queue did not run while the worker waited";
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "done"}));
  EXPECT_EQ(platform.progressStages(), (std::vector<std::string>{"starting", "halfway"}));
  EXPECT_TRUE(pane.enabled());
}

TEST(BackgroundWorkers, FilesServeTheWorkerAndTheUiThreadAtOnce) {
  ScriptedPlatform platform;
  platform.runWorkersInBackground();
  Pane pane{"pane", false};
  constexpr int kFiles = 300;
  const auto path = [](int i) { return "/home/customer/key-" + std::to_string(i); };
  int made_by_worker = 0;

  platform.runWithProgress(
      pane, nullptr,
      [&] {
        for (int i = 0; i < kFiles; ++i) {
          made_by_worker += platform.createNewFile(path(i), "worker") == 0 ? 1 : 0;
          platform.readFile(path(kFiles - 1 - i));
        }
      },
      nullptr);
  int made_by_ui = 0;
  for (int i = 0; i < kFiles; ++i) {
    made_by_ui += platform.createNewFile(path(i), "ui") == 0 ? 1 : 0;
    platform.fileExists(path(kFiles - 1 - i));
  }
  platform.serveUiQueueUntilWorkersEnd();

  // Each file is made once, by one of them, and holds what that one wrote.
  EXPECT_EQ(made_by_worker + made_by_ui, kFiles);
  ASSERT_EQ(platform.files().size(), static_cast<std::size_t>(kFiles));
  for (const auto& [name, content] : platform.files()) {
    EXPECT_TRUE(content == "worker" || content == "ui") << name << ": " << content;
  }
}

}  // namespace
}  // namespace orv::app::testing
