// SPDX-License-Identifier: Apache-2.0
// The tool's file operations on the local file system, shared by the Qt platform and the tests
// that drive the workflows against real files. Whole files only: the tool reads and writes key
// and certificate files in one piece.
#ifndef ORV_APP_LOCAL_FILES_H
#define ORV_APP_LOCAL_FILES_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/system_platform.h"

namespace orv::app {

// ReadWholeFile returns the content of the regular file |path|; a missing or unreadable file, or
// anything that is not a regular file, reads as nothing.
std::optional<std::string> ReadWholeFile(const std::string& path);

// RegularFileExists tells whether |path| names an existing regular file.
bool RegularFileExists(const std::string& path);

// WriteFileAtomically writes |bytes| to |path| through a temporary file in the same folder that
// is flushed to disk and then renamed over |path|, so |path| holds either its old content or the
// whole new content, never a part. The file is readable by its owner only (mode 0600), also when
// it replaces an older one: the tool writes private keys and certificate files. A symbolic link at
// |path| stays in place and the file it names is replaced. Returns 0 on
// success, otherwise the errno value of the step that failed (EISDIR when |path| is a folder,
// ENOENT for an empty path); on failure nothing is left behind and |path| is untouched.
int WriteFileAtomically(const std::string& path, const std::string& bytes);

// WriteNewFile writes |bytes| to |path| as WriteFileAtomically does, but only when |path| does not
// exist yet: the file appears whole or not at all, and an existing file is never replaced, also
// when another process creates it at the same moment. Returns EEXIST when |path| exists.
int WriteNewFile(const std::string& path, const std::string& bytes);

// RemoveFile deletes |path|; returns 0 on success, otherwise the errno value.
int RemoveFile(const std::string& path);

// FileStampOf returns the modification time and size of the regular file |path|, or nothing.
std::optional<SystemPlatform::FileStamp> FileStampOf(const std::string& path);

// PathKindOf tells what |path| names, without following a symbolic link.
SystemPlatform::PathKind PathKindOf(const std::string& path);

// MoveAside renames |from| (whatever it is) to |to|, never replacing an entry at |to|. Returns 0
// or the errno value (EEXIST when |to| exists).
int MoveAside(const std::string& from, const std::string& to);

// FolderEntries returns the names in |folder| without "." and "..", or nothing.
std::optional<std::vector<std::string>> FolderEntries(const std::string& folder);

// LockFile waits for an exclusive flock(2) of |path|, created owner-only when missing and never
// through a symbolic link. Nothing when it cannot be opened or locked.
std::unique_ptr<SystemPlatform::FileLock> LockFile(const std::string& path);

// MakeFolders creates |path| and any missing folder above it with mode 0700. Returns 0 when
// |path| is a folder afterwards, otherwise the errno value (ENOTDIR when a file is in the way).
int MakeFolders(const std::string& path);

}  // namespace orv::app

#endif  // ORV_APP_LOCAL_FILES_H
