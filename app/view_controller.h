// SPDX-License-Identifier: Apache-2.0
// The base of every controller that owns a view: the main view's panes, the prompt sheets, the
// update view and the FAQ window. A toolkit builds the widgets for a controller from its
// identifier (casting to the concrete class named next to each identifier) and binds them to the
// controller's public control models.
#ifndef ORV_APP_VIEW_CONTROLLER_H
#define ORV_APP_VIEW_CONTROLLER_H

#include <string_view>

namespace orv::app {

// Identifiers under which views are asked for, and the classes that answer to them.
inline constexpr std::string_view kAgreementViewId = "AGREEMENT";  // AgreementViewController
inline constexpr std::string_view kAssignPfxInfoViewId =
    "ASSIGN_PFX_INFO";  // AssignPFXInfoViewController
inline constexpr std::string_view kCheckCertBoxViewId =
    "CHECK_CERT_BOX";                                              // CheckCertBoxViewController
inline constexpr std::string_view kVerDetectViewId = "VERDETECT";  // VerDetect
inline constexpr std::string_view kFaqViewId = "FAQ";              // FAQViewController
inline constexpr std::string_view kAnnounceViewId = "ANNOUNCE";    // AnnounceViewController

class ViewController {
 public:
  virtual ~ViewController() = default;
  ViewController() = default;
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // identifier names the view, so a toolkit knows which widgets to build for it.
  virtual std::string_view identifier() const = 0;

  // viewDidLoad is the loading step; the factory that makes the controller runs it once.
  virtual void viewDidLoad() {}
  // viewWillAppear is the on-show step: it runs every time the view is shown, in a message box,
  // a window or a pane, before the user can touch it.
  virtual void viewWillAppear() {}
  // viewDidDisappear is the leaving step: it runs every time the view stops being shown; for a
  // view embedded in a message box, before the box's runModal returns.
  virtual void viewDidDisappear() {}
};

}  // namespace orv::app

#endif  // ORV_APP_VIEW_CONTROLLER_H
