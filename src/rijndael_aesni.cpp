// SPDX-License-Identifier: Apache-2.0
#include "internal/rijndael_aesni.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

// Runs AES on 16-byte blocks with the x86 AES instructions in ECB, CBC and CFB, and supplies the
// key-schedule steps that rijndael.cpp takes from the same instructions. A mode function hands its
// round count to ByRounds, which picks an instance that loads the round keys once and then works
// through the blocks. CBC and CFB read the chain block first and write it back last, so successive
// calls continue one stream. Supported must have returned true before another function here runs,
// because a processor without these instructions faults on them. On other architectures stubs
// stand in and Supported returns false.
#define TQ_AESNI __attribute__((target("aes,sse4.1")))

namespace tq::aesni {
namespace {

// Eight blocks in flight hide the latency of the AES instructions behind their throughput.
constexpr std::size_t kLanes = 8;

// Load and Store use the unaligned forms because a byte pointer promises no 16-byte alignment.
TQ_AESNI inline __m128i Load(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

TQ_AESNI inline void Store(std::uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Keys copies kRounds + 1 rows of 16 bytes, so |bytes| must hold 176 bytes for 10 rounds and 240
// for 14. With the count a compile-time constant, the round loops can be unrolled completely.
template <int kRounds>
struct Keys {
  __m128i k[kRounds + 1];
  TQ_AESNI explicit Keys(const std::uint8_t* bytes) {
    for (int r = 0; r <= kRounds; ++r) {
      k[r] = Load(bytes + 16 * r);
    }
  }
};

// The two directions differ only in their round instructions; the rest of each mode is shared.
enum class Direction { kEncrypt, kDecrypt };
constexpr Direction kEncrypt = Direction::kEncrypt;
constexpr Direction kDecrypt = Direction::kDecrypt;

// The decrypting instruction follows the equivalent inverse cipher, so its inner keys must already
// have passed through InvMixColumns, as DecryptionKeys arranges. Encryption keys merely reversed
// would give wrong plaintext.
template <Direction kDirection>
TQ_AESNI inline __m128i Round(__m128i b, __m128i key) {
  if constexpr (kDirection == kEncrypt) {
    return _mm_aesenc_si128(b, key);
  } else {
    return _mm_aesdec_si128(b, key);
  }
}

// The last round has no column mixing, which is why the outermost key rows stay unmixed in both
// directions.
template <Direction kDirection>
TQ_AESNI inline __m128i LastRound(__m128i b, __m128i key) {
  if constexpr (kDirection == kEncrypt) {
    return _mm_aesenclast_si128(b, key);
  } else {
    return _mm_aesdeclast_si128(b, key);
  }
}

// Cipher1 runs one block through all rounds, with the keys of |kDirection|.
template <Direction kDirection, int kRounds>
TQ_AESNI inline __m128i Cipher1(const Keys<kRounds>& keys, __m128i b) {
  // Row 0 is only xored in. With 10 rounds the loop then uses rows 1 to 9, and row 10 goes to the
  // last round.
  b = _mm_xor_si128(b, keys.k[0]);
#pragma GCC unroll 14
  for (int r = 1; r < kRounds; ++r) {
    b = Round<kDirection>(b, keys.k[r]);
  }
  return LastRound<kDirection>(b, keys.k[kRounds]);
}

// CipherLanes runs kLanes independent blocks round by round, so their instructions overlap.
template <Direction kDirection, int kRounds>
TQ_AESNI inline void CipherLanes(const Keys<kRounds>& keys, __m128i* b) {
#pragma GCC unroll 8
  for (std::size_t j = 0; j < kLanes; ++j) {
    b[j] = _mm_xor_si128(b[j], keys.k[0]);
  }
#pragma GCC unroll 14
  for (int r = 1; r < kRounds; ++r) {
#pragma GCC unroll 8
    for (std::size_t j = 0; j < kLanes; ++j) {
      b[j] = Round<kDirection>(b[j], keys.k[r]);
    }
  }
#pragma GCC unroll 8
  for (std::size_t j = 0; j < kLanes; ++j) {
    b[j] = LastRound<kDirection>(b[j], keys.k[kRounds]);
  }
}

template <Direction kDirection, int kRounds>
TQ_AESNI void EcbN(const std::uint8_t* key_bytes, const std::uint8_t* in, std::uint8_t* out,
                   std::size_t blocks) {
  const Keys<kRounds> keys(key_bytes);
  std::size_t i = 0;
  // 19 blocks make two groups of eight, and the loop below takes the remaining three singly. A
  // group is loaded in full before it is stored, so |in| and |out| may be the same buffer.
  for (; i + kLanes <= blocks; i += kLanes) {
    __m128i b[kLanes];
    for (std::size_t j = 0; j < kLanes; ++j) {
      b[j] = Load(in + 16 * (i + j));
    }
    CipherLanes<kDirection>(keys, b);
    for (std::size_t j = 0; j < kLanes; ++j) {
      Store(out + 16 * (i + j), b[j]);
    }
  }
  for (; i < blocks; ++i) {
    Store(out + 16 * i, Cipher1<kDirection>(keys, Load(in + 16 * i)));
  }
}

template <int kRounds>
TQ_AESNI void EncryptEcbN(const std::uint8_t* key_bytes, const std::uint8_t* in, std::uint8_t* out,
                          std::size_t blocks) {
  EcbN<kEncrypt, kRounds>(key_bytes, in, out, blocks);
}

template <int kRounds>
TQ_AESNI void DecryptEcbN(const std::uint8_t* key_bytes, const std::uint8_t* in, std::uint8_t* out,
                          std::size_t blocks) {
  EcbN<kDecrypt, kRounds>(key_bytes, in, out, blocks);
}

// Each block is xored with the ciphertext before it, so a block cannot start until the previous
// one is finished and the lanes are of no use here.
template <int kRounds>
TQ_AESNI void EncryptCbcN(const std::uint8_t* key_bytes, std::uint8_t* chain_bytes,
                          const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
  const Keys<kRounds> keys(key_bytes);
  __m128i chain = Load(chain_bytes);
  for (std::size_t i = 0; i < blocks; ++i) {
    chain = Cipher1<kEncrypt>(keys, _mm_xor_si128(chain, Load(in + 16 * i)));
    Store(out + 16 * i, chain);
  }
  Store(chain_bytes, chain);
}

// Unlike encryption, decryption can use the lanes: every cipher input is ciphertext that is
// already at hand, and chaining is only an xor afterwards.
template <int kRounds>
TQ_AESNI void DecryptCbcN(const std::uint8_t* key_bytes, std::uint8_t* chain_bytes,
                          const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
  const Keys<kRounds> keys(key_bytes);
  __m128i chain = Load(chain_bytes);
  std::size_t i = 0;
  for (; i + kLanes <= blocks; i += kLanes) {
    __m128i c[kLanes];
    __m128i b[kLanes];
    for (std::size_t j = 0; j < kLanes; ++j) {
      // The ciphertext is kept apart from the working copy because the xor and the next chain
      // still need it after |b| is transformed and, when working in place, after |in| is
      // overwritten.
      c[j] = Load(in + 16 * (i + j));
      b[j] = c[j];
    }
    CipherLanes<kDecrypt>(keys, b);
    // The first block of a group chains to the ciphertext before the group, the other seven to
    // their neighbour within it.
    Store(out + 16 * i, _mm_xor_si128(b[0], chain));
    for (std::size_t j = 1; j < kLanes; ++j) {
      Store(out + 16 * (i + j), _mm_xor_si128(b[j], c[j - 1]));
    }
    chain = c[kLanes - 1];
  }
  for (; i < blocks; ++i) {
    const __m128i c = Load(in + 16 * i);
    Store(out + 16 * i, _mm_xor_si128(Cipher1<kDecrypt>(keys, c), chain));
    chain = c;
  }
  // The last ciphertext block becomes the chain for the next call; with zero blocks the chain goes
  // back unchanged.
  Store(chain_bytes, chain);
}

// The previous ciphertext is encrypted and the result xored with the plaintext, so this mode is
// serial like CBC encryption.
template <int kRounds>
TQ_AESNI void EncryptCfbN(const std::uint8_t* key_bytes, std::uint8_t* chain_bytes,
                          const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
  const Keys<kRounds> keys(key_bytes);
  __m128i chain = Load(chain_bytes);
  for (std::size_t i = 0; i < blocks; ++i) {
    chain = _mm_xor_si128(Cipher1<kEncrypt>(keys, chain), Load(in + 16 * i));
    Store(out + 16 * i, chain);
  }
  Store(chain_bytes, chain);
}

// CFB decrypts with the forward cipher, so |key_bytes| must be the encryption keys. The lanes work
// because the cipher inputs are the chain and ciphertext that is already known.
template <int kRounds>
TQ_AESNI void DecryptCfbN(const std::uint8_t* key_bytes, std::uint8_t* chain_bytes,
                          const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
  const Keys<kRounds> keys(key_bytes);
  __m128i chain = Load(chain_bytes);
  std::size_t i = 0;
  for (; i + kLanes <= blocks; i += kLanes) {
    __m128i c[kLanes];
    __m128i b[kLanes];
    for (std::size_t j = 0; j < kLanes; ++j) {
      c[j] = Load(in + 16 * (i + j));
      // The inputs are the ciphertexts shifted by one: lane 0 takes the chain, and lane 3 takes
      // block 2 of the group.
      b[j] = j == 0 ? chain : c[j - 1];
    }
    CipherLanes<kEncrypt>(keys, b);
    for (std::size_t j = 0; j < kLanes; ++j) {
      Store(out + 16 * (i + j), _mm_xor_si128(b[j], c[j]));
    }
    chain = c[kLanes - 1];
  }
  for (; i < blocks; ++i) {
    const __m128i c = Load(in + 16 * i);
    Store(out + 16 * i, _mm_xor_si128(Cipher1<kEncrypt>(keys, chain), c));
    chain = c;
  }
  Store(chain_bytes, chain);
}

// ByRounds calls the instance of |fn| unrolled for |rounds| (10, 12 or 14).
template <template <int> class Fn, typename... Args>
void ByRounds(int rounds, Args... args) {
  // A 16-byte block with a key of 16, 24 or 32 bytes gives 10, 12 or 14 rounds. Any other count
  // would run as 14 and read 15 key rows.
  if (rounds == 10) {
    Fn<10>::Run(args...);
  } else if (rounds == 12) {
    Fn<12>::Run(args...);
  } else {
    Fn<14>::Run(args...);
  }
}

// A function template cannot be passed as a template template argument, so each mode is wrapped in
// a struct whose static Run forwards to it.
#define TQ_AESNI_DISPATCH(Name, Impl) \
  template <int kRounds>              \
  struct Name {                       \
    template <typename... Args>       \
    static void Run(Args... args) {   \
      Impl<kRounds>(args...);         \
    }                                 \
  };

TQ_AESNI_DISPATCH(EcbEncrypt, EncryptEcbN)
TQ_AESNI_DISPATCH(EcbDecrypt, DecryptEcbN)
TQ_AESNI_DISPATCH(CbcEncrypt, EncryptCbcN)
TQ_AESNI_DISPATCH(CbcDecrypt, DecryptCbcN)
TQ_AESNI_DISPATCH(CfbEncrypt, EncryptCfbN)
TQ_AESNI_DISPATCH(CfbDecrypt, DecryptCfbN)

#undef TQ_AESNI_DISPATCH

}  // namespace

// Both features are tested because TQ_AESNI lets the compiler use either. The init call makes the
// result valid even before static constructors have run.
bool Supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
}

TQ_AESNI std::uint32_t SubWord(std::uint32_t word) {
  // With a round constant of 0, lane 0 of the key-generation assist is SubWord of lane 1.
  const __m128i v = _mm_set1_epi32(static_cast<int>(word));
  // The S-box works on each byte alone, so byte order does not matter and no swap is needed.
  // Rotation and round constant are left to ExpandKey.
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_aeskeygenassist_si128(v, 0)));
}

