// The download prompt that the application and the repair show before they write a new
// certificate file: where to put it and with which password.
#ifndef ORV_WORKFLOWS_DOWNLOAD_PROMPT_H
#define ORV_WORKFLOWS_DOWNLOAD_PROMPT_H

#include "app/app_delegate.h"

namespace orv::workflows {

// AskForDownloadTarget shows the box "憑證下載" with the download prompt until the user has given
// a folder path and a password, both then in the shared state (getExportPath, getExportPass).
// The box has no way to cancel. An empty answer is met with "請指定憑證下載路徑及憑證密碼", a
// password the tool could not open its own file with again (over 128 bytes) with its own
// message, and the box again.
void AskForDownloadTarget(app::AppDelegate& app);

}  // namespace orv::workflows

#endif  // ORV_WORKFLOWS_DOWNLOAD_PROMPT_H
