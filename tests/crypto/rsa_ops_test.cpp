// SPDX-License-Identifier: Apache-2.0
#include "internal/rsa_ops.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <string>
#include <vector>

#include "TQCryptoLib.h"
#include "internal/rsa_key.h"
#include "support/test_bytes.h"
#include "support/test_support.h"

namespace {

using test_bytes::Concat;
using test_bytes::FromHex;
using test_support::RunCommand;
using test_support::ShellQuote;
using test_support::TempDir;
using test_support::ToBytes;
using test_support::ToString;
using test_support::WriteFile;

constexpr char kPassword[] = "file-key-pass";

std::string PublicPem(EVP_PKEY* key) {
  tq::BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PUBKEY(bio.get(), key);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// ReferenceSignature signs |data| through OpenSSL's own RSASSA-PKCS1-v1_5 path, a second
// implementation to compare the library's DigestInfo-then-private-key signature with.
TQBytes ReferenceSignature(EVP_PKEY* key, const EVP_MD* md, const TQBytes& data) {
  tq::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  std::size_t size = 0;
  EXPECT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, key), 1);
  EXPECT_EQ(EVP_DigestSign(ctx.get(), nullptr, &size, data.data(), data.size()), 1);
  TQBytes signature(size);
  EXPECT_EQ(EVP_DigestSign(ctx.get(), signature.data(), &size, data.data(), data.size()), 1);
  signature.resize(size);
  return signature;
}

// MakeSmallRsaKey builds an RSA key of |prime_bits| * 2 bits from two random primes, for sizes
// below the smallest one that OpenSSL's key generation accepts.
tq::EvpPkeyPtr MakeSmallRsaKey(int prime_bits) {
  tq::OsslPtr<BN_CTX, BN_CTX_free> bn_ctx(BN_CTX_new());
  tq::BignumPtr p(BN_new()), q(BN_new()), n(BN_new()), e(BN_new()), d(BN_new());
  tq::BignumPtr p1(BN_new()), q1(BN_new()), phi(BN_new()), dp(BN_new()), dq(BN_new());
  tq::BignumPtr qinv(BN_new());
  BN_set_word(e.get(), 65537);
  do {
    BN_generate_prime_ex(p.get(), prime_bits, 0, nullptr, nullptr, nullptr);
    BN_generate_prime_ex(q.get(), prime_bits, 0, nullptr, nullptr, nullptr);
    BN_sub(p1.get(), p.get(), BN_value_one());
    BN_sub(q1.get(), q.get(), BN_value_one());
    BN_mul(phi.get(), p1.get(), q1.get(), bn_ctx.get());
  } while (BN_cmp(p.get(), q.get()) == 0 ||
           BN_mod_inverse(d.get(), e.get(), phi.get(), bn_ctx.get()) == nullptr);
  BN_mul(n.get(), p.get(), q.get(), bn_ctx.get());
  BN_mod(dp.get(), d.get(), p1.get(), bn_ctx.get());
  BN_mod(dq.get(), d.get(), q1.get(), bn_ctx.get());
  BN_mod_inverse(qinv.get(), q.get(), p.get(), bn_ctx.get());

  tq::OsslPtr<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free> builder(OSSL_PARAM_BLD_new());
  OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get());
  OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
  OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_D, d.get());
  OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p.get());
  OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q.get());
  OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get());
  OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get());
  OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qinv.get());
  tq::OsslPtr<OSSL_PARAM, OSSL_PARAM_free> params(OSSL_PARAM_BLD_to_param(builder.get()));
  tq::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  EVP_PKEY_fromdata_init(ctx.get());
  EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params.get());
  return tq::EvpPkeyPtr(key);
}

// Published "abc" vectors (RFC 1321, FIPS 180-4) and the DigestInfo prefixes of RFC 8017
// section 9.2, note 1.
struct DigestVector {
  int digest_type;
  const char* name;
  const char* abc_hex;
  const char* digest_info_prefix_hex;
};

