// SPDX-License-Identifier: Apache-2.0
// Secret sources: each form gives its first line, and each way of giving nothing is told apart
// (a missing variable, an unreadable file, an empty file or input, a form that is none).
#include "base/secret_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>

#include "support/test_support.h"

namespace {

using orv::base::Secret;
using orv::base::SecretFault;
using orv::base::SecretReader;

constexpr const char* kVariable = "ORV_BASE_TEST_SECRET";

struct LineCase {
  std::string held;  // what the variable, the file or the input holds
  std::string line;  // what the reader gives
};

// The same line rule for every source: up to the first LF, a CR before it dropped, an empty
// line an empty secret.
const LineCase kLines[] = {
    {"pw", "pw"},         {"pw\n", "pw"}, {"pw\r\n", "pw"},     {"pw\nnext\n", "pw"},
    {"a\rb\r\n", "a\rb"}, {"\n", ""},     {" p w \n", " p w "}, {"\xE5\xAF\x86\n", "\xE5\xAF\x86"},
};

TEST(SecretSourceTest, EverySourceGivesItsFirstLine) {
  test_support::TempDir dir;
  ASSERT_TRUE(dir.ok());
  for (const LineCase& c : kLines) {
    ASSERT_EQ(setenv(kVariable, c.held.c_str(), 1), 0);
    ASSERT_TRUE(test_support::WriteFile(dir.File("secret"), c.held));
    std::istringstream input(c.held);
    const SecretReader reader(input);
    for (const std::string& source :
         {std::string("env:") + kVariable, "file:" + dir.File("secret"), std::string("stdin")}) {
      const Secret secret = reader.Read(source);
      EXPECT_TRUE(secret.ok()) << source << ": " << secret.message;
      EXPECT_EQ(secret.value, c.line) << source << " holding \"" << c.held << '"';
    }
  }
  unsetenv(kVariable);
  ASSERT_EQ(setenv(kVariable, "", 1), 0);
  EXPECT_EQ(SecretReader().Read(std::string("env:") + kVariable).value, "");
  unsetenv(kVariable);
}

TEST(SecretSourceTest, SuccessiveStdinSourcesReadSuccessiveLines) {
  std::istringstream input("first\nsecond\n");
  const SecretReader reader(input);
  EXPECT_EQ(reader.Read("stdin").value, "first");
  EXPECT_EQ(reader.Read("stdin").value, "second");
  const Secret none = reader.Read("stdin");
  EXPECT_EQ(none.fault, SecretFault::kNoLine);
  EXPECT_EQ(none.message, "standard input holds no password");
}

struct FaultCase {
  std::string source;
  SecretFault fault;
  int error_number;
  std::string message;
};

TEST(SecretSourceTest, NamesWhyASourceGaveNothing) {
  test_support::TempDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(test_support::WriteFile(dir.File("empty"), ""));
  const std::string missing = dir.File("missing");
  unsetenv(kVariable);
  const FaultCase cases[] = {
      {std::string("env:") + kVariable, SecretFault::kNotSet, 0,
       std::string("the environment variable '") + kVariable + "' is not set"},
      {"env:", SecretFault::kNotSet, 0, "the environment variable '' is not set"},
      {"file:" + missing, SecretFault::kUnreadable, ENOENT,
       "cannot read '" + missing + "': No such file or directory"},
      {"file:" + dir.path().string(), SecretFault::kUnreadable, EISDIR,
       "cannot read '" + dir.path().string() + "': Is a directory"},
      {"file:" + dir.File("empty"), SecretFault::kNoLine, 0,
       "'" + dir.File("empty") + "' holds no password"},
      {"stdin", SecretFault::kNoLine, 0, "standard input holds no password"},
  };
  std::istringstream empty_input;
  const SecretReader reader(empty_input);
  for (const FaultCase& c : cases) {
    const Secret secret = reader.Read(c.source);
    EXPECT_EQ(secret.fault, c.fault) << c.source;
    EXPECT_EQ(secret.error_number, c.error_number) << c.source;
    EXPECT_EQ(secret.message, c.message) << c.source;
    EXPECT_TRUE(secret.value.empty()) << c.source;
  }
  EXPECT_EQ(reader.Read("file:" + missing).file, missing);
}

TEST(SecretSourceTest, AFileOnlyOthersMayReadIsUnreadable) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "root reads every file";
  }
  test_support::TempDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(test_support::WriteFile(dir.File("locked"), "pw\n"));
  ASSERT_EQ(chmod(dir.File("locked").c_str(), 0), 0);
  const Secret secret = SecretReader().Read("file:" + dir.File("locked"));
  EXPECT_EQ(secret.fault, SecretFault::kUnreadable);
  EXPECT_EQ(secret.error_number, EACCES);
}

// Anything else may be the secret itself: it is refused, and the message never repeats it. A
// reader without standard input (the library's) refuses "stdin" too.
TEST(SecretSourceTest, RefusesWhatIsNoSourceWithoutRepeatingIt) {
  std::istringstream input("line\n");
  const SecretReader with_input(input);
  const SecretReader without_input;
  for (const char* text : {"hunter2", "ENV:X", "File:x", "stdin ", "STDIN", "pass:x", ""}) {
    for (const SecretReader* reader : {&with_input, &without_input}) {
      const Secret secret = reader->Read(text);
      EXPECT_EQ(secret.fault, SecretFault::kBadSource) << '"' << text << '"';
      EXPECT_FALSE(orv::base::IsSecretSource(text)) << '"' << text << '"';
      if (*text != '\0') {
        EXPECT_EQ(secret.message.find(text), std::string::npos) << secret.message;
      }
    }
  }
  for (const char* source : {"env:X", "env:", "file:/x", "file:", "stdin"}) {
    EXPECT_TRUE(orv::base::IsSecretSource(source)) << source;
  }
  EXPECT_EQ(without_input.Read("stdin").fault, SecretFault::kBadSource);
  EXPECT_EQ(with_input.Read("stdin").value, "line");
}

}  // namespace
