// SPDX-License-Identifier: Apache-2.0
#include "keystore/store_status.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include "TQCryptoLib.h"
#include "base/file_descriptor.h"

namespace tq::keystore {
namespace {

// Below this much free room a failed write is taken to be for want of space: the database
// needs room for its journal as well as for the new rows.
constexpr unsigned long long kSpaceMargin = 1024 * 1024;

bool LowOnSpace(const std::string& folder) {
  struct statvfs info {};
  if (statvfs(folder.c_str(), &info) != 0) {
    return false;
  }
  const unsigned long long blocks = geteuid() == 0 ? info.f_bfree : info.f_bavail;
  return blocks * info.f_frsize < kSpaceMargin;
}

}  // namespace

int FileErrorStatus(int error) {
  return orv::base::IsNoSpaceError(error) ? TQ_KEYSTORE_NO_SPACE : TQ_KEYSTORE_FILE_ERROR;
}

int StoreStatus(int status, int error, const std::string& folder) {
  const bool file_failure = status == TQ_KEYSTORE_FAILED || status == TQ_KEYSTORE_FILE_ERROR;
  if (!file_failure || folder.empty()) {
    return status;
  }
  return orv::base::IsNoSpaceError(error) || LowOnSpace(folder) ? TQ_KEYSTORE_NO_SPACE : status;
}

}  // namespace tq::keystore
