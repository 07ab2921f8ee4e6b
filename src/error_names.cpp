// SPDX-License-Identifier: Apache-2.0
#include "TQCryptoLib.h"

const char* TQErrorName(int code) {
  switch (code) {
    case TQ_OK:
      return "TQ_OK";
    case TQ_ERR_FAILED:
      return "TQ_ERR_FAILED";
    case TQ_ERR_NO_MEMORY:
      return "TQ_ERR_NO_MEMORY";
    case TQ_ERR_NO_CIPHER:
      return "TQ_ERR_NO_CIPHER";
    case TQ_ERR_INVALID_ARG:
      return "TQ_ERR_INVALID_ARG";
    case TQ_ERR_BASE64:
      return "TQ_ERR_BASE64";
    case TQ_ERR_NOT_ENVELOPED:
      return "TQ_ERR_NOT_ENVELOPED";
    case TQ_ERR_BAD_KEY:
      return "TQ_ERR_BAD_KEY";
    case TQ_ERR_BAD_DATA:
      return "TQ_ERR_BAD_DATA";
    case TQ_ERR_ENCRYPT:
      return "TQ_ERR_ENCRYPT";
    case TQ_ERR_DECRYPT:
      return "TQ_ERR_DECRYPT";
    case TQ_ERR_KEY_GENERATION:
      return "TQ_ERR_KEY_GENERATION";
    case TQ_ERR_WRONG_PASSWORD:
      return "TQ_ERR_WRONG_PASSWORD";
    case TQ_ERR_PKCS12_SAFES:
      return "TQ_ERR_PKCS12_SAFES";
    case TQ_ERR_PKCS12_SAFE_CONTENTS:
      return "TQ_ERR_PKCS12_SAFE_CONTENTS";
    case TQ_ERR_PKCS12_KEY_BAG:
      return "TQ_ERR_PKCS12_KEY_BAG";
    case TQ_ERR_PKCS12_NO_KEY:
      return "TQ_ERR_PKCS12_NO_KEY";
    case TQ_ERR_PKCS12_NO_CERT:
      return "TQ_ERR_PKCS12_NO_CERT";
    case TQ_KEYSTORE_PARAM:
      return "TQ_KEYSTORE_PARAM";
    case TQ_KEYSTORE_AUTH_FAILED:
      return "TQ_KEYSTORE_AUTH_FAILED";
    case TQ_KEYSTORE_DUPLICATE:
      return "TQ_KEYSTORE_DUPLICATE";
    case TQ_KEYSTORE_UNAVAILABLE:
      return "TQ_KEYSTORE_UNAVAILABLE";
    case TQ_KEYSTORE_UNSAFE_FOLDER:
      return "TQ_KEYSTORE_UNSAFE_FOLDER";
    case TQ_KEYSTORE_NOT_FOUND:
      return "TQ_KEYSTORE_NOT_FOUND";
    case TQ_KEYSTORE_NOT_EXPORTABLE:
      return "TQ_KEYSTORE_NOT_EXPORTABLE";
    case TQ_KEYSTORE_BAD_PKCS12:
      return "TQ_KEYSTORE_BAD_PKCS12";
    case TQ_KEYSTORE_FAILED:
      return "TQ_KEYSTORE_FAILED";
    case TQ_KEYSTORE_NO_SPACE:
      return "TQ_KEYSTORE_NO_SPACE";
    case TQ_KEYSTORE_RSA_ONLY:
      return "TQ_KEYSTORE_RSA_ONLY";
    case TQ_KEYSTORE_FILE_ERROR:
      return "TQ_KEYSTORE_FILE_ERROR";
    default:
      return "TQ_ERR_UNKNOWN";
  }
}
