// SPDX-License-Identifier: Apache-2.0
// One application or renewal of an account's certificate, as the worker runs it: the key and the
// request made here, the request sent, the certificate fetched after the CA's pause and written
// with its key into the PKCS#12 file. It knows no view: the status pane gathers its inputs on the
// UI thread, runs it on a worker thread and shows its outcome.
#ifndef ORV_WORKFLOWS_CERTIFICATE_APPLICATION_H
#define ORV_WORKFLOWS_CERTIFICATE_APPLICATION_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/platform.h"
#include "app/translation.h"
#include "service/cert_state.h"
#include "service/transport.h"

namespace orv::workflows {

// The stages the application reports, in this order; the wait reports its seconds left.
inline constexpr app::TextId kStageMakingKey =
    app::MarkText("CertificateApplication", "正在產生金鑰及憑證申請資料…");
inline constexpr app::TextId kStageSending =
    app::MarkText("CertificateApplication", "正在送出憑證申請…");
inline constexpr app::TextId kStageFetching =
    app::MarkText("CertificateApplication", "正在下載憑證…");
inline constexpr app::TextId kStageWriting =
    app::MarkText("CertificateApplication", "正在寫入憑證檔…");

// A failure that left the key for the repair adds where to finish the application.
inline constexpr app::TextId kFinishInRepair = app::MarkText(
    "CertificateApplication",
    "私鑰已保留在本機；待憑證核發後，請至「憑證補發」以本次申請的憑證密碼下載憑證並存成憑證檔。");

class CertificateApplication {
 public:
  // Everything an application needs, taken before it starts, so that nothing the user does
  // meanwhile (a logout, another pane) changes what it works with.
  struct Inputs {
    std::string account;
    std::string pfx_password;
    std::string export_base;  // the PKCS#12 file is this followed by "_ORV.pfx"
    std::string proxy_url;
    // kAboutToExpire renews the certificate |cert_id|; every other state applies anew.
    service::CertState state = service::CertState::kValid;
    std::string cert_id;
  };
  // Called with each stage's text, on the thread that runs the application.
  using StageReporter = std::function<void(std::string stage)>;

  CertificateApplication(Inputs inputs, app::Platform& platform, service::Transport& transport,
                         StageReporter report_stage);

  // Outcome is how a run ended.
  struct Outcome {
    // Nothing on success, otherwise the failure code (the library's, the service's or an error
    // number).
    std::optional<long> failure = std::nullopt;
    // After a failure: the key waits in a key file, so the repair can finish the application.
    bool key_kept = false;
    std::string pfx_path = {};        // the certificate file, written on success
    std::string records_notice = {};  // what to tell about the expiry records, or empty
  };

  // run applies and writes the file. The key is stored before the service hears of the request
  // and kept until its certificate is in the file, unless the service refused the request.
  Outcome run();

 private:
  // The service's answer to the request: its identifier, or the failure code and whether the
  // service itself refused it, as opposed to no usable answer at all.
  struct Answer {
    long code = 0;
    std::string application_id = {};
    bool refused = false;
  };

  Answer send(const std::string& csr);
  void waitForCertificate();

  Inputs inputs_;
  app::Platform& platform_;
  service::Transport& transport_;
  StageReporter report_stage_;
};

// ApplicationMessages returns what the customer is told after |outcome|, in order: the file
// written, with its path, or "憑證申請失敗 [%d]" with the code, and the repair's sentence when the
// key was kept; then any notice about the expiry records.
std::vector<std::string> ApplicationMessages(const CertificateApplication::Outcome& outcome);

}  // namespace orv::workflows

#endif  // ORV_WORKFLOWS_CERTIFICATE_APPLICATION_H
