#include "workflows/cert_fix_view.h"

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

constexpr app::TextId kRepaired = app::MarkText("CertFixView", "憑證修復成功！");
constexpr std::size_t kRows = 5;
constexpr std::size_t kStateRow = 4;

std::string FetchFailureMessage(long code) {
  // U+0008 and U+0003 are part of the message; support staff know it byte for byte.
  return app::Translate("CertFixView", "下載憑證失敗") + "\b\x03【" + std::to_string(code) + "】";
}

std::string RepairFailureMessage(int code) {
  return app::Fill(app::Translate("CertFixView", "憑證修復失敗[%1]"), {std::to_string(code)});
}

}  // namespace

CertFixViewController::CertFixViewController(app::AppDelegate& app) : app_(app) {
  nstableview.setDataSource(this);
  downloadButton.setAction([this] { downloadCert(); });
  showRepairButton(false);
}

void CertFixViewController::viewDidLoad() {
  privatePath_.clear();
  tablekeys_ = TableLabels(
      {kAccountLabel, kSerialLabel, kNotBeforeLabel, kNotAfterLabel, kServiceStateLabel});
  tablevalues_.assign(kRows, std::string());
  tablevalues_[kStateRow] = app::Translate(kNoneText);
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

int CertFixViewController::numberOfRows(const std::string&) const {
  return static_cast<int>(tablekeys_.size());
}

std::string CertFixViewController::cellText(const std::string&,
                                            const std::string& column_identifier, int row) const {
  const auto& list = column_identifier == "tableKeys" ? tablekeys_ : tablevalues_;
  return row >= 0 && static_cast<std::size_t>(row) < list.size()
             ? list[static_cast<std::size_t>(row)]
             : std::string();
}

long CertFixViewController::querycert(const std::string& account) {
  const AccountQuery query = QueryAccountCertificate(app_, account);
  if (query.code != service::kServiceSuccess) {
    tablevalues_.assign(kRows, std::string());
    if (query.code == service::kNoCertificateCode) {
      tablevalues_[kStateRow] = app::Translate(kNoCertificateText);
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
    tablevalues_.assign(kRows, std::string());
    tablevalues_[kStateRow] = app::Translate(kNoCertificateText);
  } else {
    tablevalues_ = {last.common_name, last.serial, last.not_before, last.not_after,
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
  if (const int code = repair(fetched); code != 0) {
    app_.alertMessage(RepairFailureMessage(code));
  } else {
    app_.alertMessage(app::Translate(kRepaired));
  }
  refresh();
}

int CertFixViewController::repair(const service::ServiceResult& fetched) {
  app::Platform& platform = app_.platform();
  const TQBytes cert = ToBytes(fetched.value);
  const std::string& password = app_.getExportPass();
  // Earlier applications whose outcome was never known may have kept keys too: the certificate
  // goes with the one that belongs to it.
  int failure = TQ_ERR_BAD_KEY;
  for (const std::string& key_file : KeptKeyFiles(platform, app_.getAccName())) {
    failure = FileCertificate(platform, key_file, cert, password, PfxPath(app_.getExportPath()));
    if (failure == TQ_OK) {
      return platform.removeFile(key_file);
    }
    if (failure != TQ_ERR_BAD_KEY) {
      return failure;
    }
  }
  return failure;
}

}  // namespace orv::workflows
