// SPDX-License-Identifier: Apache-2.0
// The library's own Rijndael, on the table path and on the AES-instruction path alike: FIPS-197
// vectors and key expansion, the NIST known-answer files, OpenSSL's EVP on random data, a
// textbook Rijndael for the larger blocks, the chain, and the process-wide state under threads.
#include "internal/rijndael.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TQCryptoLib.h"
#include "base/openssl_ptr.h"
#include "support/test_bytes.h"
#include "support/test_support.h"

namespace {

using test_bytes::FromHex;
using test_bytes::RandomBytes;
using test_bytes::ToHex;
using tq::AesPath;
using tq::Rijndael;

std::string PathName(const testing::TestParamInfo<AesPath>& info) {
  return info.param == AesPath::kTable ? "Table" : "Hardware";
}

// Every test of this fixture runs once per path; the hardware run is skipped on a processor
// without AES instructions rather than silently running the table path twice.
class RijndaelPathTest : public testing::TestWithParam<AesPath> {
 protected:
  void SetUp() override {
    if (GetParam() == AesPath::kHardware && !tq::HardwareAesAvailable()) {
      GTEST_SKIP() << "no AES instructions on this processor";
    }
  }
  std::unique_ptr<Rijndael> Keyed(const TQBytes& key, const TQBytes& iv = TQBytes(32, 0),
                                  int block_size = 16) {
    auto cipher = std::make_unique<Rijndael>(GetParam());
    EXPECT_EQ(cipher->Path(), GetParam());
    EXPECT_TRUE(cipher->MakeKey(key.data(), iv.data(), static_cast<int>(key.size()), block_size));
    return cipher;
  }
};

INSTANTIATE_TEST_SUITE_P(BothPaths, RijndaelPathTest,
                         testing::Values(AesPath::kTable, AesPath::kHardware), PathName);

// FIPS-197 appendix C.1 to C.3.
TEST_P(RijndaelPathTest, Fips197ExampleVectors) {
  const std::string plain = "00112233445566778899aabbccddeeff";
  const struct {
    const char* key;
    const char* cipher;
    int rounds;
  } kCases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a", 10},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191", 12},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089", 14},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    auto cipher = Keyed(FromHex(c.key));
    EXPECT_EQ(cipher->Rounds(), c.rounds);
    TQBytes out(16);
    cipher->EncryptBlock(FromHex(plain).data(), out.data());
    EXPECT_EQ(ToHex(out), c.cipher);
    TQBytes back(16);
    cipher->DecryptBlock(out.data(), back.data());
    EXPECT_EQ(ToHex(back), plain);
  }
}

// FIPS-197 appendix A.1: the expansion of 2b7e1516 28aed2a6 abf71588 09cf4f3c, word for word.
TEST_P(RijndaelPathTest, Fips197KeyExpansion) {
  const std::uint32_t kExpected[44] = {
      0x2b7e1516, 0x28aed2a6, 0xabf71588, 0x09cf4f3c, 0xa0fafe17, 0x88542cb1, 0x23a33939,
      0x2a6c7605, 0xf2c295f2, 0x7a96b943, 0x5935807a, 0x7359f67f, 0x3d80477d, 0x4716fe3e,
      0x1e237e44, 0x6d7a883b, 0xef44a541, 0xa8525b7f, 0xb671253b, 0xdb0bad00, 0xd4d1c6f8,
      0x7c839d87, 0xcaf2b8bc, 0x11f915bc, 0x6d88a37a, 0x110b3efd, 0xdbf98641, 0xca0093fd,
      0x4e54f70e, 0x5f5fc9f3, 0x84a64fb2, 0x4ea6dc4f, 0xead27321, 0xb58dbad2, 0x312bf560,
      0x7f8d292f, 0xac7766f3, 0x19fadc21, 0x28d12941, 0x575c006e, 0xd014f9a8, 0xc9ee2589,
      0xe13f0cc8, 0xb6630ca6};
  auto cipher = Keyed(FromHex("2b7e151628aed2a6abf7158809cf4f3c"));
  ASSERT_EQ(cipher->Rounds(), 10);
  for (int t = 0; t < 44; ++t) {
    EXPECT_EQ(cipher->EncryptionKeys()[t / 4][t % 4], kExpected[t]) << "word " << t;
  }
  // The decryption keys run backwards; the outer rows are not mixed.
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(cipher->DecryptionKeys()[0][j], kExpected[40 + j]);
    EXPECT_EQ(cipher->DecryptionKeys()[10][j], kExpected[j]);
  }
}

