// SPDX-License-Identifier: Apache-2.0
// The main view: the login area, the logout, and the nine panes of which navigation shows one.
#ifndef ORV_APP_MAIN_CONTROLLER_H
#define ORV_APP_MAIN_CONTROLLER_H

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "app/app_delegate.h"
#include "app/controls.h"
#include "app/info_views.h"
#include "app/view_controller.h"

namespace orv::app {

// The panes of the main view, in the order of the navigation.
enum class PaneId {
  kQueryApply,
  kCertFix,
  kCertUpload,
  kCheckCert,
  kChangePassword,
  kEnvDetect,
  kAnnounce,
  kQuestionAnswer,
  kAgreement,
};

// PaneRoute is one row of the pane table: a pane, the navigation button that shows it, and what
// showing it needs. The controller, the window and the workflows all read this one table.
struct PaneRoute {
  PaneId id;
  Pane* pane;
  Button* button;                // the navigation button; null for a pane no button shows
  std::string_view button_name;  // the button's widget name
  bool needs_login;
  // The account must hold a usable certificate; otherwise the status pane is shown instead.
  bool needs_certificate;
  // Shown anew (its refresh runs) also when it is already on screen.
  bool refreshes_when_chosen_again;
};

class mainController {
 public:
  // The controls are wired to their actions on construction; no pane is visible at first.
  explicit mainController(AppDelegate& app);
  mainController(const mainController&) = delete;
  mainController& operator=(const mainController&) = delete;

  AppDelegate& app() const { return app_; }

  // Login logs in with the texts of account and pass.
  void Login();
  // logout asks for confirmation and logs out; does nothing while nobody is logged in. While
  // work for the customer is still running it refuses with a message instead: that work must end
  // for the customer who started it.
  void logout();

  // setWorkRunning tells the controller how to learn whether work started for the logged-in
  // customer (an application, an upload) is still running.
  void setWorkRunning(std::function<bool()> running) { work_running_ = std::move(running); }
  // onLogout registers what else a logout forgets, such as the passwords typed into the panes.
  void onLogout(std::function<void()> forget) { forget_customer_ = std::move(forget); }
  // onLogin registers what runs after a login has shown the status pane.
  void onLogin(std::function<void()> then) { after_login_ = std::move(then); }

  // Navigation: each shows its pane and hides all others. All but showEnvDetect and showAnnounce
  // need a login; showCertUpload, showCheckCert and showChangePassWord first make sure the
  // account holds a usable certificate and show the status pane when it does not.
  void showQueryCert();
  void showCertFix();
  void showCertUpload();
  void showCheckCert();
  void showChangePassWord();
  void showEnvDetect();
  void showAnnounce();
  // showFAQ opens the FAQ window; it needs no login.
  void showFAQ();

  bool isLogin() const { return isLogin_; }

  // setPaneContent puts |content|'s view into the pane |id| (the certificate workflows do this)
  // and runs its viewWillAppear and viewDidDisappear as the pane turns visible and hidden. Call it
  // once per pane, before the pane is first shown; |content| must outlive this controller.
  void setPaneContent(PaneId id, ViewController& content);

  // The pane table, in the order of the navigation. (The FAQ's button, below the table's, opens a
  // window of its own, not a pane.)
  const std::vector<PaneRoute>& routes() const { return routes_; }
  // route returns the table's row of the pane |id|.
  const PaneRoute& route(PaneId id) const;
  // The nine panes, in the order of the table.
  std::vector<Pane*> panes() const;
  // visiblePane returns the pane now visible, or null.
  Pane* visiblePane();

  // Login area.
  TextField account;
  TextField pass{true};
  Button loginButton{Translate("mainController", "登入")};
  Label loginLabel;
  Button logoutButton{Translate("mainController", "登出")};

  // Navigation controls, bound to the actions of the same name.
  Button queryCertButton{Translate("mainController", "憑證查詢／申請／更新")};
  Button certFixButton{Translate("mainController", "憑證補發")};
  Button certUploadButton{Translate("mainController", "行動憑證上傳")};
  Button checkCertButton{Translate("mainController", "憑證檢查")};
  Button changePassWordButton{Translate("mainController", "變更憑證密碼")};
  Button envDetectButton{Translate("mainController", "環境檢測")};
  Button announceButton{Translate("mainController", "系統公告")};
  Button faqButton{Translate("mainController", "常見問題")};

  // Panes.
  Pane query_apply_cert_view{"query_apply_cert_view"};
  Pane upload_view{"upload_view"};
  Pane detect_view{"detect_view"};
  Pane announce_view{"announce_view"};
  Pane question_answer_view{"question_answer_view"};
  Pane agreement_view{"agreement_view"};
  Pane check_cert_view{"check_cert_view"};
  Pane change_pw_view{"change_pw_view"};
  Pane cert_fix_view{"cert_fix_view"};

  // detect_view is itself a web view: detect_webview is what it shows.
  WebView detect_webview;
  // The announcement pane's content.
  AnnounceViewController announce;
  // The agreement pane's text, the same as the agreement sheet's.
  Label agreementText;

 private:
  void showPane(Pane& chosen);
  // navigate shows the pane |id| when its row allows it now.
  void navigate(PaneId id);
  std::vector<PaneRoute> makeRoutes();
  // passesCertificateTest returns false (after the message and the status pane) when the account
  // holds no usable certificate.
  bool passesCertificateTest();
  void updateLoginControls();

  AppDelegate& app_;
  bool isLogin_ = false;
  std::unique_ptr<FAQViewController> faq_;
  std::function<bool()> work_running_ = [] { return false; };
  std::function<void()> forget_customer_ = [] {};
  std::function<void()> after_login_ = [] {};
  // After the panes and buttons above, which its rows point to.
  std::vector<PaneRoute> routes_ = makeRoutes();
};

}  // namespace orv::app

#endif  // ORV_APP_MAIN_CONTROLLER_H
