// SPDX-License-Identifier: Apache-2.0
#include "internal/rsa_key.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "TQCryptoLib.h"
#include "support/test_bytes.h"
#include "support/test_support.h"

namespace {

using test_bytes::Base64;
using test_bytes::Unbase64;
using test_support::RunCommand;
using test_support::ShellQuote;
using test_support::TempDir;
using test_support::ToBytes;
using test_support::ToString;
using test_support::WriteFile;

constexpr char kPassword[] = "Pa55-word";

int ModulusBits(EVP_PKEY* key) { return EVP_PKEY_get_bits(key); }

BIGNUM* GetBn(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  EVP_PKEY_get_bn_param(key, name, &bn);
  return bn;
}

bool HasPrivateExponent(EVP_PKEY* key) {
  tq::BignumPtr d(GetBn(key, OSSL_PKEY_PARAM_RSA_D));
  return d != nullptr;
}

unsigned long PublicExponent(EVP_PKEY* key) {
  tq::BignumPtr e(GetBn(key, OSSL_PKEY_PARAM_RSA_E));
  return e ? BN_get_word(e.get()) : 0;
}

// One 2048-bit key made through the public entry point serves the whole suite.
class RsaKeyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string password = kPassword;
    TQBytes pem;
    ASSERT_EQ(TQGenerateRSAKey(2048, &password, &pem), TQ_OK);
    pem_ = new std::string(ToString(pem));
  }
  static void TearDownTestSuite() {
    delete pem_;
    pem_ = nullptr;
  }
  static const std::string& Pem() { return *pem_; }

  static tq::EvpPkeyPtr DecodeSuiteKey() {
    tq::EvpPkeyPtr key;
    EXPECT_EQ(tq::DecodePriKey(Pem(), kPassword, &key), TQ_OK);
    return key;
  }

 private:
  static std::string* pem_;
};

std::string* RsaKeyTest::pem_ = nullptr;

TEST_F(RsaKeyTest, GeneratedKeyReadsBackOnlyWithItsPassword) {
  tq::EvpPkeyPtr key = DecodeSuiteKey();
  ASSERT_TRUE(key);
  EXPECT_TRUE(EVP_PKEY_is_a(key.get(), "RSA"));
  EXPECT_EQ(ModulusBits(key.get()), 2048);
  EXPECT_EQ(PublicExponent(key.get()), 65537u);
  EXPECT_TRUE(HasPrivateExponent(key.get()));

  for (const std::string wrong : {"pa55-word", "Pa55-word ", "x", ""}) {
    tq::EvpPkeyPtr none;
    EXPECT_EQ(tq::DecodePriKey(Pem(), wrong, &none), TQ_ERR_BAD_KEY) << wrong;
    EXPECT_FALSE(none);
  }
}

TEST_F(RsaKeyTest, PemTextIsArmouredPkcs8WithFinalLineFeed) {
  const std::string& pem = Pem();
  const std::string begin = "-----BEGIN ENCRYPTED PRIVATE KEY-----\n";
  const std::string end = "-----END ENCRYPTED PRIVATE KEY-----\n";
  ASSERT_GT(pem.size(), begin.size() + end.size());
  EXPECT_EQ(pem.substr(0, begin.size()), begin);
  EXPECT_EQ(pem.substr(pem.size() - end.size()), end);
  EXPECT_EQ(pem.find('\0'), std::string::npos);
  // Body lines of 64 characters, only the last one shorter.
  const std::string body = pem.substr(begin.size(), pem.size() - begin.size() - end.size());
  std::size_t start = 0;
  while (start < body.size()) {
    const std::size_t eol = body.find('\n', start);
    ASSERT_NE(eol, std::string::npos);
    const std::size_t length = eol - start;
    if (eol + 1 < body.size()) {
      EXPECT_EQ(length, 64u);
    } else {
      EXPECT_LE(length, 64u);
    }
    start = eol + 1;
  }
}

