// SPDX-License-Identifier: Apache-2.0
// Replacing a whole file so that neither a reader nor a crash ever meets half of it. The tool,
// tqcrypt and the local RA service write keys, certificates and PKCS#12 files this one way.
#ifndef ORV_BASE_REPLACE_FILE_H
#define ORV_BASE_REPLACE_FILE_H

#include <sys/types.h>

#include <string>
#include <string_view>

namespace orv::base {

// ReplaceFile writes |bytes| to a new temporary file in the folder of |path|, gives it |mode|,
// flushes it to disk and renames it over |path|; then it flushes the folder, so the rename lasts
// too. |path| holds either its old content or the whole new content, never a part, and nothing
// is removed before the new content is safely on disk. A symbolic link at |path| stays a link:
// the file it names is replaced. Returns 0, or the errno value of the step that failed, in which
// case the temporary file is gone again and |path| is untouched.
int ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode);

}  // namespace orv::base

#endif  // ORV_BASE_REPLACE_FILE_H
