// SPDX-License-Identifier: Apache-2.0
// Runs the built tqcrypt binary and checks its files and output with the openssl command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TQCryptoLib.h"
#include "support/test_bytes.h"
#include "support/test_support.h"

namespace {

using test_bytes::Base64;
using test_support::CommandResult;
using test_support::FileMode;
using test_support::ReadFile;
using test_support::ReadFileBytes;
using test_support::RunCommand;
using test_support::ShellQuote;
using test_support::TempDir;
using test_support::ToBytes;
using test_support::ToString;
using test_support::WriteFile;

const std::string kTool = test_support::TqcryptPath();

const char* const kUsageLine = "Usage: tqcrypt";

class TqcryptTest : public testing::Test {
 protected:
  void SetUp() override {
    if (kTool.empty()) {
      GTEST_SKIP() << "tqcrypt is not built";
    }
    ASSERT_TRUE(dir_.ok());
  }

  // Tool runs tqcrypt with |args| (already quoted) and the environment assignments |env|.
  CommandResult Tool(const std::string& args, const std::string& input = {},
                     const std::string& env = {}) {
    return RunCommand(env + " " + ShellQuote(kTool) + " " + args, input);
  }

  std::string File(const std::string& name) const { return dir_.File(name); }
  std::string Q(const std::string& name) const { return ShellQuote(dir_.File(name)); }

