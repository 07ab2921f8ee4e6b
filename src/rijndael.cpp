// SPDX-License-Identifier: Apache-2.0
#include "internal/rijndael.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "TQCryptoLib.h"
#include "internal/guard.h"
#include "internal/rijndael_aesni.h"

namespace tq {
namespace {

constexpr std::uint8_t XTime(std::uint8_t a) {
  return static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) != 0 ? 0x1b : 0));
}

constexpr std::uint8_t GfMul(std::uint8_t a, std::uint8_t b) {
  std::uint8_t product = 0;
  while (b != 0) {
    if ((b & 1) != 0) {
      product ^= a;
    }
    a = XTime(a);
    b >>= 1;
  }
  return product;
}

constexpr std::uint8_t RotateByteLeft(std::uint8_t b, int n) {
  return static_cast<std::uint8_t>((b << n) | (b >> (8 - n)));
}

constexpr std::uint32_t RotateRight(std::uint32_t w, int n) { return (w >> n) | (w << (32 - n)); }

constexpr std::uint32_t Word(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  return (std::uint32_t{b0} << 24) | (std::uint32_t{b1} << 16) | (std::uint32_t{b2} << 8) | b3;
}

// The constant tables, computed at compile time from the field arithmetic rather than typed in,
// so that a wrong entry cannot hide in a wall of hexadecimal.
struct Tables {
  std::uint8_t sm_S[256];
  std::uint8_t sm_Si[256];
  std::uint32_t Te[4][256];  // SubBytes and MixColumns, one table per byte position
  std::uint32_t Td[4][256];  // InvSubBytes and InvMixColumns
  std::uint32_t U[4][256];   // InvMixColumns alone, for the decryption round keys
  std::uint8_t sm_rcon[30];
};

constexpr Tables BuildTables() {
  Tables t{};
  std::uint8_t exp[255] = {};
  std::uint8_t log[256] = {};
  std::uint8_t x = 1;
  for (int i = 0; i < 255; ++i) {  // 3 generates the multiplicative group
    exp[i] = x;
    log[x] = static_cast<std::uint8_t>(i);
    x = GfMul(x, 3);
  }
  for (int a = 0; a < 256; ++a) {
    const std::uint8_t inverse = a == 0 ? 0 : exp[(255 - log[a]) % 255];
    const std::uint8_t s = inverse ^ RotateByteLeft(inverse, 1) ^ RotateByteLeft(inverse, 2) ^
                           RotateByteLeft(inverse, 3) ^ RotateByteLeft(inverse, 4) ^ 0x63;
    t.sm_S[a] = s;
    t.sm_Si[s] = static_cast<std::uint8_t>(a);
  }
  for (int a = 0; a < 256; ++a) {
    const std::uint8_t s = t.sm_S[a];
    const std::uint8_t si = t.sm_Si[a];
    const auto b = static_cast<std::uint8_t>(a);
    const std::uint32_t te = Word(GfMul(s, 2), s, s, GfMul(s, 3));
    const std::uint32_t td = Word(GfMul(si, 14), GfMul(si, 9), GfMul(si, 13), GfMul(si, 11));
    const std::uint32_t u = Word(GfMul(b, 14), GfMul(b, 9), GfMul(b, 13), GfMul(b, 11));
    for (int k = 0; k < 4; ++k) {
      t.Te[k][a] = k == 0 ? te : RotateRight(te, 8 * k);
      t.Td[k][a] = k == 0 ? td : RotateRight(td, 8 * k);
      t.U[k][a] = k == 0 ? u : RotateRight(u, 8 * k);
    }
  }
  std::uint8_t rcon = 1;
  for (auto& entry : t.sm_rcon) {
    entry = rcon;
    rcon = XTime(rcon);
  }
  return t;
}

constexpr Tables kTables = BuildTables();
static_assert(kTables.sm_S[0x00] == 0x63 && kTables.sm_S[0x53] == 0xed);
static_assert(kTables.sm_rcon[9] == 0x36);

const auto& sm_S = kTables.sm_S;