// NIST CAVP known-answer files as one parser reads them: sections [ENCRYPT] and [DECRYPT],
// records of KEY, IV, PLAINTEXT and CIPHERTEXT separated by blank lines.
struct KnownAnswer {
  std::string where;
  bool encrypt = true;
  TQBytes key, iv, plain, cipher;
};

std::vector<KnownAnswer> ReadRsp(const std::filesystem::path& path) {
  std::vector<KnownAnswer> cases;
  std::ifstream in(path);
  KnownAnswer current;
  bool encrypt = true;
  int line_number = 0;
  auto flush = [&] {
    if (!current.key.empty()) {
      current.encrypt = encrypt;
      cases.push_back(current);
    }
    current = KnownAnswer{};
  };
  for (std::string line; std::getline(in, line);) {
    ++line_number;
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    if (line.empty()) {
      flush();
    } else if (line == "[ENCRYPT]" || line == "[DECRYPT]") {
      flush();
      encrypt = line == "[ENCRYPT]";
    } else if (line[0] != '#') {
      const std::size_t eq = line.find(" = ");
      const std::string name = line.substr(0, eq);
      const std::string value = eq == std::string::npos ? "" : line.substr(eq + 3);
      current.where = path.filename().string() + ":" + std::to_string(line_number);
      if (name == "KEY") {
        current.key = FromHex(value);
      } else if (name == "IV") {
        current.iv = FromHex(value);
      } else if (name == "PLAINTEXT") {
        current.plain = FromHex(value);
      } else if (name == "CIPHERTEXT") {
        current.cipher = FromHex(value);
      } else if (name != "COUNT") {
        ADD_FAILURE() << "unexpected line " << current.where << ": " << line;
      }
    }
  }
  flush();
  return cases;
}

const char* kVectorRoot = "/usr/lib/python3/dist-packages/cryptography_vectors/ciphers/AES";

TEST_P(RijndaelPathTest, NistKnownAnswerFiles) {
  const struct {
    const char* folder;
    const char* prefix;
    int mode;
  } kModes[] = {
      {"CBC", "CBC", TQ_MODE_CBC}, {"ECB", "ECB", TQ_MODE_ECB}, {"CFB", "CFB128", TQ_MODE_CFB}};
  if (!std::filesystem::exists(kVectorRoot)) {
    GTEST_SKIP() << "package python3-cryptography-vectors is not installed";
  }
  for (const auto& m : kModes) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(kVectorRoot) / m.folder)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(m.prefix) && name.ends_with(".rsp") &&
          std::isdigit(static_cast<unsigned char>(name[std::string(m.prefix).size()])) == 0) {
        files.push_back(entry.path());
      }
    }
    std::size_t key_sizes_seen = 0;
    for (int bits : {128, 192, 256}) {
      key_sizes_seen += std::count_if(files.begin(), files.end(), [&](const auto& f) {
                          return f.filename().string().ends_with(std::to_string(bits) + ".rsp");
                        }) > 0;
    }
    EXPECT_EQ(key_sizes_seen, 3u) << m.folder;
    std::size_t checked = 0;
    for (const auto& file : files) {
      for (const KnownAnswer& c : ReadRsp(file)) {
        SCOPED_TRACE(c.where);
        const TQBytes iv = c.iv.empty() ? TQBytes(16, 0) : c.iv;
        auto cipher = Keyed(c.key, iv);
        TQBytes out(c.plain.size());
        if (c.encrypt) {
          cipher->Encrypt(c.plain.data(), out.data(), out.size(), m.mode);
          ASSERT_EQ(ToHex(out), ToHex(c.cipher));
        } else {
          cipher->Decrypt(c.cipher.data(), out.data(), out.size(), m.mode);
          ASSERT_EQ(ToHex(out), ToHex(c.plain));
        }
        ++checked;
      }
    }
    EXPECT_GT(checked, 500u) << m.folder;
  }
}

