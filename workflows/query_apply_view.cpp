#include "workflows/query_apply_view.h"

#include <algorithm>
#include <string>

#include "service/account_ops.h"
#include "service/endpoints.h"
#include "service/reply_frame.h"
#include "workflows/certificate_query.h"
#include "workflows/certificate_texts.h"

namespace orv::workflows {
namespace {

constexpr char kNotOpened[] = "您尚未開通，請洽客服或分公司開戶人員。";
constexpr char kApplyTitle[] = "申請";
constexpr char kRenewTitle[] = "更新";
constexpr char kNeedsRenewalText[] = "需更新";
constexpr std::size_t kMainRows = 5;
constexpr std::size_t kMobileBlockRows = 6;

// Main table rows; a mobile block has the same rows with the device before the state.
constexpr std::size_t kCommonNameRow = 0;
constexpr std::size_t kNotBeforeRow = 2;
constexpr std::size_t kNotAfterRow = 3;
constexpr std::size_t kStateRow = 4;
constexpr std::size_t kMobileStateRow = 5;

const std::vector<std::string> kMainLabels{"身分證字號", "憑證序號", "憑證效期(開始)",
                                           "憑證效期(終止)", "憑證狀態(主機端)"};
const std::vector<std::string> kMobileLabels{"身分證字號",     "憑證序號", "憑證效期(開始)",
                                             "憑證效期(終止)", "裝置",     "憑證狀態(主機端)"};

std::string Cell(const std::vector<std::string>& list, int row) {
  return row >= 0 && static_cast<std::size_t>(row) < list.size()
             ? list[static_cast<std::size_t>(row)]
             : std::string();
}

}  // namespace

QueryApplyViewController::QueryApplyViewController(app::AppDelegate& app, app::Pane& pane)
    : app_(app), pane_(pane) {
  nstableview.setDataSource(this);
  mobile_nstableview.setDataSource(this);
  applybutton.setEnabled(false);
  applybutton.setAction([this] { apply(); });
}

void QueryApplyViewController::viewDidLoad() {
  tablekeys_ = kMainLabels;
  tablevalues_.assign(kMainRows, std::string());
  mobile_tablekeys_ = kMobileLabels;
  mobile_tablevalues_.assign(kMobileBlockRows, std::string());
}

int QueryApplyViewController::numberOfRows(const std::string& table_identifier) const {
  const auto& keys = table_identifier == nstableview.identifier() ? tablekeys_ : mobile_tablekeys_;
  return static_cast<int>(keys.size());
}

std::string QueryApplyViewController::cellText(const std::string& table_identifier,
                                               const std::string& column_identifier,
                                               int row) const {
  if (table_identifier == nstableview.identifier()) {
    return Cell(column_identifier == kKeysColumn ? tablekeys_ : tablevalues_, row);
  }
  return Cell(column_identifier == kMobileKeysColumn ? mobile_tablekeys_ : mobile_tablevalues_,
              row);
}

void QueryApplyViewController::showRecord(const service::CertRecord& record,
                                          const std::string& status_text) {
  tablevalues_[kCommonNameRow] = record.common_name;
  tablevalues_[kSerialRow] = record.serial;
  tablevalues_[kNotBeforeRow] = record.not_before;
  tablevalues_[kNotAfterRow] = record.not_after;
  tablevalues_[kStateRow] = status_text;
}

void QueryApplyViewController::clearRecord(const std::string& status_text) {
  tablevalues_.assign(kMainRows, std::string());
  tablevalues_[kStateRow] = status_text;
}

long QueryApplyViewController::querycert(const std::string& account) {
  const AccountQuery query = QueryAccountCertificate(app_, account);
  if (query.code != service::kServiceSuccess) {
    if (query.code == service::kNoCertificateCode) {
      clearRecord(kNoCertificateText);
      certstate_ = service::kNoCertificateState;
    } else {
      clearRecord(kNoneText);
    }
    return query.code;
  }
  if (!query.last) {
    return query.code;
  }
  const service::CertRecord& last = *query.last;
  // A validity end that cannot be read leaves the day count as it was and the record shown.
  if (const auto end = ReadValidityTime(last.not_after)) {
    numberOfExpireDays_ = WholeDaysSince(*end, app_.platform().localNow());
  }
  certstate_ = last.StatusCode();
  if (numberOfExpireDays_ < 0) {
    showRecord(last, AccountStatusText(last));
  } else if (numberOfExpireDays_ > kRenewalWindowDays || app_.opencertstatus()) {
    clearRecord(kNoCertificateText);
  } else {
    showRecord(last, kNeedsRenewalText);
  }
  return query.code;
}

void QueryApplyViewController::appendMobileBlock() {
  mobile_tablekeys_.insert(mobile_tablekeys_.end(), kMobileLabels.begin(), kMobileLabels.end());
  mobile_tablevalues_.resize(mobile_tablevalues_.size() + kMobileBlockRows);
}

void QueryApplyViewController::fillMobileBlock(std::size_t index,
                                               const service::CertRecord& record) {
  const auto block = mobile_tablevalues_.begin() + static_cast<long>(index * kMobileBlockRows);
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
    std::fill_n(mobile_tablevalues_.begin(), kMobileBlockRows, std::string());
    if (code == service::kNoCertificateCode) {
      certstate_ = service::kNoCertificateState;
    } else {
      mobile_tablevalues_[kMobileStateRow] = kNoneText;
    }
    return code;
  }
  for (std::size_t i = 0; i < query->records.size(); ++i) {
    const service::CertRecord& record = query->records[i];
    app_.setCertID(record.id);
    certstate_ = record.StatusCode();
    // The first record fills the first block; every later one appends a block of its own, an
    // expired one empty.
    std::size_t block = 0;
    if (i > 0) {
      appendMobileBlock();
      block = mobile_tablevalues_.size() / kMobileBlockRows - 1;
    }
    if (certstate_ == kExpiredStatus) {
      if (i == 0) {
        std::fill_n(mobile_tablevalues_.begin(), kMobileBlockRows, std::string());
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

void QueryApplyViewController::setButtonForState() {
  switch (certstate_) {
    case service::kNoCertificateState:
      if (app_.opencertstatus()) {
        setButton(kApplyTitle, true);
      } else {
        app_.alertMessage(kNotOpened);
      }
      break;
    case kAboutToExpireStatus:
      setButton(kRenewTitle, true);
      break;
    case kExpiredStatus: {
      app_.platform().log("numberOfExpireDays " + std::to_string(numberOfExpireDays_));
      const bool opened = app_.opencertstatus();
      // Taken as unsigned, a negative count lies above the window too.
      if (static_cast<unsigned long long>(numberOfExpireDays_) > kRenewalWindowDays) {
        if (opened) {
          setButton(kApplyTitle, true);
        } else {
          app_.alertMessage(kNotOpened);
          setButton(kNoneText, false);
        }
      } else {
        setButton(opened ? kApplyTitle : kRenewTitle, true);
      }
      break;
    }
    default:
      setButton(kNoneText, false);
      break;
  }
}

void QueryApplyViewController::viewWillAppear() {
  const std::string& account = app_.getAccName();
  // The kept state describes one account's certificate: after a logout, another account starts
  // from a new view's values, or a customer without a certificate would be sent to a renewal.
  if (account != state_account_) {
    certstate_ = 0;
    numberOfExpireDays_ = 0;
    state_account_ = account;
  }
  querymobilecert(account);
  mobile_nstableview.reloadData();

  const long code = querycert(account);
  if (code != service::kServiceSuccess) {
    if (code != service::kNoCertificateCode) {
      app::MessageBox failure;
      failure.message = "[" + std::to_string(code) + "]憑證查詢失敗";
      failure.style = app::AlertStyle::kInformational;
      app_.platform().runModal(failure);
    }
    if (!app_.opencertstatus()) {
      setButton(kNoneText, false);
    }
  }
  setButtonForState();
  nstableview.reloadData();
}

void QueryApplyViewController::viewDidDisappear() {
  tablevalues_.assign(kMainRows, std::string());
  if (mobile_tablevalues_.size() > kMobileBlockRows) {
    mobile_tablevalues_.resize(kMobileBlockRows);
  }
  if (mobile_tablekeys_.size() > kMobileBlockRows) {
    mobile_tablekeys_.resize(kMobileBlockRows);
  }
  mobile_nstableview.reloadData();
}

}  // namespace orv::workflows