// Row-shift offsets of rows 1, 2 and 3 for blocks of 4, 6 and 8 words.
constexpr int sm_shifts[3][3] = {{1, 2, 3}, {1, 2, 3}, {1, 3, 4}};

inline std::uint32_t LoadBE(const std::uint8_t* p) { return Word(p[0], p[1], p[2], p[3]); }

inline void StoreBE(std::uint8_t* p, std::uint32_t w) {
  p[0] = static_cast<std::uint8_t>(w >> 24);
  p[1] = static_cast<std::uint8_t>(w >> 16);
  p[2] = static_cast<std::uint8_t>(w >> 8);
  p[3] = static_cast<std::uint8_t>(w);
}

inline void LoadWords(const std::uint8_t* p, std::uint32_t (&words)[4]) {
#pragma GCC unroll 8
  for (int j = 0; j < 4; ++j) {
    words[j] = LoadBE(p + 4 * j);
  }
}

inline void StoreWords(const std::uint32_t (&words)[4], std::uint8_t* p) {
#pragma GCC unroll 8
  for (int j = 0; j < 4; ++j) {
    StoreBE(p + 4 * j, words[j]);
  }
}

inline std::uint8_t Byte(std::uint32_t w, int index) {
  return static_cast<std::uint8_t>(w >> (24 - 8 * index));
}

std::uint32_t SubWordTable(std::uint32_t w) {
  return Word(sm_S[Byte(w, 0)], sm_S[Byte(w, 1)], sm_S[Byte(w, 2)], sm_S[Byte(w, 3)]);
}

std::uint32_t InvMixColumnTable(std::uint32_t w) {
  return kTables.U[0][Byte(w, 0)] ^ kTables.U[1][Byte(w, 1)] ^ kTables.U[2][Byte(w, 2)] ^
         kTables.U[3][Byte(w, 3)];
}

bool IsRijndaelSize(int bytes) { return bytes == 16 || bytes == 24 || bytes == 32; }

// The table rounds are the same in both directions but for their tables and the direction of
// the row shift: row r of column j comes from column j + shift(r) when encrypting and from column
// j - shift(r) when decrypting.
enum class Direction { kEncrypt, kDecrypt };

template <Direction kDirection, int kWords>
constexpr int SourceColumn(int j, int row) {
  const int shift = sm_shifts[(kWords - 4) / 2][row - 1];
  return kDirection == Direction::kEncrypt ? (j + shift) % kWords : (j + kWords - shift) % kWords;
}

// CipherWords runs every round on a block held as |kWords| words, with the round keys |k| of
// |rounds| + 1 rows (the decryption keys when decrypting). Always inlined, and every loop over a
// block's words here and in its callers unrolled: only words named by constants stay in
// registers; indexed by a variable, or passed to a call, the state goes through memory and the
// table path runs at half speed.
template <Direction kDirection, int kWords>
[[gnu::always_inline]] inline void CipherWords(const Rijndael::RoundKeys& k, int rounds,
                                               std::uint32_t (&s)[kWords]) {
  constexpr bool kEncrypt = kDirection == Direction::kEncrypt;
  const auto& T = kEncrypt ? kTables.Te : kTables.Td;
  const auto& box = kEncrypt ? kTables.sm_S : kTables.sm_Si;
  constexpr auto from = SourceColumn<kDirection, kWords>;
#pragma GCC unroll 8
  for (int j = 0; j < kWords; ++j) {
    s[j] ^= k[0][j];
  }
  std::uint32_t t[kWords];
  for (int r = 1; r < rounds; ++r) {
#pragma GCC unroll 8
    for (int j = 0; j < kWords; ++j) {
      t[j] = T[0][s[j] >> 24] ^ T[1][(s[from(j, 1)] >> 16) & 0xff] ^
             T[2][(s[from(j, 2)] >> 8) & 0xff] ^ T[3][s[from(j, 3)] & 0xff] ^ k[r][j];
    }
#pragma GCC unroll 8
    for (int j = 0; j < kWords; ++j) {
      s[j] = t[j];
    }
  }
#pragma GCC unroll 8
  for (int j = 0; j < kWords; ++j) {
    t[j] = Word(box[s[j] >> 24], box[(s[from(j, 1)] >> 16) & 0xff],
                box[(s[from(j, 2)] >> 8) & 0xff], box[s[from(j, 3)] & 0xff]) ^
           k[rounds][j];
  }
#pragma GCC unroll 8
  for (int j = 0; j < kWords; ++j) {
    s[j] = t[j];
  }
}

