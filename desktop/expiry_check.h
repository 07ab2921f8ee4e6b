// SPDX-License-Identifier: Apache-2.0
// orv-certtool --check-expiry [--print]: reminds the customer of a certificate that runs out
// within 30 days, through the desktop's notification service, without a window and without the
// RA service. The login autostart entry and the daily systemd user timer run it.
#ifndef ORV_DESKTOP_EXPIRY_CHECK_H
#define ORV_DESKTOP_EXPIRY_CHECK_H

#include <cstdio>
#include <string>
#include <vector>

#include "app/platform.h"

namespace orv::desktop {

// ExpiryCheckRequested tells whether the command line asks for the check.
bool ExpiryCheckRequested(const std::vector<std::string>& arguments);

// RunExpiryCheck reads the certificate records and posts one notification for each certificate
// that is due and was not reminded of today; with "--print" among the platform's arguments it
// writes the table of records to |out| instead. Returns the exit status: 0 when it ran, also
// when nothing was due or no notification service could be reached (said on |err|); 1 when the
// records cannot be read. A QCoreApplication must exist.
int RunExpiryCheck(app::Platform& platform, std::FILE* out, std::FILE* err);

}  // namespace orv::desktop

#endif  // ORV_DESKTOP_EXPIRY_CHECK_H
