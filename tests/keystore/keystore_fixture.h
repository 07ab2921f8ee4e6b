// SPDX-License-Identifier: Apache-2.0
// A throw-away key store for the key-store tests: the default store (NSS's software token) in a
// temporary folder, made by the library on first use as it is for a user, and read back with
// NSS's own certutil. SoftHSM2 tokens made at test time with softhsm2-util stand for another
// PKCS#11 module and for the stores of earlier versions.
#ifndef ORV_TESTS_KEYSTORE_KEYSTORE_FIXTURE_H
#define ORV_TESTS_KEYSTORE_KEYSTORE_FIXTURE_H

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "TQCryptoLib.h"
#include "support/test_support.h"

namespace keystore_test {

inline const std::string kNssModule = "libsoftokn3.so";
inline const std::string kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";
// The label of the token that earlier versions made, and that another module is asked for.
inline const std::string kOldTokenLabel = "ORV Cert Tool";

// The variables the key store reads; each test starts with none of them set but its own.
inline const char* const kSettingVariables[] = {
    "SOFTHSM2_CONF",    "ORV_KEYSTORE_DIR", "ORV_KEYSTORE_MODULE", "ORV_KEYSTORE_TOKEN",
    "ORV_KEYSTORE_PIN", "ORV_KEY_PASSWORD", "XDG_DATA_HOME"};

// MissingTools names what the key-store tests need and this machine lacks, or is empty.
inline std::string MissingTools() {
  if (void* nss = dlopen(kNssModule.c_str(), RTLD_LAZY | RTLD_LOCAL)) {
    dlclose(nss);
  } else {
    return "NSS's software token " + kNssModule + " (package libnss3)";
  }
  if (access(kSoftHsmModule.c_str(), R_OK) != 0) {
    return "the SoftHSM2 module " + kSoftHsmModule + " (package softhsm2)";
  }
  if (!test_support::HaveOpenssl()) {
    return "the openssl command";
  }
  for (const char* tool : {"certutil", "softhsm2-util", "pkcs11-tool"}) {
    if (test_support::RunCommand(std::string("command -v ") + tool).exit_code != 0) {
      return std::string("the command ") + tool + " (packages libnss3-tools, softhsm2, opensc)";
    }
  }
  return {};
}

// An identity made by the openssl command, shared by a test program: key, certificate and a
// PKCS#12 file of both.
struct OpensslIdentity {
  test_support::TempDir dir;
  std::string key_pem_path;
  std::string cert_pem_path;
  TQBytes cert_der;
  TQBytes pfx;
  static constexpr const char* kPfxPassword = "pfx-pass";
  static constexpr const char* kFriendlyName = "Alice PFX";
};

inline const OpensslIdentity& SharedIdentity() {
  static const OpensslIdentity* identity = [] {
    auto* id = new OpensslIdentity;
    id->key_pem_path = id->dir.File("key.pem");
    id->cert_pem_path = id->dir.File("cert.pem");
    const std::string q_key = test_support::ShellQuote(id->key_pem_path);
    const std::string q_cert = test_support::ShellQuote(id->cert_pem_path);
    const std::string q_der = test_support::ShellQuote(id->dir.File("cert.der"));
    const std::string q_pfx = test_support::ShellQuote(id->dir.File("id.pfx"));
    const auto made = test_support::RunCommand(
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + q_key + " -out " + q_cert +
        " -subj /CN=Alice/O=ORV -days 30 && openssl x509 -in " + q_cert + " -outform der -out " +
        q_der + " && openssl pkcs12 -export -inkey " + q_key + " -in " + q_cert + " -out " + q_pfx +
        " -passout pass:" + OpensslIdentity::kPfxPassword + " -name '" +
        OpensslIdentity::kFriendlyName + "'");
    EXPECT_EQ(made.exit_code, 0) << made.err;
    id->cert_der = test_support::ReadFileBytes(id->dir.File("cert.der"));
    id->pfx = test_support::ReadFileBytes(id->dir.File("id.pfx"));
    return id;
  }();
  return *identity;
}

// MakeSoftHsmToken initialises a SoftHSM2 token labelled |label| with the user PIN |pin| in the
// token folder |tokens|, configured by the file |config|.
inline void MakeSoftHsmToken(const std::string& config, const std::string& tokens,
                             const std::string& label, const std::string& pin) {
  mkdir(tokens.c_str(), 0700);
  ASSERT_TRUE(test_support::WriteFile(config, "directories.tokendir = " + tokens +
                                                  "\nobjectstore.backend = file\n"
                                                  "log.level = ERROR\n"));
  const auto made = test_support::RunCommand(
      "SOFTHSM2_CONF=" + test_support::ShellQuote(config) +
      " softhsm2-util --init-token --free --label " + test_support::ShellQuote(label) +
      " --so-pin so-pin-1234 --pin " + test_support::ShellQuote(pin));
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
}

// Pkcs11Tool runs OpenSC's pkcs11-tool on the SoftHSM2 token |label| of |config|.
inline test_support::CommandResult Pkcs11Tool(const std::string& config, const std::string& label,
                                              const std::string& pin, const std::string& args) {
  return test_support::RunCommand("SOFTHSM2_CONF=" + test_support::ShellQuote(config) +
                                  " pkcs11-tool --module " + kSoftHsmModule + " --token-label " +
                                  test_support::ShellQuote(label) + " --login --pin " +
                                  test_support::ShellQuote(pin) + " " + args);
}

// Certutil runs NSS's certutil on the store's database in |store|, with the PIN in |pin_file|.
inline test_support::CommandResult Certutil(const std::string& store, const std::string& pin_file,
                                            const std::string& args) {
  return test_support::RunCommand("certutil -d " + test_support::ShellQuote("sql:" + store) +
                                  " -f " + test_support::ShellQuote(pin_file) + " " + args);
}

// CountOf counts the occurrences of |needle| in |text|.
inline std::size_t CountOf(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

class KeyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = MissingTools(); !missing.empty()) {
      GTEST_SKIP() << "the key-store tests need " << missing;
    }
    for (const char* name : kSettingVariables) {
      if (const char* value = std::getenv(name)) {
        saved_[name] = value;
      }
      unsetenv(name);
    }
    ASSERT_TRUE(dir_.ok());
    setenv("ORV_KEYSTORE_DIR", StoreFolder().c_str(), 1);
  }

  void TearDown() override {
    for (const char* name : kSettingVariables) {
      unsetenv(name);
    }
    for (const auto& [name, value] : saved_) {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }

  std::string StoreFolder() const { return dir_.File("store"); }
  std::string PinPath() const { return StoreFolder() + "/user.pin"; }
  std::string File(const std::string& name) const { return dir_.File(name); }
  std::string Pin() const {
    std::string pin = test_support::ReadFile(PinPath());
    return pin.substr(0, pin.find('\n'));
  }

  // StoreCertutil runs certutil on the store, logged in with its PIN.
  test_support::CommandResult StoreCertutil(const std::string& args) const {
    return Certutil(StoreFolder(), PinPath(), args);
  }

  // ImportShared imports the shared identity and returns its bare reference.
  TQBytes ImportShared() {
    const OpensslIdentity& id = SharedIdentity();
    const std::string password = OpensslIdentity::kPfxPassword;
    TQBytes reference;
    EXPECT_EQ(TQPKCS12Import(&id.pfx, &password, 0, &reference), TQ_OK);
    return reference;
  }

 private:
  test_support::TempDir dir_;
  std::map<std::string, std::string> saved_;
};

}  // namespace keystore_test

#endif  // ORV_TESTS_KEYSTORE_KEYSTORE_FIXTURE_H
