#include <gtest/gtest.h>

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

TEST(ReturnCodeMapping, KeychainStatuses) {
  EXPECT_EQ(GetReturnCode(-25293), TQ_ERR_WRONG_PASSWORD);
  EXPECT_EQ(GetReturnCode(-50), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(GetReturnCode(-25300), -25300);
  EXPECT_EQ(GetReturnCode(0), 0);
}

}  // namespace
