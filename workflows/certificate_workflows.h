// SPDX-License-Identifier: Apache-2.0
// The certificate workflows as the main view shows them: one controller per function pane, made
// once and put into the main view's panes.
#ifndef ORV_WORKFLOWS_CERTIFICATE_WORKFLOWS_H
#define ORV_WORKFLOWS_CERTIFICATE_WORKFLOWS_H

#include "app/app_delegate.h"
#include "app/main_controller.h"
#include "workflows/cert_fix_view.h"
#include "workflows/cert_upload_view.h"
#include "workflows/change_password_view.h"
#include "workflows/check_cert_view.h"
#include "workflows/query_apply_view.h"

namespace orv::workflows {

class CertificateWorkflows {
 public:
  // The controllers are made with their loading steps done and attached to |main|'s panes, so
  // they refresh each time their pane is shown. This object must outlive every use of those
  // panes.
  CertificateWorkflows(app::AppDelegate& app, app::mainController& main);
  CertificateWorkflows(const CertificateWorkflows&) = delete;
  CertificateWorkflows& operator=(const CertificateWorkflows&) = delete;

  QueryApplyViewController queryApply;
  CertFixViewController certFix;
  CheckCertViewController checkCert;
  ChangePassWord changePassWord;
  CertUploadViewController certUpload;
};

}  // namespace orv::workflows

#endif  // ORV_WORKFLOWS_CERTIFICATE_WORKFLOWS_H