constexpr char kSha1Abc[] = "a9993e364706816aba3e25717850c26c9cd0d89d";
constexpr char kSha1Prefix[] = "3021300906052b0e03021a05000414";
constexpr char kSha256Abc[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr char kSha256Prefix[] = "3031300d060960864801650304020105000420";

const DigestVector kDigestVectors[] = {
    {1, "MD5", "900150983cd24fb0d6963f7d28e17f72", "3020300c06082a864886f70d020505000410"},
    {2, "SHA-1", kSha1Abc, kSha1Prefix},
    {3, "SHA-224", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7",
     "302d300d06096086480165030402040500041c"},
    {4, "SHA-256", kSha256Abc, kSha256Prefix},
    {5, "SHA-384",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c8"
     "25a7",
     "3041300d060960864801650304020205000430"},
    {6, "SHA-512",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3fe"
     "ebbd454d4423643ce80e2a9ac94fa54ca49f",
     "3051300d060960864801650304020305000440"},
    // Unlisted types mean SHA-1 in the digest operations.
    {0, "unlisted 0", kSha1Abc, kSha1Prefix},
    {7, "unlisted 7", kSha1Abc, kSha1Prefix},
    {-1, "unlisted -1", kSha1Abc, kSha1Prefix},
};

TEST(Digests, AbcVectorsAndDigestInfo) {
  const TQBytes abc = ToBytes("abc");
  for (const DigestVector& v : kDigestVectors) {
    TQBytes digest;
    EXPECT_EQ(TQHash(&abc, v.digest_type, &digest), TQ_OK) << v.name;
    EXPECT_EQ(digest, FromHex(v.abc_hex)) << v.name;

    TQBytes digest_info;
    EXPECT_EQ(TQHashData(&abc, v.digest_type, 256, &digest_info), TQ_OK) << v.name;
    EXPECT_EQ(digest_info, Concat(FromHex(v.digest_info_prefix_hex), FromHex(v.abc_hex))) << v.name;
  }
}

TEST(Digests, EmptyInputAndMissingArguments) {
  const TQBytes empty;
  TQBytes digest;
  EXPECT_EQ(TQHash(&empty, TQ_DIGEST_SHA256, &digest), TQ_OK);
  EXPECT_EQ(digest, FromHex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));

  TQBytes out = ToBytes("untouched");
  EXPECT_EQ(TQHash(nullptr, TQ_DIGEST_SHA1, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQHashData(nullptr, TQ_DIGEST_SHA1, 256, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(ToString(out), "untouched");
}

// The DigestInfo may be one byte longer than the capacity, no more: a SHA-1 DigestInfo is 35
// bytes, so it fits a capacity of 34 but not of 33 (nor 0).
TEST(Digests, HashDataCapacityBoundary) {
  const TQBytes data = ToBytes("abc");
  struct Case {
    int capacity;
    int expected;
  };
  for (const Case c :
       {Case{0, TQ_ERR_INVALID_ARG}, Case{-1, TQ_ERR_INVALID_ARG}, Case{33, TQ_ERR_INVALID_ARG},
        Case{34, TQ_OK}, Case{256, TQ_OK}, Case{2147483647, TQ_OK}}) {
    TQBytes out;
    EXPECT_EQ(TQHashData(&data, TQ_DIGEST_SHA1, c.capacity, &out), c.expected) << c.capacity;
    EXPECT_EQ(out.size(), c.expected == TQ_OK ? 35u : 0u) << c.capacity;
  }
}

// One 2048-bit and one 1024-bit key, made once, serve the signing and encryption tests.
class RsaOpsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CryptInit();
    key2048_ = new tq::EvpPkeyPtr;
    key1024_ = new tq::EvpPkeyPtr;
    ASSERT_EQ(tq::GenerateKeyPair(2048, key2048_), TQ_OK);
    ASSERT_EQ(tq::GenerateKeyPair(1024, key1024_), TQ_OK);
    std::string pem;
    ASSERT_EQ(tq::EncodePriKey(key1024_->get(), kPassword, &pem), TQ_OK);
    pem1024_ = new TQBytes(ToBytes(pem));
  }
  static void TearDownTestSuite() {
    delete key2048_;
    delete key1024_;
    delete pem1024_;
  }
  static EVP_PKEY* Key2048() { return key2048_->get(); }
  static EVP_PKEY* Key1024() { return key1024_->get(); }
  static const TQBytes& Pem1024() { return *pem1024_; }

 private:
  static tq::EvpPkeyPtr* key2048_;
  static tq::EvpPkeyPtr* key1024_;
  static TQBytes* pem1024_;
};

tq::EvpPkeyPtr* RsaOpsTest::key2048_ = nullptr;
tq::EvpPkeyPtr* RsaOpsTest::key1024_ = nullptr;
TQBytes* RsaOpsTest::pem1024_ = nullptr;

TEST_F(RsaOpsTest, PrivateSignMatchesPkcs1v15ForEveryDigest) {
  const TQBytes data = ToBytes("the data to sign\n");
  struct Case {
    int digest_type;
    const EVP_MD* md;
  };
  const Case cases[] = {
      {1, EVP_md5()},
      {2, EVP_sha1()},
      {3, EVP_sha224()},
      {4, EVP_sha256()},
      {5, EVP_sha384()},
      {6, EVP_sha512()},
      // Unlisted types mean SHA-256 when signing.
      {0, EVP_sha256()},
      {7, EVP_sha256()},
      {9, EVP_sha256()},
  };
  for (const Case& c : cases) {
    TQBytes signature;
    ASSERT_EQ(tq::PrivateSign(Key2048(), data.data(), data.size(), c.digest_type, &signature),
              TQ_OK)
        << c.digest_type;
    EXPECT_EQ(signature.size(), 256u);
    EXPECT_EQ(signature, ReferenceSignature(Key2048(), c.md, data)) << c.digest_type;
  }
}

TEST_F(RsaOpsTest, OpensslVerifiesSha1Signature) {
  SKIP_WITHOUT_OPENSSL();
  const TQBytes data = ToBytes("payload \r\n with line ends\n");
  TQBytes signature;
  ASSERT_EQ(tq::PrivateSign(Key2048(), data.data(), data.size(), TQ_DIGEST_SHA1, &signature),
            TQ_OK);
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(WriteFile(dir.File("pub.pem"), PublicPem(Key2048())));
  ASSERT_TRUE(WriteFile(dir.File("data"), data));
  ASSERT_TRUE(WriteFile(dir.File("sig"), signature));
  const std::string verify = "openssl dgst -sha1 -verify " + ShellQuote(dir.File("pub.pem")) +
                             " -signature " + ShellQuote(dir.File("sig")) + " " +
                             ShellQuote(dir.File("data"));
  const auto good = RunCommand(verify);
  EXPECT_EQ(good.exit_code, 0) << good.out << good.err;
  EXPECT_NE(good.out.find("Verified OK"), std::string::npos);

  ASSERT_TRUE(WriteFile(dir.File("data"), ToBytes("payload \n with line ends\n")));
  EXPECT_NE(RunCommand(verify).exit_code, 0);
}

// The size rule lets a DigestInfo one byte longer than the modulus through to the RSA
// operation, which then refuses it as too long for the padding.
TEST(RsaOpsSizes, DigestInfoSizeCheckAndPaddingLimit) {
  CryptInit();
  tq::EvpPkeyPtr key512;
  ASSERT_EQ(tq::GenerateKeyPair(512, &key512), TQ_OK);
  tq::EvpPkeyPtr key480 = MakeSmallRsaKey(240);
  ASSERT_TRUE(key480);
  ASSERT_EQ(EVP_PKEY_get_bits(key480.get()), 480);

  const TQBytes data = ToBytes("x");
  struct Case {
    EVP_PKEY* key;
    int digest_type;
    int expected;
    const char* why;
  };
  const Case cases[] = {
      {key512.get(), TQ_DIGEST_SHA512, TQ_ERR_INVALID_ARG, "83 - 1 > 64"},
      {key512.get(), TQ_DIGEST_SHA384, TQ_ERR_INVALID_ARG, "67 - 1 > 64"},
      {key512.get(), TQ_DIGEST_SHA256, TQ_OK, "51 <= 64 - 11"},
      {key480.get(), TQ_DIGEST_SHA256, TQ_ERR_ENCRYPT, "51 - 1 <= 60 but 51 > 60 - 11"},
      {key480.get(), TQ_DIGEST_SHA1, TQ_OK, "35 <= 60 - 11"},
  };
  for (const Case& c : cases) {
    TQBytes signature;
    EXPECT_EQ(tq::PrivateSign(c.key, data.data(), data.size(), c.digest_type, &signature),
              c.expected)
        << c.why;
    EXPECT_EQ(signature.size(),
              c.expected == TQ_OK ? static_cast<std::size_t>(EVP_PKEY_get_size(c.key)) : 0u)
        << c.why;
  }
}

TEST_F(RsaOpsTest, PublicEncryptPrivateDecryptRoundTripAndLimits) {
  const TQBytes fits(245, 0x5A);
  TQBytes ciphertext;
  ASSERT_EQ(tq::PublicEncrypt(Key2048(), fits.data(), fits.size(), 0, &ciphertext), TQ_OK);
  EXPECT_EQ(ciphertext.size(), 256u);
  TQBytes recovered;
  ASSERT_EQ(tq::PrivateDecrypt(Key2048(), ciphertext.data(), ciphertext.size(), 0, &recovered),
            TQ_OK);
  EXPECT_EQ(recovered, fits);

  // The public half alone is enough to encrypt.
  tq::EvpPkeyPtr public_only;
  ASSERT_EQ(tq::GetPublicKey(Key2048(), &public_only), TQ_OK);
  TQBytes from_public;
  ASSERT_EQ(tq::PublicEncrypt(public_only.get(), fits.data(), fits.size(), 0, &from_public), TQ_OK);
  ASSERT_EQ(tq::PrivateDecrypt(Key2048(), from_public.data(), from_public.size(), 0, &recovered),
            TQ_OK);
  EXPECT_EQ(recovered, fits);

  // Random padding: the same input encrypts differently each time.
  TQBytes again;
  ASSERT_EQ(tq::PublicEncrypt(Key2048(), fits.data(), fits.size(), 0, &again), TQ_OK);
  EXPECT_NE(again, ciphertext);

  TQBytes untouched = ToBytes("untouched");
  const TQBytes too_long(246, 0x5A);
  EXPECT_EQ(tq::PublicEncrypt(Key2048(), too_long.data(), too_long.size(), 0, &untouched),
            TQ_ERR_ENCRYPT);
  EXPECT_EQ(tq::PrivateEncrypt(Key2048(), too_long.data(), too_long.size(), 0, &untouched),
            TQ_ERR_ENCRYPT);

  // A ciphertext made for another key (widened to this key's length) or of the wrong length
  // does not decrypt. (A random block passes the padding check with odds of about 1 in 10^5.)
  TQBytes other_key_ciphertext;
  const TQBytes short_message = ToBytes("secret");
  ASSERT_EQ(tq::PublicEncrypt(Key1024(), short_message.data(), short_message.size(), 0,
                              &other_key_ciphertext),
            TQ_OK);
  TQBytes padded_other(256, 0);
  std::copy(other_key_ciphertext.begin(), other_key_ciphertext.end(), padded_other.begin() + 128);
  const TQBytes undecryptable[] = {padded_other, TQBytes(ciphertext.begin(), ciphertext.end() - 1)};
  for (const TQBytes& input : undecryptable) {
    EXPECT_EQ(tq::PrivateDecrypt(Key2048(), input.data(), input.size(), 0, &untouched),
              TQ_ERR_DECRYPT);
  }
  EXPECT_EQ(tq::PrivateDecrypt(Key1024(), ciphertext.data(), ciphertext.size(), 0, &untouched),
            TQ_ERR_DECRYPT);
  EXPECT_EQ(ToString(untouched), "untouched");
}

// The openssl command as the other side: it decrypts what PublicEncrypt makes and recovers what
// PrivateEncrypt makes, and PrivateDecrypt opens what it encrypts.
TEST_F(RsaOpsTest, RawOperationsInteroperateWithOpenssl) {
  SKIP_WITHOUT_OPENSSL();
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string key_file = dir.File("key.pem");
  ASSERT_TRUE(WriteFile(key_file, Pem1024()));
  const std::string pass = " -passin " + ShellQuote(std::string("pass:") + kPassword);
  const TQBytes message = ToBytes("raw RSA message");

  TQBytes encrypted;
  ASSERT_EQ(tq::PublicEncrypt(Key1024(), message.data(), message.size(), 0, &encrypted), TQ_OK);
  ASSERT_TRUE(WriteFile(dir.File("enc"), encrypted));
  const auto decrypted = RunCommand("openssl pkeyutl -decrypt -inkey " + ShellQuote(key_file) +
                                    pass + " -in " + ShellQuote(dir.File("enc")));
  EXPECT_EQ(decrypted.exit_code, 0) << decrypted.err;
  EXPECT_EQ(decrypted.out, ToString(message));

  TQBytes signed_block;
  ASSERT_EQ(tq::PrivateEncrypt(Key1024(), message.data(), message.size(), 0, &signed_block), TQ_OK);
  EXPECT_EQ(signed_block.size(), 128u);
  ASSERT_TRUE(WriteFile(dir.File("sig"), signed_block));
  const auto recovered =
      RunCommand("openssl pkeyutl -verifyrecover -inkey " + ShellQuote(key_file) + pass +
                 " -pkeyopt rsa_padding_mode:pkcs1 -in " + ShellQuote(dir.File("sig")));
  EXPECT_EQ(recovered.exit_code, 0) << recovered.err;
  EXPECT_EQ(recovered.out, ToString(message));

  const auto made = RunCommand("openssl pkeyutl -encrypt -inkey " + ShellQuote(key_file) + pass,
                               ToString(message));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  TQBytes opened;
  const TQBytes made_bytes = ToBytes(made.out);
  EXPECT_EQ(tq::PrivateDecrypt(Key1024(), made_bytes.data(), made_bytes.size(), 0, &opened), TQ_OK);
  EXPECT_EQ(opened, message);
}

TEST_F(RsaOpsTest, RawOperationsRefuseOtherKeys) {
  tq::EvpPkeyPtr ec_key(EVP_EC_gen("P-256"));
  ASSERT_TRUE(ec_key);
  const TQBytes data = ToBytes("data");
  TQBytes out;
  for (EVP_PKEY* key : {ec_key.get(), static_cast<EVP_PKEY*>(nullptr)}) {
    EXPECT_EQ(tq::PublicEncrypt(key, data.data(), data.size(), 0, &out), TQ_ERR_BAD_KEY);
    EXPECT_EQ(tq::PrivateEncrypt(key, data.data(), data.size(), 0, &out), TQ_ERR_BAD_KEY);
    EXPECT_EQ(tq::PrivateDecrypt(key, data.data(), data.size(), 0, &out), TQ_ERR_BAD_KEY);
    EXPECT_EQ(tq::PrivateSign(key, data.data(), data.size(), TQ_DIGEST_SHA1, &out), TQ_ERR_BAD_KEY);
  }
  // The private-key operation needs the private parts.
  tq::EvpPkeyPtr public_only;
  ASSERT_EQ(tq::GetPublicKey(Key1024(), &public_only), TQ_OK);
  EXPECT_EQ(tq::PrivateEncrypt(public_only.get(), data.data(), data.size(), 0, &out),
            TQ_ERR_ENCRYPT);
  EXPECT_EQ(tq::PrivateSign(public_only.get(), data.data(), data.size(), TQ_DIGEST_SHA1, &out),
            TQ_ERR_ENCRYPT);
  EXPECT_TRUE(out.empty());
}

TEST_F(RsaOpsTest, PureSignWithFileKeyEqualsPrivateSignOfTheDecodedKey) {
  const TQBytes data = ToBytes("signed unchanged\r\n");
  const std::string password = kPassword;
  TQBytes from_file;
  ASSERT_EQ(tq::PureSignWithFileKey(&Pem1024(), &password, &data, 0, TQ_DIGEST_SHA1, &from_file),
            TQ_OK);
  TQBytes direct;
  ASSERT_EQ(tq::PrivateSign(Key1024(), data.data(), data.size(), TQ_DIGEST_SHA1, &direct), TQ_OK);
  EXPECT_EQ(from_file, direct);
  EXPECT_EQ(from_file.size(), 128u);

  // Unlisted digest types sign with SHA-256 here too.
  TQBytes unlisted;
  ASSERT_EQ(tq::PureSignWithFileKey(&Pem1024(), &password, &data, 0, 0, &unlisted), TQ_OK);
  EXPECT_EQ(unlisted, ReferenceSignature(Key1024(), EVP_sha256(), data));
}

TEST_F(RsaOpsTest, PureSignWithFileKeyRefusesMissingArgumentsAndWrongPassword) {
  const TQBytes data = ToBytes("data");
  const std::string password = kPassword;
  const std::string wrong = "wrong";
  const TQBytes not_a_key = ToBytes("-----BEGIN NOTHING-----\n-----END NOTHING-----\n");
  TQBytes out = ToBytes("untouched");
  EXPECT_EQ(tq::PureSignWithFileKey(nullptr, &password, &data, 0, 2, &out), TQ_ERR_BAD_KEY);
  EXPECT_EQ(tq::PureSignWithFileKey(&Pem1024(), nullptr, &data, 0, 2, &out), TQ_ERR_BAD_KEY);
  EXPECT_EQ(tq::PureSignWithFileKey(&Pem1024(), &password, nullptr, 0, 2, &out), TQ_ERR_BAD_KEY);
  EXPECT_EQ(tq::PureSignWithFileKey(&Pem1024(), &wrong, &data, 0, 2, &out), TQ_ERR_BAD_KEY);
  EXPECT_EQ(tq::PureSignWithFileKey(&not_a_key, &password, &data, 0, 2, &out), TQ_ERR_BAD_KEY);
  EXPECT_EQ(ToString(out), "untouched");
}

// The file-key operations read the password into a 1024-byte buffer: what lies beyond does
// not matter.
TEST_F(RsaOpsTest, FileKeyPasswordIsCutAt1024Bytes) {
  const std::string long_password(1024, 'k');
  std::string pem;
  ASSERT_EQ(tq::EncodePriKey(Key1024(), long_password, &pem), TQ_OK);
  const TQBytes key = ToBytes(pem);
  const std::string longer = long_password + "ignored";
  const TQBytes data = ToBytes("data");
  TQBytes signature;
  EXPECT_EQ(tq::PureSignWithFileKey(&key, &longer, &data, 0, TQ_DIGEST_SHA1, &signature), TQ_OK);
  EXPECT_EQ(signature.size(), 128u);

  const TQBytes digest(20, 0x11);
  TQBytes digest_info;
  EXPECT_EQ(TQHashPadding(&key, &longer, &digest, TQ_DIGEST_SHA1, &digest_info), TQ_OK);
}

TEST_F(RsaOpsTest, HashPaddingWrapsTheGivenValueWithoutHashing) {
  const std::string password = kPassword;
  // A 20-byte value under the SHA-256 identifier: the length is not checked against the digest.
  const TQBytes value(20, 0xAB);
  TQBytes digest_info;
  ASSERT_EQ(TQHashPadding(&Pem1024(), &password, &value, TQ_DIGEST_SHA256, &digest_info), TQ_OK);
  EXPECT_EQ(digest_info, Concat(FromHex("3025300d060960864801650304020105000414"), value));

  TQBytes sha1_info;
  ASSERT_EQ(TQHashPadding(&Pem1024(), &password, &value, 8, &sha1_info), TQ_OK);
  EXPECT_EQ(sha1_info, Concat(FromHex(kSha1Prefix), value));

  // k = 128: a 110-byte value makes a 129-byte DigestInfo (k + 1, accepted); 111 bytes make 131.
  TQBytes out;
  const TQBytes fits(110, 0x01);
  ASSERT_EQ(TQHashPadding(&Pem1024(), &password, &fits, TQ_DIGEST_SHA256, &out), TQ_OK);
  EXPECT_EQ(out.size(), 129u);
  const TQBytes too_long(111, 0x01);
  TQBytes untouched = ToBytes("untouched");
  EXPECT_EQ(TQHashPadding(&Pem1024(), &password, &too_long, TQ_DIGEST_SHA256, &untouched),
            TQ_ERR_INVALID_ARG);

  const std::string wrong = "wrong";
  EXPECT_EQ(TQHashPadding(&Pem1024(), &wrong, &value, TQ_DIGEST_SHA1, &untouched), TQ_ERR_BAD_KEY);
  EXPECT_EQ(TQHashPadding(nullptr, &password, &value, TQ_DIGEST_SHA1, &untouched),
            TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQHashPadding(&Pem1024(), nullptr, &value, TQ_DIGEST_SHA1, &untouched),
            TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQHashPadding(&Pem1024(), &password, nullptr, TQ_DIGEST_SHA1, &untouched),
            TQ_ERR_INVALID_ARG);
  EXPECT_EQ(ToString(untouched), "untouched");
}

}  // namespace