  TempDir dir_;
};

// The whole road of a certificate: request, signature by a CA, PKCS#12 file, and back.
TEST_F(TqcryptTest, RequestSignExportAndImportRoundTrip) {
  SKIP_WITHOUT_OPENSSL();
  ASSERT_TRUE(WriteFile(File("key.pass"), std::string("key pass 1\r\nsecond line ignored\n")));
  const auto csr = Tool(
      "gen-csr --bits 2048 --subject 'CN=Alice Chen\\nOU=Sales\\nC=TW' --digest 4"
      " --pass file:" +
      Q("key.pass") + " --key-out " + Q("key.pem") + " --csr-out " + Q("req.b64"));
  ASSERT_EQ(csr.exit_code, 0) << csr.err;
  EXPECT_EQ(FileMode(File("key.pem")), 0600);
  EXPECT_EQ(ReadFile(File("key.pem")).rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----\n", 0), 0u);
  const std::string request_text = ReadFile(File("req.b64"));
  EXPECT_EQ(request_text.find('\n'), std::string::npos) << "one line of Base64";

  // The key file opens with the first line of the password file, without its CR LF.
  ASSERT_EQ(RunCommand("openssl pkey -in " + Q("key.pem") + " -passin pass:'key pass 1' -noout")
                .exit_code,
            0);
  ASSERT_EQ(
      RunCommand("openssl base64 -d -A -in " + Q("req.b64") + " -out " + Q("req.der")).exit_code,
      0);
  const auto verified = RunCommand("openssl req -inform DER -in " + Q("req.der") +
                                   " -verify -noout -subject -nameopt RFC2253");
  ASSERT_EQ(verified.exit_code, 0) << verified.err;
  EXPECT_NE(verified.out.find("subject=C=TW,OU=Sales,CN=Alice Chen"), std::string::npos)
      << verified.out;

  const auto ca = RunCommand(
      "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=Test-CA"
      " -days 2 -keyout " +
      Q("ca.key") + " -out " + Q("ca.pem"));
  ASSERT_EQ(ca.exit_code, 0) << ca.err;
  const auto signed_cert = RunCommand("openssl x509 -req -inform DER -in " + Q("req.der") +
                                      " -CA " + Q("ca.pem") + " -CAkey " + Q("ca.key") +
                                      " -set_serial 0x8F01 -days 30 -sha256 -out " + Q("cert.pem"));
  ASSERT_EQ(signed_cert.exit_code, 0) << signed_cert.err;
  ASSERT_EQ(RunCommand("openssl x509 -in " + Q("cert.pem") + " -outform DER -out " + Q("cert.der"))
                .exit_code,
            0);

  // Key password from a file, PFX password from the environment.
  const std::string env = "PFX_PASS='pfx pass 2'";
  const auto exported =
      Tool("pkcs12-export --key " + Q("key.pem") + " --key-pass file:" + Q("key.pass") +
               " --cert " + Q("cert.pem") + " --pfx-pass env:PFX_PASS --out " + Q("out.pfx"),
           {}, env);
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  EXPECT_EQ(FileMode(File("out.pfx")), 0600);

  const auto read = RunCommand("openssl pkcs12 -legacy -in " + Q("out.pfx") +
                               " -passin pass:'pfx pass 2' -nokeys -clcerts");
  ASSERT_EQ(read.exit_code, 0) << read.err;
  const auto theirs = RunCommand("openssl x509 -in " + Q("cert.pem"));
  EXPECT_NE(read.out.find(theirs.out), std::string::npos) << read.out;
  EXPECT_EQ(RunCommand("openssl pkcs12 -legacy -in " + Q("out.pfx") +
                       " -passin pass:'pfx pass 2' -nocerts -nodes -out " + Q("back.key"))
                .exit_code,
            0);
  const auto modulus_back = RunCommand("openssl rsa -in " + Q("back.key") + " -noout -modulus");
  const auto modulus_cert = RunCommand("openssl x509 -in " + Q("cert.pem") + " -noout -modulus");
  EXPECT_EQ(modulus_back.out, modulus_cert.out);

  // Both passwords from stdin, one line each; the key password is the second line.
  const auto imported =
      Tool("pkcs12-import --in " + Q("out.pfx") + " --pfx-pass stdin --key-pass stdin --key-out " +
               Q("imported.pem") + " --cert-out " + Q("imported.b64"),
           "pfx pass 2\nnew key pass\n");
  ASSERT_EQ(imported.exit_code, 0) << imported.err;
  EXPECT_EQ(FileMode(File("imported.pem")), 0600);
  EXPECT_EQ(ReadFile(File("imported.b64")), ToString(Base64(ReadFileBytes(File("cert.der")))));
  EXPECT_EQ(
      RunCommand("openssl pkey -in " + Q("imported.pem") + " -passin pass:'new key pass' -noout")
          .exit_code,
      0);

  const auto serial = Tool("cert-info --in " + Q("imported.b64") + " --field serial");
  EXPECT_EQ(serial.exit_code, 0) << serial.err;
  EXPECT_EQ(serial.out, "008F01\n");
  const auto subject = Tool("cert-info --in " + Q("cert.der") + " --field subject");
  EXPECT_EQ(subject.out, "CN=Alice Chen\r\nOU=Sales\r\nC=TW\n");
}

TEST_F(TqcryptTest, LibraryFailuresPrintTheCodeAndNameAndWriteNothing) {
  SKIP_WITHOUT_OPENSSL();
  ASSERT_EQ(
      RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=x -days 2"
                 " -keyout " +
                 Q("k.pem") + " -out " + Q("c.pem") + " && openssl pkcs12 -export -legacy -inkey " +
                 Q("k.pem") + " -in " + Q("c.pem") + " -passout pass:right -out " + Q("in.pfx"))
          .exit_code,
      0);
  const auto wrong = Tool("pkcs12-import --in " + Q("in.pfx") + " --pfx-pass stdin --key-out " +
                              Q("k.out") + " --cert-out " + Q("c.out"),
                          "wrong\n");
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_EQ(wrong.err, "error 5071 TQ_ERR_WRONG_PASSWORD\n");
  EXPECT_FALSE(std::filesystem::exists(File("k.out")));
  EXPECT_FALSE(std::filesystem::exists(File("c.out")));

  const auto not_a_cert = Tool("cert-info --in " + Q("in.pfx"));
  EXPECT_EQ(not_a_cert.exit_code, 1);
  EXPECT_EQ(not_a_cert.err, "error 5045 TQ_ERR_BAD_DATA\n");
  EXPECT_EQ(not_a_cert.out, "");

  const auto bad_base64 = Tool("base64 decode", "YQ");
  EXPECT_EQ(bad_base64.exit_code, 1);
  EXPECT_EQ(bad_base64.err, "error 5008 TQ_ERR_BASE64\n");
}

// OpenSSL reads OPENSSL_MODULES when it first loads a provider, so the setting only works for a
// fresh process: here, each run of the tool.
TEST_F(TqcryptTest, WithoutTheLegacyProviderPkcs12FilesAnswerNoCipherAndSayWhatIsMissing) {
  SKIP_WITHOUT_OPENSSL();
  ASSERT_TRUE(std::filesystem::create_directory(File("no-modules")));
  ASSERT_EQ(
      RunCommand("openssl req -x509 -newkey rsa:1024 -nodes -subj /CN=x -days 2 -keyout " +
                 Q("k.pem") + " -out " + Q("c.pem") + " && openssl pkcs12 -export -legacy -inkey " +
                 Q("k.pem") + " -in " + Q("c.pem") + " -passout pass:pw -out " + Q("legacy.pfx") +
                 " && openssl pkcs12 -export -inkey " + Q("k.pem") + " -in " + Q("c.pem") +
                 " -passout pass:pw -out " + Q("aes.pfx"))
          .exit_code,
      0);
  const std::string env = "P=pw OPENSSL_MODULES=" + Q("no-modules");
  const std::string expected_error =
      "error 5004 TQ_ERR_NO_CIPHER\ntqcrypt: OpenSSL's legacy provider, which holds the RC2 and "
      "PKCS#12 triple-DES algorithms of PKCS#12 files, could not be loaded from '" +
      File("no-modules") + "' (OPENSSL_MODULES)\n";

  const auto exported = Tool("pkcs12-export --key " + Q("k.pem") + " --key-pass env:P --cert " +
                                 Q("c.pem") + " --pfx-pass env:P --out " + Q("out.pfx"),
                             {}, env);
  EXPECT_EQ(exported.exit_code, 1);
  EXPECT_EQ(exported.err, expected_error);
  EXPECT_FALSE(std::filesystem::exists(File("out.pfx")));

  const std::string outputs = " --key-out " + Q("key.out") + " --cert-out " + Q("cert.out");
  const auto legacy =
      Tool("pkcs12-import --in " + Q("legacy.pfx") + " --pfx-pass env:P" + outputs, {}, env);
  EXPECT_EQ(legacy.exit_code, 1);
  EXPECT_EQ(legacy.err, expected_error);
  EXPECT_FALSE(std::filesystem::exists(File("key.out")));

  // A file protected with AES alone needs nothing from the legacy provider.
  const auto aes =
      Tool("pkcs12-import --in " + Q("aes.pfx") + " --pfx-pass env:P" + outputs, {}, env);
  EXPECT_EQ(aes.exit_code, 0) << aes.err;
}

TEST_F(TqcryptTest, UsageErrorsExitWithTwoAndShowTheUsage) {
  ASSERT_TRUE(WriteFile(File("any"), std::string("x")));
  const std::string in = " --in " + Q("any");
  const std::string cases[] = {
      "",
      "frobnicate",
      "base64",
      "base64 sideways",
      "base64 encode --bogus x",
      "base64 encode --in",
      "cert-info",
      "cert-info" + in + " --field colour",
      "cert-info" + in + in,
      "cert-info" + in + " stray",
      "pkcs12-import" + in + " --pfx-pass pass:secret --key-out a --cert-out b",
      "pkcs12-import" + in + " --pfx-pass secret --key-out a --cert-out b",
      "pkcs12-import" + in + " --pfx-pass stdin --cert-out b",
      "gen-csr --bits many --subject CN=x --pass stdin --key-out a --csr-out b",
      "gen-csr --bits 2048 --subject CN=x --digest 9 --pass stdin --key-out a --csr-out b",
  };
  for (const std::string& args : cases) {
    const auto result = Tool(args, "pw\n");
    EXPECT_EQ(result.exit_code, 2) << args;
    EXPECT_EQ(result.err.rfind("tqcrypt: ", 0), 0u) << args << "\n" << result.err;
    EXPECT_NE(result.err.find(kUsageLine), std::string::npos) << args;
    EXPECT_EQ(result.err.find("secret"), std::string::npos) << "a password is never echoed";
    EXPECT_EQ(result.out, "") << args;
  }
  const auto help = Tool("--help");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind(kUsageLine, 0), 0u);
}

