// SPDX-License-Identifier: Apache-2.0
// The local check pane: the check prompt each time the pane is shown, the file's serial and
// validity in UTC+8, the service's state, and the messages for files that do not open.
#include "workflows/check_cert_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/prompt_sheets.h"
#include "test_ca.h"
#include "workflow_fixture.h"
#include "workflows/date_time.h"

namespace orv::workflows {
namespace {

const std::string kPath = "/home/customer/A123456789_ORV.pfx";
const std::string kPassword = "check pass";
const std::string kSerial = "4EC001";

struct TimeCase {
  const char* certificate_time;
  const char* shown;
};

class LocalTimeTextTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(LocalTimeTextTest, AddsEightHoursToTheDigitsAndIgnoresTheOffset) {
  EXPECT_EQ(LocalTimeText(GetParam().certificate_time), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Times, LocalTimeTextTest,
                         ::testing::Values(TimeCase{"20260615120000+0000", "2026-06-15 20:00:00"},
                                           TimeCase{"20260131160000+0000", "2026-02-01 00:00:00"},
                                           TimeCase{"20261231200000+0000", "2027-01-01 04:00:00"},
                                           TimeCase{"20280228200000+0000", "2028-02-29 04:00:00"},
                                           TimeCase{"20270228200000+0000", "2027-03-01 04:00:00"},
                                           TimeCase{"20260615120000+0800", "2026-06-15 20:00:00"},
                                           TimeCase{"20260615120000-0500", "2026-06-15 20:00:00"},
                                           TimeCase{"2026061512+0000", ""}, TimeCase{"", ""},
                                           TimeCase{"2026X615120000+0000", ""}));

class CheckCertTest : public WorkflowFixture {
 protected:
  static void SetUpTestSuite() { file_ = std::make_unique<SuitePfx>(kPassword, kSerial); }
  static void TearDownTestSuite() { file_.reset(); }

  CheckCertTest() {
    view.viewDidLoad();
    platform.files()[kPath] = file_->pfx;
  }

  void expectPrompt(const std::string& path, const std::string& password,
                    int answer = app::kSecondButton) {
    platform.expectBox({.message = "檢查憑證功能",
                        .style = app::AlertStyle::kInformational,
                        .buttons = std::vector<std::string>{"取消", "確定"},
                        .answer = answer,
                        .while_shown = [path, password](app::ViewController* sheet) {
                          ASSERT_NE(sheet, nullptr);
                          auto& prompt = static_cast<app::CheckCertBoxViewController&>(*sheet);
                          prompt.checkcert_box_path.setText(path);
                          prompt.checkcert_box_pass.setText(password);
                        }});
  }