const EVP_CIPHER* OpensslCipher(int mode, std::size_t key_length) {
  switch (mode) {
    case TQ_MODE_CBC:
      return key_length == 16   ? EVP_aes_128_cbc()
             : key_length == 24 ? EVP_aes_192_cbc()
                                : EVP_aes_256_cbc();
    case TQ_MODE_CFB:
      return key_length == 16   ? EVP_aes_128_cfb128()
             : key_length == 24 ? EVP_aes_192_cfb128()
                                : EVP_aes_256_cfb128();
    default:
      return key_length == 16   ? EVP_aes_128_ecb()
             : key_length == 24 ? EVP_aes_192_ecb()
                                : EVP_aes_256_ecb();
  }
}

TQBytes OpensslRun(bool encrypt, int mode, const TQBytes& key, const TQBytes& iv,
                   const TQBytes& in) {
  const orv::base::EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  TQBytes out(in.size() + 16);
  int length = 0;
  EXPECT_EQ(EVP_CipherInit_ex(ctx.get(), OpensslCipher(mode, key.size()), nullptr, key.data(),
                              iv.data(), encrypt ? 1 : 0),
            1);
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  EXPECT_EQ(
      EVP_CipherUpdate(ctx.get(), out.data(), &length, in.data(), static_cast<int>(in.size())), 1);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// Random keys and data of many lengths (around the 8-block groups of the hardware path), each
// run split into two calls at a random block so that the chain must carry over, and run in
// place as well as into a second buffer.
TEST_P(RijndaelPathTest, AgreesWithOpensslOnRandomData) {
  const std::size_t kBlockCounts[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 64, 100};
  for (int mode : {TQ_MODE_ECB, TQ_MODE_CBC, TQ_MODE_CFB}) {
    for (std::size_t key_length : {16u, 24u, 32u}) {
      for (std::size_t blocks : kBlockCounts) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << mode << " key " << key_length << " blocks " << blocks);
        const TQBytes key = RandomBytes(key_length);
        const TQBytes iv = RandomBytes(16);
        const TQBytes plain = RandomBytes(16 * blocks);
        const TQBytes expected = OpensslRun(true, mode, key, iv, plain);
        const std::size_t split = blocks == 0 ? 0 : 16 * (RandomBytes(1)[0] % blocks);

        auto cipher = Keyed(key, iv);
        TQBytes out(plain.size());
        cipher->Encrypt(plain.data(), out.data(), split, mode);
        cipher->Encrypt(plain.data() + split, out.data() + split, plain.size() - split, mode);
        EXPECT_EQ(out, expected);

        cipher = Keyed(key, iv);
        TQBytes in_place = expected;
        cipher->Decrypt(in_place.data(), in_place.data(), split, mode);
        cipher->Decrypt(in_place.data() + split, in_place.data() + split, in_place.size() - split,
                        mode);
        EXPECT_EQ(in_place, plain);
        EXPECT_EQ(OpensslRun(false, mode, key, iv, expected), plain);
      }
    }
  }
}

