// SPDX-License-Identifier: Apache-2.0
// A new application whose worker runs beside the UI thread, as in the real program: the status
// pane on a scripted platform with background workers, the service's answers for an application
// that succeeds, and the `openssl` CA that issues its certificate.
#ifndef ORV_TESTS_WORKFLOWS_WORKER_THREAD_FIXTURE_H
#define ORV_TESTS_WORKFLOWS_WORKER_THREAD_FIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "app/prompt_sheets.h"
#include "test_ca.h"
#include "workflow_fixture.h"
#include "workflows/query_apply_view.h"

namespace orv::workflows {

class WorkerThreadFixture : public WorkflowFixture {
 protected:
  static inline const std::string kFolder = "/home/customer/certs";
  static inline const std::string kPfxPath = kFolder + "/A123456789_ORV.pfx";
  static inline const std::string kPassword = "pfx-pass word";
  static inline const std::string kSerial = "7E5A33";
  // A guard against a worker that waits for a UI thread that never serves it: long enough never
  // to be reached by a working run.
  static constexpr auto kDeadlockGuard = std::chrono::seconds(60);

  WorkerThreadFixture() {
    platform.runWorkersInBackground();
    view.viewDidLoad();
    pane.onAppear([this] { view.viewWillAppear(); });
    pane.onLeave([this] { view.viewDidDisappear(); });
  }

  // showNoCertificate shows the pane for an opened service that holds no certificate.
  void showNoCertificate() {
    transport.reply(CodeReply(kNoCertificate));
    transport.reply(CodeReply(kNoCertificate));
    transport.reply(OpenedReply(true));
    transport.reply(OpenedReply(true));
    pane.setHidden(false);
    platform.runUiQueue();
  }

  // expectNewApplication answers the agreement and the download prompt, and queues the service's
  // acceptance, the certificate the CA issues for the request sent, and the refresh after it.
  void expectNewApplication() {
    platform.expectBox({.message = "ORV證劵CA憑證申請同意書", .answer = app::kSecondButton});
    transport.reply(OpenedReply(true));
    platform.expectBox({.message = "憑證下載",
                        .answer = app::kSecondButton,
                        .while_shown = [](app::ViewController* sheet) {
                          auto& prompt = static_cast<app::AssignPFXInfoViewController&>(*sheet);
                          prompt.filepath.setText(kFolder + "/" + kAccount);
                          prompt.filepass.setText(kPassword);
                          prompt.confirmPass.setText(kPassword);
                        }});
    transport.replyWith([this](const std::string& body) {
      csr_ = FormValue(body, "key");
      return "0\tok\tAPP-7";
    });
    transport.replyWith(
        [this](const std::string&) { return "0\tok\t" + ca_.Issue(csr_, kSerial); });
    transport.reply(CodeReply(kNoCertificate));
    transport.reply(QueryReply({Record{.id = "APP-7", .serial = kSerial}}));
  }

  // atFirstWait acts at the worker's first second of waiting for the certificate: it queues
  // |on_ui_thread| for the UI thread, runs |on_worker| on the worker, and lets the worker go on
  // only once the UI thread has run its part, so nothing else orders the two.
  void atFirstWait(std::function<void()> on_ui_thread, std::function<void()> on_worker = nullptr) {
    platform.duringSleep([this, on_ui_thread = std::move(on_ui_thread),
                          on_worker = std::move(on_worker), first = true]() mutable {
      if (!std::exchange(first, false)) {
        return;
      }
      auto looked = std::make_shared<std::promise<void>>();
      platform.postToUiThread([&on_ui_thread, looked] {
        on_ui_thread();
        looked->set_value();
      });
      if (on_worker) {
        on_worker();
      }
      if (looked->get_future().wait_for(kDeadlockGuard) != std::future_status::ready) {
        ADD_FAILURE() << "the UI thread did not run while the worker waited";
      }
    });
  }

  TestCa ca_;
  std::string csr_;  // the worker's alone: written and read by the transport on its thread
  app::Pane pane{"query_apply_cert_view"};
  QueryApplyViewController view{app, pane};
};

}  // namespace orv::workflows

#endif  // ORV_TESTS_WORKFLOWS_WORKER_THREAD_FIXTURE_H
