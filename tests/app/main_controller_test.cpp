// SPDX-License-Identifier: Apache-2.0
// The main view: login and its messages, logout with its confirmation, navigation with the
// certificate test, and the appearance and leaving steps of the panes.
#include "app/main_controller.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app_fixture.h"

namespace orv::app {
namespace {

const std::string kProxy = kBases.production + "/APRAWEB/proxy.jsp";
constexpr char kNoCertificate[] = "您尚未申請憑證，請點選憑證申請或更新，以進行申請作業。";

// PaneSteps counts the appearance and leaving steps of one pane.
struct PaneSteps {
  int appeared = 0;
  int left = 0;
};

class MainControllerTest : public AppFixture {
 protected:
  MainControllerTest() {
    for (Pane* pane : main.panes()) {
      PaneSteps& counts = steps[pane->name()];
      pane->onAppear([&counts] { ++counts.appeared; });
      pane->onLeave([&counts] { ++counts.left; });
    }
  }

  void logIn(const std::string& account = "a123456789") {
    main.account.setText(account);
    main.pass.setText("p@ss&word+1");
    transport.reply("0\t登入成功");
    main.loginButton.press();
  }

  std::string visible() {
    Pane* pane = main.visiblePane();
    return pane ? pane->name() : "";
  }

  int visibleCount() {
    int count = 0;
    for (Pane* pane : main.panes()) {
      count += pane->hidden() ? 0 : 1;
    }
    return count;
  }

  mainController main{app};
  std::map<std::string, PaneSteps> steps;
};

TEST_F(MainControllerTest, StartsLoggedOutWithNoPaneVisible) {
  EXPECT_FALSE(main.isLogin());
  EXPECT_EQ(visibleCount(), 0);
  EXPECT_TRUE(main.account.enabled());
  EXPECT_TRUE(main.pass.enabled());
  EXPECT_TRUE(main.pass.masked());
  EXPECT_TRUE(main.loginButton.enabled());
  EXPECT_TRUE(main.loginLabel.hidden());
}

TEST_F(MainControllerTest, EmptyAccountOrPasswordSendsNothing) {
  const std::pair<std::string, std::string> cases[] = {{"", "secret"}, {"A1", ""}, {"", ""}};
  for (const auto& [account, password] : cases) {
    main.account.setText(account);
    main.pass.setText(password);
    main.Login();
    platform.expectAlert("帳號或密碼為空白");
    platform.runUiQueue();
  }
  EXPECT_TRUE(transport.requests().empty());
  EXPECT_FALSE(main.isLogin());
}

TEST_F(MainControllerTest, LoginStoresTheAccountInUpperCaseAndShowsTheStatusPane) {
  // The status pane's refresh must already find the account in the shared state.
  std::string account_seen_by_status_pane;
  main.query_apply_cert_view.onAppear(
      [this, &account_seen_by_status_pane] { account_seen_by_status_pane = app.getAccName(); });

  logIn("a123456789");

  const auto requests = transport.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].url, kProxy);
  EXPECT_FALSE(requests[0].synchronous);
  EXPECT_EQ(requests[0].body, "operation=login&account=a123456789&pass=p%40ss%26word%2B1");
  EXPECT_TRUE(main.isLogin());
  EXPECT_EQ(app.getAccName(), "A123456789");
  EXPECT_EQ(app.getPassWord(), "p@ss&word+1");
  EXPECT_EQ(account_seen_by_status_pane, "A123456789");
  EXPECT_FALSE(main.account.enabled());
  EXPECT_FALSE(main.pass.enabled());
  EXPECT_FALSE(main.loginButton.enabled());
  EXPECT_FALSE(main.loginLabel.hidden());
  EXPECT_EQ(main.account.text(), "a123456789") << "the fields keep the typed texts";
  EXPECT_EQ(visible(), "query_apply_cert_view");
  EXPECT_EQ(visibleCount(), 1);
}

TEST_F(MainControllerTest, ReturnInThePasswordFieldLogsIn) {
  main.account.setText("B223456789");
  main.pass.setText("pw");
  transport.reply("0\tok");
  main.pass.pressReturn();
  EXPECT_TRUE(main.isLogin());
}

struct LoginFailureCase {
  std::optional<std::string> reply;  // nothing: no answer at all
  std::string message;
};

