// SPDX-License-Identifier: Apache-2.0
#include "internal/cert_fields.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TQCryptoLib.h"
#include "internal/ossl_ptr.h"
#include "support/test_support.h"

namespace {

using test_support::RunCommand;
using test_support::ShellQuote;

using Asn1StringPtr = tq::OsslPtr<ASN1_STRING, ASN1_STRING_free>;

// One RSA key signs every certificate built here; making it once keeps the tests quick.
EVP_PKEY* TestKey() {
  static EVP_PKEY* key = EVP_RSA_gen(2048);
  return key;
}

struct NameEntry {
  std::string field;
  int type;  // MBSTRING_UTF8, V_ASN1_BMPSTRING, ... as X509_NAME_add_entry_by_txt takes it
  std::string value;
};

Asn1StringPtr MakeTime(int type, const std::string& text) {
  Asn1StringPtr time(ASN1_STRING_type_new(type));
  ASN1_STRING_set(time.get(), text.data(), static_cast<int>(text.size()));
  return time;
}

// CertSpec describes a certificate to build with the time texts and serial bytes written
// exactly as given, so that unusual forms end up in the DER.
struct CertSpec {
  std::vector<unsigned char> serial = {0x01};
  std::vector<NameEntry> subject = {{"CN", MBSTRING_UTF8, "Test"}};
  int not_before_type = V_ASN1_UTCTIME;
  std::string not_before = "240101000000Z";
  int not_after_type = V_ASN1_GENERALIZEDTIME;
  std::string not_after = "20501130235959Z";
  const EVP_MD* digest = EVP_sha256();
};

TQBytes BuildCert(const CertSpec& spec) {
  tq::X509Ptr cert(X509_new());
  X509_set_version(cert.get(), 2);
  Asn1StringPtr serial(ASN1_STRING_type_new(V_ASN1_INTEGER));
  ASN1_STRING_set(serial.get(), spec.serial.data(), static_cast<int>(spec.serial.size()));
  X509_set_serialNumber(cert.get(), serial.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  for (const auto& e : spec.subject) {
    X509_NAME_add_entry_by_txt(name, e.field.c_str(), e.type,
                               reinterpret_cast<const unsigned char*>(e.value.data()),
                               static_cast<int>(e.value.size()), -1, 0);
  }
  X509_set_issuer_name(cert.get(), name);
  X509_set1_notBefore(cert.get(), MakeTime(spec.not_before_type, spec.not_before).get());
  X509_set1_notAfter(cert.get(), MakeTime(spec.not_after_type, spec.not_after).get());
  X509_set_pubkey(cert.get(), TestKey());
  EXPECT_GT(X509_sign(cert.get(), TestKey(), spec.digest), 0);
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert.get(), &der);
  EXPECT_GT(length, 0);
  TQBytes bytes(der, der + length);
  OPENSSL_free(der);
  return bytes;
}

struct TimeCase {
  int type;
  std::string text;
  std::optional<std::string> expected;  // nullopt: the time is refused with TQ_ERR_BAD_DATA
};

class CertTimeTest : public testing::TestWithParam<TimeCase> {};

TEST_P(CertTimeTest, NotBeforeAndNotAfterGiveTheTimeTextAsWritten) {
  const TimeCase& c = GetParam();
  CertSpec before;
  before.not_before_type = c.type;
  before.not_before = c.text;
  CertSpec after;
  after.not_after_type = c.type;
  after.not_after = c.text;
  const TQBytes cert_before = BuildCert(before);
  const TQBytes cert_after = BuildCert(after);

  std::string text = "untouched";
  const int rc = TQCertGetNotBefore(&cert_before, &text);
  if (c.expected) {
    ASSERT_EQ(rc, TQ_OK);
    EXPECT_EQ(text, *c.expected);
    text.clear();
    ASSERT_EQ(TQCertGetNotAfter(&cert_after, &text), TQ_OK);
    EXPECT_EQ(text, *c.expected);
  } else {
    EXPECT_EQ(rc, TQ_ERR_BAD_DATA);
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(TQCertGetNotAfter(&cert_after, &text), TQ_ERR_BAD_DATA);
    EXPECT_EQ(text, "untouched");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CertTimeTest,
    testing::Values(
        TimeCase{V_ASN1_UTCTIME, "240101000000Z", "20240101000000+0000"},
        TimeCase{V_ASN1_GENERALIZEDTIME, "20501130235959Z", "20501130235959+0000"},
        // The two-digit year pivots at 50.
        TimeCase{V_ASN1_UTCTIME, "500101000000Z", "19500101000000+0000"},
        TimeCase{V_ASN1_UTCTIME, "490601000000Z", "20490601000000+0000"},
        // Seconds left out, zone offsets kept rather than converted.
        TimeCase{V_ASN1_UTCTIME, "2401010000+0800", "20240101000000+0800"},
        TimeCase{V_ASN1_UTCTIME, "2401010000-0530", "20240101000000-0530"},
        TimeCase{V_ASN1_UTCTIME, "2401010000Z", "20240101000000+0000"},
        TimeCase{V_ASN1_UTCTIME, "240101123456+1200", "20240101123456+1200"},
        TimeCase{V_ASN1_GENERALIZEDTIME, "19991231235959-0000", "19991231235959-0000"},
        // The day is not checked against the month; a missing zone reads as +0000.
        TimeCase{V_ASN1_UTCTIME, "240231000000Z", "20240231000000+0000"},
        TimeCase{V_ASN1_UTCTIME, "240101000000", "20240101000000+0000"},
        // Refused: ranges, short or malformed offsets, fractions, trailing or missing parts.
        TimeCase{V_ASN1_UTCTIME, "241301000000Z", std::nullopt},
        TimeCase{V_ASN1_UTCTIME, "240100000000Z", std::nullopt},
        TimeCase{V_ASN1_UTCTIME, "240132000000Z", std::nullopt},
        TimeCase{V_ASN1_UTCTIME, "240101240000Z", std::nullopt},
        TimeCase{V_ASN1_UTCTIME, "240101006000Z", std::nullopt},
        TimeCase{V_ASN1_UTCTIME, "240101000060Z", std::nullopt},
        TimeCase{V_ASN1_UTCTIME, "240101000000+1300", std::nullopt},
        TimeCase{V_ASN1_UTCTIME, "240101000000+0860", std::nullopt},
        TimeCase{V_ASN1_UTCTIME, "240101000000+08", std::nullopt},
        TimeCase{V_ASN1_GENERALIZEDTIME, "20240101000000.5Z", std::nullopt},
        TimeCase{V_ASN1_UTCTIME, "240101000000ZZ", std::nullopt},
        TimeCase{V_ASN1_UTCTIME, "2401010000", std::nullopt},
        TimeCase{V_ASN1_UTCTIME, "24010100001Z", std::nullopt},
        TimeCase{V_ASN1_UTCTIME, "2A0101000000Z", std::nullopt},
        TimeCase{V_ASN1_GENERALIZEDTIME, "202401010000", std::nullopt},
        TimeCase{V_ASN1_GENERALIZEDTIME, "2024010100000Z", std::nullopt}));

TEST(CertTimeFormat, RefusesTimesOfAnotherStringType) {
  Asn1StringPtr time = MakeTime(V_ASN1_PRINTABLESTRING, "240101000000Z");
  char buffer[32] = {};
  EXPECT_EQ(fsxGetCertTimeFormat(time.get(), buffer), TQ_ERR_BAD_DATA);
  EXPECT_STREQ(buffer, "");
}

TEST(CertSerial, WritesTheMagnitudeInUpperCaseHexWithALeadingZeroForTheTopBit) {
  const std::pair<std::vector<unsigned char>, std::string> table[] = {
      {{0x0A, 0x1B}, "0A1B"},
      {{0x8F, 0x01}, "008F01"},
      {{0x00}, "00"},
      {{0x80}, "0080"},
      {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0xab, 0xcd, 0xef, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde},
       "01000000000000000000ABCDEF123456789ABCDE"},
  };
  for (const auto& [serial, expected] : table) {
    CertSpec spec;
    spec.serial = serial;
    const TQBytes cert = BuildCert(spec);
    std::string text;
    ASSERT_EQ(TQCertGetSerialNumber(&cert, &text), TQ_OK) << expected;
    EXPECT_EQ(text, expected);
  }
}

TEST(CertNames, JoinEntriesInStoredOrderWithCrLf) {
  CertSpec spec;
  spec.subject = {{"CN", MBSTRING_UTF8, "Alice"},
                  {"OU", MBSTRING_UTF8, "Sales"},
                  {"C", V_ASN1_PRINTABLESTRING, "TW"}};
  const TQBytes cert = BuildCert(spec);
  std::string subject;
  std::string issuer;
  ASSERT_EQ(TQCertGetSubject(&cert, &subject), TQ_OK);
  ASSERT_EQ(TQCertGetIssuer(&cert, &issuer), TQ_OK);
  EXPECT_EQ(subject, "CN=Alice\r\nOU=Sales\r\nC=TW");
  EXPECT_EQ(issuer, subject);
}

TEST(CertNames, ConvertsBmpStringsAndKeepsOtherStringTypesRaw) {
  CertSpec spec;
  // "王小明" as BMPString; T61String bytes are passed through unconverted (here Latin-1 0xE9).
  spec.subject = {{"CN", V_ASN1_BMPSTRING, std::string("\x73\x8B\x5C\x0F\x66\x0E", 6)},
                  {"O", V_ASN1_T61STRING, "Caf\xE9"},
                  {"emailAddress", V_ASN1_IA5STRING, "a@b.tw"},
                  {"1.2.3.4.5", MBSTRING_UTF8, "x"},
                  {"serialNumber", V_ASN1_PRINTABLESTRING, "A123"}};
  const TQBytes cert = BuildCert(spec);
  std::string subject;
  ASSERT_EQ(TQCertGetSubject(&cert, &subject), TQ_OK);
  EXPECT_EQ(subject,
            "CN=\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E\r\nO=Caf\xE9\r\nemailAddress=a@b.tw\r\n"
            "1.2.3.4.5=x\r\nserialNumber=A123");
}

TEST(CertNames, OneEntryHasNoSeparatorAndAnEmptyNameIsRefused) {
  CertSpec one;
  one.subject = {{"CN", MBSTRING_UTF8, "Solo"}};
  const TQBytes cert = BuildCert(one);
  std::string text;
  ASSERT_EQ(TQCertGetSubject(&cert, &text), TQ_OK);
  EXPECT_EQ(text, "CN=Solo");

  CertSpec empty;
  empty.subject = {};
  const TQBytes empty_cert = BuildCert(empty);
  text = "untouched";
  EXPECT_EQ(TQCertGetSubject(&empty_cert, &text), TQ_ERR_FAILED);
  EXPECT_EQ(TQCertGetIssuer(&empty_cert, &text), TQ_ERR_FAILED);
  EXPECT_EQ(text, "untouched");
}

TEST(CertKeyAndAlgorithm, GiveKeyBitsAndTheSignedAlgorithmShortName) {
  const std::pair<const EVP_MD*, std::string> table[] = {
      {EVP_sha256(), "RSA-SHA256"},
      {EVP_sha1(), "RSA-SHA1"},
      {EVP_sha512(), "RSA-SHA512"},
  };
  for (const auto& [digest, expected] : table) {
    CertSpec spec;
    spec.digest = digest;
    const TQBytes cert = BuildCert(spec);
    std::string algorithm;
    ASSERT_EQ(TQCertGetSignatureAlgorithm(&cert, &algorithm), TQ_OK);
    EXPECT_EQ(algorithm, expected);
    int bits = 0;
    ASSERT_EQ(TQCertGetKeySize(&cert, &bits), TQ_OK);
    EXPECT_EQ(bits, 2048);
  }
}

// Rewrites the signature algorithm inside the signed part to an identifier no table knows.
TEST(CertKeyAndAlgorithm, UnknownSignatureAlgorithmReadsAsUndef) {
  TQBytes cert = BuildCert({});
  // sha256WithRSAEncryption is 1.2.840.113549.1.1.11; its first copy is the one in the signed
  // part. Changing its last arc to 99 leaves the DER well-formed.
  const std::vector<unsigned char> oid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B};
  auto it = std::search(cert.begin(), cert.end(), oid.begin(), oid.end());
  ASSERT_NE(it, cert.end());
  *(it + static_cast<long>(oid.size()) - 1) = 99;
  std::string algorithm;
  ASSERT_EQ(TQCertGetSignatureAlgorithm(&cert, &algorithm), TQ_OK);
  EXPECT_EQ(algorithm, "UNDEF");
}