// The stored key format must stay what older readers of these key files expect, whatever the
// defaults of the OpenSSL in use: PBES2, PBKDF2 with the default PRF (HMAC-SHA1, so no PRF
// field), an 8-byte salt, 2048 iterations, no key-length field, DES-EDE3-CBC with an 8-byte IV.
TEST_F(RsaKeyTest, EncryptionParametersSeenByOpensslAsn1parse) {
  SKIP_WITHOUT_OPENSSL();
  const auto parsed = RunCommand("openssl asn1parse", Pem());
  ASSERT_EQ(parsed.exit_code, 0) << parsed.err;
  const std::string& out = parsed.out;

  auto next_line_with = [&out](std::size_t& pos, const std::string& what) {
    const std::size_t at = out.find(what, pos);
    if (at == std::string::npos) {
      return std::string();
    }
    const std::size_t line_end = out.find('\n', at);
    pos = line_end;
    return out.substr(at, line_end - at);
  };
  std::size_t pos = 0;
  EXPECT_NE(next_line_with(pos, ":PBES2"), "");
  EXPECT_NE(next_line_with(pos, ":PBKDF2"), "");
  const std::string salt = next_line_with(pos, "OCTET STRING");
  EXPECT_EQ(salt.size(), std::string("OCTET STRING      [HEX DUMP]:").size() + 16) << salt;
  EXPECT_NE(next_line_with(pos, "INTEGER           :0800"), "") << out;
  // Right after the iteration count comes the cipher: no key length and no PRF in between.
  const std::size_t after_iterations = pos;
  const std::size_t cipher_at = out.find(":des-ede3-cbc", after_iterations);
  ASSERT_NE(cipher_at, std::string::npos) << out;
  const std::string between = out.substr(after_iterations, cipher_at - after_iterations);
  EXPECT_EQ(between.find("INTEGER"), std::string::npos) << out;
  EXPECT_EQ(between.find("hmacWith"), std::string::npos) << out;
  pos = cipher_at;
  const std::string iv = next_line_with(pos, "OCTET STRING");
  EXPECT_EQ(iv.size(), std::string("OCTET STRING      [HEX DUMP]:").size() + 16) << iv;
}

TEST_F(RsaKeyTest, OpensslReadsThePemKeyWithItsPasswordOnly) {
  SKIP_WITHOUT_OPENSSL();
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string file = dir.File("key.pem");
  ASSERT_TRUE(WriteFile(file, Pem()));

  const auto good = RunCommand("openssl pkey -noout -text -in " + ShellQuote(file) + " -passin " +
                               ShellQuote(std::string("pass:") + kPassword));
  EXPECT_EQ(good.exit_code, 0) << good.err;
  EXPECT_NE(good.out.find("Private-Key: (2048 bit"), std::string::npos) << good.out;
  EXPECT_NE(good.out.find("publicExponent: 65537"), std::string::npos) << good.out;

  const auto bad =
      RunCommand("openssl pkey -noout -in " + ShellQuote(file) + " -passin pass:wrong");
  EXPECT_NE(bad.exit_code, 0);
}

TEST(RsaKeyPassword, EmptyPasswordKeyCannotBeReadBack) {
  CryptInit();
  tq::EvpPkeyPtr key;
  ASSERT_EQ(tq::GenerateKeyPair(1024, &key), TQ_OK);
  std::string pem;
  ASSERT_EQ(tq::EncodePriKey(key.get(), "", &pem), TQ_OK);
  EXPECT_NE(pem.find("BEGIN ENCRYPTED PRIVATE KEY"), std::string::npos);
  tq::EvpPkeyPtr read;
  EXPECT_EQ(tq::DecodePriKey(pem, "", &read), TQ_ERR_BAD_KEY);
  EXPECT_FALSE(read);
}

