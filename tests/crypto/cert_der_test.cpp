// SPDX-License-Identifier: Apache-2.0
// Certificates assembled byte by byte, with forms that OpenSSL's encoder never writes but other
// CAs do (or an attacker may): a negative serial, a NUL inside a name, UniversalString values and
// an RDN with several values. The field readers parse them as they stand.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "TQCryptoLib.h"
#include "internal/ossl_ptr.h"

namespace {

// --- A minimal DER writer -----------------------------------------------------------------------

TQBytes Tlv(std::uint8_t tag, const TQBytes& content) {
  TQBytes out{tag};
  const std::size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else if (n <= 0xFF) {
    out.insert(out.end(), {0x81, static_cast<std::uint8_t>(n)});
  } else {
    out.insert(out.end(), {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

TQBytes Cat(std::initializer_list<TQBytes> parts) {
  TQBytes out;
  for (const TQBytes& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

TQBytes Bytes(const std::string& text) { return TQBytes(text.begin(), text.end()); }

TQBytes Sequence(std::initializer_list<TQBytes> parts) { return Tlv(0x30, Cat(parts)); }
TQBytes Set(std::initializer_list<TQBytes> parts) { return Tlv(0x31, Cat(parts)); }

enum : std::uint8_t {
  kInteger = 0x02,
  kBitString = 0x03,
  kNull = 0x05,
  kOid = 0x06,
  kUtf8String = 0x0C,
  kPrintableString = 0x13,
  kUtcTime = 0x17,
  kUniversalString = 0x1C,
};

const TQBytes kCommonName = Tlv(kOid, {0x55, 0x04, 0x03});
const TQBytes kOrgUnit = Tlv(kOid, {0x55, 0x04, 0x0B});
const TQBytes kCountry = Tlv(kOid, {0x55, 0x04, 0x06});
const TQBytes kSha256WithRsa =
    Sequence({Tlv(kOid, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B}), Tlv(kNull, {})});

TQBytes Attribute(const TQBytes& type, std::uint8_t string_tag, const TQBytes& value) {
  return Sequence({type, Tlv(string_tag, value)});
}

TQBytes SubjectPublicKeyInfo() {
  static const TQBytes spki = [] {
    tq::EvpPkeyPtr key(EVP_RSA_gen(1024));
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key.get(), &der);
    TQBytes bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
  }();
  return spki;
}

// Certificate builds a v3 certificate with the serial's content octets and |name| as both
// subject and issuer. The signature is not valid; the field readers never check it.
TQBytes Certificate(const TQBytes& serial, const TQBytes& name) {
  const TQBytes validity =
      Sequence({Tlv(kUtcTime, Bytes("240101000000Z")), Tlv(kUtcTime, Bytes("340101000000Z"))});
  const TQBytes tbs = Sequence({Tlv(0xA0, Tlv(kInteger, {0x02})), Tlv(kInteger, serial),
                                kSha256WithRsa, name, validity, name, SubjectPublicKeyInfo()});
  return Sequence({tbs, kSha256WithRsa, Tlv(kBitString, {0x00, 0x00})});
}

const TQBytes kPlainName = Sequence({Set({Attribute(kCommonName, kUtf8String, Bytes("Plain"))})});

// --- Tests ---------------------------------------------------------------------------------------

TEST(HandMadeCertificates, TheBuilderMakesWhatOpensslReads) {
  const TQBytes cert = Certificate({0x0A, 0x1B}, kPlainName);
  const unsigned char* p = cert.data();
  tq::X509Ptr x509(d2i_X509(nullptr, &p, static_cast<long>(cert.size())));
  ASSERT_TRUE(x509);
  std::string text;
  ASSERT_EQ(TQCertGetSerialNumber(&cert, &text), TQ_OK);
  EXPECT_EQ(text, "0A1B");
  ASSERT_EQ(TQCertGetNotAfter(&cert, &text), TQ_OK);
  EXPECT_EQ(text, "20340101000000+0000");
  int bits = 0;
  ASSERT_EQ(TQCertGetKeySize(&cert, &bits), TQ_OK);
  EXPECT_EQ(bits, 1024);
}

// A negative serial is written as its magnitude, like any other: the sign is not shown.
TEST(HandMadeCertificates, NegativeSerialsGiveTheirMagnitude) {
  const std::pair<TQBytes, std::string> table[] = {
      {{0xFF}, "01"},          // -1
      {{0x80}, "0080"},        // -128
      {{0xFF, 0x7F}, "0081"},  // -129
      {{0xFE, 0xDC, 0xBA}, "012346"},
  };
  for (const auto& [serial, expected] : table) {
    const TQBytes cert = Certificate(serial, kPlainName);
    std::string text;
    ASSERT_EQ(TQCertGetSerialNumber(&cert, &text), TQ_OK) << expected;
    EXPECT_EQ(text, expected);
  }
}

// A NUL inside a value is delivered with everything after it, so no part of a name is hidden
// from whoever reads the text.
TEST(HandMadeCertificates, AnEmbeddedNulStaysInTheNameText) {
  const TQBytes name =
      Sequence({Set({Attribute(kCommonName, kUtf8String, Bytes(std::string("bank\0.evil", 10)))}),
                Set({Attribute(kCountry, kPrintableString, Bytes("TW"))})});
  const TQBytes cert = Certificate({0x01}, name);
  std::string subject;
  ASSERT_EQ(TQCertGetSubject(&cert, &subject), TQ_OK);
  EXPECT_EQ(subject, std::string("CN=bank\0.evil\r\nC=TW", 19));
}

// UniversalString is not converted (only BMPString is): its four-byte characters come raw.
TEST(HandMadeCertificates, UniversalStringValuesAreCopiedRaw) {
  const TQBytes ucs4 = {0x00, 0x00, 0x00, 0x41, 0x00, 0x01, 0xF6, 0x00};  // "A", U+1F600
  const TQBytes name = Sequence({Set({Attribute(kCommonName, kUniversalString, ucs4)})});
  const TQBytes cert = Certificate({0x01}, name);
  std::string subject;
  ASSERT_EQ(TQCertGetSubject(&cert, &subject), TQ_OK);
  EXPECT_EQ(subject, "CN=" + std::string(ucs4.begin(), ucs4.end()));
}

// The values of a multi-valued RDN are entries of their own, in their stored order.
TEST(HandMadeCertificates, AMultiValuedRdnGivesOneLinePerValue) {
  const TQBytes name = Sequence({Set({Attribute(kCountry, kPrintableString, Bytes("TW"))}),
                                 Set({Attribute(kCommonName, kUtf8String, Bytes("Alice")),
                                      Attribute(kOrgUnit, kUtf8String, Bytes("Sales"))})});
  const TQBytes cert = Certificate({0x01}, name);
  std::string issuer;
  ASSERT_EQ(TQCertGetIssuer(&cert, &issuer), TQ_OK);
  EXPECT_EQ(issuer, "C=TW\r\nCN=Alice\r\nOU=Sales");
}

}  // namespace
