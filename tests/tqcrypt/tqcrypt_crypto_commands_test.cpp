// SPDX-License-Identifier: Apache-2.0
// Runs tqcrypt's signing, envelope, AES, PBKDF2 and pkcs12-info commands and checks their
// results with the openssl command, the OpenSSL API and published test vectors.
#include <gtest/gtest.h>
#include <openssl/pkcs7.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TQCryptoLib.h"
#include "base/openssl_ptr.h"
#include "support/test_support.h"

namespace {

using test_support::CommandResult;
using test_support::FileMode;
using test_support::ReadFile;
using test_support::RunCommand;
using test_support::ShellQuote;
using test_support::TempDir;
using test_support::WriteFile;

// Empty when the build does not define TQCRYPT_PATH. The suite set-up then makes no key, and SetUp
// skips each test.
const std::string kTool = test_support::TqcryptPath();

// The space makes the tests depend on correct quoting. The value is pasted between plain single
// quotes in the command lines, not passed through ShellQuote, so it must not contain a single
// quote itself.
const std::string kKeyPass = "key pass";

// The suite shares one key and self-signed certificate, made by the openssl command: the key as
// encrypted PEM, the certificate as PEM, DER and the library's Base64 text.
class TqcryptCryptoTest : public testing::Test {
 protected:
  // Runs once before the first test of the suite. On the early return shared_ stays null and
  // ready_ stays false. That does no harm, because SetUp checks the same two conditions and skips
  // before a test can reach Shared().
  static void SetUpTestSuite() {
    if (kTool.empty() || !test_support::HaveOpenssl()) {
      return;
    }
    shared_ = new TempDir;
    // The cd lets the file names stay relative, and RunCommand's subshell keeps it from affecting
    // anything else. plain.pem is the same key without encryption, for the commands below that are
    // given no passphrase: openssl dgst -sign, the Python script and certtool.
    const auto made =
        RunCommand("cd " + ShellQuote(shared_->path().string()) +
                   " && openssl req -x509 -newkey rsa:2048 -subj /CN=Signer -days 2 -keyout key.pem"
                   " -passout pass:'" +
                   kKeyPass +
                   "' -out cert.pem && openssl x509 -in cert.pem -outform DER -out cert.der"
                   " && openssl base64 -A -in cert.der -out cert.b64"
                   " && openssl pkey -in key.pem -passin pass:'" +
                   kKeyPass + "' -out plain.pem");
    // The && chain stops at the first command that fails, so exit status 0 means all five files
    // were made. SetUp turns a false value into a failure instead of letting later commands
    // stumble over missing files.
    ready_ = made.exit_code == 0;
  }
  // Deleting the TempDir removes the shared key and certificates from disk. After an early return
  // from the set-up the pointer is null, and delete does nothing.
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }

  // The order matters: ready_ is also false when the tool or openssl is absent, so both skips must
  // come before the assertion, or a missing program would be reported as a failure. A skip or a
  // fatal failure here keeps the test body from running.
  void SetUp() override {
    if (kTool.empty()) {
      GTEST_SKIP() << "tqcrypt is not built";
    }
    SKIP_WITHOUT_OPENSSL();
    ASSERT_TRUE(ready_) << "the key and certificate could not be made";
    ASSERT_TRUE(dir_.ok());
  }

  // Builds "ENV 'TOOL' ARGS" for the shell. The env text stands in front of the program, so it can
  // hold assignments such as KP='key pass' or a wrapping command such as "timeout 20". Neither env
  // nor args is quoted here, so callers must quote the values they put in.
  CommandResult Tool(const std::string& args, const std::string& input = {},
                     const std::string& env = {}) {
    return RunCommand(env + " " + ShellQuote(kTool) + " " + args, input);
  }

  // The result is already quoted for the shell, so it belongs in command lines and not in calls
  // such as ReadFile. It dereferences shared_, which is set only once the suite set-up has got
  // past its early return.
  static std::string Shared(const std::string& name) { return ShellQuote(shared_->File(name)); }
  // The bare path, for C++ file calls. Q gives the quoted form of the same path for command lines,
  // and mixing them up would make the quotes part of the file name.
  std::string File(const std::string& name) const { return dir_.File(name); }
  std::string Q(const std::string& name) const { return ShellQuote(dir_.File(name)); }

  // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite. Tests read
  // from this folder and write their own files to dir_.
  static TempDir* shared_;
  static bool ready_;
  // GoogleTest builds a new fixture object for each test, so every test starts with an empty
  // folder and names such as "no" or "o" cannot be left over from another one.
  TempDir dir_;
};

TempDir* TqcryptCryptoTest::shared_ = nullptr;
bool TqcryptCryptoTest::ready_ = false;

// d2i_PKCS7 moves the pointer it is given past the bytes it has read, hence the local p. Input
// that does not parse gives a null result, which the caller has to check before using it.
orv::base::Pkcs7Ptr ParsePkcs7(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return orv::base::Pkcs7Ptr(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
}

// Returns the signature bytes of the one signer. For a structure that is not signed, or has no
// signer or several, the result is empty, which cannot equal a real signature and so fails the
// caller's comparison.
std::string EncryptedDigest(PKCS7* p7) {
  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7);
  if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) != 1) {
    return {};
  }
  // The stack and the octet string still belong to p7. Copying the bytes by explicit length keeps
  // any NUL in the signature and lets the result outlive the structure.
  const ASN1_OCTET_STRING* digest = sk_PKCS7_SIGNER_INFO_value(signers, 0)->enc_digest;
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(digest)),
                     static_cast<std::size_t>(ASN1_STRING_length(digest)));
}

// Each certificate form, each way of carrying the content, and digests from both ends of the
// list; the default is SHA-1.
TEST_F(TqcryptCryptoTest, SignedDataVerifiesWithOpensslAndCarriesTheRawSignature) {
  // Line ends, a NUL and a byte that is not UTF-8 must all be signed unchanged.
  std::string content = "2026/12/15 14:30:00\r\nline two\n";
  // Appended as single characters because a NUL inside the literal would end the string there when
  // it is converted from a C string.
  content += '\0';
  content += '\xff';
  ASSERT_TRUE(WriteFile(File("content"), content));
  struct Case {
    const char* cert;
    bool detached;
    const char* digest;  // nullptr: the default
    const char* dgst;    // the openssl dgst option of the same digest
  };
  // A null digest leaves out --digest, so the first two rows pin the default: their signatures
  // must match what openssl makes with -sha1.
  const Case cases[] = {
      {"cert.pem", false, nullptr, "-sha1"},    {"cert.der", true, nullptr, "-sha1"},
      {"cert.b64", false, "sha256", "-sha256"}, {"cert.pem", true, "md5", "-md5"},
      {"cert.der", false, "sha512", "-sha512"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cert) + (c.detached ? " detached " : " attached ") +
                 (c.digest ? c.digest : "default"));
    // Removed so that a run that writes nothing cannot pass on the file left by the previous case.
    std::filesystem::remove(File("sd.b64"));
    const auto signed_data =
        Tool("sign --key " + Shared("key.pem") + " --pass env:KP --cert " + Shared(c.cert) +
                 " --in " + Q("content") + (c.detached ? " --detached" : "") +
                 (c.digest ? std::string(" --digest ") + c.digest : "") + " --out " + Q("sd.b64"),
             {}, "KP='" + kKeyPass + "'");
    ASSERT_EQ(signed_data.exit_code, 0) << signed_data.err;
    const std::string text = ReadFile(File("sd.b64"));
    // Not even a closing line end is allowed.
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << "one line of Base64";
    ASSERT_EQ(
        RunCommand("openssl base64 -d -A -in " + Q("sd.b64") + " -out " + Q("sd.der")).exit_code,
        0);

    // A detached structure does not hold the signed bytes, so openssl must be given them
    // separately. An attached one has to verify from its own copy.
    const std::string content_option = c.detached ? " -content " + Q("content") : "";
    // -noverify skips only the check of the signer's certificate chain, which a self-signed
    // certificate would fail; the signature itself is still checked. -binary stops openssl from
    // translating line ends, which would change the signed bytes.
    const auto cms = RunCommand("openssl cms -verify -binary -noverify -inform DER -in " +
                                Q("sd.der") + content_option + " -out " + Q("cms.out"));
    EXPECT_EQ(cms.exit_code, 0) << cms.err;
    EXPECT_EQ(ReadFile(File("cms.out")), ReadFile(File("content")));
    // The same check through openssl's older PKCS#7 code, which parses and verifies separately
    // from the CMS code.
    const auto smime = RunCommand("openssl smime -verify -binary -noverify -inform DER -in " +
                                  Q("sd.der") + content_option + " -out " + Q("smime.out"));
    EXPECT_EQ(smime.exit_code, 0) << smime.err;
    EXPECT_EQ(ReadFile(File("smime.out")), ReadFile(File("content")));

    const auto p7 = ParsePkcs7(ReadFile(File("sd.der")));
    ASSERT_TRUE(p7);
    EXPECT_EQ(PKCS7_get_detached(p7.get()), c.detached ? 1 : 0);
    // RSA signatures with PKCS#1 v1.5 padding are deterministic, so signing the same content with
    // the same key and digest must give identical bytes. This also shows that the signature covers
    // the content directly: with signed attributes it would cover their encoding instead and the
    // two would differ.
    const auto raw = RunCommand("openssl dgst " + std::string(c.dgst) + " -sign " +
                                Shared("plain.pem") + " -out " + Q("raw.sig") + " " + Q("content"));
    ASSERT_EQ(raw.exit_code, 0) << raw.err;
    EXPECT_EQ(EncryptedDigest(p7.get()), ReadFile(File("raw.sig")));
  }

  // A wrong passphrase must end with exit code 1, exactly one line on stderr and no output file,
  // not even an empty one.
  const auto wrong = Tool("sign --key " + Shared("key.pem") + " --pass stdin --cert " +
                              Shared("cert.pem") + " --in " + Q("content") + " --out " + Q("no"),
                          "wrong\n");
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_EQ(wrong.err, "error 5043 TQ_ERR_BAD_KEY\n");
  EXPECT_FALSE(std::filesystem::exists(File("no")));
}

