// SPDX-License-Identifier: Apache-2.0
#include "app/controller_factory.h"

#include "app/app_delegate.h"
#include "app/info_views.h"
#include "app/prompt_sheets.h"
#include "app/ver_detect.h"

namespace orv::app {

// Compares the identifier with the known view ids in turn, builds the matching controller on the
// heap and hands its ownership to the caller. VerDetect gets just the service bases, while the
// other controllers get the application object itself.
std::unique_ptr<ViewController> InstantiateController(AppDelegate& app,
                                                      std::string_view identifier) {
  std::unique_ptr<ViewController> view;
  if (identifier == kAgreementViewId) {
    view = std::make_unique<AgreementViewController>(app);
  } else if (identifier == kAssignPfxInfoViewId) {
    view = std::make_unique<AssignPFXInfoViewController>(app);
  } else if (identifier == kCheckCertBoxViewId) {
    view = std::make_unique<CheckCertBoxViewController>(app);
  } else if (identifier == kVerDetectViewId) {
    view = std::make_unique<VerDetect>(app.bases());
  } else if (identifier == kFaqViewId) {
    view = std::make_unique<FAQViewController>(app);
  } else if (identifier == kAnnounceViewId) {
    view = std::make_unique<AnnounceViewController>(app);
  }
  // Loading waits until construction is complete, so the virtual call reaches the concrete
  // controller; an unmatched identifier skips it.
  if (view) {
    view->viewDidLoad();
  }
  return view;
}

}  // namespace orv::app
