// SPDX-License-Identifier: Apache-2.0
// PKCS#7 signed data around a signature made beforehand: the structure field by field, the
// digest table, detached content, and a standard verifier (the openssl command) accepting what
// TQSign2 makes.
#include <gtest/gtest.h>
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

using test_bytes::Unbase64;
using test_support::RunCommand;
using test_support::ShellQuote;
using test_support::TempDir;
using test_support::ToBytes;
using test_support::ToString;
using test_support::WriteFile;

using Pkcs7Ptr = tq::OsslPtr<PKCS7, PKCS7_free>;

const std::string kPassword = "sign-pass";
const TQBytes kContent = ToBytes("12/31 23:59:59 2026");

// Signer is a file key (encrypted PEM, made by the library) and a self-signed certificate for it.
struct Signer {
  TQBytes key_pem;
  TQBytes cert_der;
  TQBytes cert_base64;

  Signer() {
    EXPECT_EQ(TQGenerateRSAKey(2048, &kPassword, &key_pem), TQ_OK);
    tq::BioPtr bio(BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size())));
    tq::EvpPkeyPtr key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>(kPassword.c_str())));
    cert_der = test_certificates::Der(
        test_certificates::SelfSigned(key.get(), "A123456789", 0x5161).get());
    EXPECT_EQ(TQBase64Encode(&cert_der, &cert_base64), TQ_OK);
  }
};

class Pkcs7Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { signer_ = new Signer; }
  static void TearDownTestSuite() { delete signer_; }

  static TQBytes Sign(const TQBytes& content, int flags, int digest_type) {
    TQBytes out;
    EXPECT_EQ(TQSign2(&signer_->key_pem, &kPassword, &signer_->cert_base64, &content, flags,
                      digest_type, &out),
              TQ_OK);
    return out;
  }

  static Pkcs7Ptr Parse(const TQBytes& base64) {
    const TQBytes der = Unbase64(base64);
    const unsigned char* cursor = der.data();
    return Pkcs7Ptr(d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size())));
  }

  // Verify runs `openssl cms -verify` on the SignedData (certificate trust aside) and returns
  // its exit status; |detached_content| is given as the content when not empty.
  static int Verify(const TQBytes& base64, const std::string& detached_content = "") {
    TempDir dir;
    WriteFile(dir.File("sd.der"), Unbase64(base64));
    std::string command = "openssl cms -verify -binary -noverify -inform DER -in " +
                          ShellQuote(dir.File("sd.der")) + " -out " +
                          ShellQuote(dir.File("content"));
    if (!detached_content.empty()) {
      WriteFile(dir.File("detached"), detached_content);
      command += " -content " + ShellQuote(dir.File("detached"));
    }
    const auto result = RunCommand(command + " 2>&1");
    if (result.exit_code == 0) {
      EXPECT_EQ(test_support::ReadFile(dir.File("content")), ToString(kContent));
    }
    return result.exit_code;
  }

  static Signer* signer_;
};

Signer* Pkcs7Test::signer_ = nullptr;

TEST_F(Pkcs7Test, StandardVerifierAcceptsTheSignedTime) {
  SKIP_WITHOUT_OPENSSL();
  EXPECT_EQ(Verify(Sign(kContent, 0, TQ_DIGEST_SHA1)), 0);
}

TEST_F(Pkcs7Test, StructureIsFieldForFieldTheOneSignerNoAttributesForm) {
  const TQBytes sd = Sign(kContent, 0, TQ_DIGEST_SHA1);
  const Pkcs7Ptr p7 = Parse(sd);
  ASSERT_TRUE(p7);
  ASSERT_EQ(OBJ_obj2nid(p7->type), NID_pkcs7_signed);
  const PKCS7_SIGNED* signed_data = p7->d.sign;
  EXPECT_EQ(ASN1_INTEGER_get(signed_data->version), 1);
  ASSERT_EQ(sk_X509_ALGOR_num(signed_data->md_algs), 1);
  const X509_ALGOR* digest = sk_X509_ALGOR_value(signed_data->md_algs, 0);
  EXPECT_EQ(OBJ_obj2nid(digest->algorithm), NID_sha1);
  ASSERT_NE(digest->parameter, nullptr);
  EXPECT_EQ(digest->parameter->type, V_ASN1_NULL);
  EXPECT_EQ(OBJ_obj2nid(signed_data->contents->type), NID_pkcs7_data);
  ASSERT_NE(signed_data->contents->d.data, nullptr);
  EXPECT_EQ(ToString(TQBytes(
                signed_data->contents->d.data->data,
                signed_data->contents->d.data->data + signed_data->contents->d.data->length)),
            ToString(kContent));
  EXPECT_EQ(sk_X509_num(signed_data->cert), 1);
  EXPECT_EQ(signed_data->crl, nullptr);

  ASSERT_EQ(sk_PKCS7_SIGNER_INFO_num(signed_data->signer_info), 1);
  const PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(signed_data->signer_info, 0);
  EXPECT_EQ(ASN1_INTEGER_get(info->version), 1);
  EXPECT_EQ(ASN1_INTEGER_get(info->issuer_and_serial->serial), 0x5161);
  EXPECT_EQ(OBJ_obj2nid(info->digest_alg->algorithm), NID_sha1);
  EXPECT_EQ(info->digest_alg->parameter->type, V_ASN1_NULL);
  EXPECT_EQ(OBJ_obj2nid(info->digest_enc_alg->algorithm), NID_rsaEncryption);
  EXPECT_EQ(info->digest_enc_alg->parameter->type, V_ASN1_NULL);
  EXPECT_EQ(info->auth_attr, nullptr);
  EXPECT_EQ(info->unauth_attr, nullptr);

  TQBytes signature;
  ASSERT_EQ(TQPureSignEx(&signer_->key_pem, &kPassword, &kContent, 0, TQ_DIGEST_SHA1, &signature),
            TQ_OK);
  EXPECT_EQ(TQBytes(info->enc_digest->data, info->enc_digest->data + info->enc_digest->length),
            signature)
      << "the encrypted digest is the signature, unchanged";
}

