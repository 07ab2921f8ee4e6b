// SPDX-License-Identifier: Apache-2.0
// AES on 16-byte blocks through the processor's AES instructions: constant time, and several
// blocks in flight wherever the mode lets blocks go independently. Round keys are (rounds + 1)
// rows of 16 bytes in block order: the encryption keys, or the decryption keys of the equivalent
// inverse cipher. |in| and |out| may be the same buffer; |chain| is updated in place.
#ifndef TQCRYPTOLIB_INTERNAL_RIJNDAEL_AESNI_H
#define TQCRYPTOLIB_INTERNAL_RIJNDAEL_AESNI_H

#include <cstddef>
#include <cstdint>

namespace tq::aesni {

// Supported tells whether the processor has the instructions below. Calling anything else here
// on a processor without them is undefined.
bool Supported();

// SubWord applies the S-box to each byte of |word| without a table lookup.
std::uint32_t SubWord(std::uint32_t word);
// InvMixColumn is InvMixColumns of one column held as a big-endian word.
std::uint32_t InvMixColumn(std::uint32_t word);

// DecryptionKeys sets the (rounds + 1) rows of |decryption| to the keys of the equivalent inverse
// cipher for the encryption keys |encryption|.
void DecryptionKeys(const std::uint8_t* encryption, int rounds, std::uint8_t* decryption);

void EncryptEcb(const std::uint8_t* keys, int rounds, const std::uint8_t* in, std::uint8_t* out,
                std::size_t blocks);
void DecryptEcb(const std::uint8_t* keys, int rounds, const std::uint8_t* in, std::uint8_t* out,
                std::size_t blocks);
void EncryptCbc(const std::uint8_t* keys, int rounds, std::uint8_t* chain, const std::uint8_t* in,
                std::uint8_t* out, std::size_t blocks);
void DecryptCbc(const std::uint8_t* keys, int rounds, std::uint8_t* chain, const std::uint8_t* in,
                std::uint8_t* out, std::size_t blocks);
// Both CFB directions take the encryption keys.
void EncryptCfb(const std::uint8_t* keys, int rounds, std::uint8_t* chain, const std::uint8_t* in,
                std::uint8_t* out, std::size_t blocks);
void DecryptCfb(const std::uint8_t* keys, int rounds, std::uint8_t* chain, const std::uint8_t* in,
                std::uint8_t* out, std::size_t blocks);

}  // namespace tq::aesni

#endif  // TQCRYPTOLIB_INTERNAL_RIJNDAEL_AESNI_H
