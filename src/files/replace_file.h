// SPDX-License-Identifier: Apache-2.0
// The old name of the shared whole-file writer, kept until its last users include
// base/replace_file.h themselves.
#ifndef TQ_FILES_REPLACE_FILE_H
#define TQ_FILES_REPLACE_FILE_H

#include "base/replace_file.h"

namespace tq::files {
using orv::base::ReplaceFile;
}  // namespace tq::files

#endif  // TQ_FILES_REPLACE_FILE_H
