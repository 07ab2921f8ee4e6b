// SPDX-License-Identifier: Apache-2.0
#include "workflows/reminder_texts.h"

#include "app/translation.h"

namespace orv::workflows {

std::string ReminderSummary(const Reminder& reminder) {
  return reminder.expired ? app::Translate("ExpiryReminder", "ORV 憑證已到期")
                          : app::Translate("ExpiryReminder", "ORV 憑證即將到期");
}

// The expired flag is tested before days_left, so the day count plays no part in the text for an
// expired certificate.
std::string ReminderText(const std::string& account, const Reminder& reminder) {
  if (reminder.expired) {
    return app::Fill(
        app::Translate("ExpiryReminder", "憑證已到期（%1），請開啟憑證工具重新申請或更新。"),
        {account});
  }
  // Zero days gets its own "today" wording, so the counted text below never has to say "in 0
  // days".
  if (reminder.days_left == 0) {
    return app::Fill(
        app::Translate("ExpiryReminder", "憑證將於今天到期（%1），請開啟憑證工具更新。"),
        {account});
  }
  // The day count goes to TranslateCount for %n, while the account goes to Fill for %1.
  return app::Fill(
      app::TranslateCount("ExpiryReminder", "憑證將於 %n 天後到期（%1），請開啟憑證工具更新。",
                          nullptr, reminder.days_left),
      {account});
}

std::string RecordsNotice(const RecordsWrite& written) {
  std::string notice;
  if (!written.kept_aside.empty()) {
    notice = app::Fill(app::Translate("ExpiryReminder",
                                      "憑證到期記錄檔無法完整讀取，已原封不動另存為 %1；"
                                      "其中可讀取的記錄都已保留。"),
                       {written.kept_aside});
  }
  // This is a separate check, not an alternative: a file can be kept aside and the write still
  // fail, giving two sentences on separate lines. With kept_aside empty and error 5, the notice is
  // the second sentence alone, without a leading newline.
  if (written.error != 0) {
    if (!notice.empty()) {
      notice += "\n";
    }
    notice += app::Fill(app::Translate("ExpiryReminder",
                                       "無法記下此憑證的到期日（錯誤 %1），憑證到期前將不會提醒。"),
                        {std::to_string(written.error)});
  }
  return notice;
}

}  // namespace orv::workflows
