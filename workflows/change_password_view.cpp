// SPDX-License-Identifier: Apache-2.0
#include "workflows/change_password_view.h"

#include <string>

#include "TQCryptoLib.h"
#include "workflows/certificate_files.h"
#include "workflows/download_prompt.h"

namespace orv::workflows {
namespace {

constexpr app::TextId kChanged = app::MarkText("ChangePasswordView", "變更密碼成功");
constexpr app::TextId kFailed = app::MarkText("ChangePasswordView", "變更密碼失敗");
// The new file is in place, so only the new password opens it now, even though reading it back
// failed: the customer must not go on with the old one.
constexpr app::TextId kChangedButUnconfirmed = app::MarkText(
    "ChangePasswordView",
    "憑證檔已改用新密碼，但寫入後無法讀回確認；請以新密碼使用此憑證檔，並以「憑證檢查」確認。");

}  // namespace

ChangePassWord::ChangePassWord(app::AppDelegate& app) : app_(app) {
  browseButton.setAction([this] { browse(); });
  yesButton.setAction([this] { yes(); });
  // Return in the last field changes the password, as in a dialog.
  confirmPass.onReturn([this] { yes(); });
}

void ChangePassWord::viewWillAppear() { emptyFields(); }

void ChangePassWord::emptyFields() {
  newPass.setText("");
  oldPass.setText("");
  confirmPass.setText("");
  pfx_path.setText("");
}

void ChangePassWord::browse() {
  app::OpenPanel panel;
  panel.can_choose_files = true;
  panel.can_choose_directories = false;
  panel.allows_multiple_selection = true;
  panel.allowed_file_types = {"pfx"};
  panel.title = app::Translate("ChangePasswordView", "選擇要變更密碼的憑證檔");
  panel.purpose = "password-change-file";
  const app::OpenPanelResult result = app_.platform().runOpenPanel(panel);
  if (result.confirmed && !result.paths.empty()) {
    pfx_path.setText(result.paths.front());
  }
}

void ChangePassWord::yes() {
  if (oldPass.text().empty() || newPass.text().empty() || confirmPass.text().empty() ||
      pfx_path.text().empty()) {
    app_.alertMessage(app::Translate("ChangePasswordView", "請指定憑證密碼及檔案路徑"));
    return;
  }
  if (newPass.text() != confirmPass.text()) {
    app_.alertMessage(app::Translate(kPasswordsDifferMessage));
    return;
  }
  if (newPass.text().size() > kMaxPfxPasswordBytes) {
    app_.alertMessage(app::Translate(kPasswordTooLongMessage));
    return;
  }
  // Going back keeps the fields, as the other refusals do, so only the new password is retyped.
  if (!AcceptNewPfxPassword(app_, newPass.text())) {
    return;
  }
  switch (changePassword()) {
    case Outcome::kChanged:
      app_.alertMessage(app::Translate(kChanged));
      break;
    case Outcome::kFailed:
      app_.alertMessage(app::Translate(kFailed));
      break;
    case Outcome::kChangedButUnconfirmed:
      app_.alertMessage(app::Translate(kChangedButUnconfirmed));
      break;
  }
  emptyFields();
}

ChangePassWord::Outcome ChangePassWord::changePassword() {
  app::Platform& platform = app_.platform();
  const std::string& path = pfx_path.text();
  const std::string& old_password = oldPass.text();
  const std::string& new_password = newPass.text();
  const std::optional<std::string> file = platform.readFile(path);
  if (!file) {
    return Outcome::kFailed;
  }
  const TQBytes old_pfx = ToBytes(*file);
  TQBytes key;
  TQBytes cert;
  if (TQPKCS12Import2(&old_pfx, &old_password, 0, &old_password, &key, &cert) != TQ_OK) {
    return Outcome::kFailed;
  }
  TQBytes new_pfx;
  if (TQPKCS12Export(&key, &old_password, &cert, &new_password, &new_pfx) != TQ_OK) {
    return Outcome::kFailed;
  }
  // The new file takes the old one's place only once it is whole on disk and opens.
  const SavedPfx saved = SavePfxFile(platform, path, new_pfx, new_password);
  if (!saved.records_notice.empty()) {
    app_.alertMessage(saved.records_notice);
  }
  if (saved.code == 0) {
    return Outcome::kChanged;
  }
  return saved.written ? Outcome::kChangedButUnconfirmed : Outcome::kFailed;
}

}  // namespace orv::workflows
