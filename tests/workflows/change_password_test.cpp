// SPDX-License-Identifier: Apache-2.0
// The password change pane: what it refuses and what each refusal leaves in the fields, the file
// replaced under the new password, and the old file kept whenever the change fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "test_ca.h"
#include "workflow_fixture.h"
#include "workflows/change_password_view.h"
#include "workflows/download_prompt.h"

namespace orv::workflows {
namespace {

const std::string kPath = "/home/customer/A123456789_ORV.pfx";
const std::string kOld = "old password";
const std::string kNew = "new password";
const std::string kSerial = "4A9E01";

class ChangePasswordTest : public WorkflowFixture {
 protected:
  static void SetUpTestSuite() { file_ = std::make_unique<SuitePfx>(kOld, kSerial); }
  static void TearDownTestSuite() { file_.reset(); }

  ChangePasswordTest() { platform.files()[kPath] = file_->pfx; }

  void type(const std::string& old_password, const std::string& new_password,
            const std::string& confirmation, const std::string& path = kPath) {
    view.oldPass.setText(old_password);
    view.newPass.setText(new_password);
    view.confirmPass.setText(confirmation);
    view.pfx_path.setText(path);
  }

  std::vector<std::string> fields() const {
    return {view.oldPass.text(), view.newPass.text(), view.confirmPass.text(),
            view.pfx_path.text()};
  }

