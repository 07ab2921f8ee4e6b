// SPDX-License-Identifier: Apache-2.0
// orv-certtool --check-expiry [--print]: reminds the customer of a certificate that runs out
// within 30 days, through the desktop's notification service, without a window and without the
// RA service. It is a program of its own, orv-certtool-reminder, which needs Qt's core and D-Bus
// modules alone; the login autostart entry and the daily systemd user timer run it, and
// orv-certtool runs it in its own place.
#ifndef ORV_DESKTOP_CORE_EXPIRY_CHECK_H
#define ORV_DESKTOP_CORE_EXPIRY_CHECK_H

#include <cstdio>
#include <string>
#include <vector>

#include "app/system_platform.h"

namespace orv::desktop {

// ExpiryCheckRequested tells whether the command line asks for the check.
bool ExpiryCheckRequested(const std::vector<std::string>& arguments);

// ExpiryCheckPlaces are the tool's files the check refers to.
struct ExpiryCheckPlaces {
  std::string resource_folder;  // holds the tool's icon
  // The orv-certtool program, started from a reminder's action when the session bus does not
  // know the tool's name.
  std::string tool;
};

// RunExpiryCheck reads the certificate records and posts one notification for each certificate
// that is due and was not reminded of today; with "--print" among the platform's arguments it
// writes the table of records to |out| instead. Returns the exit status: 0 when it ran, also
// when nothing was due or no notification service could be reached (said on |err|); 1 when the
// records cannot be read. A QCoreApplication must exist.
int RunExpiryCheck(app::SystemPlatform& platform, const ExpiryCheckPlaces& places, std::FILE* out,
                   std::FILE* err);

// RunExpiryReminder replaces this process with the check's program (ExpiryReminderFile), which
// gets |arguments| as they are, the program path first. It returns only when that program cannot
// be started: exit status 1, said on |err|. A QCoreApplication must exist.
int RunExpiryReminder(const std::vector<std::string>& arguments, std::FILE* err);

}  // namespace orv::desktop

#endif  // ORV_DESKTOP_CORE_EXPIRY_CHECK_H