// Passwords longer than the 128-byte buffer protect the key with their first 128 bytes, cut
// back to the last whole UTF-8 character.
TEST(RsaKeyPassword, LongPasswordIsCutToWholeCharactersWithin128Bytes) {
  struct Case {
    std::string password;
    std::string effective;
  };
  const std::string a127(127, 'a');
  const Case cases[] = {
      {std::string(200, 'x'), std::string(128, 'x')},
      // "中" is three bytes: 127 + 3 does not fit, so only the 127 ASCII bytes remain.
      {a127 + "\xE4\xB8\xAD"
              "b",
       a127},
      {std::string(128, 'y'), std::string(128, 'y')},
  };
  for (const Case& c : cases) {
    TQBytes pem;
    ASSERT_EQ(TQGenerateRSAKey(1024, &c.password, &pem), TQ_OK);
    tq::EvpPkeyPtr key;
    EXPECT_EQ(tq::DecodePriKey(ToString(pem), c.effective, &key), TQ_OK) << c.password;
    if (c.effective != c.password) {
      tq::EvpPkeyPtr none;
      EXPECT_EQ(tq::DecodePriKey(ToString(pem), c.password, &none), TQ_ERR_BAD_KEY);
    }
  }
}

TEST(RsaKeyArguments, GenerateRefusesMissingPasswordAndBadSizes) {
  TQBytes out = ToBytes("untouched");
  EXPECT_EQ(TQGenerateRSAKey(1024, nullptr, &out), TQ_ERR_INVALID_ARG);
  const std::string password = "p";
  for (int bits : {0, -2048, 100}) {
    EXPECT_EQ(TQGenerateRSAKey(bits, &password, &out), TQ_ERR_KEY_GENERATION) << bits;
    EXPECT_EQ(TQGenerateRSAKeyEX(bits, &out), TQ_ERR_KEY_GENERATION) << bits;
  }
  EXPECT_EQ(ToString(out), "untouched");
}

// DecodePriKey reads every private-key PEM kind, skipping blocks of other kinds before it.
TEST_F(RsaKeyTest, DecodePriKeyReadsOtherPemForms) {
  SKIP_WITHOUT_OPENSSL();
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string in = dir.File("key.pem");
  ASSERT_TRUE(WriteFile(in, Pem()));
  const std::string pass_in = " -passin " + ShellQuote(std::string("pass:") + kPassword);
  auto convert = [&](const std::string& args) {
    const auto r = RunCommand("openssl " + args + " -in " + ShellQuote(in) + pass_in);
    EXPECT_EQ(r.exit_code, 0) << args << ": " << r.err;
    return r.out;
  };
  const std::string plain_pkcs8 = convert("pkey");
  const std::string plain_pkcs1 = convert("rsa -traditional");
  const std::string encrypted_pkcs1 = convert("rsa -traditional -aes128 -passout pass:other");
  const std::string public_key = convert("pkey -pubout");
  ASSERT_NE(plain_pkcs1.find("BEGIN RSA PRIVATE KEY"), std::string::npos);
  ASSERT_NE(encrypted_pkcs1.find("Proc-Type: 4,ENCRYPTED"), std::string::npos);

  tq::EvpPkeyPtr expected = DecodeSuiteKey();
  struct Case {
    const char* name;
    std::string text;
    std::string password;
  };
  const Case readable[] = {
      {"plain PKCS#8, any password", plain_pkcs8, "whatever"},
      {"plain PKCS#8, empty password", plain_pkcs8, ""},
      {"plain PKCS#1", plain_pkcs1, "whatever"},
      {"encrypted PKCS#1", encrypted_pkcs1, "other"},
      {"after a public key block", public_key + Pem(), kPassword},
      {"first of two keys", Pem() + plain_pkcs1, kPassword},
  };
  for (const Case& c : readable) {
    tq::EvpPkeyPtr key;
    EXPECT_EQ(tq::DecodePriKey(c.text, c.password, &key), TQ_OK) << c.name;
    EXPECT_TRUE(key && EVP_PKEY_eq(key.get(), expected.get()) == 1) << c.name;
  }

  // The body starts with "MII", the DER SEQUENCE header; changing it breaks the structure.
  std::string damaged = Pem();
  const std::size_t body = damaged.find('\n') + 1;
  ASSERT_EQ(damaged.substr(body, 3), "MII");
  damaged[body] = 'A';
  std::string bad_base64 = Pem();
  bad_base64[body + 10] = '*';
  const Case unreadable[] = {
      {"encrypted PKCS#1, wrong password", encrypted_pkcs1, kPassword},
      {"public key only", public_key, kPassword},
      {"damaged structure", damaged, kPassword},
      {"damaged Base64", bad_base64, kPassword},
      {"truncated", Pem().substr(0, Pem().size() / 2), kPassword},
      {"empty text", "", kPassword},
  };
  for (const Case& c : unreadable) {
    tq::EvpPkeyPtr key;
    EXPECT_EQ(tq::DecodePriKey(c.text, c.password, &key), TQ_ERR_BAD_KEY) << c.name;
    EXPECT_FALSE(key) << c.name;
  }
}

