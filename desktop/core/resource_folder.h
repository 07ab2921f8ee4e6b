// SPDX-License-Identifier: Apache-2.0
// Where the program finds its own resources (the environment-detection page, the icon), its web
// view module and the expiry check's program, and where that program finds the tool.
#ifndef ORV_DESKTOP_CORE_RESOURCE_FOLDER_H
#define ORV_DESKTOP_CORE_RESOURCE_FOLDER_H

#include <string>

namespace orv::desktop {

// ResourceFolder returns "<program folder>/../share/orv-certtool", cleaned. The installed layout
// (bin/ beside share/) and the build tree (which mirrors it) both resolve this way, so the tool
// finds its page wherever it is installed. Call it after QApplication exists.
std::string ResourceFolder();

// WebModuleFile returns the web view module's path, "<program folder>/../lib/orv-certtool/..."
// (the library folder as the build names it), cleaned; build tree and installation alike. Call it
// after QApplication exists.
std::string WebModuleFile();

// ExpiryReminderFile returns the expiry check's program, "<program folder>/../libexec/
// orv-certtool/orv-certtool-reminder" (the folder as the build names it), cleaned; build tree and
// installation alike. Call it after QCoreApplication exists.
std::string ExpiryReminderFile();

// ToolFileFromReminder and ResourceFolderFromReminder are, for the expiry check's program, the
// path of orv-certtool and its ResourceFolder, both found from the check's own folder. Call them
// after QCoreApplication exists.
std::string ToolFileFromReminder();
std::string ResourceFolderFromReminder();

}  // namespace orv::desktop

#endif  // ORV_DESKTOP_CORE_RESOURCE_FOLDER_H