TEST_F(MainControllerTest, LoginFailureShowsTheMessageAndStaysLoggedOut) {
  const std::string prefix = "登入失敗！請檢查帳號密碼是否已正確輸入。\n\n錯誤代碼：";
  const LoginFailureCase cases[] = {
      {"8002\t帳號不存在", prefix + "8002\n錯誤訊息：帳號不存在\n"},
      {std::nullopt, prefix + "8001\n錯誤訊息：密碼輸入錯誤！\n"},
      {"garbage", prefix + "8001\n錯誤訊息：密碼輸入錯誤！\n"},
      // The service's words are shown as sent, markers and all.
      {"8003\t%2 次錯誤 %1", prefix + "8003\n錯誤訊息：%2 次錯誤 %1\n"},
  };
  for (const LoginFailureCase& c : cases) {
    main.account.setText("A123456789");
    main.pass.setText("wrong");
    if (c.reply) {
      transport.reply(*c.reply);
    } else {
      transport.fail("timed out");
    }
    main.Login();
    platform.expectAlert(c.message);
    platform.runUiQueue();

    EXPECT_FALSE(main.isLogin());
    EXPECT_EQ(app.getAccName(), "");
    EXPECT_TRUE(main.account.enabled());
    EXPECT_TRUE(main.loginButton.enabled());
    EXPECT_EQ(main.pass.text(), "wrong");
    EXPECT_EQ(visibleCount(), 0);
  }
}

testing::ExpectedBox LogoutQuestion(int answer) {
  return {.message = "是否要登出目前使用者",
          .buttons = std::vector<std::string>{"否", "是"},
          .answer = answer};
}

TEST_F(MainControllerTest, LogoutAnsweredNoKeepsEverything) {
  logIn();
  main.showCertFix();
  platform.expectBox(LogoutQuestion(kFirstButton));
  main.logoutButton.press();

  ASSERT_EQ(platform.boxes().size(), 1u);
  EXPECT_EQ(platform.boxes()[0].escape_button, 0) << "Escape answers 否";
  EXPECT_EQ(platform.boxes()[0].return_button, 1) << "Return answers 是";
  EXPECT_TRUE(main.isLogin());
  EXPECT_EQ(app.getAccName(), "A123456789");
  EXPECT_EQ(main.account.text(), "a123456789");
  EXPECT_FALSE(main.account.enabled());
  EXPECT_EQ(visible(), "cert_fix_view");
}

TEST_F(MainControllerTest, LogoutAnsweredYesResetsTheLoginAreaAndKeepsOtherSharedState) {
  logIn();
  app.setCertID("ID-7");
  app.setExportPath("/tmp/A123456789");
  app.setCheckCertPath("/tmp/x.pfx");
  app.setExportPass("download password");
  app.setCheckCertPass("check password");
  bool panes_forgot = false;
  main.onLogout([&] { panes_forgot = true; });
  platform.expectBox(LogoutQuestion(kSecondButton));
  main.logout();

  EXPECT_FALSE(main.isLogin());
  EXPECT_EQ(visibleCount(), 0);
  EXPECT_EQ(steps["query_apply_cert_view"].left, 1) << "hiding runs the leaving step";
  EXPECT_EQ(main.account.text(), "");
  EXPECT_EQ(main.pass.text(), "");
  EXPECT_TRUE(main.account.enabled());
  EXPECT_TRUE(main.pass.enabled());
  EXPECT_TRUE(main.loginButton.enabled());
  EXPECT_TRUE(main.loginLabel.hidden());
  EXPECT_EQ(app.getAccName(), "");
  EXPECT_EQ(app.getPassWord(), "");
  EXPECT_EQ(app.getCertID(), "ID-7");
  EXPECT_EQ(app.getExportPath(), "/tmp/A123456789");
  EXPECT_EQ(app.getCheckCertPath(), "/tmp/x.pfx");
  // No password of this customer's is left for the next one.
  EXPECT_EQ(app.getExportPass(), "");
  EXPECT_EQ(app.getCheckCertPass(), "");
  EXPECT_TRUE(panes_forgot);

  // Logged out again: logout asks nothing.
  main.logout();
}

// Work started for a customer (an application waiting for its certificate) must end for that
// customer: logging out, and so another login, waits for it.
TEST_F(MainControllerTest, NoLogoutWhileWorkRuns) {
  logIn();
  bool running = true;
  main.setWorkRunning([&] { return running; });
  platform.expectBox({.message = "作業處理中，請待完成後再登出。",
                      .style = AlertStyle::kInformational,
                      .buttons = std::vector<std::string>{}});
  main.logoutButton.press();
  EXPECT_TRUE(main.isLogin());
  EXPECT_EQ(app.getAccName(), "A123456789");

  running = false;
  platform.expectBox(LogoutQuestion(kSecondButton));
  main.logoutButton.press();
  EXPECT_FALSE(main.isLogin());
}

