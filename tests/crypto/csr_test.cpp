// SPDX-License-Identifier: Apache-2.0
#include "internal/csr.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "TQCryptoLib.h"
#include "internal/rsa_key.h"
#include "support/test_bytes.h"
#include "support/test_support.h"

namespace {

using test_bytes::Unbase64;
using test_support::RunCommand;
using test_support::ShellQuote;
using test_support::TempDir;
using test_support::ToBytes;
using test_support::ToString;
using test_support::WriteFile;

constexpr char kPassword[] = "pfx-Pass1";

tq::X509ReqPtr ParseRequest(const TQBytes& base64) {
  const TQBytes der = Unbase64(base64);
  const unsigned char* p = der.data();
  return tq::X509ReqPtr(d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size())));
}

struct Entry {
  int nid;
  std::string value;
  int string_type;
};

std::vector<Entry> EntriesOf(const X509_NAME* name) {
  std::vector<Entry> entries;
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
    entries.push_back({OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)),
                       std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                                   static_cast<std::size_t>(ASN1_STRING_length(data))),
                       ASN1_STRING_type(data)});
  }
  return entries;
}

// Every entry must be an RDN of its own, in the order of the lines.
bool EachEntryIsItsOwnRdn(const X509_NAME* name) {
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    if (X509_NAME_ENTRY_set(X509_NAME_get_entry(name, i)) != i) {
      return false;
    }
  }
  return true;
}

struct ValidSubject {
  const char* why;
  std::string text;
  std::vector<Entry> entries;
};

TEST(SubjectText, ValidLinesBecomeOneRdnEach) {
  const std::string cjk64 = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) {
      s += "\xE4\xB8\xAD";  // 中
    }
    return s;
  }();
  const ValidSubject cases[] = {
      {"three lines in order",
       "CN=Alice\nOU=Sales\nC=TW",
       {{NID_commonName, "Alice", V_ASN1_UTF8STRING},
        {NID_organizationalUnitName, "Sales", V_ASN1_UTF8STRING},
        {NID_countryName, "TW", V_ASN1_PRINTABLESTRING}}},
      {"the application's text is one commonName",
       "CN=A123456789,OU=ORV,C=TW",
       {{NID_commonName, "A123456789,OU=ORV,C=TW", V_ASN1_UTF8STRING}}},
      {"white space around key and value",
       "  CN  =  Alice  ",
       {{NID_commonName, "Alice", V_ASN1_UTF8STRING}}},
      {"further = belong to the value", "CN=a=b", {{NID_commonName, "a=b", V_ASN1_UTF8STRING}}},
      {"CR LF line ends",
       "CN=Alice\r\nO=Org\r\n",
       {{NID_commonName, "Alice", V_ASN1_UTF8STRING},
        {NID_organizationName, "Org", V_ASN1_UTF8STRING}}},
      {"one final line feed", "CN=Alice\n", {{NID_commonName, "Alice", V_ASN1_UTF8STRING}}},
      {"commas, semicolons and plus signs are ordinary",
       "CN=a, b;c+d",
       {{NID_commonName, "a, b;c+d", V_ASN1_UTF8STRING}}},
      {"long name", "commonName=Alice", {{NID_commonName, "Alice", V_ASN1_UTF8STRING}}},
      {"dotted identifier", "2.5.4.3=Alice", {{NID_commonName, "Alice", V_ASN1_UTF8STRING}}},
      {"e-mail as IA5String", "emailAddress=x", {{NID_pkcs9_emailAddress, "x", V_ASN1_IA5STRING}}},
      {"serial number as PrintableString",
       "serialNumber=AB 12",
       {{NID_serialNumber, "AB 12", V_ASN1_PRINTABLESTRING}}},
      {"UTF-8 value",
       "CN=\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E",
       {{NID_commonName, "\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E", V_ASN1_UTF8STRING}}},
      {"limits count characters, not bytes",
       "CN=" + cjk64,
       {{NID_commonName, cjk64, V_ASN1_UTF8STRING}}},
      {"locality up to 128 characters",
       "L=" + std::string(128, 'l'),
       {{NID_localityName, std::string(128, 'l'), V_ASN1_UTF8STRING}}},
      {"line of 1023 bytes",
       "name=" + std::string(1018, 'n'),
       {{NID_name, std::string(1018, 'n'), V_ASN1_UTF8STRING}}},
  };
  for (const ValidSubject& c : cases) {
    tq::X509NamePtr name = tq::GetX509Name(c.text.c_str());
    ASSERT_TRUE(name) << c.why;
    const std::vector<Entry> entries = EntriesOf(name.get());
    ASSERT_EQ(entries.size(), c.entries.size()) << c.why;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].nid, c.entries[i].nid) << c.why;
      EXPECT_EQ(entries[i].value, c.entries[i].value) << c.why;
      EXPECT_EQ(entries[i].string_type, c.entries[i].string_type) << c.why;
    }
    EXPECT_TRUE(EachEntryIsItsOwnRdn(name.get())) << c.why;
  }
}