TEST(CertFields, MissingAndMalformedCertificatesAreRefusedWithoutOutput) {
  const TQBytes good = BuildCert({});
  const TQBytes empty;
  const TQBytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  const TQBytes pem = test_support::ToBytes("-----BEGIN CERTIFICATE-----\nMIIB\n");
  std::string text = "untouched";
  int bits = -1;
  EXPECT_EQ(TQCertGetSerialNumber(nullptr, &text), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQCertGetNotBefore(nullptr, &text), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQCertGetNotAfter(nullptr, &text), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQCertGetSubject(nullptr, &text), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQCertGetIssuer(nullptr, &text), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQCertGetSignatureAlgorithm(nullptr, &text), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQCertGetKeySize(nullptr, &bits), TQ_ERR_INVALID_ARG);
  for (const TQBytes* bad : {&empty, &truncated, &pem}) {
    EXPECT_EQ(TQCertGetSerialNumber(bad, &text), TQ_ERR_BAD_DATA);
    EXPECT_EQ(TQCertGetNotBefore(bad, &text), TQ_ERR_BAD_DATA);
    EXPECT_EQ(TQCertGetNotAfter(bad, &text), TQ_ERR_BAD_DATA);
    EXPECT_EQ(TQCertGetSubject(bad, &text), TQ_ERR_BAD_DATA);
    EXPECT_EQ(TQCertGetIssuer(bad, &text), TQ_ERR_BAD_DATA);
    EXPECT_EQ(TQCertGetSignatureAlgorithm(bad, &text), TQ_ERR_BAD_DATA);
    EXPECT_EQ(TQCertGetKeySize(bad, &bits), TQ_ERR_BAD_DATA);
  }
  EXPECT_EQ(text, "untouched");
  EXPECT_EQ(bits, -1);
}

