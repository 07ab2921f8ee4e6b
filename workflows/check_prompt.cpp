// SPDX-License-Identifier: Apache-2.0
#include "workflows/check_prompt.h"

#include <memory>

#include "app/prompt_sheets.h"

namespace orv::workflows {
namespace {

constexpr app::TextId kCheckTitle = app::MarkText("CheckPrompt", "檢查憑證功能");
constexpr app::TextId kMissingAnswers = app::MarkText("CheckPrompt", "請指定憑證路徑及密碼");

bool ConfirmedCheckBox(app::AppDelegate& app, const std::string& offered_path) {
  const std::unique_ptr<app::ViewController> prompt =
      app.instantiateControllerWithIdentifier(app::kCheckCertBoxViewId);
  if (auto* sheet = dynamic_cast<app::CheckCertBoxViewController*>(prompt.get())) {
    sheet->offerPath(offered_path);
  }
  app::MessageBox box;
  box.message = app::Translate(kCheckTitle);
  box.style = app::AlertStyle::kInformational;
  box.buttons = {app::Translate("Buttons", "取消"), app::Translate("Buttons", "確定")};
  box.escape_button = 0;
  box.return_button = 1;
  box.accessory = prompt.get();
  return app.platform().runModal(box) == app::kSecondButton;
}

}  // namespace

bool AskForCheckedFile(app::AppDelegate& app, const std::string& offered_path) {
  while (ConfirmedCheckBox(app, offered_path)) {
    // The password is tested before the path; either one empty asks again.
    if (!app.getCheckCertPass().empty() && !app.getCheckCertPath().empty()) {
      return true;
    }
    app.alertMessage(app::Translate(kMissingAnswers));
  }
  return false;
}

}  // namespace orv::workflows