template <Direction kDirection, int kWords>
void CipherBlock(const Rijndael::RoundKeys& k, int rounds, const std::uint8_t* in,
                 std::uint8_t* out) {
  std::uint32_t s[kWords];
#pragma GCC unroll 8
  for (int j = 0; j < kWords; ++j) {
    s[j] = LoadBE(in + 4 * j);
  }
  CipherWords<kDirection, kWords>(k, rounds, s);
#pragma GCC unroll 8
  for (int j = 0; j < kWords; ++j) {
    StoreBE(out + 4 * j, s[j]);
  }
}

AesPath ChooseAesPath() {
  const char* forced = std::getenv("TQCRYPTO_AES");
  if (forced != nullptr && std::string_view(forced) == "table") {
    return AesPath::kTable;
  }
  return HardwareAesAvailable() ? AesPath::kHardware : AesPath::kTable;
}

}  // namespace

bool HardwareAesAvailable() {
  static const bool available = aesni::Supported();
  return available;
}

AesPath DefaultAesPath() {
  static const AesPath path = ChooseAesPath();
  return path;
}

Rijndael::Rijndael() : Rijndael(DefaultAesPath()) {}

Rijndael::Rijndael(AesPath path)
    : m_path(path == AesPath::kHardware && HardwareAesAvailable() ? AesPath::kHardware
                                                                  : AesPath::kTable) {}

Rijndael::~Rijndael() {
  // Only the rows some key has reached hold key material.
  const auto rows = static_cast<std::size_t>(m_rowsUsed);
  OPENSSL_cleanse(m_Ke.data(), rows * sizeof(m_Ke[0]));
  OPENSSL_cleanse(m_Kd.data(), rows * sizeof(m_Kd[0]));
  OPENSSL_cleanse(m_hwKe.data(), rows * 16);
  OPENSSL_cleanse(m_hwKd.data(), rows * 16);
  OPENSSL_cleanse(m_chain0.data(), sizeof(m_chain0));
  OPENSSL_cleanse(m_chain.data(), sizeof(m_chain));
}

bool Rijndael::MakeKey(const std::uint8_t* key, const std::uint8_t* chain, int key_length,
                       int block_size) {
  if (key == nullptr || chain == nullptr || !IsRijndaelSize(key_length) ||
      !IsRijndaelSize(block_size)) {
    return false;
  }
  m_keylength = key_length;
  m_blockSize = block_size;
  std::memcpy(m_chain0.data(), chain, static_cast<std::size_t>(block_size));
  m_chain = m_chain0;
  m_iROUNDS = std::max(key_length, block_size) / 4 + 6;
  m_rowsUsed = std::max(m_rowsUsed, m_iROUNDS + 1);
  for (int r = 0; r <= m_iROUNDS; ++r) {
    m_Ke[r].fill(0);
    m_Kd[r].fill(0);
  }
  ExpandKey(key);
  InvertDecryptionKeys();
  return true;
}

