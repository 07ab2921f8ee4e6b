// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <string_view>

#include "TQCryptoLib.h"
#include "base64_reference.h"

namespace {

TQBytes Bytes(std::string_view text) { return TQBytes(text.begin(), text.end()); }
std::string Text(const TQBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct EncodeCase {
  std::string input;
  std::string encoded;
};

// RFC 4648 section 10 test vectors.
const EncodeCase kRfc4648Vectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64Encode, Rfc4648Vectors) {
  for (const auto& [input, encoded] : kRfc4648Vectors) {
    const TQBytes in = Bytes(input);
    TQBytes out;
    ASSERT_EQ(TQBase64Encode(&in, &out), TQ_OK) << input;
    EXPECT_EQ(Text(out), encoded);
  }
}

TEST(Base64Decode, Rfc4648Vectors) {
  for (const auto& [input, encoded] : kRfc4648Vectors) {
    const TQBytes in = Bytes(encoded);
    TQBytes out = Bytes("untouched");
    ASSERT_EQ(TQBase64Decode(&in, &out), TQ_OK) << encoded;
    EXPECT_EQ(Text(out), input);
  }
}

TEST(Base64Encode, LongInputStaysOnOneLine) {
  const TQBytes in(100, 0xA5);
  TQBytes out;
  ASSERT_EQ(TQBase64Encode(&in, &out), TQ_OK);
  EXPECT_EQ(out.size(), 136u);
  EXPECT_EQ(Text(out).find_first_of("\r\n"), std::string::npos);
}

// The decoder's own rules for whitespace, padding and terminators.
struct DecodeCase {
  std::string name;
  std::string text;
  int code;
  std::string decoded;
};

class Base64DecodeRules : public testing::TestWithParam<DecodeCase> {};

TEST_P(Base64DecodeRules, Decodes) {
  const DecodeCase& c = GetParam();
  const TQBytes in = Bytes(c.text);
  TQBytes out = Bytes("untouched");
  EXPECT_EQ(TQBase64Decode(&in, &out), c.code);
  EXPECT_EQ(Text(out), c.code == TQ_OK ? c.decoded : "untouched");
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Cases, Base64DecodeRules,
    testing::Values(DecodeCase{"LineBreaksSkipped", "YWJj\r\nYWJj", TQ_OK,
                               "abc"
                               "abc"},
                    DecodeCase{"LineBreaksInsideGroups", "Y\nW\rJ\njY\r\nWJj\n", TQ_OK, "abcabc"},
                    DecodeCase{"OnePadded", "YQ==", TQ_OK, "a"},
                    DecodeCase{"TwoPadded", "YWI=", TQ_OK, "ab"},
                    DecodeCase{"LengthNotMultipleOfFour", "YQ", TQ_ERR_BASE64, ""},
                    DecodeCase{"PadAfterOneCharacter", "Y===", TQ_ERR_BASE64, ""},
                    DecodeCase{"OnlyPadding", "====", TQ_ERR_BASE64, ""},
                    DecodeCase{"SpaceReadsAsPlus", "a b+", TQ_OK, "\x6b\xe6\xfe"},
                    DecodeCase{"PlusItself", "a+b+", TQ_OK, "\x6b\xe6\xfe"},
                    DecodeCase{"TabRejected", "YW\tj", TQ_ERR_BASE64, ""},
                    DecodeCase{"UrlAlphabetRejected", "YW-_", TQ_ERR_BASE64, ""},
                    DecodeCase{"HighByteRejected", "YW\xc3\xa9", TQ_ERR_BASE64, ""},
                    DecodeCase{"DataAfterPaddingIgnored", "YQ==YWJj", TQ_OK, "a"},
                    DecodeCase{"PaddingEndsMidText", "YWJjYQ=!", TQ_OK, "abca"},
                    DecodeCase{"NulEndsText", "YWJj\0xyz"s, TQ_OK, "abc"},
                    DecodeCase{"NulInsideGroup", "YW\0x"s, TQ_ERR_BASE64, ""},
                    DecodeCase{"IncompleteGroupAtEnd", "YWJjY\nQ\n\n", TQ_ERR_BASE64, ""},
                    DecodeCase{"PartialBitsDroppedUnchecked", "YR==", TQ_OK, "a"},
                    DecodeCase{"OnlyLineBreaks", "\r\n\n", TQ_OK, ""},
                    DecodeCase{"Empty", "", TQ_OK, ""}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST(Base64, AbsentArguments) {
  TQBytes out = Bytes("untouched");
  EXPECT_EQ(TQBase64Encode(nullptr, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQBase64Decode(nullptr, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(Text(out), "untouched");
}

// OpenSSL's encoder is an independent oracle for every length and byte value, and our decoder
// must read back both its one-line and its 64-column PEM-style output.
TEST(Base64, AgreesWithOpenSslOnRandomData) {
  std::mt19937 rng(4648);
  for (std::size_t length = 0; length < 300; ++length) {
    TQBytes data(length);
    for (auto& b : data) {
      b = static_cast<std::uint8_t>(rng());
    }
    std::string expected(4 * ((length + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()), data.data(),
                                  static_cast<int>(length));
    expected.resize(static_cast<std::size_t>(n));

    TQBytes encoded;
    ASSERT_EQ(TQBase64Encode(&data, &encoded), TQ_OK);
    ASSERT_EQ(Text(encoded), expected) << length;

    std::string pem;
    for (std::size_t i = 0; i < expected.size(); i += 64) {
      pem += expected.substr(i, 64) + (length % 2 ? "\r\n" : "\n");
    }
    for (const std::string& text : {expected, pem}) {
      const TQBytes in = Bytes(text);
      TQBytes decoded;
      ASSERT_EQ(TQBase64Decode(&in, &decoded), TQ_OK) << length;
      ASSERT_EQ(decoded, data) << length;
    }
  }
}

}  // namespace

using namespace std::string_view_literals;

namespace {

// Random texts over a small alphabet rich in the characters with special rules, checked against
// the plain reference decoder.
TEST(Base64Decode, AgreesWithReferenceDecoderOnAwkwardText) {
  constexpr std::string_view kPieces = "AZaz09+/ =\n\r\t\0-\x80"sv;
  std::mt19937 rng(2045);
  for (int round = 0; round < 20000; ++round) {
    TQBytes text(rng() % 24);
    for (auto& c : text) {
      // Mostly alphabet characters, so that long valid runs occur too.
      c = rng() % 3 ? static_cast<std::uint8_t>(kPieces[rng() % 6])
                    : static_cast<std::uint8_t>(kPieces[rng() % kPieces.size()]);
    }
    const auto expected = base64_reference::Decode(text.data(), text.size());
    TQBytes out;
    const int rc = TQBase64Decode(&text, &out);
    ASSERT_EQ(rc == TQ_OK, expected.has_value()) << std::string(text.begin(), text.end());
    if (expected) {
      ASSERT_EQ(out, *expected) << std::string(text.begin(), text.end());
    }
  }
}

}  // namespace
