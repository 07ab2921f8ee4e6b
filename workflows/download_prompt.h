// SPDX-License-Identifier: Apache-2.0
// The download prompt that the application and the repair show before they write a new
// certificate file: where to put it and with which password.
#ifndef ORV_WORKFLOWS_DOWNLOAD_PROMPT_H
#define ORV_WORKFLOWS_DOWNLOAD_PROMPT_H

#include <string>

#include "app/app_delegate.h"
#include "app/translation.h"

namespace orv::workflows {

// Shown when a new password and its repetition differ.
inline constexpr app::TextId kPasswordsDifferMessage =
    app::MarkText("ChangePasswordView", "請再次確認您所設定的密碼是否正確");

// Shown before a new password outside ASCII protects a file: the library writes such a password
// in the form the brokerage's own programs read, which other PKCS#12 readers refuse.
inline constexpr app::TextId kPasswordOutsideAsciiMessage = app::MarkText(
    "DownloadPrompt",
    "此密碼含有英文字母、數字及半形符號以外的字元。以此密碼保護的憑證檔可由本工具及ORV證劵的程式"
    "開啟，其他程式可能無法開啟。\n\n要重新設定密碼，或以此密碼繼續？");

// AskForDownloadTarget shows the box "憑證下載" with the download prompt until the user has given
// a folder path and a password typed the same twice, both then in the shared state
// (getExportPath, getExportPass), and answers true; or until the user cancels (取消, Escape,
// closing the box), and answers false: the caller then writes nothing. An empty answer is met with
// "請指定憑證下載路徑及憑證密碼", a differing repetition with kPasswordsDifferMessage, a password
// the tool could not open its own file with again (over 128 bytes) with its own message, and the
// box again; a password outside ASCII is first confirmed (AcceptNewPfxPassword).
[[nodiscard]] bool AskForDownloadTarget(app::AppDelegate& app);

// AcceptNewPfxPassword tells whether |password| may protect a new certificate file. An ASCII
// password may, at once. Another one is written in a form that only this tool and the brokerage's
// programs read, so the customer is told and chooses: go on (true), or go back and choose another
// password (false).
bool AcceptNewPfxPassword(app::AppDelegate& app, const std::string& password);

}  // namespace orv::workflows

#endif  // ORV_WORKFLOWS_DOWNLOAD_PROMPT_H
