// SPDX-License-Identifier: Apache-2.0
#include "app/main_controller.h"

#include <string>

#include "app/agreement_text.h"
#include "app/ascii_case.h"
#include "app/translation.h"
#include "service/account_ops.h"

namespace orv::app {
namespace {

// Keeps the login state of the main view and decides which of its panes is on screen. A pane's
// button calls its show method, which hands a PaneId to navigate; that reads the pane's row in
// routes_, tests login and certificate as the row asks, and leaves the switch to showPane. Login
// and logout flip isLogin_, let updateLoginControls carry it over to the controls, and store or
// clear the account and password in the shared state of the AppDelegate. Work outside this class
// joins in through the hooks work_running_, after_login_ and forget_customer_.
constexpr TextId kEmptyCredentials = MarkText("mainController", "帳號或密碼為空白");
constexpr TextId kLogoutQuestion = MarkText("mainController", "是否要登出目前使用者");
constexpr TextId kBusyLogoutRefusal = MarkText("mainController", "作業處理中，請待完成後再登出。");
constexpr TextId kNoUsableCertificate =
    MarkText("mainController", "您尚未申請憑證，請點選憑證申請或更新，以進行申請作業。");

// The tool's words around the service's code and reason; a reply too short to carry them reads
// as a wrong password, code 8001.
std::string LoginFailureMessage(const service::LoginOutcome& outcome) {
  const std::string pattern = Translate(
      "mainController", "登入失敗！請檢查帳號密碼是否已正確輸入。\n\n錯誤代碼：%1\n錯誤訊息：%2\n");
  // The outcome's own code and message are used only when the service answered.
  if (!outcome.answered)
    return Fill(pattern, {"8001", Translate("mainController", "密碼輸入錯誤！")});
  return Fill(pattern, {outcome.code, outcome.message});
}

}  // namespace

// routes_ is already filled when this body runs, since its member initializer calls makeRoutes;
// setPaneContent and updateLoginControls below rely on that.
mainController::mainController(AppDelegate& app) : announce(app), app_(app) {
  loginButton.setAction([this] { Login(); });
  pass.onReturn([this] { Login(); });
  logoutButton.setAction([this] { logout(); });
  queryCertButton.setAction([this] { showQueryCert(); });
  certFixButton.setAction([this] { showCertFix(); });
  certUploadButton.setAction([this] { showCertUpload(); });
  checkCertButton.setAction([this] { showCheckCert(); });
  changePassWordButton.setAction([this] { showChangePassWord(); });
  envDetectButton.setAction([this] { showEnvDetect(); });
  announceButton.setAction([this] { showAnnounce(); });
  faqButton.setAction([this] { showFAQ(); });

  agreementText.setText(AgreementText());
  announce.viewDidLoad();
  setPaneContent(PaneId::kAnnounce, announce);
  // With isLogin_ still false, this disables the logout button and the buttons of panes that need
  // a login.
  updateLoginControls();
}

// The rows hold pointers to this object's own panes and buttons, which stay valid because the
// controller cannot be copied. A new PaneId needs a row here, or route falls back to the first
// one.
std::vector<PaneRoute> mainController::makeRoutes() {
  // id, pane, button, button name, needs login, needs a certificate, refreshes when chosen again
  return {
      {PaneId::kQueryApply, &query_apply_cert_view, &queryCertButton, "queryCertButton", true,
       false, false},
      {PaneId::kCertFix, &cert_fix_view, &certFixButton, "certFixButton", true, false, false},
      {PaneId::kCertUpload, &upload_view, &certUploadButton, "certUploadButton", true, true, false},
      {PaneId::kCheckCert, &check_cert_view, &checkCertButton, "checkCertButton", true, true, true},
      {PaneId::kChangePassword, &change_pw_view, &changePassWordButton, "changePassWordButton",
       true, true, false},
      {PaneId::kEnvDetect, &detect_view, &envDetectButton, "envDetectButton", false, false, false},
      {PaneId::kAnnounce, &announce_view, &announceButton, "announceButton", false, false, false},
      {PaneId::kQuestionAnswer, &question_answer_view, nullptr, "", false, false, false},
      {PaneId::kAgreement, &agreement_view, nullptr, "", false, false, false},
  };
}

const PaneRoute& mainController::route(PaneId id) const {
  for (const PaneRoute& row : routes_) {
    if (row.id == id) {
      return row;
    }
  }
  return routes_.front();  // every PaneId has its row
}

std::vector<Pane*> mainController::panes() const {
  std::vector<Pane*> all;
  for (const PaneRoute& row : routes_) {
    all.push_back(row.pane);
  }
  return all;
}

// After a logout every pane is hidden, so callers must expect null.
Pane* mainController::visiblePane() {
  for (Pane* pane : panes()) {
    if (!pane->hidden()) {
      return pane;
    }
  }
  return nullptr;
}

void mainController::setPaneContent(PaneId id, ViewController& content) {
  Pane& pane = *route(id).pane;
  pane.setContent(&content);
  pane.onAppear([&content] { content.viewWillAppear(); });
  pane.onLeave([&content] { content.viewDidDisappear(); });
}

// Run this after each change of isLogin_. Buttons whose row needs no login are left alone, so they
// work in both states.
void mainController::updateLoginControls() {
  account.setEnabled(!isLogin_);
  pass.setEnabled(!isLogin_);
  loginButton.setEnabled(!isLogin_);
  loginLabel.setHidden(!isLogin_);
  logoutButton.setEnabled(isLogin_);
  for (const PaneRoute& row : routes_) {
    if (row.button != nullptr && row.needs_login) {
      row.button->setEnabled(isLogin_);
    }
  }
}

// Both the login button and the Return key in the password field lead here. A failed attempt
// leaves isLogin_, the typed texts and the shared state as they were.
void mainController::Login() {
  if (isLogin_) {
    return;
  }
  const std::string typed_account = account.text();
  const std::string typed_password = pass.text();
  if (typed_account.empty() || typed_password.empty()) {
    app_.alertMessage(Translate(kEmptyCredentials));
    return;
  }
  const service::LoginOutcome outcome = service::Login(
      app_.transport(), app_.serviceUrl(service::kProxyPath), typed_account, typed_password);
  if (!outcome.succeeded) {
    app_.alertMessage(LoginFailureMessage(outcome));
    return;
  }
  // Set before showQueryCert below, because navigate silently ignores a pane that needs a login
  // while this is false.
  isLogin_ = true;
  loginLabel.setText(
      Fill(Translate("mainController", "已登入：%1"), {AsciiUpperCase(typed_account)}));
  updateLoginControls();
  // The status pane's refresh queries with the shared-state account, so it is stored first.
  app_.setAccName(AsciiUpperCase(typed_account));
  app_.setPassWord(typed_password);
  showQueryCert();
  after_login_();
}

void mainController::logout() {
  if (!isLogin_) {
    return;
  }
  // Asked before the confirmation, so the user is not questioned about a logout that would be
  // refused.
  if (work_running_()) {
    MessageBox refusal;
    refusal.message = Translate(kBusyLogoutRefusal);
    refusal.style = AlertStyle::kInformational;
    app_.platform().runModal(refusal);
    return;
  }
  MessageBox question;
  question.message = Translate(kLogoutQuestion);
  question.buttons = {Translate("mainController", "否"), Translate("mainController", "是")};
  // Escape presses button 0 (no), for which runModal returns 1000; Return presses button 1 (yes),
  // which returns 1001, kSecondButton. Only the latter goes on to log out.
  question.escape_button = 0;
  question.return_button = 1;
  if (app_.platform().runModal(question) != kSecondButton) {
    return;
  }
  isLogin_ = false;
  updateLoginControls();
  account.setText("");
  pass.setText("");
  // Hiding comes before the shared state is cleared, so an account or password that a pane's
  // viewDidDisappear might store there does not survive the logout.
  for (Pane* pane : panes()) {
    pane->setHidden(true);
  }
  app_.setAccName("");
  app_.setPassWord("");
  // The next customer at this desk must find none of this one's passwords.
  app_.setExportPass("");
  app_.setCheckCertPass("");
  forget_customer_();
}

// The other panes are hidden first, so their viewDidDisappear runs before the chosen pane's
// viewWillAppear. The chosen pane is not hidden here; navigate does that when a refresh is wanted.
void mainController::showPane(Pane& chosen) {
  for (Pane* pane : panes()) {
    if (pane != &chosen) {
      pane->setHidden(true);
    }
  }
  chosen.setHidden(false);
}

// Only the two states tested here refuse; any other lets the pane open. The detour through
// showQueryCert re-enters navigate but cannot loop, as the status pane's row needs no certificate.
bool mainController::passesCertificateTest() {
  const service::CertState state = app_.querycertstate();
  if (state == service::CertState::kNoCertificate || state == service::CertState::kExpired) {
    app_.alertMessage(Translate(kNoUsableCertificate));
    showQueryCert();
    return false;
  }
  return true;
}

void mainController::navigate(PaneId id) {
  const PaneRoute& row = route(id);
  // Login is tested before the certificate, so querycertstate is not asked on behalf of nobody.
  // Both refusals return before any pane is touched here.
  if (row.needs_login && !isLogin_) {
    return;
  }
  if (row.needs_certificate && !passesCertificateTest()) {
    return;
  }
  if (row.refreshes_when_chosen_again) {
    // Hidden first, so the view's refresh runs also when the pane was already visible.
    row.pane->setHidden(true);
  }
  showPane(*row.pane);
}

void mainController::showQueryCert() { navigate(PaneId::kQueryApply); }

void mainController::showCertFix() { navigate(PaneId::kCertFix); }

void mainController::showCertUpload() { navigate(PaneId::kCertUpload); }

void mainController::showCheckCert() { navigate(PaneId::kCheckCert); }

void mainController::showChangePassWord() { navigate(PaneId::kChangePassword); }

// The page is loaded anew on each call, before the pane shows. When it is missing, that is logged
// and the pane opens all the same.
void mainController::showEnvDetect() {
  if (const std::optional<std::string> url = EnvDetectPageUrl(app_.platform())) {
    detect_webview.load(*url);
  } else {
    app_.platform().log("EnvDetect/index.html is missing from " + app_.platform().resourceFolder());
  }
  navigate(PaneId::kEnvDetect);
}

void mainController::showAnnounce() { navigate(PaneId::kAnnounce); }

void mainController::showFAQ() {
  // Created at first use and then kept, so viewDidLoad runs once and the view stays alive while
  // its window is open, as showWindow requires.
  if (!faq_) {
    faq_ = std::make_unique<FAQViewController>(app_);
    faq_->viewDidLoad();
  }
  app_.platform().showWindow(*faq_);
}

}  // namespace orv::app
