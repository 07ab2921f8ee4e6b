// SPDX-License-Identifier: Apache-2.0
// tqcrypt keystore: the key store's identities and keys from the command line.
#ifndef TQCRYPT_KEYSTORE_COMMAND_H
#define TQCRYPT_KEYSTORE_COMMAND_H

#include "command_line.h"

namespace tqcrypt {

// KeystoreSpec accepts the options of every keystore action; RunKeystore checks which ones the
// chosen action needs.
CommandSpec KeystoreSpec();
int RunKeystore(const Invocation& invocation);

}  // namespace tqcrypt

#endif  // TQCRYPT_KEYSTORE_COMMAND_H