  static inline std::unique_ptr<SuitePfx> file_;
  ChangePassWord view{app};
};

TEST_F(ChangePasswordTest, ReplacesTheFileUnderTheNewPasswordOnly) {
  type(kOld, kNew, kNew);
  view.yesButton.press();
  platform.expectAlert("變更密碼成功");
  platform.runUiQueue();
  const std::string& changed = platform.files()[kPath];
  EXPECT_EQ(file_->ca.PfxCertificateSerial(changed, kNew), kSerial);
  EXPECT_EQ(file_->ca.PfxCertificateSerial(changed, kOld), "")
      << "the old password no longer opens it";
  EXPECT_EQ(fields(), std::vector<std::string>(4, ""));
  EXPECT_TRUE(transport.requests().empty());
}

TEST_F(ChangePasswordTest, TheSamePasswordRewritesTheFile) {
  type(kOld, kOld, kOld);
  view.confirmPass.pressReturn();
  platform.expectAlert("變更密碼成功");
  platform.runUiQueue();
  EXPECT_EQ(file_->ca.PfxCertificateSerial(platform.files()[kPath], kOld), kSerial);
}

TEST_F(ChangePasswordTest, RefusedInputKeepsTheFields) {
  struct Case {
    std::vector<std::string> typed;  // old, new, confirmation, path
    std::string message;
  };
  const std::string empty_fields = "請指定憑證密碼及檔案路徑";
  for (const Case& c :
       {Case{{"", kNew, kNew, kPath}, empty_fields}, Case{{kOld, "", kNew, kPath}, empty_fields},
        Case{{kOld, kNew, "", kPath}, empty_fields}, Case{{kOld, kNew, kNew, ""}, empty_fields},
        Case{{kOld, kNew, kNew + " ", kPath}, "請再次確認您所設定的密碼是否正確"},
        // Longer than the tool could ever open again: refused before writing, as the download
        // prompt refuses it.
        Case{{kOld, std::string(129, 'n'), std::string(129, 'n'), kPath},
             "憑證密碼過長（最多128個位元組），請重新指定憑證密碼"}}) {
    type(c.typed[0], c.typed[1], c.typed[2], c.typed[3]);
    view.yes();
    platform.expectAlert(c.message);
    platform.runUiQueue();
    EXPECT_EQ(fields(), c.typed);
    EXPECT_EQ(platform.files()[kPath], file_->pfx);
  }
}

// A new password outside ASCII is confirmed before the file is written: going back keeps the
// file and the fields, going on changes it.
TEST_F(ChangePasswordTest, ANewPasswordOutsideAsciiIsConfirmedBeforeWriting) {
  const std::string chinese = "新密碼";
  const app::testing::ExpectedBox warning{
      .message = kPasswordOutsideAsciiMessage.source,
      .style = app::AlertStyle::kWarning,
      .buttons = std::vector<std::string>{"重新設定密碼", "以此密碼繼續"}};
  type(kOld, chinese, chinese);
  platform.expectBox(warning);  // its first button: back
  view.yes();
  platform.runUiQueue();
  EXPECT_EQ(platform.files()[kPath], file_->pfx);
  EXPECT_EQ(fields(), (std::vector<std::string>{kOld, chinese, chinese, kPath}));

  app::testing::ExpectedBox go_on = warning;
  go_on.answer = app::kSecondButton;
  platform.expectBox(go_on);
  view.yes();
  platform.expectAlert("變更密碼成功");
  platform.runUiQueue();
  EXPECT_EQ(file_->ca.PfxCertificateSerial(platform.files()[kPath], chinese), kSerial);
}

TEST_F(ChangePasswordTest, FailedChangeKeepsTheOldFileAndEmptiesTheFields) {
  platform.files()["/home/customer/not.pfx"] = "not a certificate file";
  struct Case {
    const char* name;
    std::string old_password;
    std::string new_password;
    std::string path;
    int write_error = 0;
  };
  for (const Case& c : {Case{"WrongPassword", "wrong", kNew, kPath},
                        Case{"NoSuchFile", kOld, kNew, "/home/customer/none.pfx"},
                        Case{"NotAPkcs12File", kOld, kNew, "/home/customer/not.pfx"},
                        Case{"DiskFull", kOld, kNew, kPath, ENOSPC}}) {
    SCOPED_TRACE(c.name);
    if (c.write_error != 0) {
      platform.failWritesTo(kPath, c.write_error);
    }
    type(c.old_password, c.new_password, c.new_password, c.path);
    view.yes();
    platform.expectAlert("變更密碼失敗");
    platform.runUiQueue();
    EXPECT_EQ(platform.files()[kPath], file_->pfx) << "byte for byte";
    EXPECT_FALSE(platform.files().contains("/home/customer/none.pfx"));
    EXPECT_EQ(fields(), std::vector<std::string>(4, ""));
  }
}

// Once the new file is in place only the new password opens it, even when reading it back fails:
// the customer must not be told that nothing changed.
TEST_F(ChangePasswordTest, AFileThatDoesNotReadBackIsReportedAsUnderTheNewPassword) {
  platform.truncateWritesTo(kPath, 100);
  type(kOld, kNew, kNew);
  view.yes();
  platform.expectAlert(
      "憑證檔已改用新密碼，但寫入後無法讀回確認；請以新密碼使用此憑證檔，並以「憑證檢查」確認。");
  platform.runUiQueue();
  EXPECT_NE(platform.files()[kPath], file_->pfx) << "the old file is gone";
}

TEST_F(ChangePasswordTest, BrowseTakesTheFirstPfxAndShowingEmptiesEverything) {
  platform.expectPanel({.answer = {true, {"/a/first.pfx", "/b/second.pfx"}},
                        .check = [](const app::OpenPanel& panel) {
                          EXPECT_TRUE(panel.can_choose_files);
                          EXPECT_FALSE(panel.can_choose_directories);
                          EXPECT_TRUE(panel.allows_multiple_selection);
                          EXPECT_EQ(panel.allowed_file_types, std::vector<std::string>{"pfx"});
                        }});
  view.browseButton.press();
  EXPECT_EQ(view.pfx_path.text(), "/a/first.pfx");
  platform.expectPanel({.answer = {false, {}}});
  view.browse();
  EXPECT_EQ(view.pfx_path.text(), "/a/first.pfx") << "a cancelled chooser changes nothing";

  type(kOld, kNew, kNew);
  view.viewWillAppear();
  EXPECT_EQ(fields(), std::vector<std::string>(4, ""));
}

}  // namespace
}  // namespace orv::workflows
