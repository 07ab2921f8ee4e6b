// SPDX-License-Identifier: Apache-2.0
// tqcrypt keystore, run as separate processes on a key store that the first run creates in a
// temporary data folder, as it would in a user's home.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "TQCryptoLib.h"
#include "keystore/keystore_fixture.h"
#include "keystore/small_file_system.h"
#include "support/test_support.h"

namespace {

using keystore_test::OpensslIdentity;
using keystore_test::SharedIdentity;
using test_support::CommandResult;
using test_support::FileMode;
using test_support::ReadFile;
using test_support::ReadFileBytes;
using test_support::RunCommand;
using test_support::ShellQuote;

const std::string kTool = test_support::TqcryptPath();

bool IsHexLine(const std::string& text, std::size_t digits) {
  return text.size() == digits + 1 && text.back() == '\n' &&
         text.find_first_not_of("0123456789abcdef") == digits;
}

class TqcryptKeystoreTest : public testing::Test {
 protected:
  void SetUp() override {
    if (kTool.empty()) {
      GTEST_SKIP() << "tqcrypt is not built";
    }
    if (const std::string missing = keystore_test::MissingTools(); !missing.empty()) {
      GTEST_SKIP() << "the key-store tests need " << missing;
    }
    ASSERT_TRUE(dir_.ok());
  }

  // Tool runs tqcrypt with none of the key-store settings but a data folder of its own, so the
  // default token is made there on first use.
  CommandResult Tool(const std::string& args) const { return RunCommand(Command(args)); }

  std::string Command(const std::string& args, const std::string& extra_env = {}) const {
    std::string env = "env";
    for (const char* name : keystore_test::kSettingVariables) {
      env += std::string(" -u ") + name;
    }
    return env + " XDG_DATA_HOME=" + ShellQuote(dir_.File("data")) +
           " PFX_PASS=" + OpensslIdentity::kPfxPassword + " SEAL_PASS=seal " + extra_env + " " +
           ShellQuote(kTool) + " " + args;
  }

  std::string StoreFolder() const { return dir_.File("data") + "/orv-certtool/keystore"; }
  std::string File(const std::string& name) const { return dir_.File(name); }
  std::string Q(const std::string& name) const { return ShellQuote(dir_.File(name)); }

  std::string Import(const std::string& extra = {}) const {
    const auto imported =
        Tool("keystore import --in " + ShellQuote(SharedIdentity().dir.File("id.pfx")) +
             " --pfx-pass env:PFX_PASS" + extra);
    EXPECT_EQ(imported.exit_code, 0) << imported.err;
    return imported.out;
  }

  test_support::TempDir dir_;
};

TEST_F(TqcryptKeystoreTest, ASecondProcessFindsWhatTheFirstStored) {
  const std::string first = Import();
  EXPECT_TRUE(IsHexLine(first, 32)) << first;
  EXPECT_EQ(Import(), first);
  EXPECT_EQ(FileMode(StoreFolder()), 0700);
  EXPECT_EQ(FileMode(StoreFolder() + "/user.pin"), 0600);
  EXPECT_EQ(FileMode(StoreFolder() + "/cert9.db"), 0600);
  EXPECT_EQ(FileMode(StoreFolder() + "/key4.db"), 0600);

  const auto listed = Tool("keystore list");
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.out, first.substr(0, 32) + "\tidentity\tAlice PFX\tCN=Alice, O=ORV\n");

  const std::string sealed = Import(" --seal-pass env:SEAL_PASS");
  EXPECT_TRUE(IsHexLine(sealed, 64)) << sealed;
  const auto cert = Tool("keystore cert --id " + sealed.substr(0, 64) +
                         " --seal-pass env:SEAL_PASS --out " + Q("cert.der"));
  ASSERT_EQ(cert.exit_code, 0) << cert.err;
  EXPECT_EQ(ReadFileBytes(File("cert.der")), SharedIdentity().cert_der);
}

