// Built only under ThreadSanitizer, and expected to make it report a data race: the worker of an
// application changes the pane's stage label itself, as a careless change might, instead of
// posting the change to the UI thread, which reads the label meanwhile. Shows that the
// ThreadSanitizer run sees a race between the worker and the UI thread where there is one.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "worker_thread_fixture.h"

namespace orv::workflows {
namespace {

using PlantedRaceTest = WorkerThreadFixture;

TEST_F(PlantedRaceTest, WorkerWritesTheStageLabelTheUiThreadReads) {
  showNoCertificate();
  expectNewApplication();
  std::string seen;
  std::promise<void> looked;
  bool first_sleep = true;
  platform.duringSleep([&] {
    if (!first_sleep) {
      return;
    }
    first_sleep = false;
    platform.postToUiThread([&] {
      seen = view.progressStage.text();
      looked.set_value();
    });
    view.progressStage.setText("planted");  // the fault: the UI thread's label, off it
    // Nothing orders the write before the UI thread's read: the worker queues nothing more until
    // the UI thread has looked.
    looked.get_future().wait_for(kDeadlockGuard);
  });

  view.applybutton.press();
  platform.serveUiQueueUntilWorkersEnd();
  EXPECT_FALSE(seen.empty());
}

}  // namespace
}  // namespace orv::workflows