TEST_F(Pkcs7Test, DigestTypeNamesTheSameDigestInSignatureAndIdentifiers) {
  SKIP_WITHOUT_OPENSSL();
  struct Case {
    int digest_type;
    int nid;
  };
  for (const Case& c :
       {Case{0, NID_sha256}, Case{1, NID_md5}, Case{2, NID_sha1}, Case{3, NID_sha224},
        Case{4, NID_sha256}, Case{5, NID_sha384}, Case{6, NID_sha512}, Case{7, NID_sha256}}) {
    SCOPED_TRACE(c.digest_type);
    const TQBytes sd = Sign(kContent, 0, c.digest_type);
    const Pkcs7Ptr p7 = Parse(sd);
    ASSERT_TRUE(p7);
    const PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(p7->d.sign->signer_info, 0);
    EXPECT_EQ(OBJ_obj2nid(info->digest_alg->algorithm), c.nid);
    EXPECT_EQ(OBJ_obj2nid(sk_X509_ALGOR_value(p7->d.sign->md_algs, 0)->algorithm), c.nid);
    if (c.nid != NID_md5) {
      EXPECT_EQ(Verify(sd), 0);
    }
  }
}

TEST_F(Pkcs7Test, OnlyTheDetachedBitLeavesTheContentOut) {
  SKIP_WITHOUT_OPENSSL();
  const TQBytes detached = Sign(kContent, TQ_PKCS7_DETACHED, TQ_DIGEST_SHA1);
  const Pkcs7Ptr p7 = Parse(detached);
  ASSERT_TRUE(p7);
  EXPECT_EQ(OBJ_obj2nid(p7->d.sign->contents->type), NID_pkcs7_data);
  EXPECT_EQ(p7->d.sign->contents->d.data, nullptr);
  EXPECT_EQ(Verify(detached, ToString(kContent)), 0) << "signed over the full content";
  for (int flags : {0x40, 0x1}) {
    const Pkcs7Ptr attached = Parse(Sign(kContent, flags, TQ_DIGEST_SHA1));
    ASSERT_TRUE(attached);
    EXPECT_NE(attached->d.sign->contents->d.data, nullptr) << flags;
  }
}

TEST_F(Pkcs7Test, EmptyContentIsAnEmptyOctetString) {
  const Pkcs7Ptr p7 = Parse(Sign(TQBytes(), 0, TQ_DIGEST_SHA1));
  ASSERT_TRUE(p7);
  ASSERT_NE(p7->d.sign->contents->d.data, nullptr);
  EXPECT_EQ(p7->d.sign->contents->d.data->length, 0);
}

TEST_F(Pkcs7Test, FailuresAnswerTheirCodesAndDeliverNothing) {
  const TQBytes& key = signer_->key_pem;
  const TQBytes& cert = signer_->cert_base64;
  const std::string wrong = "wrong";
  const TQBytes not_base64 = ToBytes("***");
  const TQBytes not_a_certificate = ToBytes("AAECAwQ=");
  TQBytes out = ToBytes("untouched");
  EXPECT_EQ(TQSign2(&key, &wrong, &cert, &kContent, 0, 2, &out), TQ_ERR_BAD_KEY);
  EXPECT_EQ(TQSign2(nullptr, &kPassword, &cert, &kContent, 0, 2, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQSign2(&key, &kPassword, &cert, nullptr, 0, 2, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQSign2(&key, &kPassword, &not_base64, &kContent, 0, 2, &out), TQ_ERR_BASE64);
  EXPECT_EQ(TQSign2(&key, &kPassword, &not_a_certificate, &kContent, 0, 2, &out), TQ_ERR_BAD_DATA);
  EXPECT_EQ(TQSign2(&key, &kPassword, &cert, &kContent, 0, 2, nullptr), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(ToString(out), "untouched");

  TQBytes signature = ToBytes("sig");
  EXPECT_EQ(TQComposePKCS7(nullptr, &signer_->cert_der, &kContent, 0, 2, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQComposePKCS7(&signature, nullptr, &kContent, 0, 2, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQComposePKCS7(&signature, &signer_->cert_der, nullptr, 0, 2, &out),
            TQ_ERR_INVALID_ARG);
  EXPECT_EQ(ToString(out), "untouched");
  // Nothing is checked: a signature that belongs to nothing is wrapped all the same.
  EXPECT_EQ(TQComposePKCS7(&signature, &signer_->cert_der, &kContent, 0, 2, &out), TQ_OK);
}

}  // namespace