TEST_P(RijndaelPathTest, BytesAfterTheLastWholeBlockAreLeftAlone) {
  auto cipher = Keyed(RandomBytes(16));
  const TQBytes plain = RandomBytes(16 + 5);
  TQBytes out(plain.size(), 0xee);
  cipher->Encrypt(plain.data(), out.data(), plain.size(), TQ_MODE_CBC);
  EXPECT_EQ(TQBytes(out.begin() + 16, out.end()), TQBytes(5, 0xee));
}

// A textbook Rijndael, byte by byte as the cipher's proposal describes it (ShiftRows offsets
// 1, 2, 3 for 4 and 6 columns, 1, 3, 4 for 8), as the second implementation for block sizes
// that no published AES vector covers.
class TextbookRijndael {
 public:
  TextbookRijndael() {
    for (int a = 0; a < 256; ++a) {
      std::uint8_t inverse = 0;
      for (int b = 1; b < 256 && a != 0; ++b) {
        if (Mul(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)) == 1) {
          inverse = static_cast<std::uint8_t>(b);
        }
      }
      std::uint8_t s = 0;
      for (int i = 0; i < 8; ++i) {
        const int bit = ((inverse >> i) ^ (inverse >> ((i + 4) % 8)) ^ (inverse >> ((i + 5) % 8)) ^
                         (inverse >> ((i + 6) % 8)) ^ (inverse >> ((i + 7) % 8)) ^ (0x63 >> i)) &
                        1;
        s |= static_cast<std::uint8_t>(bit << i);
      }
      sbox_[a] = s;
    }
  }

  TQBytes Encrypt(const TQBytes& key, const TQBytes& in) const {
    const int nk = static_cast<int>(key.size()) / 4;
    const int nb = static_cast<int>(in.size()) / 4;
    const int rounds = std::max(nk, nb) + 6;
    std::vector<std::array<std::uint8_t, 4>> w((rounds + 1) * nb);
    std::uint8_t rcon = 1;
    for (int i = 0; i < (rounds + 1) * nb; ++i) {
      if (i < nk) {
        std::copy(key.begin() + 4 * i, key.begin() + 4 * i + 4, w[i].begin());
        continue;
      }
      std::array<std::uint8_t, 4> temp = w[i - 1];
      if (i % nk == 0) {
        std::rotate(temp.begin(), temp.begin() + 1, temp.end());
        for (auto& b : temp) b = sbox_[b];
        temp[0] ^= rcon;
        rcon = Mul(rcon, 2);
      } else if (nk > 6 && i % nk == 4) {
        for (auto& b : temp) b = sbox_[b];
      }
      for (int k = 0; k < 4; ++k) w[i][k] = w[i - nk][k] ^ temp[k];
    }
    const int shifts[4] = {0, 1, nb == 8 ? 3 : 2, nb == 8 ? 4 : 3};
    std::vector<std::array<std::uint8_t, 4>> s(nb);  // s[column][row]
    for (int c = 0; c < nb; ++c) {
      for (int r = 0; r < 4; ++r) s[c][r] = in[4 * c + r] ^ w[c][r];
    }
    for (int round = 1; round <= rounds; ++round) {
      auto t = s;
      for (int c = 0; c < nb; ++c) {
        for (int r = 0; r < 4; ++r) t[c][r] = sbox_[s[(c + shifts[r]) % nb][r]];
      }
      if (round < rounds) {
        for (auto& col : t) {
          const auto a = col;
          for (int r = 0; r < 4; ++r) {
            col[r] = Mul(a[r], 2) ^ Mul(a[(r + 1) % 4], 3) ^ a[(r + 2) % 4] ^ a[(r + 3) % 4];
          }
        }
      }
      for (int c = 0; c < nb; ++c) {
        for (int r = 0; r < 4; ++r) s[c][r] = t[c][r] ^ w[round * nb + c][r];
      }
    }
    TQBytes out(in.size());
    for (int c = 0; c < nb; ++c) {
      for (int r = 0; r < 4; ++r) out[4 * c + r] = s[c][r];
    }
    return out;
  }

 private:
  static std::uint8_t Mul(std::uint8_t a, std::uint8_t b) {
    std::uint8_t p = 0;
    for (; b != 0; b >>= 1) {
      if ((b & 1) != 0) p ^= a;
      a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) != 0 ? 0x1b : 0));
    }
    return p;
  }
  std::uint8_t sbox_[256];
};

