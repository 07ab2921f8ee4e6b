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

// WriteWholeFile creates or replaces |path| with |data|. A kPrivate file is created with mode
// 0600, and an existing file is narrowed to 0600 before anything is written into it.
bool WriteWholeFile(const std::string& path, const TQBytes& data, FileMode mode,
                    std::string* error);
bool WriteStandardOutput(const TQBytes& data, std::string* error);

}  // namespace tqcrypt

#endif  // TQCRYPT_FILE_IO_H
