// SPDX-License-Identifier: Apache-2.0
// The Qt implementation of the system half of the platform seam: the command line, the process
// environment, local files, the clock and the diagnostic log. It needs Qt's core alone, so the
// expiry check runs on it without the window toolkit; QtPlatform holds one for its own system
// services.
#ifndef ORV_DESKTOP_CORE_QT_SYSTEM_PLATFORM_H
#define ORV_DESKTOP_CORE_QT_SYSTEM_PLATFORM_H

#include <mutex>
#include <string>
#include <vector>

#include "app/system_platform.h"

namespace orv::desktop {

class QtSystemPlatform final : public app::SystemPlatform {
 public:
  // |arguments| is the command line as the process got it.
  explicit QtSystemPlatform(std::vector<std::string> arguments);

  std::vector<std::string> arguments() const override { return arguments_; }
  std::optional<std::string> environment(const std::string& name) const override;
  std::optional<std::string> readFile(const std::string& path) const override;
  bool fileExists(const std::string& path) const override;
  int createFile(const std::string& path, const std::string& bytes) override;
  int createNewFile(const std::string& path, const std::string& bytes) override;
  int removeFile(const std::string& path) override;
  std::optional<FileStamp> fileStamp(const std::string& path) const override;
  int makeFolders(const std::string& path) override;
  std::chrono::local_seconds localNow() const override;
  void sleepFor(std::chrono::milliseconds duration) override;
  // One line on standard error: local time to the millisecond, the program and its process ID.
  void log(const std::string& line) override;

 private:
  std::vector<std::string> arguments_;
  std::mutex log_mutex_;
};

}  // namespace orv::desktop

#endif  // ORV_DESKTOP_CORE_QT_SYSTEM_PLATFORM_H
