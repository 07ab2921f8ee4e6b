// SPDX-License-Identifier: Apache-2.0
#include "workflows/query_apply_view.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "app/agreement_text.h"
#include "service/account_ops.h"
#include "service/endpoints.h"
#include "service/reply_frame.h"
#include "workflows/certificate_application.h"
#include "workflows/certificate_files.h"
#include "workflows/certificate_query.h"
#include "workflows/certificate_texts.h"
#include "workflows/check_prompt.h"
#include "workflows/date_time.h"
#include "workflows/download_prompt.h"

namespace orv::workflows {
namespace {

constexpr app::TextId kNotOpened =
    app::MarkText("queryApplyView", "您尚未開通，請洽客服或分公司開戶人員。");
constexpr app::TextId kApplyTitle = app::MarkText("queryApplyView", "申請");
constexpr app::TextId kRenewTitle = app::MarkText("queryApplyView", "更新");
constexpr app::TextId kNeedsRenewalText = app::MarkText("queryApplyView", "需更新");
// Must equal the number of labels in MainLabels: numberOfRows counts the labels, while the value
// lists are sized by this constant. The same holds for kMobileBlockRows and MobileLabels.
constexpr std::size_t kMainRows = 5;
constexpr std::size_t kMobileBlockRows = 6;

// Main table rows; a mobile block has the same rows with the device before the state.
constexpr std::size_t kCommonNameRow = 0;
// Row 1 is the serial number's, declared in the class as kSerialRow.
constexpr std::size_t kNotBeforeRow = 2;
constexpr std::size_t kNotAfterRow = 3;
constexpr std::size_t kStateRow = 4;
// In a mobile block row 4, kStateRow in the main table, holds the device, so the state moves down
// to row 5.
constexpr std::size_t kMobileStateRow = 5;

constexpr app::TextId kSerialMismatch =
    app::MarkText("queryApplyView", "憑證序號不一致，無法更新憑證！稽核原憑證發生錯誤");
constexpr app::TextId kWrongPassword =
    app::MarkText("queryApplyView", "憑證密碼錯誤，無法更新憑證！稽核原憑證發生錯誤");
constexpr app::TextId kUnreadableFile = app::MarkText(
    "queryApplyView", "檔案路徑及檔案不存在，或檔案毀損無法讀取。無法更新憑證！稽核原憑證發生錯誤");

// The tool's own code for a local certificate whose serial number is not the service's.
constexpr int kSerialMismatchCode = 9999;

// Only a serial mismatch and a wrong password have texts of their own; every other code gets the
// text about a missing or damaged file.
std::string AuditFailureMessage(int code) {
  switch (code) {
    case kSerialMismatchCode:
      return app::Translate(kSerialMismatch);
    case TQ_ERR_WRONG_PASSWORD:
      return app::Translate(kWrongPassword);
    default:
      return app::Translate(kUnreadableFile);
  }
}

// AgreementBox shows the application agreement; Escape cancels, Return agrees.
app::MessageBox AgreementBox(app::ViewController* agreement) {
  app::MessageBox box;
  box.message = app::Translate(app::kAgreementTitle);
  box.style = app::AlertStyle::kInformational;
  // The order matters: the two key settings below are indexes into this list, and apply accepts
  // only kSecondButton, the agreeing one.
  box.buttons = {app::Translate("Buttons", "取消"), app::Translate("Buttons", "我同意")};
  box.escape_button = 0;
  box.return_button = 1;
  // The box gets a plain pointer, so apply keeps the controller in a unique_ptr until runModal has
  // returned.
  box.accessory = agreement;
  return box;
}

// The order must follow the row constants above, since labels and values are paired by index
// alone.
std::vector<std::string> MainLabels() {
  return TableLabels(
      {kAccountLabel, kSerialLabel, kNotBeforeLabel, kNotAfterLabel, kServiceStateLabel});
}

std::vector<std::string> MobileLabels() {
  return TableLabels({kAccountLabel, kSerialLabel, kNotBeforeLabel, kNotAfterLabel, kDeviceLabel,
                      kServiceStateLabel});
}

}  // namespace

QueryApplyViewController::QueryApplyViewController(app::AppDelegate& app, app::Pane& pane)
    : app_(app), pane_(pane) {
  applybutton.setEnabled(false);
  applybutton.setAction([this] { apply(); });
}

void QueryApplyViewController::viewDidLoad() {
  rows_.labels = MainLabels();
  rows_.values.assign(kMainRows, std::string());
  mobile_rows_.labels = MobileLabels();
  mobile_rows_.values.assign(kMobileBlockRows, std::string());
}

void QueryApplyViewController::showRecord(const service::CertRecord& record,
                                          const std::string& status_text) {
  rows_.values[kCommonNameRow] = record.common_name;
  rows_.values[kSerialRow] = record.serial;
  rows_.values[kNotBeforeRow] = record.not_before;
  rows_.values[kNotAfterRow] = record.not_after;
  rows_.values[kStateRow] = status_text;
}

void QueryApplyViewController::clearRecord(const std::string& status_text) {
  rows_.values.assign(kMainRows, std::string());
  rows_.values[kStateRow] = status_text;
}

long QueryApplyViewController::querycert(const std::string& account) {
  const AccountQuery query = QueryAccountCertificate(app_, account);
  // A failure leaves the day count alone. Only the no-certificate code changes certstate_; after
  // another failure it keeps what the mobile query or an earlier visit set.
  if (query.code != service::kServiceSuccess) {
    if (query.code == service::kNoCertificateCode) {
      clearRecord(app::Translate(kNoCertificateText));
      certstate_ = service::CertState::kNoCertificate;
    } else {
      clearRecord(app::Translate(kNoneText));
    }
    return query.code;
  }
  // Success without a record leaves the table, the state and the day count untouched.
  if (!query.last) {
    return query.code;
  }
  const service::CertRecord& last = *query.last;
  // A validity end that cannot be read leaves the day count as it was and the record shown.
  if (const auto end = ReadValidityTime(last.not_after)) {
    // Whole days, truncated toward zero: an end 36 hours ago gives 1, an end 36 hours ahead gives
    // -1, and an end 12 hours ahead gives 0, which already counts as inside the renewal window.
    numberOfExpireDays_ = WholeDaysSince(*end, app_.platform().localNow());
  }
  certstate_ = last.State();
  // Below 0 the record is shown with its own status. From 0 to 30 it is shown as needing renewal,
  // unless opencertstatus() is true; then, or from day 31 on, the table reads as if there were no
  // certificate.
  if (numberOfExpireDays_ < 0) {
    showRecord(last, AccountStatusText(last));
  } else if (numberOfExpireDays_ > kRenewalWindowDays || app_.opencertstatus()) {
    clearRecord(app::Translate(kNoCertificateText));
  } else {
    showRecord(last, app::Translate(kNeedsRenewalText));
  }
  return query.code;
}

void QueryApplyViewController::appendMobileBlock() {
  const std::vector<std::string> labels = MobileLabels();
  mobile_rows_.labels.insert(mobile_rows_.labels.end(), labels.begin(), labels.end());
  mobile_rows_.values.resize(mobile_rows_.values.size() + kMobileBlockRows);
}

void QueryApplyViewController::fillMobileBlock(std::size_t index,
                                               const service::CertRecord& record) {
  const auto block = mobile_rows_.values.begin() + static_cast<long>(index * kMobileBlockRows);
  block[kCommonNameRow] = record.common_name;
  block[kSerialRow] = record.serial;
  block[kNotBeforeRow] = record.not_before;
  block[kNotAfterRow] = record.not_after;
  block[kStateRow] = DeviceText(record.common_name);
  block[kMobileStateRow] = MobileStatusText(record);
}

long QueryApplyViewController::querymobilecert(const std::string& account) {
  const std::optional<service::CertQuery> query =
      service::QueryMobileCert(app_.transport(), app_.serviceUrl(service::kProxyPath), account);
  const long code = ResultCode(query);
  app_.platform().log("ErrorCode " + std::to_string(code));
  if (code != service::kServiceSuccess) {
    std::fill_n(mobile_rows_.values.begin(), kMobileBlockRows, std::string());
    if (code == service::kNoCertificateCode) {
      certstate_ = service::CertState::kNoCertificate;
    } else {
      mobile_rows_.values[kMobileStateRow] = app::Translate(kNoneText);
    }
    return code;
  }
  for (std::size_t i = 0; i < query->records.size(); ++i) {
    const service::CertRecord& record = query->records[i];
    app_.setCertID(record.id);
    certstate_ = record.State();
    // The first record fills the first block; every later one appends a block of its own, an
    // expired one empty.
    std::size_t block = 0;
    if (i > 0) {
      appendMobileBlock();
      block = mobile_rows_.values.size() / kMobileBlockRows - 1;
    }
    if (certstate_ == service::CertState::kExpired) {
      if (i == 0) {
        std::fill_n(mobile_rows_.values.begin(), kMobileBlockRows, std::string());
      }
      continue;
    }
    fillMobileBlock(block, record);
  }
  return code;
}

void QueryApplyViewController::setButton(const std::string& title, bool enabled) {
  applybutton.setTitle(title);
  applybutton.setEnabled(enabled);
}

// Maps the state to the button. For an expired certificate at day 45, opencertstatus() decides
// between an enabled apply button and an alert with a disabled one; at day 12 the button is
// enabled either way, titled apply if the flag is set and renew if not. States without a case
// disable it.
void QueryApplyViewController::setButtonForState() {
  switch (certstate_) {
    case service::CertState::kNoCertificate:
      if (app_.opencertstatus()) {
        setButton(app::Translate(kApplyTitle), true);
      } else {
        // The button is not touched here; viewWillAppear has already disabled it when the account
        // query failed and opencertstatus() is false.
        app_.alertMessage(app::Translate(kNotOpened));
      }
      break;
    case service::CertState::kAboutToExpire:
      setButton(app::Translate(kRenewTitle), true);
      break;
    case service::CertState::kExpired: {
      app_.platform().log("numberOfExpireDays " + std::to_string(numberOfExpireDays_));
      const bool opened = app_.opencertstatus();
      // Taken as unsigned, a negative count lies above the window too.
      if (static_cast<unsigned long long>(numberOfExpireDays_) > kRenewalWindowDays) {
        if (opened) {
          setButton(app::Translate(kApplyTitle), true);
        } else {
          app_.alertMessage(app::Translate(kNotOpened));
          setButton(app::Translate(kNoneText), false);
        }
      } else {
        setButton(opened ? app::Translate(kApplyTitle) : app::Translate(kRenewTitle), true);
      }
      break;
    }
    default:
      setButton(app::Translate(kNoneText), false);
      break;
  }
}

void QueryApplyViewController::viewWillAppear() {
  const std::string& account = app_.getAccName();
  // The kept state describes one account's certificate: after a logout, another account starts
  // from a new view's values, or a customer without a certificate would be sent to a renewal.
  if (account != state_account_) {
    // kValid has no case in setButtonForState, so the button stays disabled unless one of the
    // queries below sets another state.
    certstate_ = service::CertState::kValid;
    numberOfExpireDays_ = 0;
    state_account_ = account;
  }
  // The mobile query must come first. Both queries write certstate_, and the account's own
  // certificate has to have the last word because the button acts on it.
  querymobilecert(account);
  mobile_nstableview.reloadData();

  const long code = querycert(account);
  if (code != service::kServiceSuccess) {
    // Having no certificate is an ordinary answer, so only other codes raise the failure box.
    if (code != service::kNoCertificateCode) {
      app::MessageBox failure;
      failure.message =
          app::Fill(app::Translate("queryApplyView", "[%1]憑證查詢失敗"), {std::to_string(code)});
      failure.style = app::AlertStyle::kInformational;
      app_.platform().runModal(failure);
    }
    if (!app_.opencertstatus()) {
      setButton(app::Translate(kNoneText), false);
    }
  }
  setButtonForState();
  nstableview.reloadData();
}

void QueryApplyViewController::viewDidDisappear() {
  rows_.values.assign(kMainRows, std::string());
  if (mobile_rows_.values.size() > kMobileBlockRows) {
    mobile_rows_.values.resize(kMobileBlockRows);
  }
  if (mobile_rows_.labels.size() > kMobileBlockRows) {
    mobile_rows_.labels.resize(kMobileBlockRows);
  }
  mobile_nstableview.reloadData();
}

void QueryApplyViewController::apply() {
  if (worker_running_) {
    return;
  }
  if (!PrivateKeyPath(app_.platform(), app_.getAccName())) {
    app_.alertMessage(app::Translate(kNoHomeFolderMessage));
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
    // Nothing has been sent yet: a cancelled prompt ends the application here.
    if (AskForDownloadTarget(app_)) {
      startWorker();
    }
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
  // A cancelled prompt ends here without an alert, since isCertValid runs only after confirmation.
  return confirmed && isCertValid();
}

bool QueryApplyViewController::isCertValid() {
  const TQBytes pfx =
      ToBytes(app_.platform().readFile(app_.getCheckCertPath()).value_or(std::string()));
  CertificateFile file;
  int code = ReadCertificateFile(pfx, app_.getCheckCertPass(), file);
  if (code == TQ_OK && file.serial != rows_.values[kSerialRow]) {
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
  job_ = CertificateApplication::Inputs{.account = app_.getAccName(),
                                        .pfx_password = app_.getExportPass(),
                                        .export_base = app_.getExportPath(),
                                        .proxy_url = app_.serviceUrl(service::kProxyPath),
                                        .state = certstate_,
                                        .cert_id = app_.getCertID()};
  // Set before the overlay starts and cleared in progressDidEnd. In between apply returns at once,
  // so job_ is not overwritten while the worker uses it.
  worker_running_ = true;
  progressStage.setText(app::Translate(kStageMakingKey));
  app_.platform().runWithProgress(
      pane_, &progressStage, [this] { myapply(); }, [this] { progressDidEnd(); });
}

void QueryApplyViewController::myapply() {
  CertificateApplication application(job_, app_.platform(), app_.transport(),
                                     [this](std::string stage) { reportStage(std::move(stage)); });
  for (const std::string& message : ApplicationMessages(application.run())) {
    app_.alertMessage(message);
  }
  // After a failure too: the service may hold the application by now, and the button must follow
  // it, or a second application would replace the key the first one kept for the repair.
  app_.platform().postToUiThread([this] { refreshPane(); });
}

// The flag is cleared before the callback, so a listener that asks workerRunning gets false. With
// no listener registered, the default empty lambda runs.
void QueryApplyViewController::progressDidEnd() {
  worker_running_ = false;
  progressStage.setText("");
  application_ended_();
}

// Called from the worker, so the label is changed by a posted task. The text is moved into that
// task and does not depend on the caller's string; the controller itself must outlive it.
void QueryApplyViewController::reportStage(std::string text) {
  app_.platform().postToUiThread(
      [this, text = std::move(text)]() mutable { progressStage.setText(std::move(text)); });
}

void QueryApplyViewController::refreshPane() {
  // Only the pane on screen is refreshed: one the user left refreshes when shown again.
  if (!pane_.hidden()) {
    // Hidden first and shown second, so the pane ends up visible. The button is worked out only in
    // viewWillAppear, which is why the refresh goes through the pane.
    pane_.setHidden(true);
    pane_.setHidden(false);
  }
}

}  // namespace orv::workflows
