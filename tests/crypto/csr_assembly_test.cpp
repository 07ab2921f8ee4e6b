// SPDX-License-Identifier: Apache-2.0
// A PKCS#10 request assembled byte by byte around an outside signature: the DER length fields,
// the exact headers and sizes, the length limits, and `openssl req -verify` accepting the result.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "TQCryptoLib.h"
#include "internal/ossl_ptr.h"
#include "support/test_support.h"

namespace {

using test_support::ReadFileBytes;
using test_support::RunCommand;
using test_support::ShellQuote;
using test_support::TempDir;
using test_support::WriteFile;

TEST(Asn1Length, ReadsTheFieldsItSupports) {
  struct Case {
    std::vector<std::uint8_t> field;
    int length;
    int size;
  };
  const Case cases[] = {
      {{0x00}, 0, 1},
      {{0x7F}, 127, 1},
      {{0x81, 0x80}, 128, 2},
      {{0x81, 0xFF}, 255, 2},
      {{0x82, 0x01, 0x0F}, 271, 3},
      {{0x82, 0xFF, 0xFF}, 65535, 3},
      {{0x83, 0x01, 0x00, 0x00}, 0, 4},  // longer fields are not supported
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.field));
    EXPECT_EQ(GetASN1Length(c.field.data()), c.length);
    EXPECT_EQ(GetASN1LengthSize(c.field.data()), c.size);
  }
  EXPECT_EQ(GetASN1Length(nullptr), 0);
  EXPECT_EQ(GetASN1LengthSize(nullptr), 0);
}

TEST(Asn1Length, WritesTheShortestFieldAndNothingBeyondTwoBytes) {
  struct Case {
    int length;
    std::vector<std::uint8_t> field;
  };
  const Case cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x81, 0x80}},
      {255, {0x81, 0xFF}},
      {256, {0x82, 0x01, 0x00}},
      {65535, {0x82, 0xFF, 0xFF}},
      {65536, {}},
      {-1, {}},
  };
  constexpr std::uint8_t kUntouched = 0xEE;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::array<std::uint8_t, 4> buffer;
    buffer.fill(kUntouched);
    SetASN1Length(c.length, buffer.data());
    std::vector<std::uint8_t> expected = c.field;
    expected.resize(buffer.size(), kUntouched);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.end()), expected);
    if (!c.field.empty()) {
      EXPECT_EQ(GetASN1Length(buffer.data()), c.length);
      EXPECT_EQ(GetASN1LengthSize(buffer.data()), static_cast<int>(c.field.size()));
    }
  }
  SetASN1Length(5, nullptr);  // must not crash
}

TQBytes Slice(const TQBytes& bytes, std::size_t offset, std::size_t length) {
  return TQBytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                 bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

// The key bytes are not checked, so any bytes show the framing.
TEST(CsrAssembly, RequestInfoFramesTheKeyWithTheShortestLengths) {
  struct Case {
    std::size_t key_size;
    TQBytes outer;       // SEQUENCE header of the request info
    TQBytes key_info;    // SEQUENCE header of the SubjectPublicKeyInfo
    TQBytes bit_string;  // BIT STRING header and its unused-bits byte
    std::size_t total;
  };
  const Case cases[] = {
      {0, {0x30, 0x28}, {0x30, 0x12}, {0x03, 0x01, 0x00}, 42},
      {126, {0x30, 0x81, 0xA7}, {0x30, 0x81, 0x90}, {0x03, 0x7F, 0x00}, 170},
      {127, {0x30, 0x81, 0xA9}, {0x30, 0x81, 0x92}, {0x03, 0x81, 0x80, 0x00}, 172},
      {270,
       {0x30, 0x82, 0x01, 0x3A},
       {0x30, 0x82, 0x01, 0x22},
       {0x03, 0x82, 0x01, 0x0F, 0x00},
       318},
      {65491,
       {0x30, 0x82, 0xFF, 0xFF},
       {0x30, 0x82, 0xFF, 0xE7},
       {0x03, 0x82, 0xFF, 0xD4, 0x00},
       65539},
  };
  const TQBytes version_and_subject = {0x02, 0x01, 0x00, 0x30, 0x0D, 0x31, 0x0B, 0x30, 0x09,
                                       0x06, 0x03, 0x55, 0x04, 0x06, 0x13, 0x02, 0x54, 0x57};
  const TQBytes rsa_encryption = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                  0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key_size);
    TQBytes key(c.key_size);
    for (std::size_t i = 0; i < key.size(); ++i) {
      key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    TQBytes info;
    ASSERT_EQ(GetCSRSignedData(&key, &info), TQ_OK);
    ASSERT_EQ(info.size(), c.total);
    std::size_t at = 0;
    auto expect_next = [&](const TQBytes& expected) {
      EXPECT_EQ(Slice(info, at, expected.size()), expected) << "at offset " << at;
      at += expected.size();
    };
    expect_next(c.outer);
    expect_next(version_and_subject);
    expect_next(c.key_info);
    expect_next(rsa_encryption);
    expect_next(c.bit_string);
    expect_next(key);
    expect_next({0xA0, 0x00});
    EXPECT_EQ(at, info.size());
  }
}

