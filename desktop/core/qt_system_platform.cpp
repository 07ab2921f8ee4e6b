// SPDX-License-Identifier: Apache-2.0
#include "desktop/core/qt_system_platform.h"

#include <unistd.h>

#include <QByteArray>
#include <QDateTime>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <utility>

#include "app/local_files.h"

namespace orv::desktop {

// Carries out system requests by passing file work to the app helpers and the rest to the C and
// C++ libraries; Qt serves only to format the log's time stamp. The stored command line and the
// mutex that log takes are the only state kept between calls.
QtSystemPlatform::QtSystemPlatform(std::vector<std::string> arguments)
    : arguments_(std::move(arguments)) {}

std::optional<std::string> QtSystemPlatform::environment(const std::string& name) const {
  const char* value = std::getenv(name.c_str());
  // A variable that is set but empty comes back as an empty string, so a caller can tell it from
  // one that is not set.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> QtSystemPlatform::readFile(const std::string& path) const {
  return app::ReadWholeFile(path);
}

bool QtSystemPlatform::fileExists(const std::string& path) const {
  return app::RegularFileExists(path);
}

int QtSystemPlatform::createFile(const std::string& path, const std::string& bytes) {
  return app::WriteFileAtomically(path, bytes);
}

int QtSystemPlatform::createNewFile(const std::string& path, const std::string& bytes) {
  return app::WriteNewFile(path, bytes);
}

int QtSystemPlatform::removeFile(const std::string& path) { return app::RemoveFile(path); }

std::optional<app::SystemPlatform::FileStamp> QtSystemPlatform::fileStamp(
    const std::string& path) const {
  return app::FileStampOf(path);
}

int QtSystemPlatform::makeFolders(const std::string& path) { return app::MakeFolders(path); }

std::chrono::local_seconds QtSystemPlatform::localNow() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  using namespace std::chrono;
  // tm counts years from 1900 and months from 0: tm_year 125, tm_mon 0 and tm_mday 15 give 15
  // January 2025.
  const local_days day{year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday};
  return day + hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec};
}

void QtSystemPlatform::sleepFor(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

void QtSystemPlatform::log(const std::string& line) {
  const QByteArray stamp =
      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
  // Held through both the print and the flush, so lines from several threads come out one at a
  // time. The stamp is made before the wait and tells when log was called.
  std::lock_guard<std::mutex> lock(log_mutex_);
  std::fprintf(stderr, "%s orv-certtool[%d] %s\n", stamp.constData(), static_cast<int>(::getpid()),
               line.c_str());
  std::fflush(stderr);
}

}  // namespace orv::desktop