TEST_F(MainControllerTest, NavigationNeedsALoginExceptInformationPanes) {
  main.showQueryCert();
  main.showCertFix();
  main.showCertUpload();
  main.showCheckCert();
  main.showChangePassWord();
  EXPECT_EQ(visibleCount(), 0);
  EXPECT_TRUE(transport.requests().empty());

  main.showAnnounce();
  EXPECT_EQ(visible(), "announce_view");
  main.showEnvDetect();
  EXPECT_EQ(visible(), "detect_view");
  EXPECT_EQ(visibleCount(), 1);
}

struct CertificateTestCase {
  int state;    // what the certificate query reports
  bool usable;  // the chosen pane shows; otherwise the message and the status pane
};

TEST_F(MainControllerTest, CertificateTestGuardsUploadCheckAndPasswordChange) {
  const CertificateTestCase cases[] = {{0, true},  {10, true}, {12, true},  {20, true},
                                       {31, true}, {-1, true}, {30, false}, {40, false}};
  struct Action {
    void (mainController::*show)();
    const char* pane;
  };
  const Action actions[] = {{&mainController::showCertUpload, "upload_view"},
                            {&mainController::showCheckCert, "check_cert_view"},
                            {&mainController::showChangePassWord, "change_pw_view"}};
  logIn();
  for (const Action& action : actions) {
    for (const CertificateTestCase& c : cases) {
      main.showCertFix();
      if (c.state == 40) {
        transport.reply("66521\tno certificate\t0");
      } else if (c.state == -1) {
        transport.reply("5001\tquery failed");
      } else {
        transport.reply(CertStateReply(c.state));
      }
      (main.*action.show)();
      if (!c.usable) {
        platform.expectAlert(kNoCertificate);
        platform.runUiQueue();
      }
      EXPECT_EQ(visible(), c.usable ? action.pane : "query_apply_cert_view")
          << action.pane << " state " << c.state;
      EXPECT_EQ(visibleCount(), 1);
    }
  }
  // The certificate test asks with the shared-state account, in upper case.
  const auto requests = transport.requests();
  EXPECT_NE(requests.back().body.find("key1=A123456789&"), std::string::npos);
  EXPECT_NE(requests.back().body.find("&cn=A123456789&"), std::string::npos);
}

TEST_F(MainControllerTest, CheckPaneRefreshesAtEverySelection) {
  logIn();
  transport.reply(CertStateReply(0));
  main.showCheckCert();
  transport.reply(CertStateReply(0));
  main.showCheckCert();
  EXPECT_EQ(steps["check_cert_view"].appeared, 2);
  EXPECT_EQ(steps["check_cert_view"].left, 1);
}

TEST_F(MainControllerTest, OtherPanesRefreshOnlyWhenTheyTurnVisible) {
  logIn();
  main.showQueryCert();
  main.showQueryCert();
  EXPECT_EQ(steps["query_apply_cert_view"].appeared, 1);
  main.showCertFix();
  main.showQueryCert();
  EXPECT_EQ(steps["query_apply_cert_view"].appeared, 2);
  EXPECT_EQ(steps["query_apply_cert_view"].left, 1);
  EXPECT_EQ(steps["cert_fix_view"].appeared, 1);
  EXPECT_EQ(steps["question_answer_view"].appeared, 0);
  EXPECT_EQ(steps["agreement_view"].appeared, 0);
}

// A later workflow controller attached to a pane gets its steps when the pane turns.
class RecordingView : public ViewController {
 public:
  std::string_view identifier() const override { return "RECORDING"; }
  void viewWillAppear() override { events.push_back("appear"); }
  void viewDidDisappear() override { events.push_back("leave"); }
  std::vector<std::string> events;
};

TEST_F(MainControllerTest, PaneContentFollowsItsPane) {
  RecordingView status;
  main.setPaneContent(PaneId::kQueryApply, status);
  EXPECT_EQ(main.query_apply_cert_view.content(), &status);
  logIn();
  main.showCertFix();
  EXPECT_EQ(status.events, (std::vector<std::string>{"appear", "leave"}));
}

TEST_F(MainControllerTest, NavigationButtonsFollowTheLoginState) {
  EXPECT_FALSE(main.queryCertButton.enabled());
  EXPECT_FALSE(main.logoutButton.enabled());
  EXPECT_TRUE(main.envDetectButton.enabled());
  EXPECT_TRUE(main.announceButton.enabled());
  logIn();
  EXPECT_TRUE(main.queryCertButton.enabled());
  EXPECT_TRUE(main.checkCertButton.enabled());
  EXPECT_TRUE(main.logoutButton.enabled());
}

}  // namespace
}  // namespace orv::app