TEST(RsaKeyPasswordCallback, CopiesAtMostTheBufferSize) {
  char buffer[8] = {};
  EXPECT_EQ(tq::passwd_cb(buffer, sizeof buffer, 0, nullptr), -1);
  std::string password = "abc";
  EXPECT_EQ(tq::passwd_cb(buffer, sizeof buffer, 0, &password), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  password = "0123456789";
  EXPECT_EQ(tq::passwd_cb(buffer, sizeof buffer, 0, &password), 8);
  EXPECT_EQ(std::string(buffer, 8), "01234567");
}

// The Base64 PKCS#1 forms, checked against the openssl command's reading of the same DER.
TEST(RsaKeyBase64Forms, Pkcs1PrivateAndPublicKeysRoundTrip) {
  TQBytes private_b64;
  ASSERT_EQ(TQGenerateRSAKeyEX(1024, &private_b64), TQ_OK);
  EXPECT_EQ(ToString(private_b64).find_first_of("\r\n"), std::string::npos);

  tq::EvpPkeyPtr private_key;
  EXPECT_EQ(tq::DecodePriKeyEX(private_b64, &private_key), TQ_OK);
  ASSERT_TRUE(private_key);
  EXPECT_EQ(ModulusBits(private_key.get()), 1024);
  EXPECT_TRUE(HasPrivateExponent(private_key.get()));

  TQBytes public_b64;
  ASSERT_EQ(TQGetPubKeyFromPriKey(&private_b64, &public_b64), TQ_OK);
  tq::EvpPkeyPtr public_key;
  EXPECT_EQ(tq::DecodePubKeyEX(public_b64, &public_key), TQ_OK);
  ASSERT_TRUE(public_key);
  EXPECT_EQ(EVP_PKEY_eq(public_key.get(), private_key.get()), 1);
  EXPECT_FALSE(HasPrivateExponent(public_key.get()));

  // A PKCS#1 RSAPublicKey is not a SubjectPublicKeyInfo.
  tq::EvpPkeyPtr wrong_form;
  EXPECT_EQ(tq::DecodePubKey(public_b64, &wrong_form), TQ_OK);
  EXPECT_FALSE(wrong_form);

  if (!test_support::HaveOpenssl()) {
    return;
  }
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(WriteFile(dir.File("pri.der"), Unbase64(private_b64)));
  ASSERT_TRUE(WriteFile(dir.File("pub.der"), Unbase64(public_b64)));
  const auto pri =
      RunCommand("openssl rsa -inform DER -noout -modulus -in " + ShellQuote(dir.File("pri.der")));
  const auto pub = RunCommand("openssl rsa -RSAPublicKey_in -inform DER -noout -modulus -in " +
                              ShellQuote(dir.File("pub.der")));
  ASSERT_EQ(pri.exit_code, 0) << pri.err;
  ASSERT_EQ(pub.exit_code, 0) << pub.err;
  EXPECT_EQ(pri.out, pub.out);
  // PKCS#1 RSAPrivateKey: a version and eight integers directly in the outer SEQUENCE.
  const auto parsed =
      RunCommand("openssl asn1parse -inform DER -in " + ShellQuote(dir.File("pri.der")));
  EXPECT_EQ(parsed.out.find("OBJECT"), std::string::npos) << parsed.out;
}

TEST(RsaKeyBase64Forms, SubjectPublicKeyInfoAndPkcs8PrivateKeyAreRead) {
  CryptInit();
  tq::EvpPkeyPtr key;
  ASSERT_EQ(tq::GenerateKeyPair(1024, &key), TQ_OK);

  unsigned char* der = nullptr;
  int length = i2d_PUBKEY(key.get(), &der);
  ASSERT_GT(length, 0);
  const TQBytes spki(der, der + length);
  OPENSSL_free(der);
  tq::EvpPkeyPtr from_spki;
  EXPECT_EQ(tq::DecodePubKey(Base64(spki), &from_spki), TQ_OK);
  ASSERT_TRUE(from_spki);
  EXPECT_EQ(EVP_PKEY_eq(from_spki.get(), key.get()), 1);

  der = nullptr;
  tq::Pkcs8PrivKeyInfoPtr info(EVP_PKEY2PKCS8(key.get()));
  ASSERT_TRUE(info);
  length = i2d_PKCS8_PRIV_KEY_INFO(info.get(), &der);
  ASSERT_GT(length, 0);
  const TQBytes pkcs8(der, der + length);
  OPENSSL_free(der);
  tq::EvpPkeyPtr from_pkcs8;
  EXPECT_EQ(tq::DecodePriKeyEX(Base64(pkcs8), &from_pkcs8), TQ_OK);
  ASSERT_TRUE(from_pkcs8);
  EXPECT_EQ(EVP_PKEY_eq(from_pkcs8.get(), key.get()), 1);
}

TEST(RsaKeyBase64Forms, MalformedTextGivesNoKeyAndCodeZero) {
  const TQBytes inputs[] = {
      {},
      ToBytes("!!!!"),
      ToBytes("YQ"),
      ToBytes("Z2FyYmFnZQ=="),  // "garbage": Base64 fine, DER not
  };
  for (const TQBytes& input : inputs) {
    tq::EvpPkeyPtr a, b, c;
    EXPECT_EQ(tq::DecodePubKey(input, &a), TQ_OK);
    EXPECT_EQ(tq::DecodePubKeyEX(input, &b), TQ_OK);
    EXPECT_EQ(tq::DecodePriKeyEX(input, &c), TQ_OK);
    EXPECT_FALSE(a || b || c) << ToString(input);
  }
  TQBytes out = ToBytes("untouched");
  EXPECT_EQ(TQGetPubKeyFromPriKey(nullptr, &out), TQ_ERR_INVALID_ARG);
  const TQBytes garbage = ToBytes("Z2FyYmFnZQ==");
  EXPECT_NE(TQGetPubKeyFromPriKey(&garbage, &out), TQ_OK);
  EXPECT_EQ(ToString(out), "untouched");
}

TEST(RsaKeyPublicHalf, HoldsOnlyThePublicPartsOfAnRsaKey) {
  CryptInit();
  tq::EvpPkeyPtr key;
  ASSERT_EQ(tq::GenerateKeyPair(1024, &key), TQ_OK);
  tq::EvpPkeyPtr public_key;
  ASSERT_EQ(tq::GetPublicKey(key.get(), &public_key), TQ_OK);
  ASSERT_TRUE(public_key);
  EXPECT_EQ(EVP_PKEY_eq(public_key.get(), key.get()), 1);
  EXPECT_EQ(PublicExponent(public_key.get()), 65537u);
  EXPECT_FALSE(HasPrivateExponent(public_key.get()));

  tq::EvpPkeyPtr ec_key(EVP_EC_gen("P-256"));
  ASSERT_TRUE(ec_key);
  tq::EvpPkeyPtr none;
  EXPECT_EQ(tq::GetPublicKey(ec_key.get(), &none), TQ_ERR_NO_MEMORY);
  EXPECT_EQ(tq::GetPublicKey(nullptr, &none), TQ_ERR_NO_MEMORY);
  EXPECT_FALSE(none);
}

}  // namespace
