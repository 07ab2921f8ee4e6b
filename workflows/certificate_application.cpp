// The application and renewal of the account's certificate, started by the status pane's button:
// the agreement, the prompts, the audit of the old file, and the worker that makes the key and
// the request, sends them, fetches the certificate and writes the PKCS#12 file.
#include <chrono>
#include <memory>
#include <string>

#include "TQCryptoLib.h"
#include "service/account_ops.h"
#include "service/cert_ops.h"
#include "service/endpoints.h"
#include "service/reply_frame.h"
#include "workflows/certificate_files.h"
#include "workflows/certificate_texts.h"
#include "workflows/check_prompt.h"
#include "workflows/download_prompt.h"
#include "workflows/query_apply_view.h"

namespace orv::workflows {
namespace {

constexpr char kAgreementTitle[] = "ORV證劵CA憑證申請同意書";
constexpr char kSerialMismatch[] = "憑證序號不一致，無法更新憑證！稽核原憑證發生錯誤";
constexpr char kWrongPassword[] = "憑證密碼錯誤，無法更新憑證！稽核原憑證發生錯誤";
constexpr char kUnreadableFile[] =
    "檔案路徑及檔案不存在，或檔案毀損無法讀取。無法更新憑證！稽核原憑證發生錯誤";

constexpr char kStageMakingKey[] = "正在產生金鑰及憑證申請資料…";
constexpr char kStageSending[] = "正在送出憑證申請…";
constexpr char kStageFetching[] = "正在下載憑證…";
constexpr char kStageWriting[] = "正在寫入憑證檔…";

// The tool's own code for a local certificate whose serial number is not the service's.
constexpr int kSerialMismatchCode = 9999;
constexpr int kKeyBits = 2048;
// The service needs a moment to issue the certificate after it accepted the request.
constexpr int kCertificatePauseSeconds = 10;
constexpr long kHttpOk = 200;

std::string FailureMessage(long code) { return "憑證申請失敗 [" + std::to_string(code) + "]"; }

std::string WaitingStage(int seconds_left) {
  return "等待CA傳回憑證，剩餘 " + std::to_string(seconds_left) + " 秒…";
}

const char* AuditFailureMessage(int code) {
  switch (code) {
    case kSerialMismatchCode:
      return kSerialMismatch;
    case TQ_ERR_WRONG_PASSWORD:
      return kWrongPassword;
    default:
      return kUnreadableFile;
  }
}

// AgreementBox shows the application agreement; Escape cancels, Return agrees.
app::MessageBox AgreementBox(app::ViewController* agreement) {
  app::MessageBox box;
  box.message = kAgreementTitle;
  box.style = app::AlertStyle::kInformational;
  box.buttons = {"取消", "我同意"};
  box.escape_button = 0;
  box.return_button = 1;
  box.accessory = agreement;
  return box;
}

}  // namespace

void QueryApplyViewController::apply() {
  if (worker_running_) {
    return;
  }
  if (!PrivateKeyPath(app_.platform(), app_.getAccName())) {
    app_.alertMessage(kNoHomeFolderMessage);
    return;
  }
  const std::unique_ptr<app::ViewController> agreement =
      app_.instantiateControllerWithIdentifier(app::kAgreementViewId);
  if (app_.platform().runModal(AgreementBox(agreement.get())) != app::kSecondButton) {
    return;
  }
  bool renewal = false;
  // Taken as unsigned, a negative count lies above the window too.
  if (static_cast<unsigned long long>(numberOfExpireDays_) > kRenewalWindowDays) {
    renewal = numberOfExpireDays_ < 0;
  } else {
    renewal = !app_.opencertstatus();
  }
  if (!renewal) {
    AskForDownloadTarget(app_);
    startWorker();
  } else if (askRenewalFile()) {
    startWorker();
  }
}

// askRenewalFile asks for the current certificate file and its password, takes the renewal's
// export path and password from them, and audits the file. True when the renewal may go on.
bool QueryApplyViewController::askRenewalFile() {
  const bool confirmed = AskForCheckedFile(app_);
  // The renewal takes its export path and password from the prompt, cancelled or not.
  app_.setExportPath(RenewalExportBase(app_.getCheckCertPath()));
  app_.setExportPass(app_.getCheckCertPass());
  return confirmed && isCertValid();
}

bool QueryApplyViewController::isCertValid() {
  const TQBytes pfx =
      ToBytes(app_.platform().readFile(app_.getCheckCertPath()).value_or(std::string()));
  CertificateFile file;
  int code = ReadCertificateFile(pfx, app_.getCheckCertPass(), file);
  if (code == TQ_OK && file.serial != tablevalues_[kSerialRow]) {
    code = kSerialMismatchCode;
  }
  if (code != TQ_OK) {
    app_.alertMessage(AuditFailureMessage(code));
    return false;
  }
  return true;
}

void QueryApplyViewController::startWorker() {
  // Everything the worker needs is taken here, on the UI thread, so that nothing the user does
  // meanwhile (a logout, another pane) changes what the worker works with.
  job_ = Application{app_.getAccName(),    app_.getExportPass(),
                     app_.getExportPath(), app_.serviceUrl(service::kProxyPath),
                     certstate_,           app_.getCertID()};
  worker_running_ = true;
  progressStage.setText(kStageMakingKey);
  app_.platform().runWithProgress(
      pane_, &progressStage, [this] { myapply(); }, [this] { progressDidEnd(); });
}

void QueryApplyViewController::myapply() {
  if (const std::optional<long> failure = runApplication(job_)) {
    app_.alertMessage(FailureMessage(*failure));
  }
  // After a failure too: the service may hold the application by now, and the button must follow
  // it, or a second application would replace the key the first one kept for the repair.
  app_.platform().postToUiThread([this] { refreshPane(); });
}

void QueryApplyViewController::progressDidEnd() {
  worker_running_ = false;
  progressStage.setText("");
  application_ended_();
}

void QueryApplyViewController::reportStage(std::string text) {
  app_.platform().postToUiThread(
      [this, text = std::move(text)]() mutable { progressStage.setText(std::move(text)); });
}

void QueryApplyViewController::refreshPane() {
  // Only the pane on screen is refreshed: one the user left refreshes when shown again.
  if (!pane_.hidden()) {
    pane_.setHidden(true);
    pane_.setHidden(false);
  }
}

std::optional<long> QueryApplyViewController::runApplication(const Application& job) {
  app::Platform& platform = app_.platform();
  reportStage(kStageMakingKey);
  const std::string subject = "CN=" + job.account + ",OU=ORV,C=TW";
  TQBytes key;
  TQBytes csr;
  if (const int code = TQGenCSRWithFileKey(kKeyBits, &job.pfx_password, &subject, 0, TQ_DIGEST_SHA1,
                                           &key, &csr)) {
    return code;
  }
  // A folder the file cannot be written to is found now, not after the certificate was issued.
  const std::string pfx_path = PfxPath(job.export_base);
  if (const int error = CheckWritableBeside(platform, pfx_path)) {
    return error;
  }
  // The key must be safe on disk before the service hears of the request: a certificate issued
  // for it is of no use without it. A key kept for an earlier application stays where it is.
  const StoredKey stored = StoreNewKey(platform, job.account, ToText(key));
  if (stored.error != 0) {
    return stored.error;
  }
  const ApplicationAnswer answer = sendApplication(job, ToText(csr));
  if (answer.code != service::kServiceSuccess) {
    if (answer.refused) {
      // No certificate will ever be issued for this key.
      platform.removeFile(stored.path);
    }
    return answer.code;
  }
  waitForCertificate();

  reportStage(kStageFetching);
  const service::ServiceResult fetched =
      service::FetchCert(app_.transport(), job.proxy_url, answer.application_id);
  if (!fetched.Succeeded()) {
    return fetched.code;
  }
  reportStage(kStageWriting);
  if (const int code = FileCertificate(platform, stored.path, ToBytes(fetched.value),
                                       job.pfx_password, pfx_path)) {
    return code;
  }
  platform.removeFile(stored.path);
  return std::nullopt;
}

QueryApplyViewController::ApplicationAnswer QueryApplyViewController::sendApplication(
    const Application& job, const std::string& csr) {
  const TQBytes account = ToBytes(job.account);
  TQBytes pid;
  if (const int code = TQBase64Encode(&account, &pid)) {
    // Nothing was sent, so nothing can be issued.
    return {.code = code, .refused = true};
  }
  app::Platform& platform = app_.platform();
  platform.log("certstate " + std::to_string(job.state));
  reportStage(kStageSending);
  const std::string body = job.state == kAboutToExpireStatus
                               ? service::RenewCertBody(job.account, job.cert_id, csr)
                               : service::ApplyCertBody(job.account, ToText(pid), csr);
  const service::HttpReply reply = app_.transport().sendRequest(job.proxy_url, body);
  const std::string text = service::ReplyText(reply).value_or(std::string());
  platform.log("data " + std::to_string(reply.body ? reply.body->size() : 0) + " receive " + text);
  const service::ServiceResult result = service::ReadResultReply(reply);
  // Only a proper answer of the service's own refuses; an error page or no answer tells nothing
  // of what the service holds.
  const bool refused =
      reply.status == kHttpOk && result.code != service::kMalformedReplyCode && !result.Succeeded();
  return {.code = result.code, .application_id = result.value, .refused = refused};
}

void QueryApplyViewController::waitForCertificate() {
  for (int left = kCertificatePauseSeconds; left > 0; --left) {
    reportStage(WaitingStage(left));
    app_.platform().sleepFor(std::chrono::seconds(1));
  }
}

}  // namespace orv::workflows