TEST(SubjectText, InvalidTextsAreRefused) {
  const std::pair<const char*, std::string> cases[] = {
      {"country of three characters", "C=TWN"},
      {"empty commonName", "CN="},
      {"commonName of white space only", "CN=   "},
      {"commonName of 65 characters", "CN=" + std::string(65, 'c')},
      {"locality of 129 characters", "L=" + std::string(129, 'l')},
      {"E is not an attribute name", "E=x"},
      {"keys are case-sensitive", "cn=Alice"},
      {"unknown attribute", "foo=bar"},
      {"empty line between entries", "CN=Alice\n\nOU=Sales"},
      {"a line feed alone", "\n"},
      {"line without =", "CN Alice"},
      {"empty key", "  =Alice"},
      {"line of 1024 bytes", "name=" + std::string(1019, 'n')},
      {"character outside PrintableString", "C=T!"},
      {"non-ASCII e-mail", "emailAddress=\xC3\xA9"},
      {"malformed UTF-8", "CN=\xFF\xFE"},
      {"a bad line after good ones", "CN=Alice\nOU=Sales\nC=TWN"},
  };
  for (const auto& [why, text] : cases) {
    EXPECT_FALSE(tq::GetX509Name(text.c_str())) << why;
  }
}

TEST(SubjectText, EmptyOrAbsentTextGivesEmptyName) {
  for (const char* text : {"", static_cast<const char*>(nullptr)}) {
    tq::X509NamePtr name = tq::GetX509Name(text);
    ASSERT_TRUE(name);
    EXPECT_EQ(X509_NAME_entry_count(name.get()), 0);
  }
}

// One PEM key made once serves the requests built from an existing key.
class CsrTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string password = kPassword;
    TQBytes pem;
    ASSERT_EQ(TQGenerateRSAKey(1024, &password, &pem), TQ_OK);
    pem_ = new TQBytes(pem);
  }
  static void TearDownTestSuite() {
    delete pem_;
    pem_ = nullptr;
  }
  static const TQBytes& Pem() { return *pem_; }

  static tq::EvpPkeyPtr Key() {
    tq::EvpPkeyPtr key;
    EXPECT_EQ(tq::DecodePriKey(ToString(Pem()), kPassword, &key), TQ_OK);
    return key;
  }

 private:
  static TQBytes* pem_;
};

TQBytes* CsrTest::pem_ = nullptr;

TEST_F(CsrTest, SignatureAlgorithmFollowsTheDigestType) {
  const std::string password = kPassword;
  const std::string subject = "CN=Alice";
  tq::EvpPkeyPtr key = Key();
  const std::pair<int, int> cases[] = {
      {1, NID_md5WithRSAEncryption},    {2, NID_sha1WithRSAEncryption},
      {3, NID_sha224WithRSAEncryption}, {4, NID_sha256WithRSAEncryption},
      {5, NID_sha384WithRSAEncryption}, {6, NID_sha512WithRSAEncryption},
      {0, NID_sha256WithRSAEncryption}, {9, NID_sha256WithRSAEncryption},
  };
  for (const auto& [digest_type, signature_nid] : cases) {
    TQBytes csr;
    ASSERT_EQ(TQGenCSR2(&Pem(), &password, &subject, 0, digest_type, &csr), TQ_OK);
    EXPECT_EQ(ToString(csr).find_first_of("\r\n"), std::string::npos);
    tq::X509ReqPtr request = ParseRequest(csr);
    ASSERT_TRUE(request) << digest_type;
    EXPECT_EQ(X509_REQ_get_signature_nid(request.get()), signature_nid) << digest_type;
    EXPECT_EQ(X509_REQ_verify(request.get(), key.get()), 1) << digest_type;
    EXPECT_EQ(EVP_PKEY_eq(X509_REQ_get0_pubkey(request.get()), key.get()), 1);

    // The signature is a BIT STRING of exactly k bytes with 0 unused bits, the last field.
    const TQBytes der = Unbase64(csr);
    ASSERT_GT(der.size(), 132u);
    EXPECT_EQ(TQBytes(der.end() - 132, der.end() - 128), (TQBytes{0x03, 0x81, 0x81, 0x00}))
        << digest_type;
  }
}

