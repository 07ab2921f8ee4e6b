// SPDX-License-Identifier: Apache-2.0
// Block padding and the AES entry points: padding lengths and the rules of its check, argument
// and length errors, the modes against OpenSSL, the openssl command as oracle for
// TQaes_cbc_encrypt, and AES_Encrypt called from several threads at once.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TQCryptoLib.h"
#include "base/openssl_ptr.h"
#include "support/test_bytes.h"
#include "support/test_support.h"

namespace {

using test_bytes::RandomBytes;
using test_bytes::ToHex;
using test_support::ReadFileBytes;
using test_support::RunCommand;
using test_support::ShellQuote;
using test_support::TempDir;
using test_support::WriteFile;

// OpensslCbc is AES-CBC with PKCS#7 padding through OpenSSL's EVP.
TQBytes OpensslCbc(bool encrypt, const TQBytes& key, const TQBytes& iv, const TQBytes& in) {
  const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_cbc()
                             : key.size() == 24 ? EVP_aes_192_cbc()
                                                : EVP_aes_256_cbc();
  const orv::base::EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  TQBytes out(in.size() + 16);
  int length = 0;
  int tail = 0;
  EXPECT_EQ(EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data(), encrypt), 1);
  EXPECT_EQ(
      EVP_CipherUpdate(ctx.get(), out.data(), &length, in.data(), static_cast<int>(in.size())), 1);
  EXPECT_EQ(EVP_CipherFinal_ex(ctx.get(), out.data() + length, &tail), 1);
  out.resize(static_cast<std::size_t>(length + tail));
  return out;
}

TEST(AesPadding, AddsOneToSixteenBytesOfTheirCount) {
  for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u}) {
    SCOPED_TRACE(length);
    const TQBytes data = RandomBytes(length);
    TQBytes padded;
    ASSERT_EQ(AddPadding(&data, TQ_PADDING, &padded), TQ_OK);
    const std::size_t n = 16 - length % 16;
    ASSERT_EQ(padded.size(), length + n);
    EXPECT_EQ(TQBytes(padded.begin(), padded.begin() + static_cast<std::ptrdiff_t>(length)), data);
    EXPECT_EQ(TQBytes(padded.begin() + static_cast<std::ptrdiff_t>(length), padded.end()),
              TQBytes(n, static_cast<std::uint8_t>(n)));
    TQBytes back;
    ASSERT_EQ(RemovePadding(&padded, TQ_PADDING, &back), TQ_OK);
    EXPECT_EQ(back, data);
  }
  const TQBytes odd = RandomBytes(5);
  TQBytes copy;
  ASSERT_EQ(AddPadding(&odd, 0, &copy), TQ_OK);
  EXPECT_EQ(copy, odd);
}

TEST(AesPadding, RemovePaddingChecksEveryPaddingByte) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> tail;  // the last bytes of a 16-byte block of 0x41
    int code;
    std::size_t kept;
  } kCases[] = {
      {"last byte 0 removes nothing", {0x00}, TQ_OK, 16},
      {"one byte of 1", {0x01}, TQ_OK, 15},
      {"03 03 03", {0x03, 0x03, 0x03}, TQ_OK, 13},
      {"03 03 after 02", {0x02, 0x03, 0x03}, TQ_ERR_BAD_DATA, 0},
      {"0x11 is more than a block", {0x11}, TQ_ERR_BAD_DATA, 0},
      {"0x80 is negative", {0x80}, TQ_ERR_BAD_DATA, 0},
      {"0xff is negative", {0xff}, TQ_ERR_BAD_DATA, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TQBytes data(16, 0x41);
    std::copy(c.tail.begin(), c.tail.end(),
              data.end() - static_cast<std::ptrdiff_t>(c.tail.size()));
    TQBytes out = {0xaa};
    EXPECT_EQ(RemovePadding(&data, TQ_PADDING, &out), c.code);
    if (c.code == TQ_OK) {
      EXPECT_EQ(out, TQBytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(c.kept)));
    } else {
      EXPECT_EQ(out, TQBytes{0xaa});
    }
  }
  const TQBytes full(32, 0x10);
  TQBytes out;
  ASSERT_EQ(RemovePadding(&full, TQ_PADDING, &out), TQ_OK);
  EXPECT_EQ(out, TQBytes(16, 0x10));

  const TQBytes empty, seventeen(17, 1);
  EXPECT_EQ(RemovePadding(&empty, TQ_PADDING, &out), TQ_ERR_BAD_DATA);
  EXPECT_EQ(RemovePadding(&empty, 0, &out), TQ_ERR_BAD_DATA);
  EXPECT_EQ(RemovePadding(&seventeen, TQ_PADDING, &out), TQ_ERR_BAD_DATA);
  EXPECT_EQ(RemovePadding(&seventeen, 0, &out), TQ_ERR_BAD_DATA);
  const TQBytes unpadded(16, 0x99);
  ASSERT_EQ(RemovePadding(&unpadded, 0, &out), TQ_OK);
  EXPECT_EQ(out, unpadded);
}

