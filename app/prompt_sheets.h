// SPDX-License-Identifier: Apache-2.0
// The three prompt sheets the certificate workflows embed in modal message boxes. Each empties its
// fields when shown and hands its answers over through the shared state when its box closes.
#ifndef ORV_APP_PROMPT_SHEETS_H
#define ORV_APP_PROMPT_SHEETS_H

#include <string>
#include <utility>

#include "app/app_delegate.h"
#include "app/controls.h"
#include "app/view_controller.h"

namespace orv::app {

// AgreementViewController shows the application agreement.
class AgreementViewController : public ViewController {
 public:
  explicit AgreementViewController(AppDelegate& app);
  static constexpr std::string_view kViewId = kAgreementViewId;
  std::string_view identifier() const override { return kViewId; }

  // dismiss closes the view when it is shown in a window of its own rather than in a box.
  void dismiss();

  Label agreementText;
  Button dismissButton{Translate("Buttons", "關閉")};

 private:
  AppDelegate& app_;
};

// AssignPFXInfoViewController asks where to write a downloaded certificate file and with which
// password: the export path and password of the shared state. The password is typed twice; the
// repetition stays in the sheet, for the caller to compare (passwordRepeated).
class AssignPFXInfoViewController : public ViewController {
 public:
  explicit AssignPFXInfoViewController(AppDelegate& app);
  static constexpr std::string_view kViewId = kAssignPfxInfoViewId;
  std::string_view identifier() const override { return kViewId; }
  void viewWillAppear() override;
  void viewDidDisappear() override;

  // browsFile lets the user choose a folder and fills filepath with "<folder>/<ACCOUNT>".
  void browsFile();

  // passwordRepeated tells whether confirmPass holds exactly the text of filepass.
  bool passwordRepeated() const { return filepass.text() == confirmPass.text(); }

  TextField filepath;
  TextField filepass{true};
  TextField confirmPass{true};
  Button browseButton{Translate("Buttons", "瀏覽...")};

 private:
  AppDelegate& app_;
};

// CheckCertBoxViewController asks for a PFX file to check and its password: the check path and
// password of the shared state.
class CheckCertBoxViewController : public ViewController {
 public:
  explicit CheckCertBoxViewController(AppDelegate& app);
  static constexpr std::string_view kViewId = kCheckCertBoxViewId;
  std::string_view identifier() const override { return kViewId; }
  void viewWillAppear() override;
  void viewDidDisappear() override;

  // browsFile lets the user choose a PFX file and fills checkcert_box_path with its path.
  void browsFile();
  // offerPath makes the sheet show |path| in checkcert_box_path whenever it appears (a file
  // dropped onto the check pane), instead of an empty field.
  void offerPath(std::string path) { offered_path_ = std::move(path); }

  TextField checkcert_box_path;
  TextField checkcert_box_pass{true};
  Button browseButton{Translate("Buttons", "瀏覽...")};

 private:
  AppDelegate& app_;
  std::string offered_path_;
};

}  // namespace orv::app

#endif  // ORV_APP_PROMPT_SHEETS_H
