// SPDX-License-Identifier: Apache-2.0
// The check prompt that the renewal and the local check show: which certificate file, with which
// password.
#ifndef ORV_WORKFLOWS_CHECK_PROMPT_H
#define ORV_WORKFLOWS_CHECK_PROMPT_H

#include <string>

#include "app/app_delegate.h"

namespace orv::workflows {

// AskForCheckedFile shows the box "檢查憑證功能" with the check prompt ("取消" first, pressed by
// Escape; "確定" second, pressed by Return) until the user cancels or confirms with a path and a
// password, both then in the shared state (getCheckCertPath, getCheckCertPass). An empty answer
// is met with "請指定憑證路徑及密碼" and the box again. Returns false when the user cancelled.
// |offered_path|, when given, stands in the path field each time the prompt shows.
bool AskForCheckedFile(app::AppDelegate& app, const std::string& offered_path = {});

}  // namespace orv::workflows

#endif  // ORV_WORKFLOWS_CHECK_PROMPT_H
