// SPDX-License-Identifier: Apache-2.0
// Password sealing: sizes, determinism, the 1024-byte password cut, the copy without a password,
// and the openssl command opening and making the same bytes from the MD5 of the password.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string>

#include "TQCryptoLib.h"
#include "support/test_bytes.h"
#include "support/test_support.h"

namespace {

using test_bytes::RandomBytes;
using test_bytes::ToHex;
using test_support::ReadFileBytes;
using test_support::RunCommand;
using test_support::ShellQuote;
using test_support::TempDir;
using test_support::ToBytes;
using test_support::WriteFile;

TQBytes Seal(const std::string& password, const TQBytes& data) {
  TQBytes sealed;
  EXPECT_EQ(EncryptWithPasswd(&password, &data, &sealed), TQ_OK);
  return sealed;
}

TEST(Sealing, SizesRoundTripAndDeterminism) {
  const std::string password = "密碼 pass";
  for (auto [length, sealed_length] :
       {std::pair<std::size_t, std::size_t>{0, 16}, {1, 16}, {15, 16}, {16, 32}, {100, 112}}) {
    SCOPED_TRACE(length);
    const TQBytes data = RandomBytes(length);
    const TQBytes sealed = Seal(password, data);
    EXPECT_EQ(sealed.size(), sealed_length);
    EXPECT_EQ(Seal(password, data), sealed);
    TQBytes opened;
    ASSERT_EQ(DecryptWithPasswd(&password, &sealed, &opened), TQ_OK);
    EXPECT_EQ(opened, data);
  }
  EXPECT_NE(Seal("other", ToBytes("data")), Seal(password, ToBytes("data")));
}

TEST(Sealing, NoPasswordCopiesBothWays) {
  const TQBytes data = RandomBytes(15);
  TQBytes sealed, opened;
  ASSERT_EQ(EncryptWithPasswd(nullptr, &data, &sealed), TQ_OK);
  EXPECT_EQ(sealed, data);
  ASSERT_EQ(DecryptWithPasswd(nullptr, &data, &opened), TQ_OK);
  EXPECT_EQ(opened, data);
  // An empty password is a password.
  EXPECT_EQ(Seal("", data).size(), 16u);
}

TEST(Sealing, PasswordIsCutAtTheLastWholeCharacterOf1024Bytes) {
  const TQBytes data = ToBytes("reference");
  const std::string base(1023, 'a');
  // The two-byte character would end at byte 1025, so it is dropped whole.
  EXPECT_EQ(Seal(base + "\xC3\xA9", data), Seal(base, data));
  EXPECT_EQ(Seal(base + "b" + "tail", data), Seal(base + "b", data));
  EXPECT_NE(Seal(base + "b", data), Seal(base, data));
}

TEST(Sealing, WrongLengthsAndArguments) {
  const std::string password = "pw";
  const TQBytes fifteen(15, 1), key(16, 2), short_key(10, 2);
  TQBytes out = {0xaa};
  EXPECT_EQ(DecryptWithPasswd(&password, &fifteen, &out), TQ_ERR_BAD_DATA);
  EXPECT_EQ(EncryptWithPasswd(&password, nullptr, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(EncryptWithPasswd(&password, &key, nullptr), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(DecryptWithPasswd(nullptr, nullptr, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(AESEncrypt(&short_key, &key, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(AESEncrypt(nullptr, &key, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(AESDecrypt(&key, &fifteen, &out), TQ_ERR_BAD_DATA);
  EXPECT_EQ(out, TQBytes{0xaa});
}

TEST(Sealing, AgreesWithOpensslEncUnderTheMd5OfThePassword) {
  if (!test_support::HaveOpenssl()) {
    GTEST_SKIP() << "no openssl command";
  }
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string password = "封印 of the key";
  const TQBytes data = RandomBytes(77);
  ASSERT_TRUE(WriteFile(dir.File("plain"), data));
  ASSERT_TRUE(WriteFile(dir.File("password"), password));
  const auto md5 = RunCommand("openssl dgst -md5 -r " + ShellQuote(dir.File("password")));
  ASSERT_EQ(md5.exit_code, 0) << md5.err;
  const std::string key_hex = md5.out.substr(0, 32);
  const auto enc = RunCommand("openssl enc -aes-128-cbc -K " + key_hex + " -iv " +
                              std::string(32, '0') + " -in " + ShellQuote(dir.File("plain")) +
                              " -out " + ShellQuote(dir.File("sealed")));
  ASSERT_EQ(enc.exit_code, 0) << enc.err;
  const TQBytes theirs = ReadFileBytes(dir.File("sealed"));
  EXPECT_EQ(Seal(password, data), theirs);
  TQBytes opened;
  ASSERT_EQ(DecryptWithPasswd(&password, &theirs, &opened), TQ_OK);
  EXPECT_EQ(opened, data);
  // AESEncrypt is the same cipher with the key given directly.
  TQBytes key;
  for (std::size_t i = 0; i < 32; i += 2) {
    key.push_back(static_cast<std::uint8_t>(std::stoi(key_hex.substr(i, 2), nullptr, 16)));
  }
  TQBytes direct;
  ASSERT_EQ(AESEncrypt(&key, &data, &direct), TQ_OK);
  EXPECT_EQ(ToHex(direct), ToHex(theirs));
}

}  // namespace
