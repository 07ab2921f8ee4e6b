// SPDX-License-Identifier: Apache-2.0
// The old name of the shared descriptor helpers, kept until their last users include
// base/file_descriptor.h themselves.
#ifndef TQ_FILES_FILE_DESCRIPTOR_H
#define TQ_FILES_FILE_DESCRIPTOR_H

#include "base/file_descriptor.h"

namespace tq::files {
using orv::base::FileDescriptor;
using orv::base::WriteAll;
}  // namespace tq::files

#endif  // TQ_FILES_FILE_DESCRIPTOR_H