// The conventions of a command-line program: --version, help per command, short usage errors
// (exit 2) that point at the help, options in any order and as --name=VALUE, unknown options
// refused, and help that cannot be written reported.
TEST_F(TqcryptTest, CommandLineConventions) {
  ASSERT_TRUE(WriteFile(File("data"), std::string("hi")));
  const std::string data = Q("data");
  struct Case {
    std::string args;
    int exit_code;
    std::string out;  // a fragment of standard output ("" for none expected)
    std::string err;  // a fragment of standard error
  };
  const Case cases[] = {
      {"--version", 0, "tqcrypt 1.", ""},
      {"keystore import --version", 0, "tqcrypt 1.", ""},
      {"--help", 0, "tqcrypt COMMAND --help", ""},
      {"-h", 0, "-h, --help", ""},
      {"help", 0, "Usage: tqcrypt COMMAND", ""},
      {"sign --help", 0, "Usage: tqcrypt sign --key FILE --pass SRC", ""},
      {"sign -h", 0, "--detached", ""},
      {"gen-csr --help", 0, "--digest NAME", ""},
      {"keystore --help", 0, "tqcrypt keystore import --in FILE", ""},
      {"keystore import --help", 0, "Usage: tqcrypt keystore import --in FILE --pfx-pass SRC", ""},
      {"base64 decode --help", 0, "Usage: tqcrypt base64 decode [--in FILE] [--out FILE]", ""},
      // --help wins over what else is wrong on the line.
      {"pkcs12-info --bogus --help", 0, "Usage: tqcrypt pkcs12-info", ""},
      {"base64 encode --in=" + data, 0, "aGk=", ""},
      {"base64 encode --out=/dev/stdout --in " + data, 0, "aGk=", ""},
      {"", 2, "", "tqcrypt: no command given\n"},
      {"frobnicate", 2, "", "unknown command 'frobnicate'"},
      {"base64", 2, "", "base64 needs one of its actions: encode, decode"},
      {"sign --key k", 2, "", "Try 'tqcrypt sign --help' for more information."},
      {"keystore sign --in x --out y", 2, "", "Try 'tqcrypt keystore sign --help'"},
      {"base64 encode --bogus", 2, "", "--bogus"},
      {"keystore frob", 2, "", "unknown action 'frob' of keystore"},
      // What is unknown is named before the options that are missing.
      {"sign --bogus", 2, "", "unexpected argument '--bogus'"},
      {"base64 encode --in=" + data + " --bogus=1", 2, "", "--bogus"},
      {"--help >/dev/full", 1, "", "No space left on device"},
      {"--version >/dev/full", 1, "", "No space left on device"},
      {"sign --help >/dev/full", 1, "", "No space left on device"},
  };
  for (const Case& c : cases) {
    const auto result = Tool(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.args << "\n" << result.err;
    if (c.out.empty()) {
      EXPECT_EQ(result.out, "") << c.args;
    } else {
      EXPECT_NE(result.out.find(c.out), std::string::npos) << c.args << "\n" << result.out;
    }
    EXPECT_NE(result.err.find(c.err), std::string::npos) << c.args << "\n" << result.err;
    if (c.exit_code == 2) {
      // A usage error is short: the error, a usage line and where the help is.
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 3) << c.args << result.err;
      EXPECT_NE(result.err.find(kUsageLine), std::string::npos) << c.args;
    }
  }
}