// A certificate made by the openssl command, read by both sides.
TEST(CertFields, AgreeWithTheOpensslCommand) {
  SKIP_WITHOUT_OPENSSL();
  test_support::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string key = dir.File("key.pem");
  const std::string der = dir.File("cert.der");
  const auto made = RunCommand(
      "openssl req -x509 -newkey rsa:1024 -nodes -sha384 -days 30 -set_serial 0x9A0B0C0D0E0F"
      " -subj '/C=TW/O=ORV Test/CN=Bob' -keyout " +
      ShellQuote(key) + " -outform DER -out " + ShellQuote(der));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const TQBytes cert = test_support::ReadFileBytes(der);
  const auto shown = RunCommand("openssl x509 -inform DER -in " + ShellQuote(der) +
                                " -noout -serial -subject -nameopt RFC2253 -dateopt iso_8601"
                                " -startdate -enddate");
  ASSERT_EQ(shown.exit_code, 0) << shown.err;

  std::string serial;
  std::string subject;
  std::string not_before;
  std::string not_after;
  std::string algorithm;
  int bits = 0;
  ASSERT_EQ(TQCertGetSerialNumber(&cert, &serial), TQ_OK);
  ASSERT_EQ(TQCertGetSubject(&cert, &subject), TQ_OK);
  ASSERT_EQ(TQCertGetNotBefore(&cert, &not_before), TQ_OK);
  ASSERT_EQ(TQCertGetNotAfter(&cert, &not_after), TQ_OK);
  ASSERT_EQ(TQCertGetSignatureAlgorithm(&cert, &algorithm), TQ_OK);
  ASSERT_EQ(TQCertGetKeySize(&cert, &bits), TQ_OK);

  // The command prints a serial with the top bit set without the leading 00.
  EXPECT_EQ(serial, "009A0B0C0D0E0F");
  EXPECT_NE(shown.out.find("serial=9A0B0C0D0E0F\n"), std::string::npos) << shown.out;
  // RFC 2253 lists the entries in reverse order.
  EXPECT_EQ(subject, "C=TW\r\nO=ORV Test\r\nCN=Bob");
  EXPECT_NE(shown.out.find("subject=CN=Bob,O=ORV Test,C=TW\n"), std::string::npos) << shown.out;
  // iso_8601 prints "YYYY-MM-DD hh:mm:ssZ".
  auto iso = [](const std::string& t) {
    return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + " " + t.substr(8, 2) +
           ":" + t.substr(10, 2) + ":" + t.substr(12, 2) + "Z";
  };
  EXPECT_EQ(not_before.substr(14), "+0000");
  EXPECT_NE(shown.out.find("notBefore=" + iso(not_before) + "\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("notAfter=" + iso(not_after) + "\n"), std::string::npos) << shown.out;
  EXPECT_EQ(algorithm, "RSA-SHA384");
  EXPECT_EQ(bits, 1024);
}

}  // namespace