TEST_P(RijndaelPathTest, AllKeyAndBlockSizesAgreeWithTextbookRijndael) {
  const TextbookRijndael reference;
  // The reference first earns its trust on FIPS-197 C.3.
  EXPECT_EQ(ToHex(reference.Encrypt(
                FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"),
                FromHex("00112233445566778899aabbccddeeff"))),
            "8ea2b7ca516745bfeafc49904b496089");
  const int kRounds[3][3] = {{10, 12, 14}, {12, 12, 14}, {14, 14, 14}};
  for (int k = 0; k < 3; ++k) {
    for (int b = 0; b < 3; ++b) {
      const int key_length = 16 + 8 * k;
      const int block_size = 16 + 8 * b;
      SCOPED_TRACE(testing::Message() << "key " << key_length << " block " << block_size);
      const TQBytes key = RandomBytes(static_cast<std::size_t>(key_length));
      const TQBytes plain = RandomBytes(static_cast<std::size_t>(block_size));
      auto cipher = Keyed(key, TQBytes(32, 0), block_size);
      EXPECT_EQ(cipher->Rounds(), kRounds[k][b]);
      TQBytes out(plain.size());
      cipher->EncryptBlock(plain.data(), out.data());
      EXPECT_EQ(ToHex(out), ToHex(reference.Encrypt(key, plain)));
      TQBytes back(plain.size());
      cipher->DecryptBlock(out.data(), back.data());
      EXPECT_EQ(back, plain);
      // The modes chain whole blocks of the larger sizes too.
      const TQBytes data = RandomBytes(3 * plain.size());
      TQBytes sealed(data.size()), opened(data.size());
      for (int mode : {TQ_MODE_CBC, TQ_MODE_CFB}) {
        cipher->ResetChain();
        cipher->Encrypt(data.data(), sealed.data(), data.size(), mode);
        cipher->ResetChain();
        cipher->Decrypt(sealed.data(), opened.data(), sealed.size(), mode);
        EXPECT_EQ(opened, data) << "mode " << mode;
      }
    }
  }
}

TEST(RijndaelState, RefusesUnsupportedSizesAndKeepsTheKey) {
  const TQBytes key(32, 7), chain(32, 0);
  Rijndael cipher;
  ASSERT_TRUE(cipher.MakeKey(key.data(), chain.data(), 16, 16));
  for (auto [key_length, block_size] : {std::pair{15, 16}, {0, 16}, {33, 16}, {16, 20}, {16, 0}}) {
    EXPECT_FALSE(cipher.MakeKey(key.data(), chain.data(), key_length, block_size));
  }
  EXPECT_FALSE(cipher.MakeKey(nullptr, chain.data(), 16, 16));
  EXPECT_EQ(cipher.KeyLength(), 16);
  EXPECT_EQ(cipher.Rounds(), 10);
}