TQ_AESNI std::uint32_t InvMixColumn(std::uint32_t word) {
  // Words hold a column's first byte at the top, while the register expects it lowest: 0x01020304
  // goes in as 0x04030201, and the result is swapped back. The other three columns are zero and
  // ignored.
  const __m128i column = _mm_cvtsi32_si128(static_cast<int>(__builtin_bswap32(word)));
  const auto mixed = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_aesimc_si128(column)));
  return __builtin_bswap32(mixed);
}

// Writes the rows in reverse order, mixing the inner ones: with 10 rounds, row 1 is made from
// encryption row 9. The buffers must not overlap, since encryption row 0 is read last, after
// decryption row 0 has been written.
TQ_AESNI void DecryptionKeys(const std::uint8_t* encryption, int rounds, std::uint8_t* decryption) {
  Store(decryption, Load(encryption + 16 * rounds));
  for (int r = 1; r < rounds; ++r) {
    Store(decryption + 16 * r, _mm_aesimc_si128(Load(encryption + 16 * (rounds - r))));
  }
  Store(decryption + 16 * rounds, Load(encryption));
}

void EncryptEcb(const std::uint8_t* keys, int rounds, const std::uint8_t* in, std::uint8_t* out,
                std::size_t blocks) {
  ByRounds<EcbEncrypt>(rounds, keys, in, out, blocks);
}

