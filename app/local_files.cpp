#include "app/local_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <utility>

#include "files/replace_file.h"

namespace orv::app {

std::optional<std::string> ReadWholeFile(const std::string& path) {
  if (!RegularFileExists(path)) {
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) {
    return std::nullopt;
  }
  return std::move(content).str();
}

bool RegularFileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

int WriteFileAtomically(const std::string& path, const std::string& bytes) {
  if (path.empty()) {
    return ENOENT;
  }
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    return S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
  }
  // Owner-only, also when it replaces an older file: the tool writes keys and PKCS#12 files.
  return tq::files::ReplaceFile(path, bytes, 0600);
}

int RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

}  // namespace orv::app
