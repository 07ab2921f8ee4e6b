// SPDX-License-Identifier: Apache-2.0
// The prompt sheets embedded in message boxes: emptied when shown, answers handed over through
// the shared state when the box closes, and their choosers.
#include "app/prompt_sheets.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app_fixture.h"

namespace orv::app {
namespace {

class PromptSheetsTest : public AppFixture {
 protected:
  PromptSheetsTest() { app.setAccName("A123456789"); }

  // Show runs a box carrying a fresh |identifier| sheet, the way the workflows do.
  int show(std::string_view identifier, std::vector<std::string> buttons) {
    const std::unique_ptr<ViewController> sheet =
        app.instantiateControllerWithIdentifier(identifier);
    MessageBox box;
    box.message = "prompt";
    box.buttons = std::move(buttons);
    box.accessory = sheet.get();
    return platform.runModal(box);
  }
};

OpenPanelResult Chosen(std::vector<std::string> paths) { return {true, std::move(paths)}; }

TEST_F(PromptSheetsTest, DownloadSheetEmptiesOnShowAndHandsItsFieldsOverOnClose) {
  app.setExportPath("/old/path");
  app.setExportPass("old");
  platform.expectPanel({.answer = Chosen({"/home/u/My Certs", "/home/u/other"}),
                        .check = [](const OpenPanel& panel) {
                          EXPECT_FALSE(panel.can_choose_files);
                          EXPECT_TRUE(panel.can_choose_directories);
                          EXPECT_TRUE(panel.allows_multiple_selection);
                          // Titled with what it is for, and opened where it was last used.
                          EXPECT_EQ(panel.title, "選擇存放憑證檔的資料夾");
                          EXPECT_EQ(panel.purpose, "download-folder");
                        }});
  platform.expectBox({.message = "prompt", .while_shown = [this](ViewController* view) {
                        auto& sheet = static_cast<AssignPFXInfoViewController&>(*view);
                        EXPECT_EQ(sheet.filepath.text(), "");
                        EXPECT_EQ(sheet.filepass.text(), "");
                        EXPECT_TRUE(sheet.filepass.masked());
                        EXPECT_EQ(sheet.confirmPass.text(), "");
                        EXPECT_TRUE(sheet.confirmPass.masked());
                        EXPECT_EQ(app.getExportPath(), "");
                        EXPECT_EQ(app.getExportPass(), "");
                        sheet.browseButton.press();
                        // The first folder, one "/" and the account, no extension.
                        EXPECT_EQ(sheet.filepath.text(), "/home/u/My Certs/A123456789");
                        sheet.filepass.setText(" pfx pass ");
                      }});
  EXPECT_EQ(show(kAssignPfxInfoViewId, {"確定"}), kFirstButton);
  EXPECT_EQ(app.getExportPath(), "/home/u/My Certs/A123456789");
  EXPECT_EQ(app.getExportPass(), " pfx pass ") << "stored unchanged";
}

TEST_F(PromptSheetsTest, DownloadSheetLeftAtOnceStillEmptiesTheSharedState) {
  app.setExportPath("/old/path");
  app.setExportPass("old");
  platform.expectBox({.message = "prompt"});
  show(kAssignPfxInfoViewId, {"確定"});
  EXPECT_EQ(app.getExportPath(), "");
  EXPECT_EQ(app.getExportPass(), "");
}

TEST_F(PromptSheetsTest, CancelledChooserLeavesTheTypedPath) {
  platform.expectPanel({.answer = {false, {"/ignored"}}});
  platform.expectPanel({.answer = {false, {}}});
  platform.expectBox({.message = "prompt", .while_shown = [](ViewController* view) {
                        auto& sheet = static_cast<AssignPFXInfoViewController&>(*view);
                        sheet.filepath.setText("/typed/A1");
                        sheet.browseButton.press();
                        EXPECT_EQ(sheet.filepath.text(), "/typed/A1");
                      }});
  platform.expectBox({.message = "prompt", .while_shown = [](ViewController* view) {
                        auto& sheet = static_cast<CheckCertBoxViewController&>(*view);
                        sheet.checkcert_box_path.setText("/typed/a.pfx");
                        sheet.browseButton.press();
                        EXPECT_EQ(sheet.checkcert_box_path.text(), "/typed/a.pfx");
                      }});
  show(kAssignPfxInfoViewId, {"確定"});
  show(kCheckCertBoxViewId, {"取消", "確定"});
  EXPECT_EQ(app.getExportPath(), "/typed/A1");
  EXPECT_EQ(app.getCheckCertPath(), "/typed/a.pfx");
}

TEST_F(PromptSheetsTest, CheckSheetKeepsTheSharedStateUntilItCloses) {
  app.setCheckCertPath("/old.pfx");
  app.setCheckCertPass("old");
  platform.expectPanel(
      {.answer = Chosen({"/home/u/A.pfx", "/home/u/B.pfx"}), .check = [](const OpenPanel& panel) {
         EXPECT_TRUE(panel.can_choose_files);
         EXPECT_FALSE(panel.can_choose_directories);
         EXPECT_TRUE(panel.allows_multiple_selection);
         EXPECT_EQ(panel.allowed_file_types, std::vector<std::string>{"pfx"});
       }});
  platform.expectBox({.message = "prompt",
                      .answer = kFirstButton,  // "取消" still hands the fields over
                      .while_shown = [this](ViewController* view) {
                        auto& sheet = static_cast<CheckCertBoxViewController&>(*view);
                        EXPECT_EQ(sheet.checkcert_box_path.text(), "");
                        EXPECT_EQ(sheet.checkcert_box_pass.text(), "");
                        EXPECT_EQ(app.getCheckCertPath(), "/old.pfx");
                        EXPECT_EQ(app.getCheckCertPass(), "old");
                        sheet.browseButton.press();
                        EXPECT_EQ(sheet.checkcert_box_path.text(), "/home/u/A.pfx");
                        sheet.checkcert_box_pass.setText("1234");
                      }});
  EXPECT_EQ(show(kCheckCertBoxViewId, {"取消", "確定"}), kFirstButton);
  EXPECT_EQ(app.getCheckCertPath(), "/home/u/A.pfx");
  EXPECT_EQ(app.getCheckCertPass(), "1234");

  // Shown again and closed empty: the empty texts are stored as they are.
  platform.expectBox({.message = "prompt", .answer = kSecondButton});
  show(kCheckCertBoxViewId, {"取消", "確定"});
  EXPECT_EQ(app.getCheckCertPath(), "");
  EXPECT_EQ(app.getCheckCertPass(), "");
}

TEST_F(PromptSheetsTest, AgreementShowsTheAgreementAndDismissClosesItsWindow) {
  AgreementViewController agreement(app);
  EXPECT_NE(agreement.agreementText.text().find("ORV證劵"), std::string::npos);
  platform.showWindow(agreement);
  EXPECT_EQ(platform.openWindows().size(), 1u);
  agreement.dismissButton.press();
  EXPECT_TRUE(platform.openWindows().empty());
}

}  // namespace
}  // namespace orv::app
