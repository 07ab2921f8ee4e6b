// SPDX-License-Identifier: Apache-2.0
// A new application whose worker runs beside the UI thread, as in the real program: while the
// worker waits for the certificate, the UI thread shows its stages, keeps the pane covered and
// ignores a second press of the button; the worker then files the certificate and the UI thread
// refreshes the pane. Under ThreadSanitizer this is the run that finds what the two share.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "worker_thread_fixture.h"

namespace orv::workflows {
namespace {

// What the UI thread saw while the worker was in its wait for the certificate.
struct SeenDuringWait {
  std::string stage;
  bool covered = false;
  bool worker_running = false;
  bool key_on_disk = false;
};

using ApplicationOnWorkerThreadTest = WorkerThreadFixture;

TEST_F(ApplicationOnWorkerThreadTest, UiThreadRunsWhileTheWorkerWaitsForTheCertificate) {
  showNoCertificate();
  expectNewApplication();
  // At the worker's first second of waiting, the UI thread looks at the pane and the customer
  // presses the button again; the worker goes on once the UI thread has done so.
  SeenDuringWait seen;
  atFirstWait([&] {
    seen = {view.progressStage.text(), !pane.enabled(), view.workerRunning(),
            platform.fileExists(kKeyPath)};
    view.applybutton.press();  // no second agreement: the scripted platform fails on one
  });

  view.applybutton.press();
  platform.expectAlert("憑證申請成功，憑證檔已寫入：" + kPfxPath);
  platform.serveUiQueueUntilWorkersEnd();

  EXPECT_EQ(seen.stage, "等待CA傳回憑證，剩餘 10 秒…");
  EXPECT_TRUE(seen.covered);
  EXPECT_TRUE(seen.worker_running);
  EXPECT_TRUE(seen.key_on_disk) << "the key is written before the request is sent";
  EXPECT_EQ(ca_.PfxCertificateSerial(platform.files()[kPfxPath], kPassword), kSerial);
  EXPECT_FALSE(platform.files().contains(kKeyPath)) << "the key is in the certificate file now";
  EXPECT_EQ(view.tablevalues()[1], kSerial) << "the pane refreshed after the worker";
  EXPECT_FALSE(view.workerRunning());
  EXPECT_TRUE(pane.enabled());
}

}  // namespace
}  // namespace orv::workflows
