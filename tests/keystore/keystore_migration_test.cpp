// SPDX-License-Identifier: Apache-2.0
// A store that an earlier version made (SoftHSM2 token files in the store folder, in each layout
// that version knew) moves into the default store on its first use, with every reference kept.
// The old store is made at test time as that version made it: the library's own operations on
// a SoftHSM2 token that softhsm2-util initialised in the store folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "TQCryptoLib.h"
#include "keystore/keystore_fixture.h"
#include "support/test_bytes.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

using keystore_test::CountOf;
using keystore_test::KeyStoreTest;
using keystore_test::OpensslIdentity;
using keystore_test::SharedIdentity;
using test_support::ReadFileBytes;
using test_support::RunCommand;
using test_support::ShellQuote;
using test_support::ToBytes;

enum class Layout {
  kNamedGeneration,  // softhsm2.conf names tokens-XXXXXXXX by its absolute path
  kNamedTokens,      // softhsm2.conf names tokens
  kBareTokens,       // tokens alone, its configuration lost
};

const char* Name(Layout layout) {
  switch (layout) {
    case Layout::kNamedGeneration:
      return "softhsm2.conf and tokens-XXXXXXXX";
    case Layout::kNamedTokens:
      return "softhsm2.conf and tokens";
    case Layout::kBareTokens:
      return "tokens alone";
  }
  return "";
}

// What the old store held, by the references the old version handed out.
struct OldItems {
  TQBytes alice;   // an imported identity
  TQBytes bob;     // another one
  TQBytes key_id;  // the sealed key ID of a generated pair
  TQBytes bob_cert;
  std::string bob_cert_pem;
};

class KeyStoreMigrationTest : public KeyStoreTest {
 protected:
  static constexpr const char* kSeal = "csr-pass";

  // MakeOldStore makes the store of an earlier version in |layout| and fills it.
  OldItems MakeOldStore(Layout layout) {
    const std::string store = StoreFolder();
    EXPECT_EQ(mkdir(store.c_str(), 0700), 0);
    EXPECT_TRUE(
        test_support::WriteFile(PinPath(), std::string("0123456789abcdef0123456789abcdef\n")));
    chmod(PinPath().c_str(), 0600);
    const bool generation = layout == Layout::kNamedGeneration;
    const std::string tokens = store + (generation ? "/tokens-0a1b2c3d" : "/tokens");
    const std::string config =
        layout == Layout::kBareTokens ? File("lost.conf") : store + "/softhsm2.conf";
    keystore_test::MakeSoftHsmToken(config, tokens, keystore_test::kOldTokenLabel, Pin());
    chmod(config.c_str(), 0600);
    setenv("SOFTHSM2_CONF", config.c_str(), 1);
    setenv("ORV_KEYSTORE_MODULE", keystore_test::kSoftHsmModule.c_str(), 1);
    setenv("ORV_KEYSTORE_PIN", ("file:" + PinPath()).c_str(), 1);

    OldItems items;
    items.alice = ImportShared();
    const auto made = RunCommand(
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + ShellQuote(File("bob.key")) +
        " -out " + ShellQuote(File("bob.pem")) + " -subj /CN=Bob -days 30 2>/dev/null &&" +
        " openssl pkcs12 -export -inkey " + ShellQuote(File("bob.key")) + " -in " +
        ShellQuote(File("bob.pem")) + " -out " + ShellQuote(File("bob.pfx")) +
        " -passout pass:bob && openssl x509 -in " + ShellQuote(File("bob.pem")) +
        " -outform der -out " + ShellQuote(File("bob.der")));
    EXPECT_EQ(made.exit_code, 0) << made.err;
    const TQBytes bob_pfx = ReadFileBytes(File("bob.pfx"));
    const std::string bob_password = "bob";
    EXPECT_EQ(TQPKCS12Import(&bob_pfx, &bob_password, 0, &items.bob), TQ_OK);
    items.bob_cert = ReadFileBytes(File("bob.der"));
    items.bob_cert_pem = File("bob.pem");
    const std::string seal = kSeal;
    const std::string subject = "CN=Generated";
    TQBytes csr;
    EXPECT_EQ(TQGenCSRWithKeyID(2048, &seal, &subject, 0, TQ_DIGEST_SHA256, &items.key_id, &csr),
              TQ_OK);
    for (const char* name : {"SOFTHSM2_CONF", "ORV_KEYSTORE_MODULE", "ORV_KEYSTORE_PIN"}) {
      unsetenv(name);
    }
    return items;
  }

