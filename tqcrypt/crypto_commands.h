// SPDX-License-Identifier: Apache-2.0
// The tqcrypt commands for signatures, envelopes, AES, PBKDF2 and the look inside PKCS#12 files.
// Each takes its parsed invocation and returns the process exit status.
#ifndef TQCRYPT_CRYPTO_COMMANDS_H
#define TQCRYPT_CRYPTO_COMMANDS_H

#include "command_line.h"

namespace tqcrypt {

int RunSign(const Invocation& invocation);
int RunEnvelope(const Invocation& invocation);
int RunOpenEnvelope(const Invocation& invocation);
int RunAesEncrypt(const Invocation& invocation);
int RunAesDecrypt(const Invocation& invocation);
int RunPbkdf2(const Invocation& invocation);
int RunPkcs12Info(const Invocation& invocation);

}  // namespace tqcrypt

#endif  // TQCRYPT_CRYPTO_COMMANDS_H
