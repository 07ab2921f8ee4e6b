// SPDX-License-Identifier: Apache-2.0
#include "workflows/check_cert_view.h"

#include <chrono>
#include <utility>

#include "TQCryptoLib.h"
#include "workflows/certificate_files.h"
#include "workflows/certificate_texts.h"
#include "workflows/check_prompt.h"
#include "workflows/date_time.h"
#include "workflows/expiry_records.h"
#include "workflows/reminder_texts.h"

namespace orv::workflows {
namespace {

constexpr std::size_t kRows = 5;
constexpr std::size_t kAccountRow = 0;
constexpr std::size_t kSerialRow = 1;
constexpr std::size_t kNotBeforeRow = 2;
constexpr std::size_t kNotAfterRow = 3;
constexpr std::size_t kStateRow = 4;

void SetIfNotEmpty(std::string& cell, const std::string& value) {
  if (!value.empty()) {
    cell = value;
  }
}

}  // namespace

std::string LocalTimeText(std::string_view certificate_time) {
  const auto time = ReadCertificateDigits(certificate_time);
  return time ? DateTimeText(*time + std::chrono::hours{8}, "YYYY-MM-DD hh:mm:ss") : std::string();
}

CheckCertViewController::CheckCertViewController(app::AppDelegate& app) : app_(app) {
  nstableview2.onChange([this] {
    app_.platform().log("User has selected row " + std::to_string(nstableview2.selectedRow()));
    nstableview2.reloadData();
  });
}

void CheckCertViewController::viewDidLoad() {
  rows2_.labels =
      TableLabels({kAccountLabel, kSerialLabel, kNotBeforeLabel, kNotAfterLabel, kFileStateLabel});
  rows2_.values.assign(kRows, std::string());
}

void CheckCertViewController::viewWillAppear() { runCheck(std::exchange(preset_path_, {})); }

void CheckCertViewController::checkDroppedFile(const std::string& path) {
  rows2_.values.assign(kRows, std::string());
  runCheck(path);
}

void CheckCertViewController::runCheck(const std::string& offered_path) {
  // A cancelled prompt reads nothing and says nothing.
  bool filled = false;
  if (AskForCheckedFile(app_, offered_path)) {
    const int code = checkFile();
    filled = code == TQ_OK;
    if (code == TQ_ERR_WRONG_PASSWORD) {
      app_.alertMessage(app::Translate("CheckCertView", "憑證密碼錯誤"));
    } else if (code != TQ_OK) {
      app_.alertMessage(app::Translate("CheckCertView", "憑證格式錯誤"));
    }
  }
  nstableview2.reloadData();
  if (filled) checked_.notify();
}

int CheckCertViewController::checkFile() {
  const std::string account = app_.getAccName();
  const TQBytes pfx =
      ToBytes(app_.platform().readFile(app_.getCheckCertPath()).value_or(std::string()));
  CertificateFile file;
  if (const int code = ReadCertificateFile(pfx, app_.getCheckCertPass(), file)) {
    return code;
  }
  // A file the customer got elsewhere is reminded of too, once it was checked here.
  const RecordsWrite recorded = RememberCertificate(
      app_.platform(), account, app_.getCheckCertPath(), file.serial, file.not_after);
  if (const std::string notice = RecordsNotice(recorded); !notice.empty()) {
    app_.alertMessage(notice);
  }
  SetIfNotEmpty(rows2_.values[kAccountRow], account);
  SetIfNotEmpty(rows2_.values[kSerialRow], file.serial);
  SetIfNotEmpty(rows2_.values[kNotBeforeRow], LocalTimeText(file.not_before));
  SetIfNotEmpty(rows2_.values[kNotAfterRow], LocalTimeText(file.not_after));
  showServiceState();
  return TQ_OK;
}

void CheckCertViewController::showServiceState() {
  switch (app_.querycertstate()) {
    case service::CertState::kValid:
    case service::CertState::kAboutToExpire:
      rows2_.values[kStateRow] = app::Translate("CheckCertView", "有效憑證");
      break;
    case service::CertState::kInvalid:
      rows2_.values[kStateRow] = app::Translate("CheckCertView", "無效");
      break;
    case service::CertState::kExpired:
      rows2_.values[kStateRow] = app::Translate("CheckCertView", "憑證已到期");
      break;
    default:
      // No certificate, no state, or a state without a text of its own: the cell stays.
      break;
  }
}

void CheckCertViewController::viewDidDisappear() {
  rows2_.values.assign(kRows, std::string());
  nstableview2.reloadData();
}

}  // namespace orv::workflows