// ExpandKey is the key expansion of FIPS-197 section 5.2 generalised to Rijndael's block sizes;
// it fills the encryption keys and, in reverse row order, the decryption keys. On the hardware
// path the S-box comes from the AES instructions, so no table is indexed by key bytes.
void Rijndael::ExpandKey(const std::uint8_t* key) {
  const bool hardware = m_path == AesPath::kHardware;
  const int key_words = m_keylength / 4;
  const int block_words = m_blockSize / 4;
  const int total = (m_iROUNDS + 1) * block_words;
  std::uint32_t tk[(kMaxRounds + 1) * kMaxBlockWords];
  for (int i = 0; i < key_words; ++i) {
    tk[i] = LoadBE(key + 4 * i);
  }
  // |position| is i mod key_words, kept as a counter: a division per word would cost more than
  // the rest of the expansion.
  int position = 0;
  const std::uint8_t* rcon = kTables.sm_rcon;
  for (int i = key_words; i < total; ++i) {
    std::uint32_t temp = tk[i - 1];
    if (position == 0) {
      const std::uint32_t rotated = (temp << 8) | (temp >> 24);
      temp = (hardware ? aesni::SubWord(rotated) : SubWordTable(rotated)) ^
             (std::uint32_t{*rcon++} << 24);
    } else if (key_words > 6 && position == 4) {
      temp = hardware ? aesni::SubWord(temp) : SubWordTable(temp);
    }
    tk[i] = tk[i - key_words] ^ temp;
    if (++position == key_words) {
      position = 0;
    }
  }
  const std::uint32_t* word = tk;
  for (int r = 0; r <= m_iROUNDS; ++r, word += block_words) {
    std::copy(word, word + block_words, m_Ke[r].begin());
    std::copy(word, word + block_words, m_Kd[m_iROUNDS - r].begin());
  }
  OPENSSL_cleanse(tk, static_cast<std::size_t>(total) * sizeof(tk[0]));
}

// InvertDecryptionKeys passes the inner decryption keys through InvMixColumns, for the
// equivalent inverse cipher of FIPS-197 section 5.3.5, and lays out the keys of the AES
// instructions. The hardware path mixes with the instructions, a whole row at a time.
void Rijndael::InvertDecryptionKeys() {
  const int block_words = m_blockSize / 4;
  if (UsesHardware()) {
    for (int r = 0; r <= m_iROUNDS; ++r) {
#pragma GCC unroll 8
      for (int j = 0; j < 4; ++j) {
        StoreBE(&m_hwKe[16 * r + 4 * j], m_Ke[r][j]);
      }
    }
    aesni::DecryptionKeys(m_hwKe.data(), m_iROUNDS, m_hwKd.data());
    for (int r = 1; r < m_iROUNDS; ++r) {
#pragma GCC unroll 8
      for (int j = 0; j < 4; ++j) {
        m_Kd[r][j] = LoadBE(&m_hwKd[16 * r + 4 * j]);
      }
    }
    return;
  }
  const bool hardware = m_path == AesPath::kHardware;
  for (int r = 1; r < m_iROUNDS; ++r) {
    for (int j = 0; j < block_words; ++j) {
      m_Kd[r][j] = hardware ? aesni::InvMixColumn(m_Kd[r][j]) : InvMixColumnTable(m_Kd[r][j]);
    }
  }
}

void Rijndael::DefEncryptBlock(const std::uint8_t* in, std::uint8_t* out) const {
  CipherBlock<Direction::kEncrypt, 4>(m_Ke, m_iROUNDS, in, out);
}

void Rijndael::DefDecryptBlock(const std::uint8_t* in, std::uint8_t* out) const {
  CipherBlock<Direction::kDecrypt, 4>(m_Kd, m_iROUNDS, in, out);
}

void Rijndael::EncryptGeneral(const std::uint8_t* in, std::uint8_t* out) const {
  if (m_blockSize == 24) {
    CipherBlock<Direction::kEncrypt, 6>(m_Ke, m_iROUNDS, in, out);
  } else {
    CipherBlock<Direction::kEncrypt, 8>(m_Ke, m_iROUNDS, in, out);
  }
}

void Rijndael::DecryptGeneral(const std::uint8_t* in, std::uint8_t* out) const {
  if (m_blockSize == 24) {
    CipherBlock<Direction::kDecrypt, 6>(m_Kd, m_iROUNDS, in, out);
  } else {
    CipherBlock<Direction::kDecrypt, 8>(m_Kd, m_iROUNDS, in, out);
  }
}

void Rijndael::EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const {
  if (m_blockSize != 16) {
    if (m_blockSize != 0) {
      EncryptGeneral(in, out);
    }
  } else if (UsesHardware()) {
    aesni::EncryptEcb(m_hwKe.data(), m_iROUNDS, in, out, 1);
  } else {
    DefEncryptBlock(in, out);
  }
}