TEST(CsrAssembly, LengthsBeyondTwoByteFieldsAndMissingArgumentsAreRefused) {
  const TQBytes too_long_key(65492, 0x01);
  const TQBytes sentinel = {0xAB};
  TQBytes out = sentinel;
  EXPECT_EQ(GetCSRSignedData(&too_long_key, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(GetCSRSignedData(nullptr, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(GetCSRSignedData(&sentinel, nullptr), TQ_ERR_INVALID_ARG);

  // With a 256-byte signature the request info may take 65259 bytes and no more.
  const TQBytes signature(256, 0x02);
  const TQBytes longest_info(65259, 0x03);
  const TQBytes too_long_info(65260, 0x03);
  EXPECT_EQ(ComposeCSR(&too_long_info, &signature, &out), TQ_ERR_INVALID_ARG);
  const TQBytes too_long_signature(65535, 0x02);
  EXPECT_EQ(ComposeCSR(&sentinel, &too_long_signature, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(ComposeCSR(nullptr, &signature, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(ComposeCSR(&sentinel, nullptr, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(out, sentinel);

  ASSERT_EQ(ComposeCSR(&longest_info, &signature, &out), TQ_OK);
  TQBytes der;
  ASSERT_EQ(TQBase64Decode(&out, &der), TQ_OK);
  EXPECT_EQ(Slice(der, 0, 4), (TQBytes{0x30, 0x82, 0xFF, 0xFF}));
}

// A 2048-bit key made by the library, its DER RSAPublicKey, and the key as PEM for openssl.
struct RequestKey {
  tq::EvpPkeyPtr key;
  TQBytes public_key_der;
  std::string private_pem;

  RequestKey() {
    const std::string password = "csr-assembly";
    TQBytes pem;
    EXPECT_EQ(TQGenerateRSAKey(2048, &password, &pem), TQ_OK);
    tq::BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    key.reset(
        PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, const_cast<char*>(password.c_str())));
    unsigned char* der = nullptr;
    const int length = i2d_PublicKey(key.get(), &der);
    public_key_der.assign(der, der + length);
    OPENSSL_free(der);
    tq::BioPtr out(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* text = nullptr;
    const long text_length = BIO_get_mem_data(out.get(), &text);
    private_pem.assign(text, static_cast<std::size_t>(text_length));
  }
};

TEST(CsrAssembly, RequestSignedOutsideWithMd5VerifiesWithOpenssl) {
  SKIP_WITHOUT_OPENSSL();
  const RequestKey request_key;
  ASSERT_EQ(request_key.public_key_der.size(), 270u);
  TQBytes info;
  ASSERT_EQ(GetCSRSignedData(&request_key.public_key_der, &info), TQ_OK);
  ASSERT_EQ(info.size(), 318u);

  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("key.pem"), request_key.private_pem));
  ASSERT_TRUE(WriteFile(dir.File("info.der"), info));
  ASSERT_EQ(RunCommand("openssl dgst -md5 -sign " + ShellQuote(dir.File("key.pem")) + " -out " +
                       ShellQuote(dir.File("sig")) + " " + ShellQuote(dir.File("info.der")))
                .exit_code,
            0);
  const TQBytes signature = ReadFileBytes(dir.File("sig"));
  ASSERT_EQ(signature.size(), 256u);

  TQBytes request_text;
  ASSERT_EQ(ComposeCSR(&info, &signature, &request_text), TQ_OK);
  TQBytes request;
  ASSERT_EQ(TQBase64Decode(&request_text, &request), TQ_OK);
  ASSERT_EQ(request.size(), 598u);
  EXPECT_EQ(Slice(request, 0, 4), (TQBytes{0x30, 0x82, 0x02, 0x52}));
  EXPECT_EQ(Slice(request, 4, 318), info);
  EXPECT_EQ(Slice(request, 322, 15), (TQBytes{0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7,
                                              0x0D, 0x01, 0x01, 0x04, 0x05, 0x00}));
  EXPECT_EQ(Slice(request, 337, 5), (TQBytes{0x03, 0x82, 0x01, 0x01, 0x00}));
  EXPECT_EQ(Slice(request, 342, 256), signature);

  ASSERT_TRUE(WriteFile(dir.File("req.der"), request));
  const auto verified = RunCommand("openssl req -inform DER -in " +
                                   ShellQuote(dir.File("req.der")) + " -verify -noout -text 2>&1");
  EXPECT_EQ(verified.exit_code, 0) << verified.out;
  EXPECT_NE(verified.out.find("verify OK"), std::string::npos) << verified.out;
  EXPECT_NE(verified.out.find("Version: 1 (0x0)"), std::string::npos) << verified.out;
  EXPECT_NE(verified.out.find("Subject: C = TW\n"), std::string::npos) << verified.out;
  EXPECT_NE(verified.out.find("md5WithRSAEncryption"), std::string::npos) << verified.out;
  const unsigned char* cursor = request.data();
  tq::X509ReqPtr parsed(d2i_X509_REQ(nullptr, &cursor, static_cast<long>(request.size())));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(X509_REQ_get_attr_count(parsed.get()), 0);

  // The request carries exactly the key it was built around.
  const auto request_key_pem = RunCommand("openssl req -inform DER -in " +
                                          ShellQuote(dir.File("req.der")) + " -pubkey -noout");
  const auto expected_key_pem =
      RunCommand("openssl pkey -pubout -in " + ShellQuote(dir.File("key.pem")));
  EXPECT_EQ(request_key_pem.out, expected_key_pem.out);

  // A request with another signature does not verify.
  TQBytes damaged = signature;
  damaged[100] ^= 0x01;
  ASSERT_EQ(ComposeCSR(&info, &damaged, &request_text), TQ_OK);
  ASSERT_EQ(TQBase64Decode(&request_text, &request), TQ_OK);
  ASSERT_TRUE(WriteFile(dir.File("bad.der"), request));
  // This openssl answers a failed self-signature check with exit status 0, so read its words.
  const auto refused = RunCommand("openssl req -inform DER -in " + ShellQuote(dir.File("bad.der")) +
                                  " -verify -noout 2>&1");
  EXPECT_EQ(refused.out.find("verify OK"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("verify failure"), std::string::npos) << refused.out;
}

}  // namespace