// |keys| are the rows made by DecryptionKeys, not the encryption rows.
void DecryptEcb(const std::uint8_t* keys, int rounds, const std::uint8_t* in, std::uint8_t* out,
                std::size_t blocks) {
  ByRounds<EcbDecrypt>(rounds, keys, in, out, blocks);
}

void EncryptCbc(const std::uint8_t* keys, int rounds, std::uint8_t* chain, const std::uint8_t* in,
                std::uint8_t* out, std::size_t blocks) {
  ByRounds<CbcEncrypt>(rounds, keys, chain, in, out, blocks);
}

void DecryptCbc(const std::uint8_t* keys, int rounds, std::uint8_t* chain, const std::uint8_t* in,
                std::uint8_t* out, std::size_t blocks) {
  ByRounds<CbcDecrypt>(rounds, keys, chain, in, out, blocks);
}

void EncryptCfb(const std::uint8_t* keys, int rounds, std::uint8_t* chain, const std::uint8_t* in,
                std::uint8_t* out, std::size_t blocks) {
  ByRounds<CfbEncrypt>(rounds, keys, chain, in, out, blocks);
}

// Takes encryption keys although it decrypts, unlike DecryptEcb and DecryptCbc.
void DecryptCfb(const std::uint8_t* keys, int rounds, std::uint8_t* chain, const std::uint8_t* in,
                std::uint8_t* out, std::size_t blocks) {
  ByRounds<CfbDecrypt>(rounds, keys, chain, in, out, blocks);
}

}  // namespace tq::aesni