TEST_F(TqcryptCryptoTest, EnvelopesOpenWithOpensslAndOpensslEnvelopesOpenHere) {
  std::string data;
  // 7 and 256 have no common factor, so any 256 consecutive steps produce every byte value once,
  // including NUL, CR and LF. The 1000 bytes are 62 AES blocks and 8 bytes over, but exactly 125
  // DES blocks, so both partial and whole last blocks get padded.
  for (int i = 0; i < 1000; ++i) {
    data += static_cast<char>(i * 7);
  }
  ASSERT_TRUE(WriteFile(File("data"), data));
  // The first member is the --cipher argument, the second the name openssl prints for the result.
  // The null row leaves the option out and so pins the default to aes-128-cbc.
  const std::pair<const char*, const char*> ciphers[] = {
      {nullptr, "aes-128-cbc"},       {"des-ede3-cbc", "des-ede3-cbc"},
      {"aes-128-cbc", "aes-128-cbc"}, {"aes-192-cbc", "aes-192-cbc"},
      {"aes-256-cbc", "aes-256-cbc"},
  };
  for (const auto& [option, name] : ciphers) {
    SCOPED_TRACE(name);
    const auto sealed =
        Tool("envelope --cert " + Shared("cert.pem") + " --in " + Q("data") +
             (option ? std::string(" --cipher ") + option : "") + " --out " + Q("env.b64"));
    ASSERT_EQ(sealed.exit_code, 0) << sealed.err;
    ASSERT_EQ(
        RunCommand("openssl base64 -d -A -in " + Q("env.b64") + " -out " + Q("env.der")).exit_code,
        0);
    // Decryption alone would not notice a wrong cipher, since openssl follows whichever one the
    // envelope names. The printed structure shows that the requested one was used.
    const auto printed = RunCommand("openssl cms -cmsout -print -inform DER -in " + Q("env.der"));
    EXPECT_NE(printed.out.find(std::string("algorithm: ") + name), std::string::npos)
        << printed.out;
    const auto opened =
        RunCommand("openssl smime -decrypt -binary -inform DER -in " + Q("env.der") + " -recip " +
                   Shared("cert.pem") + " -inkey " + Shared("key.pem") + " -passin pass:'" +
                   kKeyPass + "' -out " + Q("opened"));
    EXPECT_EQ(opened.exit_code, 0) << opened.err;
    EXPECT_EQ(ReadFile(File("opened")), data);
  }

  // The other direction. Without -A openssl breaks the Base64 into lines, so open-envelope must
  // accept line ends that the tool's own output does not have.
  ASSERT_EQ(RunCommand("openssl smime -encrypt -binary -aes256 -outform DER -in " + Q("data") +
                       " -out " + Q("theirs.der") + " " + Shared("cert.pem") +
                       " && openssl base64 -in " + Q("theirs.der") + " -out " + Q("theirs.b64"))
                .exit_code,
            0);
  // The certificate is optional when opening, so the same envelope is opened once without it and
  // once with it.
  for (const std::string& cert : {std::string(), " --cert " + Shared("cert.der")}) {
    // Removing the earlier result makes both the content and the mode checked below come from this
    // run; an existing file could otherwise keep its old mode.
    std::filesystem::remove(File("plain"));
    const auto opened = Tool("open-envelope --key " + Shared("key.pem") + " --pass stdin" + cert +
                                 " --in " + Q("theirs.b64") + " --out " + Q("plain"),
                             kKeyPass + "\n");
    EXPECT_EQ(opened.exit_code, 0) << cert << opened.err;
    EXPECT_EQ(ReadFile(File("plain")), data) << cert;
    EXPECT_EQ(FileMode(File("plain")), 0600) << "opened data may be secret";
  }
  const auto wrong = Tool("open-envelope --key " + Shared("key.pem") + " --pass stdin --in " +
                              Q("theirs.b64") + " --out " + Q("no"),
                          "wrong\n");
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_EQ(wrong.err, "error 5043 TQ_ERR_BAD_KEY\n");
  EXPECT_FALSE(std::filesystem::exists(File("no")));
}

