// SPDX-License-Identifier: Apache-2.0
#include "app/ver_detect.h"

#include <string>

#include "app/hyperlink.h"

namespace orv::app {

// Builds the production start-page address from the stored bases and shows it in a label as both
// link text and target.
void VerDetect::setHyperlinkWithTextField(Label& field) const {
  const std::string address =
      service::ServiceUrl(bases_, /*test_mode=*/false, service::kRaHomePath);
  field.setSelectable(true);
  field.setAttributedText(hyperlinkFromString(address, address));
}

}  // namespace orv::app
