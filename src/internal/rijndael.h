// SPDX-License-Identifier: Apache-2.0
// The library's own Rijndael: one cipher state per object, with keys and blocks of 16, 24 or 32
// bytes. 16-byte blocks run through the processor's AES instructions where it has them, and
// through the T-table rounds otherwise; other block sizes always take the general rounds.
#ifndef TQCRYPTOLIB_INTERNAL_RIJNDAEL_H
#define TQCRYPTOLIB_INTERNAL_RIJNDAEL_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace tq {

// AesPath names the way 16-byte blocks are enciphered.
enum class AesPath { kTable, kHardware };

// DefaultAesPath is the hardware path when the processor has AES instructions and the
// environment variable TQCRYPTO_AES is not "table"; it is decided once per process.
AesPath DefaultAesPath();

// HardwareAesAvailable tells whether the processor has the AES instructions the hardware path
// needs, whatever TQCRYPTO_AES says.
bool HardwareAesAvailable();

class Rijndael {
 public:
  static constexpr int kMaxRounds = 14;
  static constexpr int kMaxBlockWords = 8;
  using RoundKeys = std::array<std::array<std::uint32_t, kMaxBlockWords>, kMaxRounds + 1>;

  // A state on DefaultAesPath(); an explicit |path| asking for hardware that the processor
  // lacks falls back to the table path.
  Rijndael();
  explicit Rijndael(AesPath path);
  // Wipes the round keys and chain blocks.
  ~Rijndael();
  Rijndael(const Rijndael&) = delete;
  Rijndael& operator=(const Rijndael&) = delete;

  // MakeKey installs |key| of |key_length| bytes and the first |block_size| bytes of |chain| as
  // IV. Returns false, leaving the state as it was, unless both sizes are 16, 24 or 32.
  bool MakeKey(const std::uint8_t* key, const std::uint8_t* chain, int key_length, int block_size);

  // One block of the current block size; |in| and |out| may be the same buffer.
  void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
  void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const;

  // Encrypt and Decrypt run the whole blocks of |length| bytes in |mode| (TQ_MODE_CBC,
  // TQ_MODE_CFB, anything else ECB) and leave the bytes after them alone. The chain carries
  // over between calls. |in| and |out| may be the same buffer. Without a key they do nothing.
  void Encrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t length, int mode);
  void Decrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t length, int mode);

  void ResetChain();
  // Xor XORs one block of the current block size of |in| into |buffer|.
  void Xor(std::uint8_t* buffer, const std::uint8_t* in) const;

  int KeyLength() const { return m_keylength; }
  int BlockSize() const { return m_blockSize; }
  int Rounds() const { return m_iROUNDS; }
  AesPath Path() const { return m_path; }
  // Row r of the encryption round keys is the key of round r; the decryption keys are those of
  // the equivalent inverse cipher, last round first.
  const RoundKeys& EncryptionKeys() const { return m_Ke; }
  const RoundKeys& DecryptionKeys() const { return m_Kd; }

 private:
  bool UsesHardware() const { return m_path == AesPath::kHardware && m_blockSize == 16; }
  void ExpandKey(const std::uint8_t* key);
  void InvertDecryptionKeys();
  void EncryptGeneral(const std::uint8_t* in, std::uint8_t* out) const;
  void DecryptGeneral(const std::uint8_t* in, std::uint8_t* out) const;
  void DefEncryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
  void DefDecryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
  void EncryptTable(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks, int mode);
  void DecryptTable(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks, int mode);

  AesPath m_path;
  RoundKeys m_Ke{};
  RoundKeys m_Kd{};
  // The round keys as the AES instructions take them: row r as 16 bytes in block order.
  // Set by MakeKey before they are read.
  alignas(16) std::array<std::uint8_t, (kMaxRounds + 1) * 16> m_hwKe;
  alignas(16) std::array<std::uint8_t, (kMaxRounds + 1) * 16> m_hwKd;
  std::array<std::uint8_t, 32> m_chain0{};
  std::array<std::uint8_t, 32> m_chain{};
  int m_rowsUsed = 0;  // rows of round keys that some MakeKey has written
  int m_iROUNDS = 0;
  int m_keylength = 0;
  int m_blockSize = 0;
};

}  // namespace tq

#endif  // TQCRYPTOLIB_INTERNAL_RIJNDAEL_H
