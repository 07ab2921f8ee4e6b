// SPDX-License-Identifier: Apache-2.0
// The password sources of orv-rasim's command line: what each source gives, and the words of
// every refusal, which the usage error shows.
#include "rasim/password_source.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <string>

#include "support/test_support.h"

namespace orv::rasim {
namespace {

constexpr const char* kVariable = "ORV_RASIM_PASSWORD_SOURCE_TEST";
constexpr const char* kEmptyOrLong = "the password is empty or longer than 1024 bytes";

struct SourceCase {
  std::string source;  // "FILE" stands for the path of the test's file
  std::string held;    // what the variable, the file and standard input hold
  bool read;
  std::string expected;  // the password, or the error
};

TEST(PasswordSourceTest, EachSourceGivesOneLineOrSaysWhyNot) {
  test_support::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string file = dir.File("password");
  const std::string longest(1024, 'p');
  const SourceCase cases[] = {
      {std::string("env:") + kVariable, "from-env\r", true, "from-env"},
      {"file:FILE", "from-file\r\nsecond line\n", true, "from-file"},
      {"stdin", "from-stdin\nnext\n", true, "from-stdin"},
      {"stdin", longest + "\n", true, longest},
      {"stdin", longest + "p\n", false, kEmptyOrLong},
      {"stdin", "\n", false, kEmptyOrLong},
      {"stdin", "", false, kEmptyOrLong},
      {"file:FILE", "", false, kEmptyOrLong},
      {std::string("env:") + kVariable, "", false, kEmptyOrLong},
      {"env:ORV_RASIM_UNSET_VARIABLE", "", false,
       "the environment variable ORV_RASIM_UNSET_VARIABLE is not set"},
      {"env:", "", false, "the environment variable  is not set"},
      {"file:" + dir.File("missing"), "", false,
       "cannot read the password file " + dir.File("missing")},
      {"literal", "", false, "a password source is env:NAME, file:PATH or stdin"},
      {"Stdin", "", false, "a password source is env:NAME, file:PATH or stdin"},
  };
  for (const SourceCase& c : cases) {
    ASSERT_EQ(setenv(kVariable, c.held.c_str(), 1), 0);
    ASSERT_TRUE(test_support::WriteFile(file, c.held));
    std::istringstream in(c.held);
    const std::string source = c.source == "file:FILE" ? "file:" + file : c.source;
    std::string password = "unchanged";
    std::string error;
    EXPECT_EQ(ReadPasswordSource(source, in, password, error), c.read) << source;
    EXPECT_EQ(c.read ? password : error, c.expected) << source << " holding \"" << c.held << '"';
    if (!c.read) {
      EXPECT_EQ(password, "unchanged") << source;
    }
  }
  unsetenv(kVariable);
}

}  // namespace
}  // namespace orv::rasim
