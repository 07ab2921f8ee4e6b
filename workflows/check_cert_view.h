// SPDX-License-Identifier: Apache-2.0
// The local certificate check pane: a PFX file on the machine, opened with its password, next to
// what the service says about the account's certificate. It reads and shows; it writes nothing.
#ifndef ORV_WORKFLOWS_CHECK_CERT_VIEW_H
#define ORV_WORKFLOWS_CHECK_CERT_VIEW_H

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_delegate.h"
#include "app/controls.h"
#include "app/two_column_rows.h"
#include "app/view_controller.h"

namespace orv::workflows {

inline constexpr std::string_view kCheckCertViewId = "CHECK_CERT";

// LocalTimeText turns a certificate time of the library ("YYYYMMDDHHMMSS+hhmm") into the text the
// check shows: its digits read as a plain date-time plus eight hours, "YYYY-MM-DD HH:MM:SS". The
// offset is not applied. Fewer than fourteen digits before the first "+" give an empty text.
std::string LocalTimeText(std::string_view certificate_time);

class CheckCertViewController : public app::ViewController {
 public:
  explicit CheckCertViewController(app::AppDelegate& app);
  static constexpr std::string_view kViewId = kCheckCertViewId;
  std::string_view identifier() const override { return kViewId; }

  // viewDidLoad builds the table: five labels and five empty values.
  void viewDidLoad() override;
  // viewWillAppear runs the check each time the pane is shown: the check prompt, the file, the
  // service's state.
  void viewWillAppear() override;
  // viewDidDisappear empties the values.
  void viewDidDisappear() override;
  // presetPath fills the prompt's path with |path| the next time the pane is shown (a file the
  // desktop asked the tool to open).
  void presetPath(std::string path) { preset_path_ = std::move(path); }
  // checkDroppedFile runs the check anew with |path| (a file dropped onto the pane) in the
  // prompt's path field, so only its password is asked.
  void checkDroppedFile(const std::string& path);
  // onChecked registers what runs once a check has filled the table with a file's values.
  void onChecked(std::function<void()> listener) { checked_.add(std::move(listener)); }

  const std::vector<std::string>& tablekeys2() const { return rows2_.labels; }
  const std::vector<std::string>& tablevalues2() const { return rows2_.values; }

  app::TableView nstableview2{"nstableview2", {{"tableKeys2", ""}, {"tableValues2", ""}}};

 private:
  void runCheck(const std::string& offered_path);
  int checkFile();
  void showServiceState();

  app::AppDelegate& app_;
  std::string preset_path_;
  app::TwoColumnRows rows2_{nstableview2};
  app::Listeners checked_;
};

}  // namespace orv::workflows

#endif  // ORV_WORKFLOWS_CHECK_CERT_VIEW_H
