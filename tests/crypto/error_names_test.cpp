// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "TQCryptoLib.h"

namespace {

TEST(ErrorNames, EveryCodeHasItsName) {
  const std::pair<int, std::string> table[] = {
      {TQ_OK, "TQ_OK"},
      {TQ_ERR_FAILED, "TQ_ERR_FAILED"},
      {TQ_ERR_NO_MEMORY, "TQ_ERR_NO_MEMORY"},
      {TQ_ERR_NO_CIPHER, "TQ_ERR_NO_CIPHER"},
      {TQ_ERR_INVALID_ARG, "TQ_ERR_INVALID_ARG"},
      {TQ_ERR_BASE64, "TQ_ERR_BASE64"},
      {TQ_ERR_NOT_ENVELOPED, "TQ_ERR_NOT_ENVELOPED"},
      {TQ_ERR_BAD_KEY, "TQ_ERR_BAD_KEY"},
      {TQ_ERR_BAD_DATA, "TQ_ERR_BAD_DATA"},
      {TQ_ERR_ENCRYPT, "TQ_ERR_ENCRYPT"},
      {TQ_ERR_DECRYPT, "TQ_ERR_DECRYPT"},
      {TQ_ERR_KEY_GENERATION, "TQ_ERR_KEY_GENERATION"},
      {TQ_ERR_WRONG_PASSWORD, "TQ_ERR_WRONG_PASSWORD"},
      {TQ_ERR_PKCS12_SAFES, "TQ_ERR_PKCS12_SAFES"},
      {TQ_ERR_PKCS12_SAFE_CONTENTS, "TQ_ERR_PKCS12_SAFE_CONTENTS"},
      {TQ_ERR_PKCS12_KEY_BAG, "TQ_ERR_PKCS12_KEY_BAG"},
      {TQ_ERR_PKCS12_NO_KEY, "TQ_ERR_PKCS12_NO_KEY"},
      {TQ_ERR_PKCS12_NO_CERT, "TQ_ERR_PKCS12_NO_CERT"},
  };
  for (const auto& [code, name] : table) {
    EXPECT_EQ(TQErrorName(code), name) << code;
  }
  EXPECT_STREQ(TQErrorName(-25300), "TQ_ERR_UNKNOWN");
}

// The key store's own statuses run from -26001 down without a gap, each under a name of its own:
// a status added without a name breaks the run.
TEST(ErrorNames, KeyStoreStatusesAreNamedWithoutAGap) {
  std::set<std::string> names;
  int last_named = 0;
  for (int code = -26001; code >= -26999; --code) {
    const std::string name = TQErrorName(code);
    if (name == "TQ_ERR_UNKNOWN") {
      continue;
    }
    EXPECT_EQ(last_named == 0 ? -26001 : last_named - 1, code) << name;
    EXPECT_EQ(name.rfind("TQ_KEYSTORE_", 0), 0u) << code;
    EXPECT_TRUE(names.insert(name).second) << name;
    last_named = code;
  }
  EXPECT_LE(last_named, TQ_KEYSTORE_FILE_ERROR);
  for (const int code : {TQ_KEYSTORE_NO_SPACE, TQ_KEYSTORE_RSA_ONLY, TQ_KEYSTORE_FILE_ERROR,
                         TQ_KEYSTORE_PARAM, TQ_KEYSTORE_AUTH_FAILED, TQ_KEYSTORE_DUPLICATE}) {
    EXPECT_NE(std::string(TQErrorName(code)), "TQ_ERR_UNKNOWN") << code;
  }
}

TEST(ReturnCodeMapping, KeychainStatuses) {
  EXPECT_EQ(GetReturnCode(-25293), TQ_ERR_WRONG_PASSWORD);
  EXPECT_EQ(GetReturnCode(-50), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(GetReturnCode(-25300), -25300);
  EXPECT_EQ(GetReturnCode(0), 0);
}

}  // namespace
