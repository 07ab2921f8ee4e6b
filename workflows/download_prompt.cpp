// SPDX-License-Identifier: Apache-2.0
#include "workflows/download_prompt.h"

#include <algorithm>
#include <memory>

#include "app/prompt_sheets.h"
#include "workflows/certificate_files.h"

namespace orv::workflows {
namespace {

constexpr app::TextId kDownloadTitle = app::MarkText("DownloadPrompt", "憑證下載");
constexpr app::TextId kMissingAnswers =
    app::MarkText("DownloadPrompt", "請指定憑證下載路徑及憑證密碼");
constexpr app::TextId kChooseAnother = app::MarkText("DownloadPrompt", "重新設定密碼");
constexpr app::TextId kGoOn = app::MarkText("DownloadPrompt", "以此密碼繼續");

// How the customer left the download box.
struct DownloadAnswer {
  bool confirmed = false;          // 確定, not 取消
  bool password_repeated = false;  // the repetition matches the password
};

DownloadAnswer ShowDownloadBox(app::AppDelegate& app) {
  const std::unique_ptr<app::ViewController> prompt =
      app.instantiateControllerWithIdentifier(app::kAssignPfxInfoViewId);
  app::MessageBox box;
  box.message = app::Translate(kDownloadTitle);
  box.style = app::AlertStyle::kInformational;
  box.buttons = {app::Translate("Buttons", "取消"), app::Translate("Buttons", "確定")};
  box.escape_button = 0;
  box.return_button = 1;
  box.accessory = prompt.get();
  DownloadAnswer answer;
  answer.confirmed = app.platform().runModal(box) == app::kSecondButton;
  const auto* sheet = dynamic_cast<const app::AssignPFXInfoViewController*>(prompt.get());
  answer.password_repeated = sheet != nullptr && sheet->passwordRepeated();
  return answer;
}

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

bool AskForDownloadTarget(app::AppDelegate& app) {
  for (;;) {
    const DownloadAnswer answer = ShowDownloadBox(app);
    if (!answer.confirmed) {
      return false;
    }
    if (app.getExportPath().empty() || app.getExportPass().empty()) {
      app.alertMessage(app::Translate(kMissingAnswers));
    } else if (!answer.password_repeated) {
      app.alertMessage(app::Translate(kPasswordsDifferMessage));
    } else if (app.getExportPass().size() > kMaxPfxPasswordBytes) {
      app.alertMessage(app::Translate(kPasswordTooLongMessage));
    } else if (AcceptNewPfxPassword(app, app.getExportPass())) {
      return true;
    }
  }
}

bool AcceptNewPfxPassword(app::AppDelegate& app, const std::string& password) {
  if (IsAscii(password)) {
    return true;
  }
  app::MessageBox box;
  box.message = app::Translate(kPasswordOutsideAsciiMessage);
  box.style = app::AlertStyle::kWarning;
  box.buttons = {app::Translate(kChooseAnother), app::Translate(kGoOn)};
  // Only a deliberate choice keeps such a password.
  box.escape_button = 0;
  box.return_button = 0;
  return app.platform().runModal(box) == app::kSecondButton;
}

}  // namespace orv::workflows
