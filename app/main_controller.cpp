#include "app/main_controller.h"

#include <string>

#include "app/agreement_text.h"
#include "service/account_ops.h"

namespace orv::app {
namespace {

constexpr char kEmptyCredentials[] = "帳號或密碼為空白";
constexpr char kLogoutQuestion[] = "是否要登出目前使用者";
constexpr char kBusyLogoutRefusal[] = "作業處理中，請待完成後再登出。";
constexpr char kNoUsableCertificate[] = "您尚未申請憑證，請點選憑證申請或更新，以進行申請作業。";

// Accounts are national identity numbers: ASCII letters and digits.
std::string UpperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}

}  // namespace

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

  agreementText.setText(std::string(kAgreementText));
  announce.viewDidLoad();
  setPaneContent(announce_view, announce);
  updateLoginControls();
}

std::array<Pane*, 9> mainController::panes() {
  return {&query_apply_cert_view, &upload_view,          &detect_view,
          &announce_view,         &question_answer_view, &agreement_view,
          &check_cert_view,       &change_pw_view,       &cert_fix_view};
}

Pane* mainController::visiblePane() {
  for (Pane* pane : panes()) {
    if (!pane->hidden()) {
      return pane;
    }
  }
  return nullptr;
}

void mainController::setPaneContent(Pane& pane, ViewController& content) {
  pane.setContent(&content);
  pane.onAppear([&content] { content.viewWillAppear(); });
  pane.onLeave([&content] { content.viewDidDisappear(); });
}

void mainController::updateLoginControls() {
  account.setEnabled(!isLogin_);
  pass.setEnabled(!isLogin_);
  loginButton.setEnabled(!isLogin_);
  loginLabel.setHidden(!isLogin_);
  logoutButton.setEnabled(isLogin_);
  for (Button* button : {&queryCertButton, &certFixButton, &certUploadButton, &checkCertButton,
                         &changePassWordButton}) {
    button->setEnabled(isLogin_);
  }
}

void mainController::Login() {
  if (isLogin_) {
    return;
  }
  const std::string typed_account = account.text();
  const std::string typed_password = pass.text();
  if (typed_account.empty() || typed_password.empty()) {
    app_.alertMessage(kEmptyCredentials);
    return;
  }
  const service::LoginOutcome outcome = service::Login(
      app_.transport(), app_.serviceUrl(service::kProxyPath), typed_account, typed_password);
  if (!outcome.succeeded) {
    app_.alertMessage(outcome.message);
    return;
  }
  isLogin_ = true;
  loginLabel.setText("已登入：" + UpperCase(typed_account));
  updateLoginControls();
  // The status pane's refresh queries with the shared-state account, so it is stored first.
  app_.setAccName(UpperCase(typed_account));
  app_.setPassWord(typed_password);
  showQueryCert();
}

void mainController::logout() {
  if (!isLogin_) {
    return;
  }
  if (work_running_()) {
    MessageBox refusal;
    refusal.message = kBusyLogoutRefusal;
    refusal.style = AlertStyle::kInformational;
    app_.platform().runModal(refusal);
    return;
  }
  MessageBox question;
  question.message = kLogoutQuestion;
  question.buttons = {"否", "是"};
  question.escape_button = 0;
  question.return_button = 1;
  if (app_.platform().runModal(question) != kSecondButton) {
    return;
  }
  isLogin_ = false;
  updateLoginControls();
  account.setText("");
  pass.setText("");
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

void mainController::showPane(Pane& chosen) {
  for (Pane* pane : panes()) {
    if (pane != &chosen) {
      pane->setHidden(true);
    }
  }
  chosen.setHidden(false);
}

bool mainController::passesCertificateTest() {
  const service::CertState state = app_.querycertstate();
  if (state == service::CertState::kNoCertificate || state == service::CertState::kExpired) {
    app_.alertMessage(kNoUsableCertificate);
    showQueryCert();
    return false;
  }
  return true;
}

void mainController::showQueryCert() {
  if (isLogin_) {
    showPane(query_apply_cert_view);
  }
}

void mainController::showCertFix() {
  if (isLogin_) {
    showPane(cert_fix_view);
  }
}

void mainController::showCertUpload() {
  if (isLogin_ && passesCertificateTest()) {
    showPane(upload_view);
  }
}

void mainController::showCheckCert() {
  if (!isLogin_ || !passesCertificateTest()) {
    return;
  }
  // Hidden first, so the check view's refresh runs also when the pane was already visible.
  check_cert_view.setHidden(true);
  showPane(check_cert_view);
}

void mainController::showChangePassWord() {
  if (isLogin_ && passesCertificateTest()) {
    showPane(change_pw_view);
  }
}

void mainController::showEnvDetect() {
  if (const std::optional<std::string> url = EnvDetectPageUrl(app_.platform())) {
    detect_webview.load(*url);
  } else {
    app_.platform().log("EnvDetect/index.html is missing from " + app_.platform().resourceFolder());
  }
  showPane(detect_view);
}

void mainController::showAnnounce() { showPane(announce_view); }

void mainController::showFAQ() {
  if (!faq_) {
    faq_ = std::make_unique<FAQViewController>(app_);
    faq_->viewDidLoad();
  }
  app_.platform().showWindow(*faq_);
}

}  // namespace orv::app
