// SPDX-License-Identifier: Apache-2.0
// Whole-file reading and writing for tqcrypt, with standard input and output as stand-ins.
#ifndef TQCRYPT_FILE_IO_H
#define TQCRYPT_FILE_IO_H

#include <string>

#include "TQCryptoLib.h"

namespace tqcrypt {

// Private outputs (keys, PKCS#12 files) are readable by their owner only.
enum class FileMode { kNormal, kPrivate };

// ReadWholeFile sets |*out| to the contents of |path|. On failure it returns false and sets
// |*error| to a message naming the file and the reason.
bool ReadWholeFile(const std::string& path, TQBytes* out, std::string* error);
bool ReadStandardInput(TQBytes* out, std::string* error);

// CheckOutputPath tells whether |path| may be written: a regular file (or a link to one) or a
// path where nothing exists yet. Devices, pipes, sockets and folders are refused, and |*error|
// says why. Nothing is changed on disk.
bool CheckOutputPath(const std::string& path, std::string* error);

// SameOutputFile tells whether |a| and |b| would write the same file: the same path, another
// name of it (a hard link, a link, "./X") or, where neither exists yet, the same name in the
// same folder.
bool SameOutputFile(const std::string& a, const std::string& b);

// WriteWholeFile creates or replaces |path| with |data| through a temporary file in the same
// folder, flushed to disk and renamed over |path|, so a reader sees either the old file or the
// whole new one. A symbolic link stays: the file it names is what gets replaced. A kPrivate file
// gets mode 0600; a kNormal file keeps the mode of the file it replaces, or gets 0666 less the
// umask when new. Refuses what CheckOutputPath refuses.
bool WriteWholeFile(const std::string& path, const TQBytes& data, FileMode mode,
                    std::string* error);
bool WriteStandardOutput(const TQBytes& data, std::string* error);

}  // namespace tqcrypt

#endif  // TQCRYPT_FILE_IO_H