// --digest takes a name or a number for every command that has it; openssl reads which
// digest the request and the signature use.
TEST_F(TqcryptTest, DigestsByNameOrNumberForRequestsAndSignatures) {
  SKIP_WITHOUT_OPENSSL();
  const std::pair<std::string, std::string> requests[] = {{"sha384", "sha384WithRSAEncryption"},
                                                          {"5", "sha384WithRSAEncryption"},
                                                          {"md5", "md5WithRSAEncryption"},
                                                          {"2", "sha1WithRSAEncryption"}};
  for (const auto& [digest, algorithm] : requests) {
    const auto made =
        Tool("gen-csr --bits 1024 --subject CN=d --digest=" + digest + " --pass stdin --key-out " +
                 Q("key.pem") + " --csr-out " + Q("req.b64"),
             "pw\n");
    ASSERT_EQ(made.exit_code, 0) << digest << "\n" << made.err;
    ASSERT_EQ(
        RunCommand("openssl base64 -d -A -in " + Q("req.b64") + " -out " + Q("req.der")).exit_code,
        0);
    const auto text = RunCommand("openssl req -inform DER -in " + Q("req.der") + " -noout -text");
    EXPECT_NE(text.out.find("Signature Algorithm: " + algorithm), std::string::npos)
        << digest << "\n"
        << text.out;
  }

  ASSERT_EQ(RunCommand("openssl x509 -req -inform DER -in " + Q("req.der") + " -signkey " +
                       Q("key.pem") + " -passin pass:pw -days 2 -out " + Q("cert.pem"))
                .exit_code,
            0);
  ASSERT_TRUE(WriteFile(File("data"), std::string("signed")));
  const std::pair<std::string, std::string> signatures[] = {{"4", "sha256"}, {"sha224", "sha224"}};
  for (const auto& [digest, algorithm] : signatures) {
    const auto signed_data =
        Tool("sign --digest " + digest + " --out " + Q("sd.b64") + " --key " + Q("key.pem") +
                 " --pass stdin --cert " + Q("cert.pem") + " --in " + Q("data"),
             "pw\n");
    ASSERT_EQ(signed_data.exit_code, 0) << digest << "\n" << signed_data.err;
    ASSERT_EQ(
        RunCommand("openssl base64 -d -A -in " + Q("sd.b64") + " -out " + Q("sd.der")).exit_code,
        0);
    const auto printed = RunCommand("openssl cms -cmsout -print -inform DER -in " + Q("sd.der"));
    EXPECT_NE(printed.out.find("algorithm: " + algorithm + " "), std::string::npos)
        << digest << "\n"
        << printed.out;
  }
}

