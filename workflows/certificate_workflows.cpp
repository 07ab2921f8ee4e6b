// SPDX-License-Identifier: Apache-2.0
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
    : queryApply(app, *main.route(app::PaneId::kQueryApply).pane),
      certFix(app),
      checkCert(app),
      changePassWord(app),
      certUpload(app, *main.route(app::PaneId::kCertUpload).pane) {
  for (app::ViewController* view :
       {static_cast<app::ViewController*>(&queryApply), static_cast<app::ViewController*>(&certFix),
        static_cast<app::ViewController*>(&checkCert),
        static_cast<app::ViewController*>(&changePassWord)}) {
    view->viewDidLoad();
  }
  certFix.setApplicationRunning([this] { return queryApply.applicationRunning(); });
  // The repair pane's button follows the key files an application leaves or takes.
  queryApply.onApplicationEnded(
      [&pane = *main.route(app::PaneId::kCertFix).pane] { RefreshIfShown(pane); });
  main.setWorkRunning(
      [this] { return queryApply.applicationRunning() || certUpload.uploadRunning(); });
  main.onLogout([this] {
    certUpload.PFXpw.setText("");
    changePassWord.emptyFields();
  });
  main.setPaneContent(app::PaneId::kQueryApply, queryApply);
  main.setPaneContent(app::PaneId::kCertFix, certFix);
  main.setPaneContent(app::PaneId::kCheckCert, checkCert);
  main.setPaneContent(app::PaneId::kChangePassword, changePassWord);
  main.setPaneContent(app::PaneId::kCertUpload, certUpload);
}

}  // namespace orv::workflows