#else  // no AES instructions on this architecture: the table path serves every block

namespace tq::aesni {

// Returning false makes the Rijndael constructor settle on the table path, even when the hardware
// path is asked for.
bool Supported() { return false; }
// The stubs from here on let the calls in rijndael.cpp link; they transform nothing and leave
// their output buffers unwritten.
std::uint32_t SubWord(std::uint32_t word) { return word; }
std::uint32_t InvMixColumn(std::uint32_t word) { return word; }
void DecryptionKeys(const std::uint8_t*, int, std::uint8_t*) {}
void EncryptEcb(const std::uint8_t*, int, const std::uint8_t*, std::uint8_t*, std::size_t) {}
void DecryptEcb(const std::uint8_t*, int, const std::uint8_t*, std::uint8_t*, std::size_t) {}
void EncryptCbc(const std::uint8_t*, int, std::uint8_t*, const std::uint8_t*, std::uint8_t*,
                std::size_t) {}
void DecryptCbc(const std::uint8_t*, int, std::uint8_t*, const std::uint8_t*, std::uint8_t*,
                std::size_t) {}
void EncryptCfb(const std::uint8_t*, int, std::uint8_t*, const std::uint8_t*, std::uint8_t*,
                std::size_t) {}
void DecryptCfb(const std::uint8_t*, int, std::uint8_t*, const std::uint8_t*, std::uint8_t*,
                std::size_t) {}

}  // namespace tq::aesni

#endif