// The request layout seen by the openssl command: version 0, the subject, the key, an empty
// attribute set (A0 00), the signature identifier with NULL parameters.
TEST_F(CsrTest, OpensslVerifiesTheRequestAndSeesItsLayout) {
  SKIP_WITHOUT_OPENSSL();
  const std::string password = kPassword;
  const std::string subject = "CN=Alice\nOU=Sales\nC=TW";
  TQBytes csr;
  ASSERT_EQ(TQGenCSR2(&Pem(), &password, &subject, 0, TQ_DIGEST_SHA1, &csr), TQ_OK);
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string file = dir.File("req.der");
  ASSERT_TRUE(WriteFile(file, Unbase64(csr)));

  const auto verified = RunCommand(
      "openssl req -inform DER -verify -noout -text -nameopt RFC2253 -in " + ShellQuote(file));
  EXPECT_EQ(verified.exit_code, 0) << verified.err;
  EXPECT_NE((verified.out + verified.err).find("verify OK"), std::string::npos);
  EXPECT_NE(verified.out.find("Subject: C=TW,OU=Sales,CN=Alice"), std::string::npos)
      << verified.out;
  EXPECT_NE(verified.out.find("Signature Algorithm: sha1WithRSAEncryption"), std::string::npos);
  EXPECT_NE(verified.out.find("Version: 1 (0x0)"), std::string::npos);

  const auto parsed = RunCommand("openssl asn1parse -inform DER -in " + ShellQuote(file));
  ASSERT_EQ(parsed.exit_code, 0) << parsed.err;
  EXPECT_NE(parsed.out.find("l=   0 cons: cont [ 0 ]"), std::string::npos) << parsed.out;
  EXPECT_NE(parsed.out.find(":sha1WithRSAEncryption\n"), std::string::npos);
  const std::size_t algorithm = parsed.out.find(":sha1WithRSAEncryption");
  EXPECT_NE(parsed.out.find("prim: NULL", algorithm), std::string::npos);
  EXPECT_NE(parsed.out.find("PRINTABLESTRING   :TW"), std::string::npos);
  EXPECT_NE(parsed.out.find("UTF8STRING        :Alice"), std::string::npos);
}

TEST_F(CsrTest, EmptyOrAbsentSubjectGivesEmptyName) {
  const std::string password = kPassword;
  const std::string empty;
  for (const std::string* subject : {&empty, static_cast<const std::string*>(nullptr)}) {
    TQBytes csr;
    ASSERT_EQ(TQGenCSR2(&Pem(), &password, subject, 0, TQ_DIGEST_SHA256, &csr), TQ_OK);
    tq::X509ReqPtr request = ParseRequest(csr);
    ASSERT_TRUE(request);
    EXPECT_EQ(X509_NAME_entry_count(X509_REQ_get_subject_name(request.get())), 0);
  }
}

TEST_F(CsrTest, ExistingKeyRequestErrors) {
  const std::string password = kPassword;
  const std::string wrong = "wrong";
  const std::string subject = "CN=Alice";
  const std::string bad_subject = "C=TWN";
  TQBytes csr = ToBytes("untouched");
  EXPECT_EQ(TQGenCSR2(&Pem(), &wrong, &subject, 0, 2, &csr), TQ_ERR_BAD_KEY);
  EXPECT_EQ(TQGenCSR2(nullptr, &password, &subject, 0, 2, &csr), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQGenCSR2(&Pem(), nullptr, &subject, 0, 2, &csr), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQGenCSR2(&Pem(), &password, &bad_subject, 0, 2, &csr), TQ_ERR_BAD_DATA);
  EXPECT_EQ(ToString(csr), "untouched");
}