TEST_F(TqcryptCryptoTest, AesAgreesWithOpensslEncAndDecryptsBack) {
  const std::string iv = "000102030405060708090a0b0c0d0e0f";
  // 32, 48 and 64 hex digits are keys of 16, 24 and 32 bytes. The tool gets no cipher option, so
  // the key length alone must select the variant, and the order here must match openssl_ciphers
  // below.
  const std::string keys[] = {
      "2b7e151628aed2a6abf7158809cf4f3c",
      "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
      "603deb1015ca71be2b73aef0857d77811f352c073b6108d77d9814df0dc1e5f4",
  };
  const std::string openssl_ciphers[] = {"-aes-128-cbc", "-aes-192-cbc", "-aes-256-cbc"};
  // The lengths surround the 16-byte block, and padding adds at least one byte: 0 and 15 bytes
  // encrypt to 16, 16 bytes to 32, and 33 bytes to 48.
  for (std::size_t length : {0, 15, 16, 33}) {
    ASSERT_TRUE(WriteFile(File("in"), std::string(length, 'x')));
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(std::to_string(length) + " bytes, key " + std::to_string(k));
      const auto encrypted = Tool("aes-encrypt --key " + keys[k] + " --iv " + iv + " --in " +
                                  Q("in") + " --out " + Q("ours"));
      ASSERT_EQ(encrypted.exit_code, 0) << encrypted.err;
      ASSERT_EQ(RunCommand("openssl enc " + openssl_ciphers[k] + " -K " + keys[k] + " -iv " + iv +
                           " -in " + Q("in") + " -out " + Q("theirs"))
                    .exit_code,
                0);
      // With key and IV fixed, CBC output is fully determined, so the files must be equal byte for
      // byte, padding included.
      EXPECT_EQ(ReadFile(File("ours")), ReadFile(File("theirs")));
      // The key may come from a source instead of the command line.
      const auto decrypted = Tool(
          "aes-decrypt --key env:K --iv " + iv + " --in " + Q("theirs") + " --out " + Q("back"), {},
          "K=" + keys[k]);
      ASSERT_EQ(decrypted.exit_code, 0) << decrypted.err;
      EXPECT_EQ(ReadFile(File("back")), ReadFile(File("in")));
      EXPECT_EQ(FileMode(File("back")), 0600);
    }
  }
  // CBC ciphertext is a whole number of 16-byte blocks, so 17 bytes cannot be valid under any key.
  ASSERT_TRUE(WriteFile(File("odd"), std::string(17, 'x')));
  const auto broken = Tool("aes-decrypt --key " + keys[0] + " --iv " + iv + " --in " + Q("odd") +
                           " --out " + Q("no"));
  EXPECT_EQ(broken.exit_code, 1);
  EXPECT_EQ(broken.err, "error 5045 TQ_ERR_BAD_DATA\n");
  EXPECT_FALSE(std::filesystem::exists(File("no")));
}