// Looking something up never makes a store: only storing does.
TEST_F(TqcryptKeystoreTest, LookingUpMakesNoStore) {
  const auto listed = Tool("keystore list");
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.out, "");
  ASSERT_TRUE(test_support::WriteFile(File("data.txt"), std::string("data")));
  const auto signed_ = Tool("keystore sign --id 00112233445566778899aabbccddeeff --in " +
                            Q("data.txt") + " --out " + Q("sig"));
  EXPECT_EQ(signed_.exit_code, 1);
  const auto cert = Tool("keystore cert --id 00112233 --out " + Q("cert"));
  EXPECT_EQ(cert.exit_code, 1);
  EXPECT_FALSE(std::filesystem::exists(StoreFolder())) << "a lookup made the store";
  EXPECT_TRUE(IsHexLine(Import(), 32));
}

// Naming the PIN or the module, even as the defaults, changes only the PIN or the module: the
// store's own token stays in reach, and nothing else is made in the store.
TEST_F(TqcryptKeystoreTest, PinAndModuleSettingsKeepTheStore) {
  const std::string reference = Import().substr(0, 32);
  const auto before = RunCommand("ls -A " + ShellQuote(StoreFolder()));
  const std::string pin_file = StoreFolder() + "/user.pin";
  const std::string pin = ReadFile(pin_file).substr(0, 32);
  const std::string settings[] = {
      "ORV_KEYSTORE_PIN=file:" + ShellQuote(pin_file),
      "ORV_KEYSTORE_PIN=env:MY_PIN MY_PIN=" + pin,
      "ORV_KEYSTORE_MODULE=" + keystore_test::kNssModule,
      "ORV_KEYSTORE_MODULE=" + keystore_test::kNssModule +
          " ORV_KEYSTORE_PIN=env:MY_PIN MY_PIN=" + pin,
      "ORV_KEYSTORE_TOKEN='NSS Certificate DB'",
      // The default of earlier versions, with the store's own configuration.
      "ORV_KEYSTORE_MODULE=" + keystore_test::kSoftHsmModule,
  };
  for (const std::string& setting : settings) {
    const auto listed = RunCommand(Command("keystore list", setting));
    EXPECT_EQ(listed.exit_code, 0) << setting << "\n" << listed.err;
    EXPECT_EQ(listed.out.substr(0, 32), reference) << setting;
  }
  EXPECT_EQ(RunCommand("ls -A " + ShellQuote(StoreFolder())).out, before.out);
}

#ifdef ORV_FAULT_SHIM
// A kill after a write, truncation or rename in the store, during a first use or an import into
// a store that holds an identity, loses nothing stored before, leaves no half identity, and the
// next import works. The
// kills fall on every rename and truncation, and on calls spread evenly over the rest.
TEST_F(TqcryptKeystoreTest, AKillAtAFileCallLosesNothingStored) {
  const std::string second_pfx = File("second.pfx");
  const auto made = RunCommand(
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + Q("k2.pem") + " -out " + Q("c2.pem") +
      " -subj /CN=Bob -days 30 2>/dev/null && openssl pkcs12 -export -inkey " + Q("k2.pem") +
      " -in " + Q("c2.pem") + " -out " + ShellQuote(second_pfx) +
      " -passout pass:" + OpensslIdentity::kPfxPassword);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::string import_second =
      "keystore import --in " + ShellQuote(second_pfx) + " --pfx-pass env:PFX_PASS";
  const std::string shim = std::string("LD_PRELOAD=") + ORV_FAULT_SHIM +
                           " ASAN_OPTIONS=verify_asan_link_order=0"
                           " FAULT_SHIM_CALLS=write,truncate,rename FAULT_SHIM_UNDER=" +
                           ShellQuote(StoreFolder());
  const std::string data = dir_.File("data");
  const std::string seeded = File("seeded");
  const auto start_from = [&](bool first_use) {
    std::filesystem::remove_all(data);
    if (!first_use) {
      std::filesystem::copy(seeded, data, std::filesystem::copy_options::recursive);
    }
  };
  for (const bool first_use : {true, false}) {
    std::string stored;  // the identity the store holds before
    if (!first_use) {
      std::filesystem::remove_all(data);
      stored = Import().substr(0, 32);
      std::filesystem::remove_all(seeded);
      std::filesystem::copy(data, seeded, std::filesystem::copy_options::recursive);
    }
    // A run without a kill lists the calls to cut.
    start_from(first_use);
    const std::string log = File("calls.log");
    std::filesystem::remove(log);
    ASSERT_EQ(
        RunCommand(Command(import_second, shim + " FAULT_SHIM_LOG=" + ShellQuote(log))).exit_code,
        0);
    std::vector<int> cuts;
    std::istringstream calls(ReadFile(log));
    int count = 0;
    for (std::string line; std::getline(calls, line); ++count) {
      if (line.find(" rename ") != std::string::npos ||
          line.find(" truncate ") != std::string::npos) {
        cuts.push_back(count + 1);
      }
    }
    ASSERT_GT(count, 5) << "the shim counted the store's file calls";
    constexpr int kSpread = 24;
    for (int i = 0; i < kSpread; ++i) {
      cuts.push_back(1 + i * (count - 1) / (kSpread - 1));
    }
    for (const int at : cuts) {
      start_from(first_use);
      const std::string where =
          (first_use ? "first use, call " : "import, call ") + std::to_string(at);
      RunCommand(Command(import_second,
                         shim + " FAULT_SHIM_ACTION=kill FAULT_SHIM_AT=" + std::to_string(at)));
      const auto listed = Tool("keystore list");
      ASSERT_EQ(listed.exit_code, 0) << where << "\n" << listed.err;
      EXPECT_NE(listed.out.find(stored), std::string::npos) << where << "\n" << listed.out;
      // Half an identity cut short is undone by the next use, never listed as a bare key.
      EXPECT_EQ(listed.out.find("\tkey\t"), std::string::npos) << where << "\n" << listed.out;
      const auto again = Tool(import_second);
      ASSERT_EQ(again.exit_code, 0) << where << "\n" << again.err;
      const auto relisted = Tool("keystore list");
      EXPECT_NE(relisted.out.find(stored), std::string::npos) << where;
      EXPECT_NE(relisted.out.find(again.out.substr(0, 32)), std::string::npos) << where;
    }
  }
}
#endif

