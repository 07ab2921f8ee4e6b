// SPDX-License-Identifier: Apache-2.0
// What the customer reads about the expiry reminders: the notification of a certificate's end,
// and the notice that a certificate's end could not be recorded for a reminder.
#ifndef ORV_WORKFLOWS_REMINDER_TEXTS_H
#define ORV_WORKFLOWS_REMINDER_TEXTS_H

#include <string>

#include "workflows/expiry_records.h"
#include "workflows/expiry_reminder.h"

namespace orv::workflows {

// ReminderSummary and ReminderText are the notification's title and body.
std::string ReminderSummary(const Reminder& reminder);
std::string ReminderText(const std::string& account, const Reminder& reminder);

// RecordsNotice is what the customer is told about |written|: that a damaged records file was
// kept aside, or that the reminder of this certificate could not be recorded; empty when the
// record was written without either.
std::string RecordsNotice(const RecordsWrite& written);

}  // namespace orv::workflows

#endif  // ORV_WORKFLOWS_REMINDER_TEXTS_H
