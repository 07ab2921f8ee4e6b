// SPDX-License-Identifier: Apache-2.0
// The certificate repair pane: finishes an application whose certificate file was never
// written, from the private key the application kept in the home folder and the certificate the
// service issued meanwhile.
#ifndef ORV_WORKFLOWS_CERT_FIX_VIEW_H
#define ORV_WORKFLOWS_CERT_FIX_VIEW_H

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_delegate.h"
#include "app/controls.h"
#include "app/two_column_rows.h"
#include "app/view_controller.h"
#include "service/cert_ops.h"

namespace orv::workflows {

inline constexpr std::string_view kCertFixViewId = "CERT_FIX";

class CertFixViewController : public app::ViewController {
 public:
  explicit CertFixViewController(app::AppDelegate& app);
  static constexpr std::string_view kViewId = kCertFixViewId;
  std::string_view identifier() const override { return kViewId; }

  // viewDidLoad builds the table: five labels, four empty values and "無".
  void viewDidLoad() override;
  // viewWillAppear shows the repair button only while a key file of the account's exists and no
  // application is running, then shows the service's record.
  void viewWillAppear() override;
  // viewDidDisappear forgets the private-key path.
  void viewDidDisappear() override;

  // querycert runs the account query for |account| and fills the table; returns the service's
  // result code (kMalformedReplyCode when no readable reply came).
  long querycert(const std::string& account);
  // downloadCert is the repair button's action: fetch the certificate by the shared state's
  // certificate identifier, ask where to write it, join it with the kept key into the PKCS#12
  // file with the kept key that belongs to the certificate, and remove that key file once the new
  // file opens. When the repair is no longer possible (the key files went, or an application
  // started), it only refreshes the pane.
  void downloadCert();

  // setApplicationRunning tells the pane how to learn whether an application is running: its
  // key file is then in use and not left over, so there is nothing to repair.
  void setApplicationRunning(std::function<bool()> running) {
    application_running_ = std::move(running);
  }

  // RepairResult is how a repair ended.
  struct RepairResult {
    int code = 0;         // 0, a failure code, or kNoKeyForCertificate
    int keys_kept = 0;    // the account's key files
    int keys_opened = 0;  // those the password opened
    std::string records_notice = {};
  };
  // No kept key opened with the password belongs to the certificate (not a library code).
  static constexpr int kNoKeyForCertificate = -1;

  const std::vector<std::string>& tablekeys() const { return rows_.labels; }
  const std::vector<std::string>& tablevalues() const { return rows_.values; }
  service::CertState certstate() const { return certstate_; }
  const std::string& privatePath() const { return privatePath_; }

  app::TableView nstableview{"nstableview", {{"tableKeys", ""}, {"tableValues", ""}}};
  app::Button downloadButton{app::Translate("CertFixView", "憑證補發")};
  app::Label buttonLabel{app::Translate(
      "CertFixView", "偵測到尚未完成的憑證申請，請按「憑證補發」下載憑證並存成憑證檔。")};

 private:
  void showRepairButton(bool shown);
  // repairPossible tells whether a key file is left over from an application that ended.
  bool repairPossible() const;
  void refresh();
  // repair writes the certificate file with the kept key that belongs to it and removes that
  // key file.
  RepairResult repair(const service::ServiceResult& fetched);

  app::AppDelegate& app_;
  app::TwoColumnRows rows_{nstableview};
  service::CertState certstate_ = service::CertState::kValid;
  std::string privatePath_;
  std::function<bool()> application_running_ = [] { return false; };
};

}  // namespace orv::workflows

#endif  // ORV_WORKFLOWS_CERT_FIX_VIEW_H