void Rijndael::DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const {
  if (m_blockSize != 16) {
    if (m_blockSize != 0) {
      DecryptGeneral(in, out);
    }
  } else if (UsesHardware()) {
    aesni::DecryptEcb(m_hwKd.data(), m_iROUNDS, in, out, 1);
  } else {
    DefDecryptBlock(in, out);
  }
}

void Rijndael::Xor(std::uint8_t* buffer, const std::uint8_t* in) const {
  for (int k = 0; k < m_blockSize; ++k) {
    buffer[k] ^= in[k];
  }
}

void Rijndael::ResetChain() { m_chain = m_chain0; }

void Rijndael::Encrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t length, int mode) {
  if (m_blockSize == 0) {
    return;
  }
  const std::size_t blocks = length / static_cast<std::size_t>(m_blockSize);
  if (!UsesHardware()) {
    EncryptTable(in, out, blocks, mode);
  } else if (mode == TQ_MODE_CBC) {
    aesni::EncryptCbc(m_hwKe.data(), m_iROUNDS, m_chain.data(), in, out, blocks);
  } else if (mode == TQ_MODE_CFB) {
    aesni::EncryptCfb(m_hwKe.data(), m_iROUNDS, m_chain.data(), in, out, blocks);
  } else {
    aesni::EncryptEcb(m_hwKe.data(), m_iROUNDS, in, out, blocks);
  }
}

void Rijndael::Decrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t length, int mode) {
  if (m_blockSize == 0) {
    return;
  }
  const std::size_t blocks = length / static_cast<std::size_t>(m_blockSize);
  if (!UsesHardware()) {
    DecryptTable(in, out, blocks, mode);
  } else if (mode == TQ_MODE_CBC) {
    aesni::DecryptCbc(m_hwKd.data(), m_iROUNDS, m_chain.data(), in, out, blocks);
  } else if (mode == TQ_MODE_CFB) {
    aesni::DecryptCfb(m_hwKe.data(), m_iROUNDS, m_chain.data(), in, out, blocks);
  } else {
    aesni::DecryptEcb(m_hwKd.data(), m_iROUNDS, in, out, blocks);
  }
}

void Rijndael::EncryptTable(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks,
                            int mode) {
  const auto bs = static_cast<std::size_t>(m_blockSize);
  if (bs == 16 && mode == TQ_MODE_CBC) {
    // The chain stays in registers from block to block: this is the one mode that cannot overlap
    // blocks, so it is where the table path spends its time.
    std::uint32_t c[4];
    LoadWords(m_chain.data(), c);
    for (std::size_t i = 0; i < blocks; ++i, in += 16, out += 16) {
#pragma GCC unroll 8
      for (int j = 0; j < 4; ++j) {
        c[j] ^= LoadBE(in + 4 * j);
      }
      CipherWords<Direction::kEncrypt, 4>(m_Ke, m_iROUNDS, c);
      StoreWords(c, out);
    }
    StoreWords(c, m_chain.data());
    return;
  }
  std::uint8_t block[32];
  for (std::size_t i = 0; i < blocks; ++i, in += bs, out += bs) {
    if (mode == TQ_MODE_CBC) {
      std::memcpy(block, in, bs);
      Xor(block, m_chain.data());
      EncryptBlock(block, out);
      std::memcpy(m_chain.data(), out, bs);
    } else if (mode == TQ_MODE_CFB) {
      EncryptBlock(m_chain.data(), block);
      Xor(block, in);
      std::memcpy(out, block, bs);
      std::memcpy(m_chain.data(), out, bs);
    } else {
      EncryptBlock(in, out);
    }
  }
}

