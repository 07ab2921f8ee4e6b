// SPDX-License-Identifier: Apache-2.0
#include "workflows/certificate_application.h"

#include <chrono>
#include <utility>

#include "TQCryptoLib.h"
#include "service/cert_ops.h"
#include "service/reply_frame.h"
#include "workflows/certificate_files.h"

namespace orv::workflows {
namespace {

constexpr int kKeyBits = 2048;
// The service needs a moment to issue the certificate after it accepted the request.
constexpr int kCertificatePauseSeconds = 10;
constexpr long kHttpOk = 200;

std::string WaitingStage(int seconds_left) {
  return app::TranslateCount("CertificateApplication", "等待CA傳回憑證，剩餘 %n 秒…", nullptr,
                             seconds_left);
}

}  // namespace

std::vector<std::string> ApplicationMessages(const CertificateApplication::Outcome& outcome) {
  std::vector<std::string> messages;
  if (!outcome.failure) {
    messages.push_back(
        app::Fill(app::Translate("CertificateApplication", "憑證申請成功，憑證檔已寫入：%1"),
                  {outcome.pfx_path}));
  } else {
    // The code stays as it always was; support staff know it.
    std::string failed = app::Fill(app::Translate("queryApplyView", "憑證申請失敗 [%1]"),
                                   {std::to_string(*outcome.failure)});
    if (outcome.key_kept) {
      failed += "\n" + app::Translate(kFinishInRepair);
    }
    messages.push_back(std::move(failed));
  }
  if (!outcome.records_notice.empty()) {
    messages.push_back(outcome.records_notice);
  }
  return messages;
}

CertificateApplication::CertificateApplication(Inputs inputs, app::Platform& platform,
                                               service::Transport& transport,
                                               StageReporter report_stage)
    : inputs_(std::move(inputs)),
      platform_(platform),
      transport_(transport),
      report_stage_(std::move(report_stage)) {}

CertificateApplication::Outcome CertificateApplication::run() {
  report_stage_(app::Translate(kStageMakingKey));
  const std::string subject = "CN=" + inputs_.account + ",OU=ORV,C=TW";
  TQBytes key;
  TQBytes csr;
  if (const int code = TQGenCSRWithFileKey(kKeyBits, &inputs_.pfx_password, &subject, 0,
                                           TQ_DIGEST_SHA1, &key, &csr)) {
    return {.failure = code};
  }
  // A folder the file cannot be written to is found now, not after the certificate was issued.
  const std::string pfx_path = PfxPath(inputs_.export_base);
  if (const int error = CheckWritableBeside(platform_, pfx_path)) {
    return {.failure = error};
  }
  // The key must be safe on disk before the service hears of the request: a certificate issued
  // for it is of no use without it. A key kept for an earlier application stays where it is.
  const StoredKey stored = StoreNewKey(platform_, inputs_.account, ToText(key));
  if (stored.error != 0) {
    return {.failure = stored.error};
  }
  const Answer answer = send(ToText(csr));
  if (answer.code != service::kServiceSuccess) {
    if (answer.refused) {
      // No certificate will ever be issued for this key.
      platform_.removeFile(stored.path);
    }
    return {.failure = answer.code, .key_kept = !answer.refused};
  }
  waitForCertificate();

  report_stage_(app::Translate(kStageFetching));
  const service::ServiceResult fetched =
      service::FetchCert(transport_, inputs_.proxy_url, answer.application_id);
  if (!fetched.Succeeded()) {
    return {.failure = fetched.code, .key_kept = true};
  }
  report_stage_(app::Translate(kStageWriting));
  const SavedPfx saved = FileCertificate(platform_, stored.path, ToBytes(fetched.value),
                                         inputs_.pfx_password, pfx_path);
  if (saved.code != 0) {
    return {.failure = saved.code, .key_kept = true, .records_notice = saved.records_notice};
  }
  platform_.removeFile(stored.path);
  return {.pfx_path = pfx_path, .records_notice = saved.records_notice};
}

CertificateApplication::Answer CertificateApplication::send(const std::string& csr) {
  const TQBytes account = ToBytes(inputs_.account);
  TQBytes pid;
  if (const int code = TQBase64Encode(&account, &pid)) {
    // Nothing was sent, so nothing can be issued.
    return {.code = code, .refused = true};
  }
  platform_.log("certstate " + std::to_string(service::StatusNumber(inputs_.state)));
  report_stage_(app::Translate(kStageSending));
  const std::string body = inputs_.state == service::CertState::kAboutToExpire
                               ? service::RenewCertBody(inputs_.account, inputs_.cert_id, csr)
                               : service::ApplyCertBody(inputs_.account, ToText(pid), csr);
  const service::HttpReply reply = transport_.sendRequest(inputs_.proxy_url, body);
  const std::string text = service::ReplyText(reply).value_or(std::string());
  platform_.log("data " + std::to_string(reply.body ? reply.body->size() : 0) + " receive " + text);
  const service::ServiceResult result = service::ReadResultReply(reply);
  // Only a proper answer of the service's own refuses; an error page or no answer tells nothing
  // of what the service holds.
  const bool refused =
      reply.status == kHttpOk && result.code != service::kMalformedReplyCode && !result.Succeeded();
  return {.code = result.code, .application_id = result.value, .refused = refused};
}

void CertificateApplication::waitForCertificate() {
  for (int left = kCertificatePauseSeconds; left > 0; --left) {
    report_stage_(WaitingStage(left));
    platform_.sleepFor(std::chrono::seconds(1));
  }
}

}  // namespace orv::workflows