  // ExpectItemsKept checks every old reference against the store in ORV_KEYSTORE_DIR.
  void ExpectItemsKept(const OldItems& items, const std::string& where) {
    TQBytes der;
    EXPECT_EQ(TQGetCertificate(&items.alice, 0, &der), TQ_OK) << where;
    EXPECT_EQ(der, SharedIdentity().cert_der) << where;
    const TQBytes data = ToBytes("signed after the move");
    TQBytes signature;
    ASSERT_EQ(RawSign(&items.bob, &data, 0, &signature), TQ_OK) << where;
    test_support::WriteFile(File("data"), data);
    test_support::WriteFile(File("sig"), signature);
    const auto verified =
        RunCommand("openssl x509 -in " + ShellQuote(items.bob_cert_pem) + " -pubkey -noout > " +
                   ShellQuote(File("pub.pem")) + " && openssl dgst -sha1 -verify " +
                   ShellQuote(File("pub.pem")) + " -signature " + ShellQuote(File("sig")) + " " +
                   ShellQuote(File("data")));
    EXPECT_EQ(verified.exit_code, 0) << where << verified.out << verified.err;
    const std::string seal = kSeal;
    EXPECT_EQ(PureSignWithKeyID(&items.key_id, &seal, &data, 0, TQ_DIGEST_SHA256, &signature),
              TQ_OK)
        << where;
    EXPECT_EQ(TQGetCertificateEx(&items.key_id, &seal, 0, &der), TQ_ERR_INVALID_ARG) << where;
  }

  // OldFilesIn lists what is left of the earlier version's files in |store|.
  static std::vector<std::string> OldFilesIn(const std::string& store) {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(store)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("tokens", 0) == 0 || name.rfind("softhsm2", 0) == 0 ||
          name.rfind("migrate", 0) == 0) {
        left.push_back(name);
      }
    }
    std::sort(left.begin(), left.end());
    return left;
  }
};

// In every layout, in place or moved to another folder (its configuration still naming the old
// one): every reference works, the new store holds each key once, and the old files are gone.
TEST_F(KeyStoreMigrationTest, EveryLayoutMovesWithItsReferences) {
  for (const Layout layout :
       {Layout::kNamedGeneration, Layout::kNamedTokens, Layout::kBareTokens}) {
    for (const bool moved : {false, true}) {
      const std::string where = std::string(Name(layout)) + (moved ? ", moved" : ", in place");
      fs::remove_all(StoreFolder());
      fs::remove_all(File("moved 'store'"));
      setenv("ORV_KEYSTORE_DIR", StoreFolder().c_str(), 1);
      const OldItems items = MakeOldStore(layout);
      std::string store = StoreFolder();
      if (moved) {
        store = File("moved 'store'");
        fs::rename(StoreFolder(), store);
        setenv("ORV_KEYSTORE_DIR", store.c_str(), 1);
      }
      ExpectItemsKept(items, where);
      EXPECT_EQ(OldFilesIn(store), std::vector<std::string>{}) << where;
      const auto keys = keystore_test::Certutil(store, store + "/user.pin", "-K");
      EXPECT_EQ(keys.exit_code, 0) << where << keys.err;
      EXPECT_EQ(CountOf(keys.out, "Alice PFX"), 1u) << where << keys.out;
      EXPECT_EQ(CountOf(keys.out, test_bytes::ToHex(items.bob)), 1u) << where << keys.out;
      EXPECT_EQ(CountOf(keys.out, "vorlindsoft"), 1u) << where << keys.out;
      EXPECT_EQ(CountOf(keys.out, "580694"), 1u) << where << keys.out;
      ExpectItemsKept(items, where + ", used again");
    }
  }
  setenv("ORV_KEYSTORE_DIR", StoreFolder().c_str(), 1);
}

