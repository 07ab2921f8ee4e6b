// SPDX-License-Identifier: Apache-2.0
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
  atFirstWait([&] { seen = view.progressStage.text(); },
              // The fault: the UI thread's label, changed off it.
              [&] { view.progressStage.setText("planted"); });

  view.applybutton.press();
  platform.serveUiQueueUntilWorkersEnd();
  EXPECT_FALSE(seen.empty());
}

}  // namespace
}  // namespace orv::workflows
