// SPDX-License-Identifier: Apache-2.0
// PKCS#7 enveloped data: what TQCertEncrypt makes opens with the openssl command for every
// content cipher, what openssl makes opens with TQCertDecrypt, with and without the certificate,
// and a wrong key, a wrong certificate or a damaged envelope never passes for content.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "TQCryptoLib.h"
#include "internal/ossl_ptr.h"
#include "support/test_bytes.h"
#include "support/test_support.h"
#include "test_certificates.h"

namespace {

using test_bytes::Base64;
using test_bytes::Unbase64;
using test_support::ReadFile;
using test_support::ReadFileBytes;
using test_support::RunCommand;
using test_support::ShellQuote;
using test_support::TempDir;
using test_support::ToBytes;
using test_support::WriteFile;

using Pkcs7Ptr = tq::OsslPtr<PKCS7, PKCS7_free>;

// Drives TQCertEncrypt and TQCertDecrypt with two RSA identities made once for the suite:
// recipient_, to whom the envelopes are addressed, and stranger_, whose key and certificate play
// the wrong ones. Envelop makes base64 text, Parse turns such text into OpenSSL's PKCS7 structure
// so that a test can look at or alter its fields, and Open hands text back to the library with the
// recipient's encrypted key. The tests share only the two identities, which they read and do not
// change. Tests of failure fill the output with a sentinel first and compare it at the end.
const std::string kPassword = "envelope-pass";
// Line ends and a NUL: the data travels byte for byte.
const TQBytes kData = ToBytes(std::string("line one\r\nline two\n\0end", 24));

// BIO_get_mem_data lends a pointer into the BIO's own buffer, so the bytes are copied by length
// before the caller frees the BIO.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// Recipient is a key with a self-signed certificate, in the forms the library and openssl read.
struct Recipient {
  TQBytes key_pem;  // encrypted PKCS#8 under kPassword
  // Unencrypted, for the openssl command, which is run without a password option, and for the loop
  // of wrong-key attempts.
  TQBytes plain_key_pem;
  TQBytes cert_der;
  // TQSign2 is handed the certificate in this form; TQCertEncrypt and TQCertDecrypt get cert_der.
  TQBytes cert_base64;
  std::string cert_pem;

  // Makes one key and certificate and writes them out in each form through memory BIOs. A failed
  // encoding is reported with EXPECT and construction goes on, since gtest's ASSERT macros cannot
  // be used in a constructor.
  Recipient(int bits, long serial, const char* common_name) {
    tq::EvpPkeyPtr key(EVP_RSA_gen(bits));
    const tq::X509Ptr cert = test_certificates::SelfSigned(key.get(), common_name, serial);
    cert_der = test_certificates::Der(cert.get());
    EXPECT_EQ(TQBase64Encode(&cert_der, &cert_base64), TQ_OK);
    tq::BioPtr cert_bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(cert_bio.get(), cert.get());
    cert_pem = BioText(cert_bio.get());
    tq::BioPtr encrypted(BIO_new(BIO_s_mem()));
    PEM_write_bio_PKCS8PrivateKey(encrypted.get(), key.get(), EVP_des_ede3_cbc(), kPassword.data(),
                                  static_cast<int>(kPassword.size()), nullptr, nullptr);
    key_pem = ToBytes(BioText(encrypted.get()));
    tq::BioPtr plain(BIO_new(BIO_s_mem()));
    // With no cipher named the key is written in the clear, and OpenSSL asks for no password.
    PEM_write_bio_PrivateKey(plain.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    plain_key_pem = ToBytes(BioText(plain.get()));
  }
};

class EnvelopeTest : public ::testing::Test {
 protected:
  // gtest runs this once before the first test of the suite, so the slow RSA key generation is
  // paid once and not per test. The serials differ, so a recipient entry shows by its number whose
  // it is.
  static void SetUpTestSuite() {
    recipient_ = new Recipient(2048, 0x1D01, "Recipient");
    stranger_ = new Recipient(1024, 0x1D02, "Stranger");
  }
  static void TearDownTestSuite() {
    delete recipient_;
    delete stranger_;
  }

