// SPDX-License-Identifier: Apache-2.0
// RSA on short byte strings with keys in the library's four encodings: every encryptor with every
// decryptor, the PKCS#1 v1.5 size limit, `openssl pkeyutl` on both sides, and the refusals.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <functional>
#include <string>
#include <vector>

#include "TQCryptoLib.h"
#include "internal/ossl_ptr.h"
#include "support/test_bytes.h"
#include "support/test_support.h"

namespace {

using test_bytes::Base64;
using test_support::ReadFileBytes;
using test_support::RunCommand;
using test_support::ShellQuote;
using test_support::TempDir;
using test_support::ToBytes;
using test_support::WriteFile;

const std::string kPassword = "rsa-helpers";

template <typename Encoder>
TQBytes DerOf(EVP_PKEY* key, Encoder encode) {
  unsigned char* der = nullptr;
  const int length = encode(key, &der);
  TQBytes bytes(der, der + (length > 0 ? length : 0));
  OPENSSL_free(der);
  return bytes;
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// One 2048-bit key in every form the helpers read, and as plain PEM for openssl.
struct KeyForms {
  TQBytes pkcs1_public;   // Base64 RSAPublicKey
  TQBytes spki;           // Base64 SubjectPublicKeyInfo
  TQBytes pkcs1_private;  // Base64 RSAPrivateKey
  TQBytes pem;            // encrypted PKCS#8 under kPassword
  std::string plain_pem;

  explicit KeyForms(EVP_PKEY* key)
      : pkcs1_public(Base64(DerOf(key, i2d_PublicKey))),
        spki(Base64(
            DerOf(key, [](EVP_PKEY* k, unsigned char** out) { return i2d_PUBKEY(k, out); }))),
        pkcs1_private(Base64(DerOf(key, i2d_PrivateKey))) {
    tq::BioPtr encrypted(BIO_new(BIO_s_mem()));
    PEM_write_bio_PKCS8PrivateKey(encrypted.get(), key, EVP_des_ede3_cbc(), kPassword.data(),
                                  static_cast<int>(kPassword.size()), nullptr, nullptr);
    pem = ToBytes(BioText(encrypted.get()));
    tq::BioPtr plain(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(plain.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    plain_pem = BioText(plain.get());
  }
};

class RsaHelpersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tq::EvpPkeyPtr key(EVP_RSA_gen(2048));
    tq::EvpPkeyPtr other(EVP_RSA_gen(2048));
    keys_ = new KeyForms(key.get());
    other_ = new KeyForms(other.get());
  }
  static void TearDownTestSuite() {
    delete keys_;
    delete other_;
  }

  using Encryptor = std::function<int(const KeyForms&, const TQBytes&, TQBytes*)>;
  struct Named {
    const char* name;
    Encryptor run;
  };

  static std::vector<Named> Encryptors() {
    return {
        {"TQRSAPubKeyEncrypt",
         [](const KeyForms& k, const TQBytes& in, TQBytes* out) {
           return TQRSAPubKeyEncrypt(&k.pkcs1_public, &in, 0, out);
         }},
        {"TQpublicKey_encrypt",
         [](const KeyForms& k, const TQBytes& in, TQBytes* out) {
           return TQpublicKey_encrypt(&k.spki, &in, 0, out);
         }},
    };
  }

  static std::vector<Named> Decryptors() {
    return {
        {"TQRSAPriKeyDecrypt",
         [](const KeyForms& k, const TQBytes& in, TQBytes* out) {
           return TQRSAPriKeyDecrypt(&k.pkcs1_private, &in, 0, out);
         }},
        {"TQprivateKey_decrypt",
         [](const KeyForms& k, const TQBytes& in, TQBytes* out) {
           return TQprivateKey_decrypt(&k.pem, &kPassword, &in, 0, out);
         }},
    };
  }

  static KeyForms* keys_;
  static KeyForms* other_;
};

KeyForms* RsaHelpersTest::keys_ = nullptr;
KeyForms* RsaHelpersTest::other_ = nullptr;

TEST_F(RsaHelpersTest, EveryEncryptorPairsWithEveryDecryptor) {
  for (const TQBytes& data : {TQBytes(), ToBytes("A"), TQBytes(245, 0xC3)}) {
    for (const Named& encrypt : Encryptors()) {
      TQBytes ciphertext;
      ASSERT_EQ(encrypt.run(*keys_, data, &ciphertext), TQ_OK) << encrypt.name;
      EXPECT_EQ(ciphertext.size(), 256u) << encrypt.name;
      for (const Named& decrypt : Decryptors()) {
        SCOPED_TRACE(std::string(encrypt.name) + " -> " + decrypt.name);
        TQBytes plain;
        ASSERT_EQ(decrypt.run(*keys_, ciphertext, &plain), TQ_OK);
        EXPECT_EQ(plain, data);
        // Made for another key: no output at all, not random bytes.
        TQBytes untouched = {0xAB};
        EXPECT_EQ(decrypt.run(*other_, ciphertext, &untouched), TQ_ERR_DECRYPT);
        EXPECT_EQ(untouched, TQBytes{0xAB});
      }
    }
  }
}

TEST_F(RsaHelpersTest, InputLongerThanModulusLessElevenIsRefused) {
  const TQBytes longest(245, 0x11);
  const TQBytes too_long(246, 0x11);
  std::vector<Named> encryptors = Encryptors();
  encryptors.push_back(
      {"TQprivateKey_encrypt", [](const KeyForms& k, const TQBytes& in, TQBytes* out) {
         return TQprivateKey_encrypt(&k.pem, &kPassword, &in, 0, out);
       }});
  for (const Named& encrypt : encryptors) {
    SCOPED_TRACE(encrypt.name);
    TQBytes out;
    EXPECT_EQ(encrypt.run(*keys_, longest, &out), TQ_OK);
    EXPECT_EQ(out.size(), 256u);
    TQBytes untouched = {0xAB};
    EXPECT_EQ(encrypt.run(*keys_, too_long, &untouched), TQ_ERR_ENCRYPT);
    EXPECT_EQ(untouched, TQBytes{0xAB});
  }
  // A ciphertext of the wrong length does not decrypt.
  TQBytes out;
  const TQBytes short_ciphertext(255, 0x01);
  EXPECT_EQ(TQRSAPriKeyDecrypt(&keys_->pkcs1_private, &short_ciphertext, 0, &out), TQ_ERR_DECRYPT);
}

TEST_F(RsaHelpersTest, OpensslReadsWhatTheHelpersWriteAndTheReverse) {
  SKIP_WITHOUT_OPENSSL();
  TempDir dir;
  const std::string key = ShellQuote(dir.File("key.pem"));
  ASSERT_TRUE(WriteFile(dir.File("key.pem"), keys_->plain_pem));
  const TQBytes data = ToBytes(std::string("secret \x01\x02\x00 NUL", 14));

  TQBytes ciphertext;
  ASSERT_EQ(TQRSAPubKeyEncrypt(&keys_->pkcs1_public, &data, 0, &ciphertext), TQ_OK);
  ASSERT_TRUE(WriteFile(dir.File("ct"), ciphertext));
  auto result = RunCommand("openssl pkeyutl -decrypt -pkeyopt rsa_padding_mode:pkcs1 -inkey " +
                           key + " -in " + ShellQuote(dir.File("ct")));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(ToBytes(result.out), data);

  TQBytes signed_block;
  ASSERT_EQ(TQprivateKey_encrypt(&keys_->pem, &kPassword, &data, 0, &signed_block), TQ_OK);
  ASSERT_TRUE(WriteFile(dir.File("sig"), signed_block));
  result = RunCommand("openssl pkeyutl -verifyrecover -pkeyopt rsa_padding_mode:pkcs1 -inkey " +
                      key + " -in " + ShellQuote(dir.File("sig")));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(ToBytes(result.out), data);

  ASSERT_TRUE(WriteFile(dir.File("data"), data));
  result =
      RunCommand("openssl pkeyutl -encrypt -pkeyopt rsa_padding_mode:pkcs1 -inkey " + key +
                 " -in " + ShellQuote(dir.File("data")) + " -out " + ShellQuote(dir.File("ct2")));
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const TQBytes foreign = ReadFileBytes(dir.File("ct2"));
  for (const Named& decrypt : Decryptors()) {
    TQBytes plain;
    EXPECT_EQ(decrypt.run(*keys_, foreign, &plain), TQ_OK) << decrypt.name;
    EXPECT_EQ(plain, data) << decrypt.name;
  }
}

TEST_F(RsaHelpersTest, UnreadableKeysAndMissingArguments) {
  const TQBytes data = ToBytes("data");
  const TQBytes garbage = ToBytes("not!base64");
  const std::string wrong = "wrong";
  TQBytes out = {0xAB};
  // Each reader refuses the other encodings as well as garbage.
  EXPECT_EQ(TQRSAPubKeyEncrypt(&keys_->spki, &data, 0, &out), TQ_ERR_BAD_KEY);
  EXPECT_EQ(TQRSAPubKeyEncrypt(&garbage, &data, 0, &out), TQ_ERR_BAD_KEY);
  EXPECT_EQ(TQpublicKey_encrypt(&keys_->pkcs1_public, &data, 0, &out), TQ_ERR_BAD_KEY);
  EXPECT_EQ(TQRSAPriKeyDecrypt(&keys_->pkcs1_public, &data, 0, &out), TQ_ERR_BAD_KEY);
  EXPECT_EQ(TQprivateKey_decrypt(&keys_->pem, &wrong, &data, 0, &out), TQ_ERR_BAD_KEY);
  EXPECT_EQ(TQprivateKey_encrypt(&keys_->pem, &wrong, &data, 0, &out), TQ_ERR_BAD_KEY);
  EXPECT_EQ(TQprivateKey_encrypt(&keys_->pkcs1_private, &kPassword, &data, 0, &out),
            TQ_ERR_BAD_KEY);

  EXPECT_EQ(TQRSAPubKeyEncrypt(nullptr, &data, 0, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQRSAPubKeyEncrypt(&keys_->pkcs1_public, nullptr, 0, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQRSAPriKeyDecrypt(nullptr, &data, 0, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQpublicKey_encrypt(&keys_->spki, nullptr, 0, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQprivateKey_decrypt(&keys_->pem, nullptr, &data, 0, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQprivateKey_encrypt(nullptr, &kPassword, &data, 0, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQprivateKey_encrypt(&keys_->pem, &kPassword, nullptr, 0, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(out, TQBytes{0xAB});
}

}  // namespace