// A move cut short after the new store holds everything but before the old files went is
// finished by the next use, which copies nothing twice.
TEST_F(KeyStoreMigrationTest, AMoveCutShortIsFinishedWithoutDuplicates) {
  const OldItems items = MakeOldStore(Layout::kNamedGeneration);
  const std::string old_files = File("old files");
  fs::create_directory(old_files);
  for (const std::string name : {"softhsm2.conf", "tokens-0a1b2c3d"}) {
    fs::copy(StoreFolder() + "/" + name, old_files + "/" + name, fs::copy_options::recursive);
  }
  ExpectItemsKept(items, "first use");
  const std::string keys_before = StoreCertutil("-K").out;
  for (const std::string name : {"softhsm2.conf", "tokens-0a1b2c3d"}) {
    fs::copy(old_files + "/" + name, StoreFolder() + "/" + name, fs::copy_options::recursive);
  }
  ExpectItemsKept(items, "second use");
  EXPECT_EQ(StoreCertutil("-K").out, keys_before);
  EXPECT_EQ(StoreCertutil("-L").out.find("Alice PFX"), StoreCertutil("-L").out.rfind("Alice PFX"));
  EXPECT_EQ(OldFilesIn(StoreFolder()), std::vector<std::string>{});
}

// An old object that cannot be read (here a file cut to nothing, which SoftHSM2 passes over in
// silence) stops the move with its code, and the old files stay until it can be read.
TEST_F(KeyStoreMigrationTest, AnOldObjectThatCannotBeReadKeepsTheOldFiles) {
  const OldItems items = MakeOldStore(Layout::kNamedGeneration);
  std::string damaged;
  for (const auto& entry : fs::recursive_directory_iterator(StoreFolder() + "/tokens-0a1b2c3d")) {
    if (entry.path().extension() == ".object" && entry.path().filename() != "token.object") {
      damaged = entry.path().string();
    }
  }
  ASSERT_FALSE(damaged.empty());
  const TQBytes whole = ReadFileBytes(damaged);
  ASSERT_TRUE(test_support::WriteFile(damaged, std::string()));
  TQBytes der;
  EXPECT_EQ(TQGetCertificate(&items.alice, 0, &der), TQ_KEYSTORE_FILE_ERROR);
  EXPECT_EQ(OldFilesIn(StoreFolder()),
            (std::vector<std::string>{"softhsm2.conf", "tokens-0a1b2c3d"}));
  ASSERT_TRUE(test_support::WriteFile(damaged, whole));
  ExpectItemsKept(items, "once the file is whole again");
  EXPECT_EQ(OldFilesIn(StoreFolder()), std::vector<std::string>{});
}

// Copies that uses of the earlier version left when cut short (token folders the configuration
// does not name) are not moved, whatever they hold, and go with the old files.
TEST_F(KeyStoreMigrationTest, CopiesLeftByTheEarlierVersionGoWithTheOldFiles) {
  const OldItems items = MakeOldStore(Layout::kNamedGeneration);
  const std::string leftover = StoreFolder() + "/tokens-deadbeef/0f0f0f0f-token";
  fs::create_directories(leftover);
  ASSERT_TRUE(test_support::WriteFile(leftover + "/token.object", std::string("cut short")));
  ASSERT_TRUE(test_support::WriteFile(StoreFolder() + "/softhsm2-work.conf", std::string("x")));
  ASSERT_TRUE(test_support::WriteFile(StoreFolder() + "/user.pin.a1B2c3", std::string("x")));
  ExpectItemsKept(items, "first use");
  EXPECT_EQ(OldFilesIn(StoreFolder()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(StoreFolder() + "/user.pin.a1B2c3"));
}

}  // namespace
