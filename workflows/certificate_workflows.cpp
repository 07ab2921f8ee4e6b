#include "workflows/certificate_workflows.h"

namespace orv::workflows {
namespace {

// RefreshIfShown runs a pane's refresh when it is on screen; a hidden pane refreshes when shown.
void RefreshIfShown(app::Pane& pane) {
  if (!pane.hidden()) {
    pane.setHidden(true);
    pane.setHidden(false);
  }
}

}  // namespace

CertificateWorkflows::CertificateWorkflows(app::AppDelegate& app, app::mainController& main)
    : queryApply(app, main.query_apply_cert_view),
      certFix(app),
      checkCert(app),
      changePassWord(app),
      certUpload(app, main.upload_view) {
  for (app::ViewController* view :
       {static_cast<app::ViewController*>(&queryApply), static_cast<app::ViewController*>(&certFix),
        static_cast<app::ViewController*>(&checkCert),
        static_cast<app::ViewController*>(&changePassWord)}) {
    view->viewDidLoad();
  }
  certFix.setApplicationRunning([this] { return queryApply.applicationRunning(); });
  // The repair pane's button follows the key files an application leaves or takes.
  queryApply.onApplicationEnded([&pane = main.cert_fix_view] { RefreshIfShown(pane); });
  main.setWorkRunning(
      [this] { return queryApply.applicationRunning() || certUpload.uploadRunning(); });
  main.onLogout([this] {
    certUpload.PFXpw.setText("");
    changePassWord.emptyFields();
  });
  main.setPaneContent(main.query_apply_cert_view, queryApply);
  main.setPaneContent(main.cert_fix_view, certFix);
  main.setPaneContent(main.check_cert_view, checkCert);
  main.setPaneContent(main.change_pw_view, changePassWord);
  main.setPaneContent(main.upload_view, certUpload);
}

}  // namespace orv::workflows