  // EXPECT is used because ASSERT needs a function that returns void; after a failed encryption
  // the caller still gets whatever text holds.
  static TQBytes Envelop(const TQBytes& data, int cipher_type) {
    TQBytes text;
    EXPECT_EQ(TQCertEncrypt(&recipient_->cert_der, &data, cipher_type, &text), TQ_OK);
    return text;
  }

  // d2i_PKCS7 moves the pointer it is given past the bytes it reads, hence the separate cursor.
  // The result is null when the bytes do not parse, so callers must check it before they touch a
  // field.
  static Pkcs7Ptr Parse(const TQBytes& base64) {
    const TQBytes der = Unbase64(base64);
    const unsigned char* cursor = der.data();
    return Pkcs7Ptr(d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size())));
  }

  // Open runs TQCertDecrypt with the recipient's key; |cert| may be null.
  static int Open(const TQBytes& envelope, const TQBytes* cert, TQBytes* out) {
    return TQCertDecrypt(&recipient_->key_pem, &kPassword, cert, &envelope, 0, out);
  }

  // gtest makes a new fixture object for each test; static members are what lets the identities
  // outlive it.
  static Recipient* recipient_;
  static Recipient* stranger_;
};

Recipient* EnvelopeTest::recipient_ = nullptr;
Recipient* EnvelopeTest::stranger_ = nullptr;

TEST_F(EnvelopeTest, EveryCipherTypeOpensWithOpensslAndWithTheKey) {
  SKIP_WITHOUT_OPENSSL();
  struct Case {
    int cipher_type;
    int nid;
  };
  // Type 2 must give triple DES, 6 AES-192 and 7 AES-256, while 5, 0, 3, 4, 8 and even -1 all give
  // AES-128. A number outside the usual ones is thus answered with an envelope and not with an
  // error, and a change of that default shows up in these rows.
  const Case cases[] = {
      {2, NID_des_ede3_cbc}, {5, NID_aes_128_cbc}, {0, NID_aes_128_cbc},
      {3, NID_aes_128_cbc},  {4, NID_aes_128_cbc}, {8, NID_aes_128_cbc},
      {6, NID_aes_192_cbc},  {7, NID_aes_256_cbc}, {-1, NID_aes_128_cbc},
  };
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("key.pem"), recipient_->plain_key_pem));
  ASSERT_TRUE(WriteFile(dir.File("cert.pem"), recipient_->cert_pem));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cipher_type);
    const TQBytes envelope = Envelop(kData, c.cipher_type);
    const Pkcs7Ptr p7 = Parse(envelope);
    ASSERT_TRUE(p7);
    ASSERT_TRUE(PKCS7_type_is_enveloped(p7.get()));
    const PKCS7_ENC_CONTENT* content = p7->d.enveloped->enc_data;
    EXPECT_EQ(OBJ_obj2nid(content->algorithm->algorithm), c.nid);
    EXPECT_EQ(OBJ_obj2nid(content->content_type), NID_pkcs7_data);
    // ASSERT, because the next line reads entry 0. The entry names its certificate by issuer and
    // serial, and 0x1D01 is the serial given to recipient_.
    ASSERT_EQ(sk_PKCS7_RECIP_INFO_num(p7->d.enveloped->recipientinfo), 1);
    const PKCS7_RECIP_INFO* info = sk_PKCS7_RECIP_INFO_value(p7->d.enveloped->recipientinfo, 0);
    EXPECT_EQ(ASN1_INTEGER_get(info->issuer_and_serial->serial), 0x1D01);
    // rsaEncryption stands for PKCS#1 v1.5 padding of the content key; OAEP would carry another
    // identifier.
    EXPECT_EQ(OBJ_obj2nid(info->key_enc_algor->algorithm), NID_rsaEncryption);

    ASSERT_TRUE(WriteFile(dir.File("env.der"), Unbase64(envelope)));
    const auto opened = RunCommand(
        "openssl smime -decrypt -binary -inform DER -in " + ShellQuote(dir.File("env.der")) +
        " -inkey " + ShellQuote(dir.File("key.pem")) + " -recip " +
        ShellQuote(dir.File("cert.pem")) + " -out " + ShellQuote(dir.File("data")));
    EXPECT_EQ(opened.exit_code, 0) << opened.err;
    EXPECT_EQ(ReadFileBytes(dir.File("data")), kData);

    TQBytes with_cert, without_cert;
    // With a certificate the recipient entry can be looked up; without one, only the key itself
    // can tell which entry is its own.
    EXPECT_EQ(Open(envelope, &recipient_->cert_der, &with_cert), TQ_OK);
    EXPECT_EQ(with_cert, kData);
    EXPECT_EQ(Open(envelope, nullptr, &without_cert), TQ_OK);
    EXPECT_EQ(without_cert, kData);
  }
}

