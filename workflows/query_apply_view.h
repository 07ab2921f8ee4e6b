// SPDX-License-Identifier: Apache-2.0
// The certificate status pane: what the RA service holds about the logged-in account's own
// certificate and its mobile-app certificates, and the apply/renew button that leads through the
// agreement and the prompts to an application or renewal (certificate_application.h), run under
// the progress overlay.
#ifndef ORV_WORKFLOWS_QUERY_APPLY_VIEW_H
#define ORV_WORKFLOWS_QUERY_APPLY_VIEW_H

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TQCryptoLib.h"
#include "app/app_delegate.h"
#include "app/controls.h"
#include "app/two_column_rows.h"
#include "app/view_controller.h"
#include "service/cert_ops.h"
#include "workflows/certificate_application.h"
#include "workflows/certificate_texts.h"

namespace orv::workflows {

inline constexpr std::string_view kQueryApplyViewId = "QUERY_APPLY_CERT";

// Column identifiers of the two tables.
inline constexpr char kKeysColumn[] = "tableKeys";
inline constexpr char kValuesColumn[] = "tableValues";
inline constexpr char kMobileKeysColumn[] = "mobile_tableKeys";
inline constexpr char kMobileValuesColumn[] = "mobile_tableValues";

class QueryApplyViewController : public app::ViewController {
 public:
  // |pane| is the pane that shows this view: the application covers it while it runs and
  // refreshes it when it is done.
  QueryApplyViewController(app::AppDelegate& app, app::Pane& pane);
  static constexpr std::string_view kViewId = kQueryApplyViewId;
  std::string_view identifier() const override { return kViewId; }

  // viewDidLoad builds the table lists: five main rows and one empty mobile block.
  void viewDidLoad() override;
  // viewWillAppear queries the service anew (mobile form, then account form), sets the
  // certificate state, the day count and the button, and redraws both tables.
  void viewWillAppear() override;
  // viewDidDisappear empties the main values and cuts the mobile table back to its first block.
  void viewDidDisappear() override;

  // querycert runs the account query for |account| and fills the main table; returns the
  // service's result code (kMalformedReplyCode when no readable reply came).
  long querycert(const std::string& account);
  // querymobilecert runs the mobile query for |account| and fills the mobile blocks.
  long querymobilecert(const std::string& account);

  // The application or renewal. apply is the button's action: the agreement, the new-application
  // or renewal prompts, then the worker under the progress overlay. isCertValid audits the PFX
  // file named by the shared state's check path; myapply is the worker; progressDidEnd is the
  // overlay's end callback.
  void apply();
  bool isCertValid();
  void myapply();
  void progressDidEnd();

  // workerRunning tells whether an application is under way (the button does nothing then).
  bool workerRunning() const { return worker_running_; }

  const std::vector<std::string>& tablekeys() const { return rows_.labels; }
  const std::vector<std::string>& tablevalues() const { return rows_.values; }
  const std::vector<std::string>& mobile_tablekeys() const { return mobile_rows_.labels; }
  const std::vector<std::string>& mobile_tablevalues() const { return mobile_rows_.values; }
  // certstate is the state of the last record read, or kNoCertificate when the service holds
  // none.
  service::CertState certstate() const { return certstate_; }
  // numberOfExpireDays counts whole days from the end of validity of the last account record to
  // now, truncated toward zero: negative while at least one full day of validity remains.
  long long numberOfExpireDays() const { return numberOfExpireDays_; }
  // applicationRunning tells whether an application or renewal started here has not ended yet.
  bool applicationRunning() const { return worker_running_; }
  // onApplicationEnded registers what runs on the UI thread each time an application or renewal
  // has ended, successful or not (other panes that follow the kept key files).
  void onApplicationEnded(std::function<void()> ended) { application_ended_ = std::move(ended); }

  app::TableView nstableview{"nstableview", {{kKeysColumn, ""}, {kValuesColumn, ""}}};
  app::TableView mobile_nstableview{"mobile_nstableview",
                                    {{kMobileKeysColumn, ""}, {kMobileValuesColumn, ""}}};
  app::Button applybutton{app::Translate(kNoneText)};
  app::Label mobilelable{app::Translate("queryApplyView", "行動憑證")};
  // The progress overlay's line: which stage of the application runs.
  app::Label progressStage;

 private:
  // Day counts from 0 to this many days after the end of validity are the renewal window.
  static constexpr long long kRenewalWindowDays = 30;
  // The main table's row of the serial number, which the renewal audit compares.
  static constexpr std::size_t kSerialRow = 1;

  void showRecord(const service::CertRecord& record, const std::string& status_text);
  void clearRecord(const std::string& status_text);
  void fillMobileBlock(std::size_t index, const service::CertRecord& record);
  void appendMobileBlock();
  void setButtonForState();
  void setButton(const std::string& title, bool enabled);

  bool askRenewalFile();
  void startWorker();
  void reportStage(std::string text);
  void refreshPane();

  app::AppDelegate& app_;
  app::Pane& pane_;
  app::TwoColumnRows rows_{nstableview};
  app::TwoColumnRows mobile_rows_{mobile_nstableview};
  service::CertState certstate_ = service::CertState::kValid;
  long long numberOfExpireDays_ = 0;
  std::string state_account_;  // whose certificate the two values above describe
  bool worker_running_ = false;
  CertificateApplication::Inputs job_;
  std::function<void()> application_ended_ = [] {};
};

}  // namespace orv::workflows

#endif  // ORV_WORKFLOWS_QUERY_APPLY_VIEW_H
