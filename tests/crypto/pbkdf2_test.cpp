// SPDX-License-Identifier: Apache-2.0
// Key and IV from PBKDF2-HMAC-SHA1: the RFC 6070 vectors under every split of their length into
// key and IV, the IV continuing the key's derivation, and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TQCryptoLib.h"
#include "support/test_bytes.h"
#include "support/test_support.h"

namespace {

using test_bytes::Concat;
using test_bytes::FromHex;
using test_support::ToBytes;

struct Vector {
  std::string password;
  std::string salt;
  std::int32_t iterations;
  std::string derived_hex;
};

// RFC 6070; the vector with 16777216 iterations is left out for its running time.
const Vector kRfc6070[] = {
    {"password", "salt", 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
    {"password", "salt", 2, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
    {"password", "salt", 4096, "4b007901b765489abead49d926f721d065a429c1"},
    {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
     "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
    {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096,
     "56fa6aa75548099dcc37d7f03425e0c3"},
};

TEST(Pbkdf2, Rfc6070VectorsUnderEverySplitIntoKeyAndIv) {
  for (const Vector& v : kRfc6070) {
    SCOPED_TRACE(v.derived_hex);
    const TQBytes expected = FromHex(v.derived_hex);
    const TQBytes salt = ToBytes(v.salt);
    for (std::size_t key_size = 0; key_size <= expected.size(); ++key_size) {
      TQBytes key(key_size);
      TQBytes iv(expected.size() - key_size);
      ASSERT_EQ(TQPKCS5_PBKDF2_gen_keyiv(&v.password, &salt, v.iterations, &key, &iv), TQ_OK);
      EXPECT_EQ(Concat(key, iv), expected) << "key " << key_size;
    }
  }
}

TEST(Pbkdf2, IvContinuesTheKeyAndNoLengthIsCut) {
  const std::string password = "password";
  const TQBytes salt = ToBytes("salt");
  // Made with: openssl kdf -keylen 48 -kdfopt pass:password -kdfopt salt:salt -kdfopt iter:2
  //            -kdfopt digest:SHA1 PBKDF2
  const TQBytes expected = FromHex(
      "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957cae93136266537a8d7bf4b76"
      "c51094cc1ae010b19923ddc4395cd064");
  TQBytes key(32, 0xEE);  // old contents are overwritten, not mixed in
  TQBytes iv(16, 0xEE);
  ASSERT_EQ(TQPKCS5_PBKDF2_gen_keyiv(&password, &salt, 2, &key, &iv), TQ_OK);
  EXPECT_EQ(key, TQBytes(expected.begin(), expected.begin() + 32));
  EXPECT_EQ(iv, TQBytes(expected.begin() + 32, expected.end()));

  // Far more than 1024 bytes in all: every byte is derived, none is left over from a buffer.
  TQBytes long_key(1000);
  TQBytes long_iv(1000);
  ASSERT_EQ(TQPKCS5_PBKDF2_gen_keyiv(&password, &salt, 2, &long_key, &long_iv), TQ_OK);
  EXPECT_EQ(TQBytes(long_key.begin(), long_key.begin() + 48), expected);
  TQBytes whole(2000);
  TQBytes none;
  ASSERT_EQ(TQPKCS5_PBKDF2_gen_keyiv(&password, &salt, 2, &whole, &none), TQ_OK);
  EXPECT_EQ(Concat(long_key, long_iv), whole);
  EXPECT_NE(TQBytes(whole.end() - 16, whole.end()), TQBytes(16, 0));
}

TEST(Pbkdf2, PasswordIsCutAt1024BytesOnAWholeCharacter) {
  const TQBytes salt = ToBytes("salt");
  // 1023 ASCII bytes and a three-byte character: the character does not fit.
  const std::string long_password = std::string(1023, 'p') + "\xE5\xAF\x86" + "tail";
  const std::string cut = std::string(1023, 'p');
  TQBytes from_long(20), from_cut(20), none;
  ASSERT_EQ(TQPKCS5_PBKDF2_gen_keyiv(&long_password, &salt, 1, &from_long, &none), TQ_OK);
  ASSERT_EQ(TQPKCS5_PBKDF2_gen_keyiv(&cut, &salt, 1, &from_cut, &none), TQ_OK);
  EXPECT_EQ(from_long, from_cut);
}

TEST(Pbkdf2, RefusesMissingArgumentsAndIterationCountsBelowOne) {
  const std::string password = "password";
  const TQBytes salt = ToBytes("salt");
  const TQBytes untouched(8, 0xEE);
  TQBytes key = untouched;
  TQBytes iv = untouched;
  for (std::int32_t iterations : {0, -1, INT32_MIN}) {
    EXPECT_EQ(TQPKCS5_PBKDF2_gen_keyiv(&password, &salt, iterations, &key, &iv), TQ_ERR_INVALID_ARG)
        << iterations;
  }
  EXPECT_EQ(TQPKCS5_PBKDF2_gen_keyiv(nullptr, &salt, 1, &key, &iv), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQPKCS5_PBKDF2_gen_keyiv(&password, nullptr, 1, &key, &iv), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQPKCS5_PBKDF2_gen_keyiv(&password, &salt, 1, nullptr, &iv), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQPKCS5_PBKDF2_gen_keyiv(&password, &salt, 1, &key, nullptr), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(key, untouched);
  EXPECT_EQ(iv, untouched);

  TQBytes empty_key, empty_iv;
  EXPECT_EQ(TQPKCS5_PBKDF2_gen_keyiv(&password, &salt, 1, &empty_key, &empty_iv), TQ_OK);
  EXPECT_TRUE(empty_key.empty() && empty_iv.empty());

  // An empty password and an empty salt are legitimate inputs.
  // Made with: openssl kdf -keylen 16 -kdfopt pass: -kdfopt salt: -kdfopt iter:1
  //            -kdfopt digest:SHA1 PBKDF2
  const std::string empty_password;
  const TQBytes empty_salt;
  TQBytes derived(16);
  EXPECT_EQ(TQPKCS5_PBKDF2_gen_keyiv(&empty_password, &empty_salt, 1, &derived, &empty_iv), TQ_OK);
  EXPECT_EQ(derived, FromHex("1e437a1c79d75be61e91141dae20affc"));
}

}  // namespace