TEST_F(EnvelopeTest, EnvelopesMadeByOpensslOpen) {
  SKIP_WITHOUT_OPENSSL();
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("cert.pem"), recipient_->cert_pem));
  ASSERT_TRUE(WriteFile(dir.File("stranger.pem"), stranger_->cert_pem));
  ASSERT_TRUE(WriteFile(dir.File("data"), kData));
  struct Case {
    const char* command;
    const char* cipher;
    bool stranger_first;  // a second recipient listed before ours
  };
  // The rows with stranger_first make envelopes with two recipient entries, so a decryption that
  // took the first entry for its own would fail on them.
  const Case cases[] = {
      {"smime", "-des3", false},
      {"smime", "-aes128", false},
      {"smime", "-aes256", true},
      {"cms", "-aes192", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.cipher);
    std::string recipients = ShellQuote(dir.File("cert.pem"));
    if (c.stranger_first) {
      recipients = ShellQuote(dir.File("stranger.pem")) + " " + recipients;
    }
    // -binary stops openssl from translating line ends, and -outform DER replaces its default
    // S/MIME text, whose headers would not be DER. Base64 then gives the form TQCertDecrypt takes.
    const auto made = RunCommand("openssl " + std::string(c.command) + " -encrypt -binary " +
                                 c.cipher + " -outform DER -in " + ShellQuote(dir.File("data")) +
                                 " -out " + ShellQuote(dir.File("env.der")) + " " + recipients);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const TQBytes envelope = Base64(ReadFileBytes(dir.File("env.der")));
    TQBytes with_cert, without_cert;
    EXPECT_EQ(Open(envelope, &recipient_->cert_der, &with_cert), TQ_OK);
    EXPECT_EQ(with_cert, kData);
    EXPECT_EQ(Open(envelope, nullptr, &without_cert), TQ_OK);
    EXPECT_EQ(without_cert, kData);
  }
}

TEST_F(EnvelopeTest, EmptyDataAndUnreadableCertificateOpen) {
  const TQBytes envelope = Envelop(TQBytes(), TQ_CIPHER_AES_256_CBC);
  // The byte put in beforehand shows that success with no content empties the output and does not
  // leave old bytes there.
  TQBytes out = {0xAB};
  ASSERT_EQ(Open(envelope, &recipient_->cert_der, &out), TQ_OK);
  EXPECT_TRUE(out.empty());

  const TQBytes not_a_cert = ToBytes("not a certificate");
  // One byte short of the length its DER header states, so it looks like a certificate but does
  // not parse. Either unreadable certificate is passed over and the key alone opens the envelope.
  const TQBytes truncated_cert(recipient_->cert_der.begin(), recipient_->cert_der.end() - 1);
  for (const TQBytes& cert : {not_a_cert, truncated_cert}) {
    out.clear();
    EXPECT_EQ(Open(Envelop(kData, TQ_CIPHER_AES_128_CBC), &cert, &out), TQ_OK);
    EXPECT_EQ(out, kData);
  }
}

// A wrong key never yields content, without a certificate too: OpenSSL would otherwise decrypt
// with a random key and, once in about 256 tries, pass the padding check with garbage.
TEST_F(EnvelopeTest, WrongKeyOrCertificateIsADecryptionFailure) {
  const TQBytes envelope = Envelop(ToBytes("x"), TQ_CIPHER_AES_128_CBC);
  const TQBytes sentinel = {0xAB};
  TQBytes out = sentinel;
  EXPECT_EQ(Open(envelope, &stranger_->cert_der, &out), TQ_ERR_DECRYPT) << "key not the cert's";
  EXPECT_EQ(
      TQCertDecrypt(&stranger_->key_pem, &kPassword, &stranger_->cert_der, &envelope, 0, &out),
      TQ_ERR_DECRYPT)
      << "cert not a recipient";
  // At a chance of 1 in 256 per try, garbage would pass at least once in 600 tries with a
  // probability of about 90 percent, so the loop exposes a decryption that relies on the padding
  // check alone.
  for (int attempt = 0; attempt < 600; ++attempt) {
    ASSERT_EQ(TQCertDecrypt(&stranger_->plain_key_pem, &kPassword, nullptr, &envelope, 0, &out),
              TQ_ERR_DECRYPT)
        << "attempt " << attempt;
  }
  EXPECT_EQ(out, sentinel);
}

