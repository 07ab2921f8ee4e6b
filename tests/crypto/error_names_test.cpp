// SPDX-License-Identifier: Apache-2.0
// The status names, checked against the header that defines the codes rather than against a
// copy of the name table: every status code the header declares is named after itself, no name
// stands for two codes, a number the header does not declare is unknown, and the key store's own
// statuses run without a gap.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "TQCryptoLib.h"

namespace {

constexpr char kUnknown[] = "TQ_ERR_UNKNOWN";
// The statuses are TQ_OK and the TQ_ERR_ and TQ_KEYSTORE_ enumerators; the header's other
// enumerators (digests, ciphers, modes) are arguments, not statuses.
const std::regex kStatusLine(R"(^\s*(TQ_OK|TQ_ERR_\w+|TQ_KEYSTORE_\w+)\s*=\s*(-?\d+)\s*,)");

// DeclaredStatuses reads the status enumerators from the library's header: name to code.
std::map<std::string, int> DeclaredStatuses() {
  std::map<std::string, int> statuses;
  std::ifstream header(ORV_LIBRARY_HEADER);
  for (std::string line; std::getline(header, line);) {
    if (std::smatch match; std::regex_search(line, match, kStatusLine)) {
      statuses[match[1]] = std::stoi(match[2]);
    }
  }
  return statuses;
}

// NamedCodes asks for the name of every number from |low| to |high|: code to name, unknown left
// out.
std::map<int, std::string> NamedCodes(int low, int high) {
  std::map<int, std::string> named;
  for (int code = low; code <= high; ++code) {
    if (const std::string name = TQErrorName(code); name != kUnknown) {
      named[code] = name;
    }
  }
  return named;
}

// Declared is the header's statuses, read once for the test program.
const std::map<std::string, int>& Declared() {
  static const std::map<std::string, int> declared = DeclaredStatuses();
  return declared;
}

// The reading of the header is itself checked: a status of each block, first and last, comes out
// as the compiler sees it.
TEST(ErrorNames, TheHeaderIsReadAsTheCompilerReadsIt) {
  const std::map<std::string, int> expected = {
      {"TQ_OK", TQ_OK},
      {"TQ_ERR_PKCS12_NO_CERT", TQ_ERR_PKCS12_NO_CERT},
      {"TQ_KEYSTORE_PARAM", TQ_KEYSTORE_PARAM},
      {"TQ_KEYSTORE_FILE_ERROR", TQ_KEYSTORE_FILE_ERROR},
  };
  for (const auto& [name, code] : expected) {
    ASSERT_EQ(Declared().count(name), 1u) << name << " is not read from " << ORV_LIBRARY_HEADER;
    EXPECT_EQ(Declared().at(name), code) << name;
  }
}

TEST(ErrorNames, EveryCodeHasItsName) {
  for (const auto& [name, code] : Declared()) {
    EXPECT_EQ(TQErrorName(code), name) << code;
  }
}

// Over every number the statuses could take, a name stands for one code only, and only for a
// code that the header declares.
TEST(ErrorNames, NoNameStandsForTwoCodesOrForAnUndeclaredOne) {
  std::set<int> declared_codes;
  for (const auto& [name, code] : Declared()) {
    EXPECT_TRUE(declared_codes.insert(code).second) << name << " shares its code " << code;
  }
  std::map<std::string, int> code_of_name;
  for (const auto& [code, name] : NamedCodes(-30000, 10000)) {
    EXPECT_TRUE(code_of_name.emplace(name, code).second)
        << name << " names both " << code_of_name[name] << " and " << code;
    EXPECT_EQ(declared_codes.count(code), 1u) << code << " is named " << name;
  }
}

TEST(ErrorNames, AnUndeclaredCodeIsUnknown) {
  for (const int code : {1, -1, 5003, 5096, -25300, -26000, INT_MIN, INT_MAX}) {
    EXPECT_STREQ(TQErrorName(code), kUnknown) << code;
  }
}

// The key store's own statuses run from -26001 down without a gap, each under a name of its own:
// a status added elsewhere in that range, or without a name, breaks the run.
TEST(ErrorNames, KeyStoreStatusesAreNamedWithoutAGap) {
  std::set<int> own;
  for (const auto& [name, code] : Declared()) {
    if (name.rfind("TQ_KEYSTORE_", 0) == 0 && code <= -26001) {
      own.insert(code);
    }
  }
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(*own.rbegin(), -26001);
  EXPECT_EQ(*own.begin(), -26001 - static_cast<int>(own.size()) + 1) << "a gap in the run";
  const std::map<int, std::string> named = NamedCodes(-26999, -26001);
  ASSERT_EQ(named.size(), own.size());
  for (const auto& [code, name] : named) {
    EXPECT_EQ(own.count(code), 1u) << code;
    EXPECT_EQ(name.rfind("TQ_KEYSTORE_", 0), 0u) << code;
  }
}

TEST(ReturnCodeMapping, KeychainStatuses) {
  EXPECT_EQ(GetReturnCode(-25293), TQ_ERR_WRONG_PASSWORD);
  EXPECT_EQ(GetReturnCode(-50), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(GetReturnCode(-25300), -25300);
  EXPECT_EQ(GetReturnCode(0), 0);
}

}  // namespace
