#ifndef TQCRYPT_USAGE_H
#define TQCRYPT_USAGE_H

namespace tqcrypt {

// kUsage is the text of `tqcrypt --help`, also printed after a usage error.
extern const char* const kUsage;

}  // namespace tqcrypt

#endif  // TQCRYPT_USAGE_H