TEST_F(EnvelopeTest, DamagedOrForeignInputsAnswerTheirCodes) {
  const TQBytes envelope = Envelop(kData, TQ_CIPHER_AES_128_CBC);
  const TQBytes sentinel = {0xAB};
  TQBytes out = sentinel;

  // A damaged content key.
  Pkcs7Ptr p7 = Parse(envelope);
  ASSERT_TRUE(p7);
  ASN1_OCTET_STRING* key = sk_PKCS7_RECIP_INFO_value(p7->d.enveloped->recipientinfo, 0)->enc_key;
  // Flips one bit of byte 128 of the 256-byte encrypted key. Lengths and DER structure stay
  // intact, so the damage cannot be noticed by parsing.
  key->data[key->length / 2] ^= 0x40;
  unsigned char* der = nullptr;
  // Given a null pointer, i2d_PKCS7 allocates the buffer itself; the caller copies it and releases
  // it with OPENSSL_free.
  const int length = i2d_PKCS7(p7.get(), &der);
  const TQBytes damaged = Base64(TQBytes(der, der + length));
  OPENSSL_free(der);
  EXPECT_EQ(Open(damaged, &recipient_->cert_der, &out), TQ_ERR_DECRYPT);
  EXPECT_EQ(Open(damaged, nullptr, &out), TQ_ERR_DECRYPT);

  // Signed data is not an envelope.
  TQBytes signed_data;
  ASSERT_EQ(TQSign2(&recipient_->key_pem, &kPassword, &recipient_->cert_base64, &kData, 0,
                    TQ_DIGEST_SHA1, &signed_data),
            TQ_OK);
  EXPECT_EQ(Open(signed_data, nullptr, &out), TQ_ERR_NOT_ENVELOPED);
  EXPECT_EQ(Open(Base64(ToBytes("no DER at all")), nullptr, &out), TQ_ERR_NOT_ENVELOPED);
  EXPECT_EQ(Open(ToBytes("not base64!"), nullptr, &out), TQ_ERR_BASE64);

  const std::string wrong = "wrong";
  // A wrong password means the key was not read at all, which has its own code, apart from
  // TQ_ERR_DECRYPT.
  EXPECT_EQ(TQCertDecrypt(&recipient_->key_pem, &wrong, nullptr, &envelope, 0, &out),
            TQ_ERR_BAD_KEY);

  // Two-key triple DES has no identifier the envelope could name.
  EXPECT_EQ(TQCertEncrypt(&recipient_->cert_der, &kData, TQ_CIPHER_DES_EDE_CBC, &out),
            TQ_ERR_ENCRYPT);
  const TQBytes not_a_cert = ToBytes("not a certificate");
  // Encryption needs the public key in the certificate, so an unreadable one is an error here,
  // unlike in TQCertDecrypt.
  EXPECT_EQ(TQCertEncrypt(&not_a_cert, &kData, TQ_CIPHER_AES_128_CBC, &out), TQ_ERR_BAD_DATA);

  EXPECT_EQ(TQCertEncrypt(nullptr, &kData, 0, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQCertEncrypt(&recipient_->cert_der, nullptr, 0, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQCertDecrypt(nullptr, &kPassword, nullptr, &envelope, 0, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQCertDecrypt(&recipient_->key_pem, nullptr, nullptr, &envelope, 0, &out),
            TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQCertDecrypt(&recipient_->key_pem, &kPassword, nullptr, nullptr, 0, &out),
            TQ_ERR_INVALID_ARG);
  // One comparison covers the failing calls above, which all wrote to the same out.
  EXPECT_EQ(out, sentinel);
}

}  // namespace
