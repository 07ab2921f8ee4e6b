// SPDX-License-Identifier: Apache-2.0
#include "workflows/cert_fix_view.h"

#include <ctime>
#include <optional>

#include "TQCryptoLib.h"
#include "service/account_ops.h"
#include "service/endpoints.h"
#include "service/reply_frame.h"
#include "workflows/certificate_files.h"
#include "workflows/certificate_query.h"
#include "workflows/certificate_texts.h"
#include "workflows/download_prompt.h"

namespace orv::workflows {
namespace {

using RepairResult = CertFixViewController::RepairResult;

constexpr app::TextId kRepaired = app::MarkText("CertFixView", "憑證修復成功！");
constexpr std::size_t kRows = 5;
constexpr std::size_t kStateRow = 4;

// The service's answer while the CA has not issued the certificate yet.
constexpr long kNotIssuedYetCode = 3007;

std::string FetchFailureMessage(long code) {
  // U+0008 and U+0003 are part of the message; support staff know it byte for byte.
  std::string message = app::Translate("CertFixView", "下載憑證失敗") + "\b\x03" +
                        app::Fill(app::Translate("CertFixView", "【%1】"), {std::to_string(code)});
  if (code == kNotIssuedYetCode) {
    message += "\n" + app::Translate("CertFixView", "憑證尚未核發完成，請稍後再按「憑證補發」。");
  } else if (code == service::kMalformedReplyCode) {
    message += "\n" + app::Translate("CertFixView", "未收到主機端的回覆，請稍後再試。");
  }
  return message;
}

std::string RepairFailureMessage(int code) {
  return app::Fill(app::Translate("CertFixView", "憑證修復失敗[%1]"), {std::to_string(code)});
}

// KeptKeysText lists the account's kept key files and when each was made, one a line.
std::string KeptKeysText(const app::Platform& platform, const std::string& account) {
  std::string text;
  for (const std::string& key_file : KeptKeyFiles(platform, account)) {
    std::string made;
    if (const auto stamp = platform.fileStamp(key_file)) {
      const std::time_t seconds = static_cast<std::time_t>(stamp->modified_ns / 1'000'000'000);
      std::tm local{};
      char written[32];
      if (::localtime_r(&seconds, &local) != nullptr &&
          std::strftime(written, sizeof written, "%Y-%m-%d %H:%M", &local) > 0) {
        made = app::Fill(app::Translate("CertFixView", "（%1 建立）"), {written});
      }
    }
    text += "\n" + key_file + made;
  }
  return text;
}

// NoKeyMessage says how a repair ended that found no key for the certificate.
std::string NoKeyMessage(const app::Platform& platform, const std::string& account,
                         const RepairResult& result) {
  if (result.keys_opened == 0) {
    // The keys are protected by the password of the application that made them.
    return RepairFailureMessage(TQ_ERR_BAD_KEY) + "\n" +
           app::Translate("CertFixView",
                          "憑證密碼與申請時不符：請輸入申請此憑證時所設定的憑證密碼。");
  }
  std::string message = app::Translate(
      "CertFixView", "憑證修復失敗：本機保留的私鑰都不屬於主機端目前的憑證，無法以此憑證補發。");
  if (result.keys_opened < result.keys_kept) {
    message += app::Translate(
        "CertFixView", "有些私鑰是以其他憑證密碼保護的；若該次申請使用其他密碼，請以該密碼再試。");
  }
  return message + "\n" + app::Translate("CertFixView", "本機保留的私鑰檔（均未刪除）：") +
         KeptKeysText(platform, account);
}

}  // namespace

CertFixViewController::CertFixViewController(app::AppDelegate& app) : app_(app) {
  downloadButton.setAction([this] { downloadCert(); });
  showRepairButton(false);
}

void CertFixViewController::viewDidLoad() {
  privatePath_.clear();
  rows_.labels = TableLabels(
      {kAccountLabel, kSerialLabel, kNotBeforeLabel, kNotAfterLabel, kServiceStateLabel});
  rows_.values.assign(kRows, std::string());
  rows_.values[kStateRow] = app::Translate(kNoneText);
}

void CertFixViewController::showRepairButton(bool shown) {
  downloadButton.setHidden(!shown);
  buttonLabel.setHidden(!shown);
}

bool CertFixViewController::repairPossible() const {
  return !privatePath_.empty() && !KeptKeyFiles(app_.platform(), app_.getAccName()).empty() &&
         !application_running_();
}

void CertFixViewController::refresh() {
  showRepairButton(repairPossible());
  querycert(app_.getAccName());
  nstableview.reloadData();
}

void CertFixViewController::viewWillAppear() {
  privatePath_ = PrivateKeyPath(app_.platform(), app_.getAccName()).value_or(std::string());
  refresh();
}

void CertFixViewController::viewDidDisappear() { privatePath_.clear(); }

long CertFixViewController::querycert(const std::string& account) {
  const AccountQuery query = QueryAccountCertificate(app_, account);
  if (query.code != service::kServiceSuccess) {
    rows_.values.assign(kRows, std::string());
    if (query.code == service::kNoCertificateCode) {
      rows_.values[kStateRow] = app::Translate(kNoCertificateText);
      certstate_ = service::CertState::kNoCertificate;
    }
    return query.code;
  }
  if (!query.last) {
    return query.code;
  }
  const service::CertRecord& last = *query.last;
  certstate_ = last.State();
  if (certstate_ == service::CertState::kExpired) {
    rows_.values.assign(kRows, std::string());
    rows_.values[kStateRow] = app::Translate(kNoCertificateText);
  } else {
    rows_.values = {last.common_name, last.serial, last.not_before, last.not_after,
                    AccountStatusText(last)};
  }
  return query.code;
}

void CertFixViewController::downloadCert() {
  if (privatePath_.empty()) {
    app_.alertMessage(app::Translate(kNoHomeFolderMessage));
    return;
  }
  // The pane may have been shown before an application started or ended.
  if (!repairPossible()) {
    refresh();
    return;
  }
  const service::ServiceResult fetched =
      service::FetchCert(app_.transport(), app_.serviceUrl(service::kProxyPath), app_.getCertID());
  if (!fetched.Succeeded()) {
    app_.alertMessage(FetchFailureMessage(fetched.code));
    return;
  }
  if (!AskForDownloadTarget(app_)) {
    return;
  }
  const RepairResult result = repair(fetched);
  if (result.code == kNoKeyForCertificate) {
    app_.alertMessage(NoKeyMessage(app_.platform(), app_.getAccName(), result));
  } else if (result.code != 0) {
    app_.alertMessage(RepairFailureMessage(result.code));
  } else {
    app_.alertMessage(app::Translate(kRepaired));
  }
  if (!result.records_notice.empty()) {
    app_.alertMessage(result.records_notice);
  }
  refresh();
}

RepairResult CertFixViewController::repair(const service::ServiceResult& fetched) {
  app::Platform& platform = app_.platform();
  const TQBytes cert = ToBytes(fetched.value);
  const std::string& password = app_.getExportPass();
  // Earlier applications whose outcome was never known may have kept keys too: the certificate
  // goes with the one that belongs to it. Each key opens only with its own application's
  // password, so one that does not open may still be the one.
  RepairResult result{.code = kNoKeyForCertificate};
  const std::vector<std::string> kept = KeptKeyFiles(platform, app_.getAccName());
  result.keys_kept = static_cast<int>(kept.size());
  for (const std::string& key_file : kept) {
    if (!KeyOpensWith(platform, key_file, password)) {
      continue;
    }
    ++result.keys_opened;
    const SavedPfx saved =
        FileCertificate(platform, key_file, cert, password, PfxPath(app_.getExportPath()));
    result.records_notice = saved.records_notice;
    if (saved.code == TQ_OK) {
      result.code = platform.removeFile(key_file);
      return result;
    }
    if (saved.code != TQ_ERR_BAD_KEY) {
      result.code = saved.code;
      return result;
    }
  }
  return result;
}

}  // namespace orv::workflows
