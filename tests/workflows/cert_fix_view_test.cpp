// SPDX-License-Identifier: Apache-2.0
// The repair pane: the record it shows, the repair button that follows the kept key file, and
// the repair itself with its failures.
#include "workflows/cert_fix_view.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "TQCryptoLib.h"
#include "app/prompt_sheets.h"
#include "test_ca.h"
#include "workflow_fixture.h"
#include "workflows/certificate_files.h"

namespace orv::workflows {
namespace {

const std::string kPassword = "repair pass";
const std::string kFolder = "/home/customer/certs";
const std::string kPfxPath = kFolder + "/A123456789_ORV.pfx";
const std::string kSerial = "5EED01";

// A key kept by an application that never got its certificate, and the certificate the service
// issued for it meanwhile.
struct KeptApplication {
  TestCa ca;
  std::string key_pem;
  std::string cert_base64;

  KeptApplication() {
    const std::string subject = "CN=A123456789,OU=ORV,C=TW";
    TQBytes key;
    TQBytes csr;
    EXPECT_EQ(TQGenCSRWithFileKey(2048, &kPassword, &subject, 0, 2, &key, &csr), TQ_OK);
    key_pem = ToText(key);
    cert_base64 = ca.Issue(ToText(csr), kSerial);
  }
};

// MadeText writes a key file's time as the repair lists it, in local time.
std::string MadeText(const app::Platform::FileStamp& stamp) {
  const std::time_t seconds = static_cast<std::time_t>(stamp.modified_ns / 1'000'000'000);
  std::tm local{};
  char text[32] = "";
  ::localtime_r(&seconds, &local);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

class CertFixTest : public WorkflowFixture {
 protected:
  static void SetUpTestSuite() { kept_ = new KeptApplication; }
  static void TearDownTestSuite() { delete kept_; }

  CertFixTest() {
    view.viewDidLoad();
    app.setCertID("APP-3");
  }

  void show(const std::string& query_reply) {
    transport.reply(query_reply);
    view.viewWillAppear();
  }

  void keepKey() { platform.files()[kKeyPath] = kept_->key_pem; }

  void expectDownloadPrompt(const std::string& password) {
    platform.expectBox({.message = "憑證下載",
                        .buttons = std::vector<std::string>{"取消", "確定"},
                        .answer = app::kSecondButton,
                        .while_shown = [password](app::ViewController* sheet) {
                          ASSERT_NE(sheet, nullptr);
                          auto& prompt = static_cast<app::AssignPFXInfoViewController&>(*sheet);
                          prompt.filepath.setText(kFolder + "/A123456789");
                          prompt.filepass.setText(password);
                          prompt.confirmPass.setText(password);
                        }});
  }

  // repair presses the button with the fetch answered by |fetch_reply| and the prompt by
  // |password|; the re-query afterwards finds the issued record.
  void repair(const std::string& fetch_reply, const std::string& password) {
    transport.reply(fetch_reply);
    expectDownloadPrompt(password);
    transport.reply(QueryReply({Record{.id = "APP-3", .serial = kSerial}}));
    view.downloadButton.press();
  }

  std::vector<std::string> values() const {
    std::vector<std::string> shown;
    for (int row = 0; row < view.nstableview.numberOfRows(); ++row) {
      shown.push_back(view.nstableview.cellText("tableValues", row));
    }
    return shown;
  }

  bool buttonShown() const { return !view.downloadButton.hidden() && !view.buttonLabel.hidden(); }

  static KeptApplication* kept_;
  CertFixViewController view{app};
};

KeptApplication* CertFixTest::kept_ = nullptr;

TEST_F(CertFixTest, ButtonFollowsTheKeptKeyFile) {
  EXPECT_EQ(values(), (std::vector<std::string>{"", "", "", "", "無"}));
  show(QueryReply({Record{}}));
  EXPECT_FALSE(buttonShown());
  keepKey();
  show(QueryReply({Record{}}));
  EXPECT_TRUE(buttonShown());
  EXPECT_EQ(view.privatePath(), kKeyPath);
  view.viewDidDisappear();
  EXPECT_EQ(view.privatePath(), "");
  EXPECT_EQ(operations(), (std::vector<std::string>{"querycert", "querycert"}));
  EXPECT_TRUE(platform.boxes().empty()) << "the appearance shows no message";
}

// While an application runs, its key file is in use, not left over: nothing to repair. A button
// still on screen from before (the application started or ended meanwhile) only refreshes.
TEST_F(CertFixTest, NoRepairOfAKeyInUseOrGoneSinceThePaneWasShown) {
  bool application_running = true;
  view.setApplicationRunning([&] { return application_running; });
  keepKey();
  show(QueryReply({Record{}}));
  EXPECT_FALSE(buttonShown());
  application_running = false;
  show(QueryReply({Record{}}));
  ASSERT_TRUE(buttonShown());

  for (const bool started : {true, false}) {
    application_running = started;
    if (!started) platform.files().erase(kKeyPath);
    transport.reply(QueryReply({Record{.serial = kSerial}}));
    view.downloadButton.press();
    EXPECT_FALSE(buttonShown());
    EXPECT_EQ(values()[1], kSerial) << "the pane shows the service's record anew";
    application_running = false;
    keepKey();
    show(QueryReply({Record{}}));
  }
  EXPECT_EQ(operations(), std::vector<std::string>(6, "querycert")) << "nothing fetched";
  EXPECT_TRUE(platform.boxes().empty());
}

TEST_F(CertFixTest, ShowsTheLastRecordWhateverItsDates) {
  struct Case {
    std::string reply;
    std::vector<std::string> values;
  };
  const Record expired_long_ago{
      .id = "C2", .status = "0", .serial = "0B", .not_after = "2020-01-01 00:00:00"};
  for (const Case& c : {
           Case{CodeReply(kNoCertificate), {"", "", "", "", "找不到憑證"}},
           Case{CodeReply(8001), {"", "", "", "", ""}},
           Case{QueryReply({Record{.status = "30"}}), {"", "", "", "", "找不到憑證"}},
           Case{
               QueryReply({Record{.id = "C1"}, Record{.id = "C2", .status = "10", .serial = "0A"}}),
               {kAccount, "0A", "2026-01-01 09:00:00", Record{}.not_after.substr(0, 19),
                "憑證申請成功，等待CA傳回憑證"}},
           Case{QueryReply({expired_long_ago}),
                {kAccount, "0B", "2026-01-01 09:00:00", "2020-01-01 00:00:00", "有效憑證"}},
       }) {
    show(c.reply);
    EXPECT_EQ(values(), c.values) << c.reply;
  }
  EXPECT_EQ(app.getCertID(), "C2");
}

TEST_F(CertFixTest, RepairWritesTheFileRemovesTheKeyAndHidesTheButton) {
  keepKey();
  platform.files()[kPfxPath] = "an older file of the same name";
  show(QueryReply({Record{.id = "APP-3", .status = "10", .serial = ""}}));
  repair("0\tok\t" + kept_->cert_base64, kPassword);
  platform.expectAlert("憑證修復成功！");
  platform.runUiQueue();

  EXPECT_EQ(kept_->ca.PfxCertificateSerial(platform.files()[kPfxPath], kPassword), kSerial);
  EXPECT_FALSE(platform.files().contains(kKeyPath));
  EXPECT_FALSE(buttonShown());
  EXPECT_EQ(values()[1], kSerial);
  EXPECT_EQ(bodies()[1], "operation=fetchcert&rtnencoding=UTF-8&appid=APP-3&format=X509&logmsg=");
}

// Applications whose outcome was never known each keep a key: the certificate goes with its own,
// and the others stay for their certificates.
TEST_F(CertFixTest, RepairFindsTheCertificatesKeyAmongTheKeptOnes) {
  const std::string subject = "CN=A123456789,OU=ORV,C=TW";
  TQBytes other_key;
  TQBytes other_csr;
  ASSERT_EQ(TQGenCSRWithFileKey(2048, &kPassword, &subject, 0, 2, &other_key, &other_csr), TQ_OK);
  const std::string second_place = kHome + "/A123456789.2.privatekey";
  platform.files()[kKeyPath] = ToText(other_key);
  platform.files()[second_place] = kept_->key_pem;
  show(QueryReply({Record{.id = "APP-3", .status = "10", .serial = ""}}));
  ASSERT_TRUE(buttonShown());
  repair("0\tok\t" + kept_->cert_base64, kPassword);
  platform.expectAlert("憑證修復成功！");
  platform.runUiQueue();

  EXPECT_EQ(kept_->ca.PfxCertificateSerial(platform.files()[kPfxPath], kPassword), kSerial);
  EXPECT_FALSE(platform.files().contains(second_place)) << "its key is in the file now";
  EXPECT_EQ(platform.files()[kKeyPath], ToText(other_key));
  EXPECT_TRUE(buttonShown()) << "a key is still kept";
}

// Keys of earlier applications whose certificates the service no longer offers: the repair says
// so in words, lists what it keeps, and removes nothing. A key under another password may still
// be the one, and the message says that too.
TEST_F(CertFixTest, NoKeptKeyOfTheCurrentCertificateIsSaidAndEveryKeyStays) {
  const std::string subject = "CN=A123456789,OU=ORV,C=TW";
  const std::string other_password = "an earlier application's password";
  std::vector<std::string> others;
  for (const std::string* password : {&kPassword, &other_password}) {
    TQBytes key;
    TQBytes csr;
    ASSERT_EQ(TQGenCSRWithFileKey(2048, password, &subject, 0, 2, &key, &csr), TQ_OK);
    others.push_back(ToText(key));
  }
  const std::string second_place = kHome + "/A123456789.2.privatekey";
  const std::string twelfth_place = kHome + "/A123456789.12.privatekey";
  for (const bool with_other_password : {false, true}) {
    SCOPED_TRACE(with_other_password ? "one key under another password" : "same password");
    platform.files().erase(twelfth_place);
    platform.files()[kKeyPath] = others[0];
    platform.files()[second_place] = others[0];
    if (with_other_password) {
      platform.files()[twelfth_place] = others[1];
    }
    const auto before = platform.files();
    show(QueryReply({Record{.id = "APP-3", .status = "0", .serial = kSerial}}));
    std::string expected =
        "憑證修復失敗：本機保留的私鑰都不屬於主機端目前的憑證，無法以此憑證補發。";
    if (with_other_password) {
      expected += "有些私鑰是以其他憑證密碼保護的；若該次申請使用其他密碼，請以該密碼再試。";
    }
    expected += "\n本機保留的私鑰檔（均未刪除）：";
    for (const std::string& kept : {kKeyPath, second_place, twelfth_place}) {
      if (platform.files().contains(kept)) {
        expected += "\n" + kept + "（" + MadeText(*platform.fileStamp(kept)) + " 建立）";
      }
    }
    repair("0\tok\t" + kept_->cert_base64, kPassword);
    platform.expectAlert(expected);
    platform.runUiQueue();
    EXPECT_EQ(platform.files(), before) << "nothing removed, nothing written";
    EXPECT_TRUE(buttonShown());
  }
}

TEST_F(CertFixTest, FailedRepairKeepsKeyButtonAndOldFile) {
  struct Case {
    const char* name;
    std::string password;
    int write_error;
  };
  TQBytes key = ToBytes(kept_->key_pem);
  const TQBytes cert = ToBytes(kept_->cert_base64);
  const std::string wrong = "another password";
  TQBytes unused;
  const int wrong_password_code = TQPKCS12Export(&key, &wrong, &cert, &wrong, &unused);
  ASSERT_NE(wrong_password_code, TQ_OK);

  for (const Case& c : {Case{"WrongPassword", wrong, 0}, Case{"DiskFull", kPassword, ENOSPC}}) {
    SCOPED_TRACE(c.name);
    keepKey();
    platform.files()[kPfxPath] = "the previous file";
    if (c.write_error != 0) {
      platform.failWritesTo(kPfxPath, c.write_error);
    }
    show(QueryReply({Record{}}));
    repair("0\tok\t" + kept_->cert_base64, c.password);
    // A wrong password says which one is wanted; a failed write only its code.
    platform.expectAlert(c.write_error != 0
                             ? "憑證修復失敗[" + std::to_string(c.write_error) + "]"
                             : "憑證修復失敗[" + std::to_string(wrong_password_code) +
                                   "]\n憑證密碼與申請時不符：請輸入申請此憑證時所設定的憑證密碼。");
    platform.runUiQueue();
    EXPECT_EQ(platform.files()[kPfxPath], "the previous file");
    EXPECT_EQ(platform.files()[kKeyPath], kept_->key_pem);
    EXPECT_TRUE(buttonShown()) << "the repair can be tried again";
  }
}

// 取消 in the download prompt ends the repair: nothing written, no message, the key stays for
// another try.
TEST_F(CertFixTest, CancelledPromptWritesNothingAndKeepsTheKey) {
  keepKey();
  show(QueryReply({Record{}}));
  transport.reply("0\tok\t" + kept_->cert_base64);
  platform.expectBox({.message = "憑證下載", .answer = app::kFirstButton});
  view.downloadButton.press();
  platform.runUiQueue();
  EXPECT_EQ(operations(), (std::vector<std::string>{"querycert", "fetchcert"}));
  EXPECT_FALSE(platform.files().contains(kPfxPath));
  EXPECT_EQ(platform.files()[kKeyPath], kept_->key_pem);
  EXPECT_TRUE(buttonShown());
}

TEST_F(CertFixTest, FailedFetchAsksNothingAndWritesNothing) {
  keepKey();
  show(QueryReply({Record{}}));
  for (const auto& [reply, message] :
       {std::pair{"3007\t憑證尚未核發", "【3007】\n憑證尚未核發完成，請稍後再按「憑證補發」。"},
        std::pair{"0\tok", "【5045】\n未收到主機端的回覆，請稍後再試。"},
        std::pair{"3005\t查無申請資料", "【3005】"}}) {
    transport.reply(reply);
    view.downloadButton.press();
    platform.expectAlert(std::string("下載憑證失敗\b\x03") + message);
    platform.runUiQueue();
  }
  EXPECT_EQ(operations(),
            (std::vector<std::string>{"querycert", "fetchcert", "fetchcert", "fetchcert"}));
  EXPECT_TRUE(buttonShown());
  EXPECT_FALSE(platform.files().contains(kPfxPath));
}

TEST_F(CertFixTest, WithoutAHomeFolderTheRepairRefuses) {
  platform.unsetEnvironment("HOME");
  show(QueryReply({Record{}}));
  EXPECT_FALSE(buttonShown());
  platform.expectAlert(kNoHomeFolderMessage.source);
  view.downloadCert();
  platform.runUiQueue();
  EXPECT_EQ(operations(), std::vector<std::string>{"querycert"});
}

}  // namespace
}  // namespace orv::workflows
