#include "workflows/download_prompt.h"

#include <memory>

#include "workflows/certificate_files.h"

namespace orv::workflows {
namespace {

constexpr app::TextId kDownloadTitle = app::MarkText("DownloadPrompt", "憑證下載");
constexpr app::TextId kMissingAnswers =
    app::MarkText("DownloadPrompt", "請指定憑證下載路徑及憑證密碼");

void ShowDownloadBox(app::AppDelegate& app) {
  const std::unique_ptr<app::ViewController> prompt =
      app.instantiateControllerWithIdentifier(app::kAssignPfxInfoViewId);
  app::MessageBox box;
  box.message = app::Translate(kDownloadTitle);
  box.style = app::AlertStyle::kInformational;
  box.buttons = {app::Translate("Buttons", "確定")};
  box.accessory = prompt.get();
  app.platform().runModal(box);
}

}  // namespace

void AskForDownloadTarget(app::AppDelegate& app) {
  for (;;) {
    ShowDownloadBox(app);
    if (app.getExportPath().empty() || app.getExportPass().empty()) {
      app.alertMessage(app::Translate(kMissingAnswers));
    } else if (app.getExportPass().size() > kMaxPfxPasswordBytes) {
      app.alertMessage(app::Translate(kPasswordTooLongMessage));
    } else {
      return;
    }
  }
}

}  // namespace orv::workflows