TEST(AesEntryPoints, PaddedLengthsAndTheirLastBlock) {
  const TQBytes key = RandomBytes(16), iv = RandomBytes(16);
  for (auto [length, expected] : {std::pair<std::size_t, std::size_t>{0, 16}, {15, 16}, {16, 32}}) {
    const TQBytes data = RandomBytes(length);
    TQBytes sealed;
    ASSERT_EQ(AES_Encrypt(&key, &iv, &data, TQ_PADDING, TQ_MODE_CBC, &sealed), TQ_OK);
    EXPECT_EQ(sealed.size(), expected);
    EXPECT_EQ(sealed, OpensslCbc(true, key, iv, data));
    // Opened without the padding check, 16 bytes of data end in a whole block of 0x10.
    TQBytes raw;
    ASSERT_EQ(AES_Decrypt(&key, &iv, &sealed, 0, TQ_MODE_CBC, &raw), TQ_OK);
    if (length == 16) {
      EXPECT_EQ(TQBytes(raw.begin() + 16, raw.end()), TQBytes(16, 0x10));
    }
  }
}

TEST(AesEntryPoints, WrongLengthsAndArguments) {
  const TQBytes key = RandomBytes(16), iv = RandomBytes(16), data = RandomBytes(17);
  const TQBytes empty, short_key(15), long_key(33), key20(20), short_iv(15);
  TQBytes out = {0xaa};
  for (const int flags : {int{TQ_PADDING}, 0}) {
    EXPECT_EQ(AES_Decrypt(&key, &iv, &empty, flags, TQ_MODE_CBC, &out), TQ_ERR_BAD_DATA);
    EXPECT_EQ(AES_Decrypt(&key, &iv, &empty, flags, TQ_MODE_ECB, &out), TQ_ERR_BAD_DATA);
  }
  EXPECT_EQ(out, TQBytes{0xaa}) << "a refusal leaves the output alone";
  EXPECT_EQ(AES_Decrypt(&key, &iv, &data, TQ_PADDING, TQ_MODE_CBC, &out), TQ_ERR_BAD_DATA);
  EXPECT_EQ(AES_Decrypt(&key, &iv, &data, 0, TQ_MODE_ECB, &out), TQ_ERR_BAD_DATA);
  // Without padding, a partial block would stay in the clear: refused, not half done.
  EXPECT_EQ(AES_Encrypt(&key, &iv, &data, 0, TQ_MODE_CBC, &out), TQ_ERR_BAD_DATA);
  for (const TQBytes* bad_key : {&empty, &short_key, &key20, &long_key}) {
    EXPECT_EQ(AES_Encrypt(bad_key, &iv, &data, TQ_PADDING, TQ_MODE_CBC, &out), TQ_ERR_INVALID_ARG);
    EXPECT_EQ(AES_Decrypt(bad_key, &iv, &key, TQ_PADDING, TQ_MODE_CBC, &out), TQ_ERR_INVALID_ARG);
  }
  EXPECT_EQ(AES_Encrypt(&key, &short_iv, &data, TQ_PADDING, TQ_MODE_CBC, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(AES_Encrypt(nullptr, &iv, &data, TQ_PADDING, 1, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(AES_Encrypt(&key, nullptr, &data, TQ_PADDING, 1, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(AES_Encrypt(&key, &iv, nullptr, TQ_PADDING, 1, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(AES_Encrypt(&key, &iv, &data, TQ_PADDING, 1, nullptr), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(AES_Decrypt(&key, &iv, &key, TQ_PADDING, 1, nullptr), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQaes_cbc_encrypt(&key, &iv, nullptr, 0, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQaes_cbc_decrypt(&key, nullptr, &key, 0, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(AddPadding(nullptr, TQ_PADDING, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(RemovePadding(&key, TQ_PADDING, nullptr), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(out, TQBytes{0xaa});
  // A longer IV is fine: its first 16 bytes count.
  TQBytes long_iv = iv;
  long_iv.resize(32, 0x5a);
  TQBytes a, b;
  ASSERT_EQ(AES_Encrypt(&key, &long_iv, &data, TQ_PADDING, TQ_MODE_CBC, &a), TQ_OK);
  ASSERT_EQ(AES_Encrypt(&key, &iv, &data, TQ_PADDING, TQ_MODE_CBC, &b), TQ_OK);
  EXPECT_EQ(a, b);
}

TEST(AesEntryPoints, ModesDifferAndRoundTrip) {
  const TQBytes iv = RandomBytes(16), data = RandomBytes(100);
  for (std::size_t key_length : {16u, 24u, 32u}) {
    const TQBytes key = RandomBytes(key_length);
    TQBytes by_mode[3];
    for (int mode : {TQ_MODE_ECB, TQ_MODE_CBC, TQ_MODE_CFB}) {
      ASSERT_EQ(AES_Encrypt(&key, &iv, &data, TQ_PADDING, mode, &by_mode[mode]), TQ_OK);
      TQBytes back;
      ASSERT_EQ(AES_Decrypt(&key, &iv, &by_mode[mode], TQ_PADDING, mode, &back), TQ_OK);
      EXPECT_EQ(back, data) << "mode " << mode;
    }
    EXPECT_NE(by_mode[TQ_MODE_CFB], by_mode[TQ_MODE_CBC]);
    EXPECT_NE(by_mode[TQ_MODE_ECB], by_mode[TQ_MODE_CBC]);
    // Any mode number other than CBC and CFB is ECB.
    TQBytes seven;
    ASSERT_EQ(AES_Encrypt(&key, &iv, &data, TQ_PADDING, 7, &seven), TQ_OK);
    EXPECT_EQ(seven, by_mode[TQ_MODE_ECB]);
  }
}

TEST(AesEntryPoints, CbcAgreesWithOpensslForManyLengths) {
  for (std::size_t key_length : {16u, 24u, 32u}) {
    for (std::size_t length = 0; length <= 200; length += 7) {
      SCOPED_TRACE(testing::Message() << "key " << key_length << " length " << length);
      const TQBytes key = RandomBytes(key_length), iv = RandomBytes(16);
      const TQBytes data = RandomBytes(length);
      TQBytes sealed, opened;
      ASSERT_EQ(TQaes_cbc_encrypt(&key, &iv, &data, 0, &sealed), TQ_OK);
      EXPECT_EQ(sealed, OpensslCbc(true, key, iv, data));
      ASSERT_EQ(TQaes_cbc_decrypt(&key, &iv, &sealed, 0, &opened), TQ_OK);
      EXPECT_EQ(opened, data);
    }
  }
}

TEST(AesEntryPoints, TQaesCbcAgreesWithTheOpensslCommand) {
  if (!test_support::HaveOpenssl()) {
    GTEST_SKIP() << "no openssl command";
  }
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const TQBytes key = RandomBytes(16), iv = RandomBytes(16), data = RandomBytes(1000);
  ASSERT_TRUE(WriteFile(dir.File("plain"), data));
  const std::string args = " -K " + ToHex(key) + " -iv " + ToHex(iv);
  const auto enc =
      RunCommand("openssl enc -aes-128-cbc" + args + " -in " + ShellQuote(dir.File("plain")) +
                 " -out " + ShellQuote(dir.File("sealed")));
  ASSERT_EQ(enc.exit_code, 0) << enc.err;
  TQBytes sealed;
  ASSERT_EQ(TQaes_cbc_encrypt(&key, &iv, &data, 0, &sealed), TQ_OK);
  EXPECT_EQ(sealed, ReadFileBytes(dir.File("sealed")));
  const TQBytes theirs = ReadFileBytes(dir.File("sealed"));
  TQBytes opened;
  ASSERT_EQ(TQaes_cbc_decrypt(&key, &iv, &theirs, 0, &opened), TQ_OK);
  EXPECT_EQ(opened, data);
}

// Each call runs on a state of its own, so simultaneous calls with different keys cannot mix.
TEST(AesEntryPoints, SimultaneousCallsGiveTheirOwnResults) {
  constexpr int kThreads = 4;
  struct Job {
    TQBytes key, iv, data, expected;
  };
  std::vector<Job> jobs;
  for (int t = 0; t < kThreads; ++t) {
    Job job{RandomBytes(16 + 8 * (t % 3)), RandomBytes(16), RandomBytes(64 + 16 * t), {}};
    job.expected = OpensslCbc(true, job.key, job.iv, job.data);
    jobs.push_back(job);
  }
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const Job& job = jobs[static_cast<std::size_t>(t)];
      for (int i = 0; i < 2000; ++i) {
        TQBytes sealed, opened;
        if (AES_Encrypt(&job.key, &job.iv, &job.data, TQ_PADDING, TQ_MODE_CBC, &sealed) != TQ_OK ||
            sealed != job.expected ||
            AES_Decrypt(&job.key, &job.iv, &sealed, TQ_PADDING, TQ_MODE_CBC, &opened) != TQ_OK ||
            opened != job.data) {
          ++wrong[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

}  // namespace
