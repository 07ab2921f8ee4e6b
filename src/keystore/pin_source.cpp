// SPDX-License-Identifier: Apache-2.0
#include "keystore/pin_source.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "TQCryptoLib.h"
#include "keystore/settings.h"

namespace tq::keystore {
namespace {

std::string FirstLine(std::string text) {
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') {
    text.pop_back();
  }
  return text;
}

}  // namespace

int ReadPin(const std::string& source, std::string* pin) {
  if (source.rfind("env:", 0) == 0) {
    const char* value = std::getenv(source.substr(4).c_str());
    if (value == nullptr || *value == '\0') {
      return TQ_KEYSTORE_UNAVAILABLE;
    }
    *pin = FirstLine(value);
    return 0;
  }
  if (source.rfind("file:", 0) != 0) {
    return TQ_KEYSTORE_UNAVAILABLE;
  }
  const std::string path = source.substr(5);
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    // A PIN file that is there but cannot be read is a fault of the store, not a missing PIN.
    return errno == ENOENT ? TQ_KEYSTORE_UNAVAILABLE : TQ_KEYSTORE_FILE_ERROR;
  }
  if (!CheckPrivateFile(path)) {
    return TQ_KEYSTORE_UNSAFE_FOLDER;
  }
  std::string line;
  std::getline(file, line);
  if (file.bad()) {
    return TQ_KEYSTORE_FILE_ERROR;
  }
  if (line.empty() && !file) {
    return TQ_KEYSTORE_UNAVAILABLE;
  }
  *pin = FirstLine(line);
  return 0;
}

}  // namespace tq::keystore