// A bound that slips would start generating a huge key, so each run has a time limit.
TEST_F(TqcryptTest, KeySizesOutsideFiveHundredTwelveTo16384AreUsageErrors) {
  for (const char* bits : {"0", "511", "16385", "65536", "100000"}) {
    const auto result =
        Tool("gen-csr --bits " + std::string(bits) + " --subject CN=x --pass stdin --key-out " +
                 Q("k") + " --csr-out " + Q("c"),
             "pw\n", "timeout 20");
    EXPECT_EQ(result.exit_code, 2) << bits << "\n" << result.err;
    EXPECT_NE(result.err.find("--bits needs a whole number from 512 to 16384"), std::string::npos)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(File("k")));
  }
  const auto smallest = Tool(
      "gen-csr --bits 512 --subject CN=x --pass stdin --key-out " + Q("k") + " --csr-out " + Q("c"),
      "pw\n");
  EXPECT_EQ(smallest.exit_code, 0) << smallest.err;
}

// Writing into a pipe would block, so each run has a time limit.
TEST_F(TqcryptTest, OutputsThatAreNotRegularFilesAreRefusedBeforeAnythingIsWritten) {
  ASSERT_EQ(::mkfifo(File("fifo").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(File("fifo").c_str(), 0644), 0);
  ASSERT_TRUE(std::filesystem::create_directory(File("folder")));
  std::filesystem::create_symlink(File("fifo"), File("link"));
  const std::pair<std::string, std::string> targets[] = {
      {"fifo", "it is not a regular file"},
      {"link", "it is not a regular file"},
      {"folder", "it is a folder"},
  };
  const std::string outputs[] = {"key-out", "csr-out"};
  for (const auto& [target, reason] : targets) {
    for (const std::string& bad : outputs) {
      const std::string good = bad == "key-out" ? "csr-out" : "key-out";
      const auto result = Tool("gen-csr --bits 512 --subject CN=x --pass stdin --" + bad + " " +
                                   Q(target) + " --" + good + " " + Q("good"),
                               "pw\n", "timeout 10");
      EXPECT_EQ(result.exit_code, 1) << target << " " << bad << "\n" << result.err;
      EXPECT_EQ(result.err,
                "tqcrypt: --" + bad + ": cannot write '" + File(target) + "': " + reason + "\n");
      EXPECT_FALSE(std::filesystem::exists(File("good"))) << "no output written at all";
    }
  }
  EXPECT_EQ(FileMode(File("fifo")), 0644);
  EXPECT_TRUE(std::filesystem::is_fifo(File("fifo")));
}

// Two outputs on one file would leave only the last written (a key lost under its request), so
// the same file under any name is refused before anything is done.
TEST_F(TqcryptTest, TwoOutputsOnOneFileAreRefused) {
  ASSERT_TRUE(WriteFile(File("kept"), std::string("kept")));
  std::filesystem::create_hard_link(File("kept"), File("hard"));
  std::filesystem::create_symlink("kept", File("soft"));
  ASSERT_TRUE(std::filesystem::create_directory(File("sub")));
  const std::pair<std::string, std::string> names[] = {
      {"new", "new"},   {"new", "./new"}, {"new", "sub/../new"},
      {"kept", "hard"}, {"soft", "kept"}, {Q("new"), "new"},
  };
  const std::string commands[] = {
      "gen-csr --bits 512 --subject CN=x --pass stdin --key-out A "
      "--csr-out B",
      "pkcs12-import --in missing.pfx --pfx-pass stdin --key-out A "
      "--cert-out B"};
  for (const std::string& command : commands) {
    for (const auto& [first, second] : names) {
      std::string args = command;
      args.replace(args.find(" A "), 3, " " + first + " ");
      args.replace(args.rfind(" B"), 2, " " + second);
      const auto result = Tool(args, "pw\n", "cd " + ShellQuote(dir_.path().string()) + " &&");
      EXPECT_EQ(result.exit_code, 2) << args << "\n" << result.err;
      EXPECT_NE(result.err.find("name the same file"), std::string::npos) << result.err;
    }
  }
  EXPECT_EQ(ReadFile(File("kept")), "kept");
  EXPECT_FALSE(std::filesystem::exists(File("new")));
  // Different files are still fine.
  const auto result = Tool("gen-csr --bits 512 --subject CN=x --pass stdin --key-out " + Q("new") +
                               " --csr-out " + Q("sub/new"),
                           "pw\n");
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

// A password typed on a terminal is not shown, and the terminal echoes again afterwards.
TEST_F(TqcryptTest, APasswordTypedOnATerminalIsNotEchoed) {
  int master = -1;
  char slave_name[256] = {};
  const pid_t child = forkpty(&master, slave_name, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string key = File("key.pem"), csr = File("req.b64");
    execl(kTool.c_str(), kTool.c_str(), "gen-csr", "--bits", "512", "--subject", "CN=x", "--pass",
          "stdin", "--key-out", key.c_str(), "--csr-out", csr.c_str(), nullptr);
    _exit(127);
  }
  const int slave = open(slave_name, O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios mode{};
  // Wait (boundedly) until tqcrypt has switched echo off; it blocks on the password meanwhile.
  bool quiet = false;
  for (int i = 0; i < 1000 && !quiet; ++i) {
    quiet = tcgetattr(slave, &mode) == 0 && (mode.c_lflag & ECHO) == 0;
    if (!quiet) {
      usleep(10000);
    }
  }
  EXPECT_TRUE(quiet) << "echo stays on while the password is read";
  const std::string typed = "terminal-secret\n";
  ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // What the terminal shows is small enough to wait in its buffer; this side still holds the
  // terminal open, so read only what is there.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  std::string shown;
  char buffer[256];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) {
    shown.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  EXPECT_EQ(shown.find("terminal-secret"), std::string::npos) << shown;
  ASSERT_EQ(tcgetattr(slave, &mode), 0);
  EXPECT_NE(mode.c_lflag & ECHO, 0u) << "the terminal echoes again";
  close(slave);
  close(master);
  const auto opened =
      RunCommand("openssl pkey -noout -passin pass:terminal-secret -in " + Q("key.pem"));
  EXPECT_EQ(opened.exit_code, 0) << opened.err;
}

TEST_F(TqcryptTest, OutputsReplaceTheOldFileWholeThroughARename) {
  ASSERT_TRUE(WriteFile(File("key.pem"), std::string("old key")));
  ASSERT_EQ(::chmod(File("key.pem").c_str(), 0644), 0);
  std::filesystem::create_hard_link(File("key.pem"), File("old.pem"));
  ASSERT_TRUE(WriteFile(File("req.b64"), std::string("old request")));
  ASSERT_EQ(::chmod(File("req.b64").c_str(), 0640), 0);
  std::filesystem::create_symlink("req.b64", File("req.link"));

  const auto result = Tool("gen-csr --bits 512 --subject CN=x --pass stdin --key-out " +
                               Q("key.pem") + " --csr-out " + Q("req.link"),
                           "pw\n");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(ReadFile(File("key.pem")).rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----\n", 0), 0u);
  EXPECT_EQ(FileMode(File("key.pem")), 0600) << "a key is private whatever it replaces";
  EXPECT_EQ(ReadFile(File("old.pem")), "old key") << "a new file took the name; no in-place write";
  EXPECT_EQ(FileMode(File("old.pem")), 0644);
  EXPECT_NE(ReadFile(File("req.b64")), "old request");
  EXPECT_EQ(FileMode(File("req.b64")), 0640) << "a normal output keeps the mode it replaces";
  EXPECT_TRUE(std::filesystem::is_symlink(File("req.link"))) << "the file it names is replaced";

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"key.pem", "old.pem", "req.b64", "req.link"}))
      << "no temporary file is left behind";
}

TEST_F(TqcryptTest, UnreadablePasswordsAndFilesExitWithOne) {
  ASSERT_TRUE(WriteFile(File("empty"), std::string()));
  const std::string rest = " --key-out " + Q("k") + " --cert-out " + Q("c");
  const std::string cases[] = {
      "pkcs12-import --in " + Q("missing.pfx") + " --pfx-pass stdin" + rest,
      "pkcs12-import --in " + Q("empty") + " --pfx-pass env:TQCRYPT_TEST_UNSET" + rest,
      "pkcs12-import --in " + Q("empty") + " --pfx-pass file:" + Q("missing") + rest,
      "pkcs12-import --in " + Q("empty") + " --pfx-pass stdin" + rest,  // stdin is empty
  };
  for (const std::string& args : cases) {
    const auto result = RunCommand("env -u TQCRYPT_TEST_UNSET " + ShellQuote(kTool) + " " + args);
    EXPECT_EQ(result.exit_code, 1) << args << "\n" << result.err;
    EXPECT_EQ(result.err.rfind("tqcrypt: ", 0), 0u) << result.err;
  }
}

TEST_F(TqcryptTest, Base64CommandsAreByteExact) {
  std::string all_bytes;
  for (int i = 0; i < 256; ++i) {
    all_bytes += static_cast<char>(i);
  }
  ASSERT_TRUE(WriteFile(File("bytes"), all_bytes));
  const auto encoded = Tool("base64 encode --in " + Q("bytes"));
  ASSERT_EQ(encoded.exit_code, 0);
  EXPECT_EQ(encoded.out, ToString(Base64(ToBytes(all_bytes))))
      << "no line breaks, no trailing line feed";

  const auto decoded = Tool("base64 decode --out " + Q("decoded"), encoded.out + "\r\n");
  ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
  EXPECT_EQ(decoded.out, "");
  EXPECT_EQ(ReadFile(File("decoded")), all_bytes);
}

TEST_F(TqcryptTest, CertInfoReadsDerPemAndBase64Alike) {
  SKIP_WITHOUT_OPENSSL();
  ASSERT_EQ(RunCommand("openssl req -x509 -newkey rsa:1024 -nodes -sha256 -days 2"
                       " -set_serial 0x0A1B -subj '/C=TW/O=ORV/CN=Carol' -keyout " +
                       Q("k.pem") + " -out " + Q("c.pem") + " && openssl x509 -in " + Q("c.pem") +
                       " -outform DER -out " + Q("c.der"))
                .exit_code,
            0);
  ASSERT_TRUE(WriteFile(File("c.b64"), ToString(Base64(ReadFileBytes(File("c.der")))) + "\n"));
  const auto dates =
      RunCommand("openssl x509 -in " + Q("c.pem") + " -noout -dateopt iso_8601 -startdate");
  ASSERT_EQ(dates.exit_code, 0);
  // "notBefore=YYYY-MM-DD hh:mm:ssZ" becomes "YYYYMMDDhhmmss+0000".
  std::string expected_start;
  for (char c : dates.out.substr(std::string("notBefore=").size(), 19)) {
    if (c >= '0' && c <= '9') {
      expected_start += c;
    }
  }
  expected_start += "+0000";

  const std::pair<std::string, std::string> fields[] = {
      {"serial", "0A1B"},
      {"notBefore", expected_start},
      {"subject", "C=TW\r\nO=ORV\r\nCN=Carol"},
      {"issuer", "C=TW\r\nO=ORV\r\nCN=Carol"},
      {"keySize", "1024"},
      {"signatureAlgorithm", "RSA-SHA256"},
  };
  for (const char* file : {"c.der", "c.pem", "c.b64"}) {
    for (const auto& [field, value] : fields) {
      const auto result = Tool("cert-info --in " + Q(file) + " --field " + field);
      EXPECT_EQ(result.exit_code, 0) << file << " " << field << ": " << result.err;
      EXPECT_EQ(result.out, value + "\n") << file << " " << field;
    }
    const auto all = Tool("cert-info --in " + Q(file));
    EXPECT_EQ(all.exit_code, 0);
    EXPECT_NE(all.out.find("serial: 0A1B\nnotBefore: " + expected_start + "\nnotAfter: "),
              std::string::npos)
        << all.out;
    EXPECT_NE(all.out.find("\nsubject: C=TW, O=ORV, CN=Carol\nissuer: C=TW, O=ORV, CN=Carol\n"
                           "keySize: 1024\nsignatureAlgorithm: RSA-SHA256\n"),
              std::string::npos)
        << all.out;
  }
}

// Certificate files as people have them: made by openssl, read by openssl, and each must give
// openssl's serial. Only the first CERTIFICATE block counts, wherever it stands.
TEST_F(TqcryptTest, CertificateFilesAreReadWhereverTheirCertificateBlockStands) {
  SKIP_WITHOUT_OPENSSL();
  const auto made = RunCommand(
      "openssl req -x509 -newkey rsa:1024 -nodes -days 2 -set_serial 0x1234ABCD -subj /CN=Dana"
      " -keyout " +
      Q("k.pem") + " -out " + Q("c.pem") +
      " && openssl req -x509 -newkey rsa:1024 -nodes -days 2 -set_serial 0x77 -subj /CN=Other"
      " -keyout " +
      Q("k2.pem") + " -out " + Q("c2.pem") + " && openssl pkcs12 -export -in " + Q("c.pem") +
      " -inkey " + Q("k.pem") + " -name dana -passout pass:x -out " + Q("d.p12") +
      " && openssl pkcs12 -in " + Q("d.p12") + " -passin pass:x -nokeys -out " + Q("bag.pem") +
      " && openssl x509 -in " + Q("c.pem") + " -text -out " + Q("text.pem") + " && cat " +
      Q("k.pem") + " " + Q("c.pem") + " > " + Q("key-first.pem") + " && cat " + Q("c.pem") + " " +
      Q("c2.pem") + " > " + Q("two.pem") + " && sed 's/$/\\r/' " + Q("bag.pem") + " > " +
      Q("crlf.pem"));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  ASSERT_NE(ReadFile(File("bag.pem")).find("Bag Attributes"), std::string::npos);
  std::vector<std::string> files = {File("bag.pem"), File("text.pem"), File("key-first.pem"),
                                    File("two.pem"), File("crlf.pem")};
  const std::string garbage =
      "/usr/lib/python3/dist-packages/cryptography_vectors/x509/cryptography.io.with_garbage.pem";
  if (std::filesystem::exists(garbage)) {
    files.push_back(garbage);  // text and PRIVATE KEY blocks before and after the certificate
  }
  for (const std::string& file : files) {
    const auto theirs = RunCommand("openssl x509 -in " + ShellQuote(file) + " -noout -serial");
    ASSERT_EQ(theirs.exit_code, 0) << file << ": " << theirs.err;
    const auto ours = Tool("cert-info --in " + ShellQuote(file) + " --field serial");
    EXPECT_EQ(ours.exit_code, 0) << file << ": " << ours.err;
    EXPECT_EQ("serial=" + ours.out, theirs.out) << file;
  }

  // The PEM that openssl pkcs12 writes goes back into a PFX with its key.
  const auto exported = Tool("pkcs12-export --key " + Q("k.pem") + " --key-pass env:P --cert " +
                                 Q("bag.pem") + " --pfx-pass env:P --out " + Q("again.pfx"),
                             {}, "P=x");
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  const auto back = RunCommand("openssl pkcs12 -legacy -in " + Q("again.pfx") +
                               " -passin pass:x -nokeys | openssl x509 -noout -serial");
  EXPECT_EQ(back.out, "serial=1234ABCD\n") << back.err;

  // A PEM file without a certificate is no certificate, whatever else it holds.
  const auto key_only = Tool("cert-info --in " + Q("k.pem") + " --field serial");
  EXPECT_EQ(key_only.exit_code, 1);
  EXPECT_NE(key_only.err.find("error 5045 TQ_ERR_BAD_DATA"), std::string::npos) << key_only.err;
}

}  // namespace
