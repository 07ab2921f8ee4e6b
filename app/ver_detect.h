// SPDX-License-Identifier: Apache-2.0
// The update view the version check embeds in its dialog.
#ifndef ORV_APP_VER_DETECT_H
#define ORV_APP_VER_DETECT_H

#include <string_view>

#include "app/controls.h"
#include "app/translation.h"
#include "app/view_controller.h"
#include "service/endpoints.h"

namespace orv::app {

// The update view's caption: a newer build is named, or no version information came at all.
inline constexpr TextId kNewVersionText =
    MarkText("VerDetect", "本工具已有新版本，請至下列網站下載並安裝後再使用：");
inline constexpr TextId kVersionUncheckedText =
    MarkText("VerDetect",
             "無法確認本工具的版本，請確認網路連線後再重新啟動本工具，或至下列網站下載最新版本：");

// VerDetect is the update view embedded in the update dialog: a caption and a link to the start
// page of the RA web site on the production service, whatever mode the tool runs in.
class VerDetect : public ViewController {
 public:
  explicit VerDetect(const service::ServiceBases& bases) : bases_(bases) {
    caption.setText(Translate(kNewVersionText));
  }
  static constexpr std::string_view kViewId = kVerDetectViewId;
  std::string_view identifier() const override { return kViewId; }
  void viewDidLoad() override { setHyperlinkWithTextField(urldetect); }

  // setHyperlinkWithTextField makes |field| selectable and sets the start-page link, whose
  // visible text is the address itself.
  void setHyperlinkWithTextField(Label& field) const;

  Label caption;
  Label urldetect;

 private:
  service::ServiceBases bases_;
};

}  // namespace orv::app

#endif  // ORV_APP_VER_DETECT_H