void Rijndael::DecryptTable(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks,
                            int mode) {
  const auto bs = static_cast<std::size_t>(m_blockSize);
  if (bs == 16 && mode == TQ_MODE_CBC) {
    std::uint32_t c[4];
    LoadWords(m_chain.data(), c);
    for (std::size_t i = 0; i < blocks; ++i, in += 16, out += 16) {
      std::uint32_t cipher[4];
      LoadWords(in, cipher);
      std::uint32_t s[4] = {cipher[0], cipher[1], cipher[2], cipher[3]};
      CipherWords<Direction::kDecrypt, 4>(m_Kd, m_iROUNDS, s);
#pragma GCC unroll 8
      for (int j = 0; j < 4; ++j) {
        StoreBE(out + 4 * j, s[j] ^ c[j]);
        c[j] = cipher[j];
      }
    }
    StoreWords(c, m_chain.data());
    return;
  }
  std::uint8_t block[32];
  std::uint8_t cipher[32];
  for (std::size_t i = 0; i < blocks; ++i, in += bs, out += bs) {
    if (mode == TQ_MODE_CBC) {
      std::memcpy(cipher, in, bs);  // kept before |out| may overwrite it
      DecryptBlock(cipher, block);
      Xor(block, m_chain.data());
      std::memcpy(out, block, bs);
      std::memcpy(m_chain.data(), cipher, bs);
    } else if (mode == TQ_MODE_CFB) {
      std::memcpy(cipher, in, bs);
      EncryptBlock(m_chain.data(), block);
      Xor(block, cipher);
      std::memcpy(out, block, bs);
      std::memcpy(m_chain.data(), cipher, bs);
    } else {
      DecryptBlock(in, out);
    }
  }
}

}  // namespace tq

// The process-wide cipher state behind the flat functions. Each call holds the lock, so calls
// from several threads never race; the library's own callers use a tq::Rijndael of their own.
namespace {

struct GlobalCipher {
  std::mutex mutex;
  tq::Rijndael state;
};

GlobalCipher& Global() {
  static GlobalCipher global;
  return global;
}

template <typename Body>
auto Locked(Body&& body) {
  GlobalCipher& global = Global();
  std::lock_guard<std::mutex> lock(global.mutex);
  return body(global.state);
}

// OnGlobal runs |body| on the process-wide cipher under the lock and the library guard; the flat
// functions that give no error code have nothing to report from either.
template <typename Body>
void OnGlobal(Body&& body) {
  tq::Guarded([&]() -> int {
    return Locked([&](tq::Rijndael& state) {
      body(state);
      return TQ_OK;
    });
  });
}

// ReadGlobal is |read| of the process-wide cipher, or 0 where the guard stops the call.
int ReadGlobal(int (tq::Rijndael::*read)() const) {
  int value = 0;
  OnGlobal([&](tq::Rijndael& state) { value = (state.*read)(); });
  return value;
}

}  // namespace

int MakeKey(const std::uint8_t* key, const std::uint8_t* chain, int key_length, int block_size) {
  return tq::Guarded([&]() -> int {
    return Locked([&](tq::Rijndael& state) {
      return state.MakeKey(key, chain, key_length, block_size) ? TQ_OK : TQ_ERR_INVALID_ARG;
    });
  });
}

void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) {
  if (in != nullptr && out != nullptr) {
    OnGlobal([&](tq::Rijndael& state) { state.EncryptBlock(in, out); });
  }
}

void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) {
  if (in != nullptr && out != nullptr) {
    OnGlobal([&](tq::Rijndael& state) { state.DecryptBlock(in, out); });
  }
}

void RijEncrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t length, int mode) {
  if (in != nullptr && out != nullptr) {
    OnGlobal([&](tq::Rijndael& state) { state.Encrypt(in, out, length, mode); });
  }
}

void RijDecrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t length, int mode) {
  if (in != nullptr && out != nullptr) {
    OnGlobal([&](tq::Rijndael& state) { state.Decrypt(in, out, length, mode); });
  }
}

void ResetChain() {
  OnGlobal([](tq::Rijndael& state) { state.ResetChain(); });
}

int GetKeyLength() { return ReadGlobal(&tq::Rijndael::KeyLength); }

int GetBlockSize() { return ReadGlobal(&tq::Rijndael::BlockSize); }

int GetRounds() { return ReadGlobal(&tq::Rijndael::Rounds); }

void Xor(std::uint8_t* buffer, const std::uint8_t* in) {
  if (buffer != nullptr && in != nullptr) {
    OnGlobal([&](tq::Rijndael& state) { state.Xor(buffer, in); });
  }
}
