// SPDX-License-Identifier: Apache-2.0
// The PFX password change pane: a certificate file gets a new password in place. Nothing is sent
// to the service.
#ifndef ORV_WORKFLOWS_CHANGE_PASSWORD_VIEW_H
#define ORV_WORKFLOWS_CHANGE_PASSWORD_VIEW_H

#include <string_view>

#include "app/app_delegate.h"
#include "app/controls.h"
#include "app/view_controller.h"

namespace orv::workflows {

inline constexpr std::string_view kChangePassWordViewId = "CHANGE_PASSWORD";

class ChangePassWord : public app::ViewController {
 public:
  explicit ChangePassWord(app::AppDelegate& app);
  static constexpr std::string_view kViewId = kChangePassWordViewId;
  std::string_view identifier() const override { return kViewId; }

  // viewWillAppear empties the four fields each time the pane is shown.
  void viewWillAppear() override;

  // browse lets the user choose a PFX file and fills pfx_path with the first chosen.
  void browse();
  // yes changes the password: the file is read with the current password and replaced by one
  // under the new password, which must open before it takes the old file's place.
  void yes();
  // emptyFields empties the four fields, passwords included.
  void emptyFields();

  app::TextField pfx_path;
  app::TextField oldPass{true};
  app::TextField newPass{true};
  app::TextField confirmPass{true};
  app::Button browseButton{app::Translate("Buttons", "瀏覽...")};
  app::Button yesButton{app::Translate("Buttons", "確定")};

 private:
  // How a change ended, for the message the customer reads.
  enum class Outcome { kChanged, kFailed, kChangedButUnconfirmed };
  Outcome changePassword();

  app::AppDelegate& app_;
};

}  // namespace orv::workflows

#endif  // ORV_WORKFLOWS_CHANGE_PASSWORD_VIEW_H
