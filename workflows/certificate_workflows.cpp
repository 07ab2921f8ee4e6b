#include "workflows/certificate_workflows.h"

namespace orv::workflows {

CertificateWorkflows::CertificateWorkflows(app::AppDelegate& app, app::mainController& main)
    : queryApply(app, main.query_apply_cert_view), certFix(app) {
  queryApply.viewDidLoad();
  certFix.viewDidLoad();
  main.setPaneContent(main.query_apply_cert_view, queryApply);
  main.setPaneContent(main.cert_fix_view, certFix);
}

}  // namespace orv::workflows