// The application's call: a 2048-bit key under the PFX password and a SHA-1 request whose
// subject is one commonName holding the rest of the text.
TEST(CsrWithNewKey, ApplicationRequestAndItsKey) {
  const std::string password = kPassword;
  const std::string subject = "CN=A123456789,OU=ORV,C=TW";
  TQBytes key_pem;
  TQBytes csr;
  ASSERT_EQ(TQGenCSRWithFileKey(2048, &password, &subject, 0, TQ_DIGEST_SHA1, &key_pem, &csr),
            TQ_OK);

  tq::EvpPkeyPtr key;
  ASSERT_EQ(tq::DecodePriKey(ToString(key_pem), kPassword, &key), TQ_OK);
  EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 2048);
  tq::X509ReqPtr request = ParseRequest(csr);
  ASSERT_TRUE(request);
  EXPECT_EQ(EVP_PKEY_eq(X509_REQ_get0_pubkey(request.get()), key.get()), 1);
  EXPECT_EQ(X509_REQ_get_signature_nid(request.get()), NID_sha1WithRSAEncryption);
  const std::vector<Entry> entries = EntriesOf(X509_REQ_get_subject_name(request.get()));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].nid, NID_commonName);
  EXPECT_EQ(entries[0].value, "A123456789,OU=ORV,C=TW");
  EXPECT_EQ(entries[0].string_type, V_ASN1_UTF8STRING);

  if (!test_support::HaveOpenssl()) {
    return;
  }
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(WriteFile(dir.File("req.der"), Unbase64(csr)));
  const auto verified = RunCommand("openssl req -inform DER -verify -noout -text -in " +
                                   ShellQuote(dir.File("req.der")));
  EXPECT_EQ(verified.exit_code, 0) << verified.err;
  EXPECT_NE((verified.out + verified.err).find("verify OK"), std::string::npos);
  EXPECT_NE(verified.out.find("Public-Key: (2048 bit)"), std::string::npos) << verified.out;
  EXPECT_NE(verified.out.find("Exponent: 65537"), std::string::npos);
  EXPECT_NE(verified.out.find("Signature Algorithm: sha1WithRSAEncryption"), std::string::npos);
}

// The key is handed out as soon as it exists: a later failure leaves it with the caller and
// delivers no request.
TEST(CsrWithNewKey, LaterFailuresKeepTheKeyOutput) {
  const std::string password = kPassword;
  const std::string subject = "CN=Alice";
  const std::string bad_subject = "E=x";
  struct Case {
    const char* why;
    int bits;
    const std::string* subject;
    int expected;
  };
  const Case cases[] = {
      {"size not a multiple of 512", 1000, &subject, TQ_ERR_KEY_GENERATION},
      {"invalid subject", 512, &bad_subject, TQ_ERR_BAD_DATA},
  };
  for (const Case& c : cases) {
    TQBytes key_pem;
    TQBytes csr = ToBytes("untouched");
    EXPECT_EQ(TQGenCSRWithFileKey(c.bits, &password, c.subject, 0, 2, &key_pem, &csr), c.expected)
        << c.why;
    EXPECT_EQ(ToString(csr), "untouched") << c.why;
    tq::EvpPkeyPtr key;
    ASSERT_EQ(tq::DecodePriKey(ToString(key_pem), kPassword, &key), TQ_OK) << c.why;
    EXPECT_EQ(EVP_PKEY_get_bits(key.get()), c.bits) << c.why;
  }
}

TEST(CsrWithNewKey, RefusedBeforeAnyKeyExists) {
  const std::string password = kPassword;
  const std::string subject = "CN=Alice";
  TQBytes key_pem = ToBytes("untouched");
  TQBytes csr = ToBytes("untouched");
  EXPECT_EQ(TQGenCSRWithFileKey(2048, nullptr, &subject, 0, 2, &key_pem, &csr), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQGenCSRWithFileKey(0, &password, &subject, 0, 2, &key_pem, &csr),
            TQ_ERR_KEY_GENERATION);
  EXPECT_EQ(ToString(key_pem), "untouched");
  EXPECT_EQ(ToString(csr), "untouched");
}

TEST(CsrWithNewKey, PasswordIsCutTo128Bytes) {
  const std::string password = std::string(128, 'p') + "beyond";
  TQBytes key_pem;
  TQBytes csr;
  ASSERT_EQ(TQGenCSRWithFileKey(512, &password, nullptr, 0, 2, &key_pem, &csr), TQ_OK);
  tq::EvpPkeyPtr key;
  EXPECT_EQ(tq::DecodePriKey(ToString(key_pem), std::string(128, 'p'), &key), TQ_OK);

  // The same cut when an existing key is read for a request.
  TQBytes request;
  EXPECT_EQ(TQGenCSR2(&key_pem, &password, nullptr, 0, 2, &request), TQ_OK);
}

}  // namespace
