// SPDX-License-Identifier: Apache-2.0
#include "app/prompt_sheets.h"

#include <string>

#include "app/agreement_text.h"

namespace orv::app {

// Fills the sheets' fields and passes what the user typed to the workflow that opened the box. For
// the two sheets that ask for a file, viewWillAppear resets the fields, browsFile may fill in the
// path, and viewDidDisappear copies path and password into the shared state. The caller reads them
// there once runModal has returned.
AgreementViewController::AgreementViewController(AppDelegate& app) : app_(app) {
  agreementText.setText(AgreementText());
  dismissButton.setAction([this] { dismiss(); });
}

void AgreementViewController::dismiss() { app_.platform().closeWindow(*this); }

AssignPFXInfoViewController::AssignPFXInfoViewController(AppDelegate& app) : app_(app) {
  browseButton.setAction([this] { browsFile(); });
}

// The shared state is emptied too, so an earlier export's path and password are gone while the
// sheet is open.
void AssignPFXInfoViewController::viewWillAppear() {
  filepath.setText("");
  filepass.setText("");
  confirmPass.setText("");
  app_.setExportPath("");
  app_.setExportPass("");
}

// Runs whichever button closed the box, so the caller must judge by runModal's result whether the
// answers count.
void AssignPFXInfoViewController::viewDidDisappear() {
  app_.setExportPath(filepath.text());
  app_.setExportPass(filepass.text());
}

void AssignPFXInfoViewController::browsFile() {
  OpenPanel panel;
  panel.can_choose_files = false;
  panel.can_choose_directories = true;
  panel.allows_multiple_selection = true;
  panel.title = Translate("Prompts", "選擇存放憑證檔的資料夾");
  panel.purpose = "download-folder";
  const OpenPanelResult result = app_.platform().runOpenPanel(panel);
  // Cancelling keeps the path already in the field. Of several chosen folders only the first is
  // used: "/home/u" with account "A123" gives "/home/u/A123".
  if (!result.confirmed || result.paths.empty()) {
    return;
  }
  // The caller appends "_ORV.pfx", so the file is named after the account.
  filepath.setText(result.paths.front() + "/" + app_.getAccName());
}

CheckCertBoxViewController::CheckCertBoxViewController(AppDelegate& app) : app_(app) {
  browseButton.setAction([this] { browsFile(); });
}

void CheckCertBoxViewController::viewWillAppear() {
  // offered_path_ is not cleared here, so it is offered again each time until offerPath changes
  // it.
  checkcert_box_path.setText(offered_path_);
  checkcert_box_pass.setText("");
}

void CheckCertBoxViewController::viewDidDisappear() {
  app_.setCheckCertPass(checkcert_box_pass.text());
  app_.setCheckCertPath(checkcert_box_path.text());
}

void CheckCertBoxViewController::browsFile() {
  OpenPanel panel;
  panel.can_choose_files = true;
  panel.can_choose_directories = false;
  panel.allows_multiple_selection = true;
  panel.allowed_file_types = {"pfx"};
  panel.title = Translate("Prompts", "選擇憑證檔");
  panel.purpose = "certificate-file";
  const OpenPanelResult result = app_.platform().runOpenPanel(panel);
  if (!result.confirmed || result.paths.empty()) {
    return;
  }
  checkcert_box_path.setText(result.paths.front());
}

}  // namespace orv::app