  static inline std::unique_ptr<SuitePfx> file_;
  CheckCertViewController view{app};
};

TEST_F(CheckCertTest, ShowsTheFileNextToTheServiceState) {
  struct Case {
    std::string reply;
    std::string state;
  };
  for (const Case& c : {Case{QueryReply({Record{.status = "0"}}), "有效憑證"},
                        Case{QueryReply({Record{.status = "31"}}), "有效憑證"},
                        Case{QueryReply({Record{.status = "20"}}), "無效"},
                        Case{QueryReply({Record{.status = "30"}}), "憑證已到期"},
                        Case{QueryReply({Record{.status = "10"}}), ""},
                        Case{CodeReply(kNoCertificate), ""}, Case{CodeReply(8001), ""}}) {
    SCOPED_TRACE(c.reply);
    expectPrompt(kPath, kPassword);
    transport.reply(c.reply);
    view.viewWillAppear();
    const std::vector<std::string>& values = view.tablevalues2();
    EXPECT_EQ(values[0], kAccount);
    EXPECT_EQ(values[1], kSerial);
    const std::regex date_time(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
    EXPECT_TRUE(std::regex_match(values[2], date_time)) << values[2];
    EXPECT_TRUE(std::regex_match(values[3], date_time)) << values[3];
    EXPECT_LT(values[2], values[3]);
    EXPECT_EQ(values[4], c.state);
    view.viewDidDisappear();
  }
  EXPECT_EQ(platform.boxes().back().escape_button, 0);
  EXPECT_EQ(platform.boxes().back().return_button, 1);
}

TEST_F(CheckCertTest, FilesThatDoNotOpenLeaveTheTableAndSaySo) {
  platform.files()["/tmp/not.pfx"] = "-----BEGIN CERTIFICATE-----";
  struct Case {
    std::string path;
    std::string password;
    std::string message;
  };
  for (const Case& c :
       {Case{kPath, "wrong", "憑證密碼錯誤"}, Case{"/tmp/not.pfx", kPassword, "憑證格式錯誤"},
        Case{"/tmp/missing.pfx", kPassword, "憑證格式錯誤"}}) {
    expectPrompt(c.path, c.password);
    view.viewWillAppear();
    platform.expectAlert(c.message);
    platform.runUiQueue();
    EXPECT_EQ(view.tablevalues2(), std::vector<std::string>(5, ""));
  }
  EXPECT_TRUE(transport.requests().empty()) << "the service is asked only about a file that opens";
}

TEST_F(CheckCertTest, EmptyAnswersAskAgainAndCancelSaysNothing) {
  // Each reminder is read before the prompt comes back, not over it.
  expectPrompt(kPath, "");
  platform.expectAlert("請指定憑證路徑及密碼");
  expectPrompt("", kPassword);
  platform.expectAlert("請指定憑證路徑及密碼");
  expectPrompt(kPath, kPassword, app::kFirstButton);
  view.viewWillAppear();
  EXPECT_EQ(view.tablevalues2(), std::vector<std::string>(5, ""));
}

TEST_F(CheckCertTest, ACheckShownAgainAndCancelledShowsAnEmptyTable) {
  expectPrompt(kPath, kPassword);
  transport.reply(QueryReply({Record{}}));
  view.viewWillAppear();
  EXPECT_EQ(view.tablevalues2()[1], kSerial);
  view.viewDidDisappear();
  expectPrompt(kPath, kPassword, app::kFirstButton);
  view.viewWillAppear();
  EXPECT_EQ(view.tablevalues2(), std::vector<std::string>(5, ""));
}

// A checked file is remembered for the reminder; a records file that does not read whole is
// kept aside by that, and the customer is told once, after which the check goes on as usual.
TEST_F(CheckCertTest, ADamagedRecordsFileIsKeptAsideAndSaidOnce) {
  const std::string records = kHome + "/.local/state/orv-certtool/certificates";
  platform.files()[records] = "not a records file";
  const std::string kept = records + ".damaged-" + DateTimeText(kNow, "YYYYMMDD-hhmmss");
  for (int check = 0; check < 2; ++check) {
    expectPrompt(kPath, kPassword);
    transport.reply(QueryReply({Record{}}));
    view.viewWillAppear();
    if (check == 0) {
      platform.expectAlert("憑證到期記錄檔無法完整讀取，已原封不動另存為 " + kept +
                           "；其中可讀取的記錄都已保留。");
    }
    platform.runUiQueue();
    EXPECT_EQ(view.tablevalues2()[1], kSerial);
    view.viewDidDisappear();
  }
  EXPECT_EQ(platform.files()[kept], "not a records file");
  EXPECT_NE(platform.files()[records].find("\t" + kPath + "\n"), std::string::npos);
}

TEST_F(CheckCertTest, SelectingARowIsLogged) {
  view.nstableview2.setSelectedRow(2);
  EXPECT_EQ(platform.logLines(), std::vector<std::string>{"User has selected row 2"});
  EXPECT_EQ(view.nstableview2.cellText("tableKeys2", 4), "憑證狀態(客戶端)");
}

}  // namespace
}  // namespace orv::workflows