// Processes that meet a store nobody has used yet make one token between them, and one item
// for one identity.
TEST_F(TqcryptKeystoreTest, ProcessesStartingTogetherShareOneTokenAndOneItem) {
  const std::string import =
      Command("keystore import --in " + ShellQuote(SharedIdentity().dir.File("id.pfx")) +
              " --pfx-pass env:PFX_PASS");
  constexpr int kProcesses = 4;
  std::string together;
  for (int i = 0; i < kProcesses; ++i) {
    together += import + " > " + Q("ref" + std::to_string(i)) + " & ";
  }
  ASSERT_EQ(RunCommand(together + "wait").exit_code, 0);
  const std::string first = ReadFile(File("ref0"));
  EXPECT_TRUE(IsHexLine(first, 32)) << first;
  for (int i = 1; i < kProcesses; ++i) {
    EXPECT_EQ(ReadFile(File("ref" + std::to_string(i))), first) << i;
  }
  const auto listed = Tool("keystore list");
  EXPECT_EQ(listed.out, first.substr(0, 32) + "\tidentity\tAlice PFX\tCN=Alice, O=ORV\n");
}

TEST_F(TqcryptKeystoreTest, SignAndGenCsrVerifyWithOpenssl) {
  const std::string reference = Import().substr(0, 32);
  ASSERT_TRUE(test_support::WriteFile(File("data.txt"), std::string("to be signed\n")));
  const auto signed_ =
      Tool("keystore sign --id " + reference + " --in " + Q("data.txt") + " --out " + Q("sig.bin"));
  ASSERT_EQ(signed_.exit_code, 0) << signed_.err;
  EXPECT_EQ(ReadFile(File("sig.bin")).size(), 256u);
  const auto verified =
      RunCommand("openssl x509 -in " + ShellQuote(SharedIdentity().cert_pem_path) +
                 " -pubkey -noout > " + Q("pub.pem") + " && openssl dgst -sha1 -verify " +
                 Q("pub.pem") + " -signature " + Q("sig.bin") + " " + Q("data.txt"));
  EXPECT_EQ(verified.exit_code, 0) << verified.out << verified.err;

  const auto made = Tool(
      "keystore gen-csr --bits 2048 --subject 'CN=Bob\\nC=TW' --pass env:SEAL_PASS --csr-out " +
      Q("req.b64"));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_TRUE(IsHexLine(made.out, 64)) << made.out;
  const auto request = RunCommand("openssl base64 -d -A -in " + Q("req.b64") +
                                  " | openssl req -inform der -noout -verify");
  EXPECT_EQ(request.exit_code, 0) << request.out << request.err;
  const auto listed = Tool("keystore list");
  EXPECT_NE(listed.out.find("\tkey\t580694\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\tkey\tvorlindsoft\n"), std::string::npos) << listed.out;
}

