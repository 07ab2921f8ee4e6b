// SPDX-License-Identifier: Apache-2.0
#include "workflows/cert_upload_view.h"

#include "TQCryptoLib.h"
#include "app/ascii_case.h"
#include "base/percent_encoding.h"
#include "service/endpoints.h"
#include "service/reply_frame.h"
#include "workflows/certificate_files.h"
#include "workflows/date_time.h"

namespace orv::workflows {
namespace {

constexpr app::TextId kEmptyPassword = app::MarkText("CertUploadView", "憑證密碼為空白");
constexpr app::TextId kWrongPassword = app::MarkText("CertUploadView", "憑證密碼錯誤");
constexpr app::TextId kUnreadableFile = app::MarkText("CertUploadView", "憑證格式錯誤");
constexpr app::TextId kSigningFailed =
    app::MarkText("CertUploadView", "憑證簽章失敗，無法上傳憑證");
constexpr app::TextId kNoAnswer =
    app::MarkText("CertUploadView", "上傳憑證失敗：服務沒有回應，請稍後再試");
constexpr app::TextId kStageUploading = app::MarkText("CertUploadView", "正在上傳憑證…");

std::string WithoutLineEnds(std::string text) {
  std::erase(text, '\n');
  std::erase(text, '\r');
  return text;
}

}  // namespace

std::string SigningTimeText(std::chrono::local_seconds now) {
  return DateTimeText(now, "MM/DD hh:mm:ss YYYY");
}

std::string UploadBody(const std::string& signature_base64, const std::string& time_text,
                       const std::string& pfx_base64, const std::string& account) {
  // The account is encoded too: a typed "&" must not add fields to the form.
  return "phoneType=sorbel&pkcs7signature=" + base::PercentEncode(signature_base64) +
         "&time=" + time_text + "&pfx=" + base::PercentEncode(pfx_base64) +
         "&pid=" + base::PercentEncode(account);
}

CertUploadViewController::CertUploadViewController(app::AppDelegate& app, app::Pane& pane)
    : app_(app), pane_(pane) {
  uploadButton.setAction([this] { chosePFXFile(); });
  // Return in the password field goes on to the file, as the button does.
  PFXpw.onReturn([this] { chosePFXFile(); });
}

bool CertUploadViewController::readyToUpload() {
  if (upload_running_) {
    return false;
  }
  if (PFXpw.text().empty()) {
    app_.alertMessage(app::Translate(kEmptyPassword));
    return false;
  }
  return true;
}

void CertUploadViewController::uploadDroppedFile(const std::string& path) {
  if (readyToUpload()) {
    uploadFile(path);
  }
}

void CertUploadViewController::chosePFXFile() {
  if (!readyToUpload()) {
    return;
  }
  app::OpenPanel panel;
  panel.can_choose_files = true;
  panel.can_choose_directories = false;
  panel.allows_multiple_selection = true;
  panel.allowed_file_types = {"pfx"};
  panel.title = app::Translate("CertUploadView", "選擇要上傳的憑證檔");
  panel.purpose = "upload-file";
  const app::OpenPanelResult chosen = app_.platform().runOpenPanel(panel);
  if (!chosen.confirmed || chosen.paths.empty()) {
    // Nothing to say to a customer who changed their mind; the password goes all the same.
    PFXpw.setText("");
    return;
  }
  uploadFile(chosen.paths.front());
}

void CertUploadViewController::uploadFile(const std::string& path) {
  const std::optional<std::string> file = app_.platform().readFile(path);
  if (!file) {
    app_.alertMessage(app::Translate(kUnreadableFile));
    PFXpw.setText("");
    return;
  }
  // The service expects the account in upper case.
  job_ = Upload{PFXpw.text(), *file, SigningTimeText(app_.platform().localNow()),
                app::AsciiUpperCase(app_.getAccName()), app_.serviceUrl(service::kUploadPath)};
  upload_running_ = true;
  progressStage.setText(app::Translate(kStageUploading));
  app_.platform().runWithProgress(
      pane_, &progressStage, [this] { app_.alertMessage(upload(job_)); },
      [this] { uploadDidEnd(); });
}

void CertUploadViewController::uploadDidEnd() {
  upload_running_ = false;
  PFXpw.setText("");
}

std::string CertUploadViewController::upload(const Upload& job) {
  const TQBytes pfx = ToBytes(job.pfx);
  TQBytes key;
  TQBytes cert;
  const int imported = TQPKCS12Import2(&pfx, &job.password, 0, &job.password, &key, &cert);
  if (imported != TQ_OK) {
    return imported == TQ_ERR_WRONG_PASSWORD ? app::Translate(kWrongPassword)
                                             : app::Translate(kUnreadableFile);
  }
  const TQBytes time = ToBytes(job.time_text);
  TQBytes signature;
  if (TQSign2(&key, &job.password, &cert, &time, 0, TQ_DIGEST_SHA1, &signature) != TQ_OK) {
    return app::Translate(kSigningFailed);
  }
  TQBytes pfx_base64;
  if (TQBase64Encode(&pfx, &pfx_base64) != TQ_OK) {
    return app::Translate(kUnreadableFile);
  }
  const std::string body =
      UploadBody(ToText(signature), job.time_text, ToText(pfx_base64), job.account);
  const service::HttpReply reply = app_.transport().sendRequest(job.url, body);
  const std::string text = service::ReplyText(reply).value_or(std::string());
  app_.platform().log("UPLOAD Cert " + text + " data " +
                      std::to_string(reply.body ? reply.body->size() : 0));
  const std::string shown = WithoutLineEnds(text);
  return shown.empty() ? app::Translate(kNoAnswer) : shown;
}

}  // namespace orv::workflows