// The flat functions share one process-wide state.
TEST(RijndaelGlobal, ChainCarriesOverUntilResetChain) {
  const TQBytes key = RandomBytes(16), iv = RandomBytes(16), plain = RandomBytes(32);
  ASSERT_EQ(MakeKey(key.data(), iv.data(), 16, 16), TQ_OK);
  EXPECT_EQ(GetKeyLength(), 16);
  EXPECT_EQ(GetBlockSize(), 16);
  EXPECT_EQ(GetRounds(), 10);
  for (int mode : {TQ_MODE_CBC, TQ_MODE_CFB}) {
    TQBytes whole(32), parts(32);
    ResetChain();
    RijEncrypt(plain.data(), whole.data(), 32, mode);
    ResetChain();
    RijEncrypt(plain.data(), parts.data(), 16, mode);
    RijEncrypt(plain.data() + 16, parts.data() + 16, 16, mode);
    EXPECT_EQ(parts, whole) << "mode " << mode;
    EXPECT_EQ(whole, OpensslRun(true, mode, key, iv, plain)) << "mode " << mode;
    TQBytes again(32);
    RijEncrypt(plain.data(), again.data(), 32, mode);  // chain now at the last block
    EXPECT_NE(again, whole);
    ResetChain();
    TQBytes back(32);
    RijDecrypt(whole.data(), back.data(), 32, mode);
    EXPECT_EQ(back, plain);
  }
  TQBytes block(16);
  EncryptBlock(plain.data(), block.data());
  EXPECT_EQ(block,
            OpensslRun(true, TQ_MODE_ECB, key, iv, TQBytes(plain.begin(), plain.begin() + 16)));
  TQBytes buffer(plain.begin(), plain.begin() + 16);
  Xor(buffer.data(), plain.data());
  EXPECT_EQ(buffer, TQBytes(16, 0));
  EXPECT_EQ(MakeKey(key.data(), iv.data(), 20, 16), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(MakeKey(nullptr, iv.data(), 16, 16), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(GetKeyLength(), 16);
}

// Threads interleave MakeKey of different sizes with block runs on the one global state: the
// lock must keep every call whole (run under the sanitizers this is where a race shows), and a
// call after the storm still gives the right answer.
TEST(RijndaelGlobal, ThreadsHammeringTheSharedStateStaySound) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      std::uint8_t key[32], chain[32], in[96], out[96];
      for (int i = 0; i < 32; ++i) {
        key[i] = static_cast<std::uint8_t>(t * 31 + i);
        chain[i] = static_cast<std::uint8_t>(i);
      }
      std::fill(in, in + sizeof(in), static_cast<std::uint8_t>(t));
      for (int i = 0; i < 2000; ++i) {
        MakeKey(key, chain, 16 + 8 * ((t + i) % 3), 16 + 8 * (i % 3));
        RijEncrypt(in, out, sizeof(in), i % 3);
        RijDecrypt(out, in, sizeof(in), i % 3);
        EncryptBlock(in, out);
        if (i % 64 == 0) {
          ResetChain();
          EXPECT_GT(GetRounds(), 9);
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  const TQBytes key = FromHex("000102030405060708090a0b0c0d0e0f");
  const TQBytes plain = FromHex("00112233445566778899aabbccddeeff");
  ASSERT_EQ(MakeKey(key.data(), TQBytes(16, 0).data(), 16, 16), TQ_OK);
  TQBytes out(16);
  EncryptBlock(plain.data(), out.data());
  EXPECT_EQ(ToHex(out), "69c4e0d86a7b0430d8cdb78070b4c55a");
}

// The environment variable is read by the library itself, once per process, so it is tried in
// a child: this same test program, run again with TQCRYPTO_AES=table and only the cipher tests,
// must pass them all on the table path.
TEST(AesPathChoice, EnvironmentVariableForcesTheTablePath) {
  const char* forced = std::getenv("TQCRYPTO_AES");
  if (forced != nullptr && std::string(forced) == "table") {
    EXPECT_EQ(tq::DefaultAesPath(), AesPath::kTable);
    EXPECT_EQ(Rijndael().Path(), AesPath::kTable);
    return;
  }
  EXPECT_EQ(tq::DefaultAesPath(),
            tq::HardwareAesAvailable() ? AesPath::kHardware : AesPath::kTable);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto result =
      test_support::RunCommand("TQCRYPTO_AES=table " + test_support::ShellQuote(self) +
                               " --gtest_filter='Aes*.*:Sealing*.*:RijndaelGlobal.*'");
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("[       OK ] AesPathChoice.EnvironmentVariableForcesTheTablePath"),
            std::string::npos)
      << result.out;
}

}  // namespace