TEST_F(TqcryptKeystoreTest, AStoreFolderOthersMayEnterIsRefused) {
  Import();
  ASSERT_EQ(chmod(StoreFolder().c_str(), 0755), 0);
  const auto refused = Tool("keystore list");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("error -26002"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("'" + StoreFolder() + "'"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("open to other users"), std::string::npos) << refused.err;
  EXPECT_EQ(FileMode(StoreFolder()), 0755) << "the folder is not changed behind the user's back";
}

// MakePfx makes a self-signed identity with the openssl command: |key_options| choose the key,
// |pass_option| the PKCS#12 password. Returns the PFX file's path.
std::string MakePfx(const test_support::TempDir& dir, const std::string& name,
                    const std::string& key_options, const std::string& pass_option) {
  const std::string key = ShellQuote(dir.File(name + ".key"));
  const std::string cert = ShellQuote(dir.File(name + ".pem"));
  const std::string pfx = dir.File(name + ".pfx");
  const auto made =
      RunCommand("openssl req -x509 -newkey " + key_options + " -nodes -keyout " + key + " -out " +
                 cert + " -subj /CN=" + name + " -days 30 2>/dev/null && openssl pkcs12 -export " +
                 "-inkey " + key + " -in " + cert + " -out " + ShellQuote(pfx) + " " + pass_option);
  EXPECT_EQ(made.exit_code, 0) << made.err;
  return pfx;
}

// A PFX whose non-ASCII password is in the standard UTF-16 form, as openssl writes it, imports
// as it does with pkcs12-import; the identity is the one the ASCII file holds.
TEST_F(TqcryptKeystoreTest, AUtf16PasswordOpensThePfx) {
  const std::string reference = Import();
  const std::string password = "UTF8_PASS=" + ShellQuote("p\xC3\xA4ss\xE2\x82\xACw\xC3\xB6rd");
  const auto made = RunCommand(password + " openssl pkcs12 -export -inkey " +
                               ShellQuote(SharedIdentity().key_pem_path) + " -in " +
                               ShellQuote(SharedIdentity().cert_pem_path) + " -out " +
                               Q("utf16.pfx") + " -passout env:UTF8_PASS -name 'Alice PFX'");
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::string import = "keystore import --in " + Q("utf16.pfx") + " --pfx-pass env:UTF8_PASS";
  const auto imported = RunCommand(Command(import, password));
  EXPECT_EQ(imported.exit_code, 0) << imported.err;
  EXPECT_EQ(imported.out, reference);
  const auto wrong = RunCommand(Command(import, "UTF8_PASS=pass"));
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_NE(wrong.err.find("5071"), std::string::npos) << wrong.err;
}

// The store holds RSA keys only: a PFX with an EC or DSA key is refused as such, before any store
// is made.
TEST_F(TqcryptKeystoreTest, AnEcOrDsaKeyIsRefusedAsNotRsa) {
  ASSERT_EQ(RunCommand("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 "
                       "-out " +
                       Q("dsa.param"))
                .exit_code,
            0);
  const std::pair<const char*, std::string> keys[] = {
      {"EC", "ec -pkeyopt ec_paramgen_curve:P-256"},
      {"DSA", "dsa:" + Q("dsa.param")},
  };
  for (const auto& [name, options] : keys) {
    const std::string pfx =
        MakePfx(dir_, name, options, "-passout pass:" + std::string(OpensslIdentity::kPfxPassword));
    const auto refused =
        Tool("keystore import --in " + ShellQuote(pfx) + " --pfx-pass env:PFX_PASS");
    EXPECT_EQ(refused.exit_code, 1) << name;
    EXPECT_EQ(refused.out, "") << name;
    EXPECT_NE(refused.err.find("error -26008"), std::string::npos) << name << refused.err;
    EXPECT_NE(refused.err.find("holds RSA keys only"), std::string::npos) << name << refused.err;
  }
  EXPECT_FALSE(std::filesystem::exists(StoreFolder()));
}

// On a file system that is full, an import says that the space ran out, and everything stored
// before is still there and signs once room is made.
TEST_F(TqcryptKeystoreTest, AFullFileSystemIsReportedAsSuch) {
  keystore_checks::SmallFileSystem small(File("small"), 2ul << 20);
  if (!small.mounted()) {
    GTEST_SKIP() << small.error();
  }
  const std::string bob = MakePfx(dir_, "Bob", "rsa:2048",
                                  "-passout pass:" + std::string(OpensslIdentity::kPfxPassword));
  const std::string at = "ORV_KEYSTORE_DIR=" + ShellQuote(File("small/store"));
  const auto alice =
      RunCommand(Command("keystore import --in " + ShellQuote(SharedIdentity().dir.File("id.pfx")) +
                             " --pfx-pass env:PFX_PASS",
                         at));
  ASSERT_EQ(alice.exit_code, 0) << alice.err;
  ASSERT_TRUE(small.FillTo(0)) << small.FreeBytes();
  const auto refused = RunCommand(
      Command("keystore import --in " + ShellQuote(bob) + " --pfx-pass env:PFX_PASS", at));
  EXPECT_EQ(refused.exit_code, 1) << refused.out;
  EXPECT_NE(refused.err.find("error -26007"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("no space left"), std::string::npos) << refused.err;
  small.Empty();
  EXPECT_EQ(RunCommand(Command("keystore list", at)).out.substr(0, 32), alice.out.substr(0, 32));
  ASSERT_TRUE(test_support::WriteFile(File("data.txt"), std::string("full\n")));
  const auto signed_ = RunCommand(Command("keystore sign --id " + alice.out.substr(0, 32) +
                                              " --in " + Q("data.txt") + " --out " + Q("sig"),
                                          at));
  EXPECT_EQ(signed_.exit_code, 0) << signed_.err;
  EXPECT_EQ(ReadFile(File("sig")).size(), 256u);
}

// A damaged database is reported as such by every command, never taken for an empty store or a
// missing item, and the store works again once its file is whole.
TEST_F(TqcryptKeystoreTest, ADamagedDatabaseIsReportedAsSuch) {
  const std::string reference = Import().substr(0, 32);
  ASSERT_TRUE(test_support::WriteFile(File("data.txt"), std::string("damaged\n")));
  for (const std::string name : {"key4.db", "cert9.db"}) {
    const std::string path = StoreFolder() + "/" + name;
    const TQBytes whole = ReadFileBytes(path);
    std::filesystem::resize_file(path, 20000);
    for (const std::string& args :
         {std::string("keystore list"),
          "keystore sign --id " + reference + " --in " + Q("data.txt") + " --out " + Q("sig")}) {
      const auto failed = Tool(args);
      EXPECT_EQ(failed.exit_code, 1) << name << ": " << args << "\n" << failed.out;
      EXPECT_NE(failed.err.find("error -26009"), std::string::npos) << name << ": " << failed.err;
      EXPECT_NE(failed.err.find("cannot be read or written"), std::string::npos) << failed.err;
    }
    ASSERT_TRUE(test_support::WriteFile(path, whole));
    EXPECT_EQ(Tool("keystore list").out.substr(0, 32), reference) << name;
  }
}

TEST_F(TqcryptKeystoreTest, UsageErrors) {
  for (const std::string args :
       {"keystore", "keystore sign --in x --out y", "keystore list --in x",
        "keystore cert --id 0g --out y", "keystore cert --id abc --out y"}) {
    const auto result = Tool(args);
    EXPECT_EQ(result.exit_code, 2) << args << "\n" << result.err;
  }
  const auto unknown = Tool("keystore sign --id 00ff --in /dev/null --out " + Q("sig"));
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_NE(unknown.err.find("no item in the key store has this reference"), std::string::npos)
      << unknown.err;
}

}  // namespace