// RFC 6070 PBKDF2-HMAC-SHA1 vectors, split into key and IV at different places.
TEST_F(TqcryptCryptoTest, Pbkdf2AgreesWithRfc6070) {
  struct Case {
    std::string password;
    std::string salt_hex;
    int iterations;
    int key_length;
    int iv_length;
    std::string derived;
  };
  const std::string salt = "73616c74";  // "salt"
  // In each row key_length plus iv_length is the number of derived bytes, half the hex digits in
  // the last column. The last row needs 20 + 5 = 25 bytes, more than one 20-byte SHA-1 block, so
  // it also covers the step to a second block.
  const Case cases[] = {
      {"password", salt, 1, 20, 0, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"password", salt, 2, 4, 16, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"password", salt, 4096, 16, 4, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {"passwordPASSWORDpassword",
       "73616c7453414c5473616c7453414c5473616c7453414c5473616c7453414c5473616c74", 4096, 20, 5,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
  };
  for (const Case& c : cases) {
    // The line end must not count as part of the password: with it the derived bytes would not
    // match the vectors.
    ASSERT_TRUE(WriteFile(File("pass"), c.password + "\n"));
    const auto result =
        Tool("pbkdf2 --pass file:" + Q("pass") + " --salt " + c.salt_hex + " --iter " +
             std::to_string(c.iterations) + " --key-len " + std::to_string(c.key_length) +
             " --iv-len " + std::to_string(c.iv_length));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // Two hex digits per byte. With a 4-byte key the split is at 8: "ea6c014d" is the key line and
    // the other 32 digits are the IV line. With no IV the split equals the string's length, substr
    // gives an empty string, and an empty second line is expected.
    const std::size_t split = static_cast<std::size_t>(c.key_length) * 2;
    EXPECT_EQ(result.out, c.derived.substr(0, split) + "\n" + c.derived.substr(split) + "\n")
        << c.password << " " << c.iterations;
  }
}

TEST_F(TqcryptCryptoTest, BadChoicesHexAndBoundsAreUsageErrors) {
  const std::string out = " --out " + Q("o");
  const std::string in = " --in " + Shared("cert.pem");
  const std::string key16 = "00112233445566778899aabbccddeeff";
  // Input, output and a valid IV for the cases that break the key, so that the key is the only
  // fault. The cases that break the IV spell out their own.
  const std::string aes = in + out + " --iv " + key16;
  const std::string pbkdf2 = "pbkdf2 --pass stdin --salt 00 ";
  // Each entry has one fault. Among the sizes, the bad keys have 4 and 33 digits and the bad IVs
  // 15 and 17 bytes; 16777217 is 2^24 + 1; and 1025 derived bytes are refused both as a key length
  // alone and as the sum 1000 + 25. No test creates the files k and c, so the arguments must be
  // judged without them.
  const std::string cases[] = {
      "sign --key k --pass stdin --cert c" + in + out + " --digest sha3",
      "sign --key k --pass stdin --cert c" + in + out + " --detached=yes",
      "sign --key k --pass stdin --cert c" + in + out + " --detached --detached",
      "envelope --cert c" + in + out + " --cipher des-ede-cbc",
      "open-envelope --key k --pass stdin" + in,
      "aes-encrypt --key 0011" + aes,
      "aes-encrypt --key " + key16 + "0" + aes,
      "aes-encrypt --key " + key16.substr(0, 30) + "zz" + aes,
      "aes-decrypt --key " + key16 + in + out + " --iv 00112233445566778899aabbccddee",
      "aes-decrypt --key " + key16 + in + out + " --iv " + key16 + "00",
      pbkdf2 + "--iter 0 --key-len 16 --iv-len 16",
      pbkdf2 + "--iter 16777217 --key-len 16 --iv-len 16",
      pbkdf2 + "--iter 1 --key-len 1025 --iv-len 0",
      pbkdf2 + "--iter 1 --key-len 1000 --iv-len 25",
      pbkdf2 + "--iter 1 --key-len 0 --iv-len 0",
      pbkdf2 + "--iter 1 --key-len -1 --iv-len 16",
      "pbkdf2 --pass stdin --salt 0g --iter 1 --key-len 16 --iv-len 16",
      "pbkdf2 --pass secret --salt 00 --iter 1 --key-len 16 --iv-len 16",
      "pkcs12-info" + in,
  };
  for (const std::string& args : cases) {
    // The env slot carries a time limit here: timeout ends a command that runs past 20 seconds
    // with status 124, so a bound that is not enforced fails the exit code check instead of
    // stalling the tests. The input line serves the cases that read a password from stdin.
    const auto result = Tool(args, "pw\n", "timeout 20");
    // Exit code 2 marks a usage error, as opposed to 1 for an operation that was accepted and then
    // failed.
    EXPECT_EQ(result.exit_code, 2) << args << "\n" << result.err;
    EXPECT_NE(result.err.find("Usage: tqcrypt"), std::string::npos) << args;
    EXPECT_EQ(result.out, "") << args;
    EXPECT_FALSE(std::filesystem::exists(File("o"))) << args;
  }
}

// One file per reason a PFX may not open, made at test time, and the lines that say so.
TEST_F(TqcryptCryptoTest, Pkcs12InfoSaysWhatAFileHoldsAndWhyItDoesNotOpen) {
  // The characters outside ASCII are what separate the two password forms expected below. For "ä",
  // UTF-8 has the bytes C3 A4, which widen to 00 C3 00 A4, while UTF-16 has 00 E4. For plain ASCII
  // both forms are the same and the test could not tell them apart.
  const std::string pass = "密碼pässwörd";
  const std::string common = " -in " + Shared("cert.pem") + " -inkey " + Shared("key.pem") +
                             " -passin pass:'" + kKeyPass + "'";
  const std::string pass_out = " -passout " + ShellQuote("pass:" + pass);
  // An empty command marks the file that tqcrypt itself exports just below; the loop after that
  // makes the others. The variants differ in algorithms (-legacy or openssl's defaults) and in
  // what they leave out (-nocerts, -nokeys).
  const std::pair<const char*, std::string> files[] = {
      {"ours.pfx", ""},
      {"utf16.pfx", "openssl pkcs12 -export -legacy" + common + pass_out},
      {"modern.pfx", "openssl pkcs12 -export" + common + pass_out},
      {"keyonly.pfx", "openssl pkcs12 -export -legacy -nocerts" + common + pass_out},
      {"certonly.pfx",
       "openssl pkcs12 -export -legacy -nokeys -in " + Shared("cert.pem") + pass_out},
  };
  const auto exported =
      Tool("pkcs12-export --key " + Shared("key.pem") + " --key-pass env:KP" + " --cert " +
               Shared("cert.der") + " --pfx-pass env:P --out " + Q("ours.pfx"),
           {}, "KP='" + kKeyPass + "' P=" + ShellQuote(pass));
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  for (const auto& [name, command] : files) {
    if (!command.empty()) {
      const auto made = RunCommand(command + " -out " + Q(name));
      ASSERT_EQ(made.exit_code, 0) << name << ": " << made.err;
    }
  }
  const std::string ours = ReadFile(File("ours.pfx"));
  // With half of the bytes gone, the length in the outer DER header reaches past the end of the
  // file.
  ASSERT_TRUE(WriteFile(File("truncated.pfx"), ours.substr(0, ours.size() / 2)));
  // The last bytes of the file are the MAC's iteration count: one more breaks only the MAC.
  std::string utf16 = ReadFile(File("utf16.pfx"));
  // The count 2048 is 0x0800, so its last byte goes from 00 to 01 and the count reads 2049, the
  // number the badmac.pfx case expects. The file keeps its length and remains well-formed DER, and
  // the encrypted contents are untouched.
  utf16.back() = static_cast<char>(utf16.back() + 1);
  ASSERT_TRUE(WriteFile(File("badmac.pfx"), utf16));

  struct Case {
    const char* file;
    std::string password;
    int exit_code;
    std::vector<std::string> lines;  // each must appear as a whole line
  };
  const std::string opens = "result: opens";
  // A wrong password and a damaged MAC share error 5071 and differ only in the text of the result
  // line, which is why whole lines are compared. For a wrong password the tool must still list
  // what can be read without decrypting, such as the algorithms and the key's localKeyId.
  const Case cases[] = {
      {"ours.pfx",
       pass,
       0,
       {"format: PKCS#12", "mac: SHA1, 1 iteration",
        "password: verifies the MAC in the widened-bytes form",
        "safe 1: encrypted, PBE-SHA1-RC2-40 (RC2-40-CBC), bags: certBag",
        "safe 2: plain, bags: pkcs8ShroudedKeyBag",
        "key 1: shrouded, PBE-SHA1-3DES (DES-EDE3-CBC), RSA 2048 bits, localKeyId",
        "certificate 1: CN=Signer, localKeyId, belongs to key 1", opens}},
      {"utf16.pfx",
       pass,
       0,
       {"mac: SHA1, 2048 iterations", "password: verifies the MAC in the UTF-16 form",
        "key 1: shrouded, PBE-SHA1-3DES (DES-EDE3-CBC), RSA 2048 bits, localKeyId", opens}},
      {"modern.pfx",
       pass,
       0,
       {"password: verifies the MAC in the UTF-16 form",
        "key 1: shrouded, PBES2 (AES-256-CBC), RSA 2048 bits, localKeyId", opens}},
      {"ours.pfx",
       "wrong",
       1,
       {"password: does not verify the MAC",
        "safe 1: encrypted, PBE-SHA1-RC2-40 (RC2-40-CBC), not opened",
        "key 1: shrouded, PBE-SHA1-3DES (DES-EDE3-CBC), not opened, localKeyId",
        "result: does not open, wrong password (error 5071 TQ_ERR_WRONG_PASSWORD)"}},
      {"badmac.pfx",
       pass,
       1,
       {"mac: SHA1, 2049 iterations", "password: does not verify the MAC",
        "result: does not open, damaged MAC: the password opens the contents but does not "
        "verify the MAC (error 5071 TQ_ERR_WRONG_PASSWORD)"}},
      {"truncated.pfx",
       pass,
       1,
       {"format: damaged, not a DER PKCS#12 file",
        "result: does not open, damaged structure: not a DER PKCS#12 file (error 5045 "
        "TQ_ERR_BAD_DATA)"}},
      {"keyonly.pfx",
       pass,
       1,
       {"key 1: shrouded, PBE-SHA1-3DES (DES-EDE3-CBC), RSA 2048 bits, no localKeyId",
        "result: does not open, no certificate with a localKeyId (error 5095 "
        "TQ_ERR_PKCS12_NO_CERT)"}},
      {"certonly.pfx",
       pass,
       1,
       {"certificate 1: CN=Signer, no localKeyId",
        "result: does not open, no private key (error 5094 TQ_ERR_PKCS12_NO_KEY)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " with " + c.password);
    const auto result = Tool("pkcs12-info --in " + Q(c.file) + " --pfx-pass env:P", {},
                             "P=" + ShellQuote(c.password));
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    for (const std::string& line : c.lines) {
      // The line end put in front of the output lets its first line match too. Requiring one on
      // both sides rejects partial matches: "mac: SHA1, 1 iteration" would otherwise also be found
      // inside a line ending in "iterations".
      EXPECT_NE(("\n" + result.out).find("\n" + line + "\n"), std::string::npos)
          << line << "\n---\n"
          << result.out;
    }
  }

  // Without OpenSSL's legacy provider the RC2 safe cannot be opened: an unsupported algorithm,
  // named, not a wrong password.
  ASSERT_TRUE(std::filesystem::create_directory(File("no-modules")));
  // OPENSSL_MODULES points OpenSSL at an empty folder, so it finds no legacy provider module to
  // load. The password and the file are the ones that opened above, which leaves the missing
  // cipher as the only reason to fail.
  const auto legacy = Tool("pkcs12-info --in " + Q("utf16.pfx") + " --pfx-pass env:P", {},
                           "P=" + ShellQuote(pass) + " OPENSSL_MODULES=" + Q("no-modules"));
  EXPECT_EQ(legacy.exit_code, 1);
  EXPECT_NE(legacy.out.find("\nsafe 1: encrypted, PBE-SHA1-RC2-40 (RC2-40-CBC, not available), "
                            "not opened\n"),
            std::string::npos)
      << legacy.out;
  EXPECT_NE(legacy.out.find("\nresult: does not open, unsupported algorithm: RC2-40-CBC is not "
                            "available in this OpenSSL (error 5004 TQ_ERR_NO_CIPHER)\n"),
            std::string::npos)
      << legacy.out;
}

// A file made without a password is described as such, with the empty password, and never as
// damaged: Python's cryptography without encryption, and certtool, whose PBES2 contents open
// with the empty password whatever form the MAC takes.
TEST_F(TqcryptCryptoTest, Pkcs12InfoNamesTheNoPasswordForm) {
  std::vector<std::string> files;
  // Each generator is optional: a missing one just adds no file, and the test is skipped only when
  // both are missing.
  if (RunCommand("/usr/bin/python3 -c 'import cryptography' 2>/dev/null").exit_code == 0) {
    // The script is passed to the shell in single quotes, so its Python code may use only double
    // quotes. The paths come in through sys.argv, which keeps them out of the Python source.
    const auto made = RunCommand(
        "/usr/bin/python3 -c 'import sys\n"
        "from cryptography import x509\n"
        "from cryptography.hazmat.primitives.serialization import NoEncryption, pkcs12\n"
        "from cryptography.hazmat.primitives.serialization import load_pem_private_key\n"
        "key = load_pem_private_key(open(sys.argv[1], \"rb\").read(), None)\n"
        "cert = x509.load_pem_x509_certificate(open(sys.argv[2], \"rb\").read())\n"
        "open(sys.argv[3], \"wb\").write(pkcs12.serialize_key_and_certificates(\n"
        "    b\"signer\", key, cert, None, NoEncryption()))' " +
        Shared("plain.pem") + " " + Shared("cert.pem") + " " + Q("python.pfx"));
    ASSERT_EQ(made.exit_code, 0) << made.err;
    files.push_back("python.pfx");
  }
  if (RunCommand("command -v certtool >/dev/null").exit_code == 0) {
    // Inside RunCommand's subshell 2>&1 sends the diagnostics to stdout, so a failure prints
    // made.out rather than made.err.
    const auto made = RunCommand("certtool --to-p12 --load-privkey " + Shared("plain.pem") +
                                 " --load-certificate " + Shared("cert.pem") +
                                 " --p12-name signer --null-password --outder --outfile " +
                                 Q("certtool.pfx") + " 2>&1");
    ASSERT_EQ(made.exit_code, 0) << made.out;
    files.push_back("certtool.pfx");
  }
  if (files.empty()) {
    GTEST_SKIP() << "neither python3-cryptography nor certtool is installed";
  }
  for (const std::string& file : files) {
    // "P=" sets the variable to an empty value, which is an empty password and not a missing one.
    const auto empty = Tool("pkcs12-info --in " + Q(file) + " --pfx-pass env:P", {}, "P=");
    EXPECT_EQ(empty.exit_code, 0) << file << ": " << empty.err;
    for (const char* line :
         {"password: verifies the MAC in the no-password form (the file was made without a "
          "password)",
          "key 1: ", "certificate 1: CN=Signer, localKeyId, belongs to key 1", "result: opens"}) {
      // Only the start of a line is matched here, unlike the whole-line check above, because the
      // rest of the "key 1: " line depends on how each generator stores the key.
      EXPECT_NE(("\n" + empty.out).find("\n" + std::string(line)), std::string::npos)
          << file << ": " << line << "\n---\n"
          << empty.out;
    }
    // A file made without a password must still refuse a password that is not empty, and must call
    // it wrong.
    const auto wrong = Tool("pkcs12-info --in " + Q(file) + " --pfx-pass env:P", {}, "P=x");
    EXPECT_EQ(wrong.exit_code, 1) << file;
    EXPECT_NE(wrong.out.find("\nresult: does not open, wrong password (error 5071 "
                             "TQ_ERR_WRONG_PASSWORD)\n"),
              std::string::npos)
        << file << "\n"
        << wrong.out;
    EXPECT_EQ(wrong.out.find("damaged"), std::string::npos) << file << "\n" << wrong.out;
  }
}

}  // namespace
