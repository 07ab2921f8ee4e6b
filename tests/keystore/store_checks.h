// SPDX-License-Identifier: Apache-2.0
// Black-box checks of the key store: `tqcrypt keystore` is run as separate processes on a store
// folder of the test's own (ORV_KEYSTORE_DIR), and what it lists and signs is compared with what
// OpenSSL computes from the identities the test made. Nothing here knows the store's files.
#ifndef ORV_TESTS_KEYSTORE_STORE_CHECKS_H
#define ORV_TESTS_KEYSTORE_STORE_CHECKS_H

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/openssl_ptr.h"
#include "support/test_support.h"

namespace keystore_checks {

inline const std::string kTool = test_support::TqcryptPath();

inline constexpr const char* kPfxPassword = "pfx-pass";
inline constexpr const char* kSignedText = "the data every check signs\n";

// The variables the key store and its modules read; every run starts with none of them but the
// test's own.
inline const char* const kSettingVariables[] = {
    "SOFTHSM2_CONF",      "ORV_KEYSTORE_DIR",    "ORV_KEYSTORE_MODULE",
    "ORV_KEYSTORE_TOKEN", "ORV_KEYSTORE_PIN",    "ORV_KEY_PASSWORD",
    "XDG_DATA_HOME",      "NSS_DEFAULT_DB_TYPE", "LD_PRELOAD"};

using PkeyPtr = orv::base::EvpPkeyPtr;

// Identity is a key and a self-signed certificate in a PKCS#12 file (password kPfxPassword),
// with the signature of kSignedText that `keystore sign` must give (PKCS#1 v1.5 over SHA-1).
struct Identity {
  std::string name;  // the certificate's CN and the PKCS#12 friendly name
  std::string pfx_path;
  std::string key_pem_path;  // the key, for the file-key signer
  std::string signature;
};

// IdentityMaker writes identities into a folder. Keys are RSA-2048 from a small pool (making one
// costs a tenth of a second); each identity has a certificate of its own, with its own serial.
class IdentityMaker {
 public:
  explicit IdentityMaker(std::string folder, int key_pool = 4);
  // Make writes "NAME.pfx" and returns the identity; fails the test when OpenSSL fails.
  Identity Make(const std::string& name);

 private:
  EVP_PKEY* PoolKey();
  std::string folder_;
  std::vector<PkeyPtr> keys_;
  int key_pool_;
  long serial_ = 1;
};

struct Listed {
  std::string kind;
  std::string label;
};

// StoreRun is one run of tqcrypt and what came of it.
struct StoreRun {
  int exit_code = -1;  // 137 for a killed process (the shell's report of SIGKILL)
  std::string out;
  std::string err;
  // Reference is the first line of the output: the reference an import printed.
  std::string Reference() const { return out.substr(0, out.find('\n')); }
  std::string Describe() const;
};

// Store runs tqcrypt on one store folder, optionally as another user and with extra variables.
// An empty folder leaves the store folder to the default (HOME, XDG_DATA_HOME).
class Store {
 public:
  Store(std::string folder, std::string work_folder)
      : folder_(std::move(folder)), work_(std::move(work_folder)) {}

  const std::string& folder() const { return folder_; }
  // RunAs prefixes every command (setpriv to an unprivileged user, say).
  void RunAs(std::string prefix) { run_as_ = std::move(prefix); }
  // Env is the variable assignments every command gets besides the store folder.
  void Env(std::string assignments) { env_ = std::move(assignments); }

  std::string CommandLine(const std::string& args, const std::string& extra_env = {}) const;
  StoreRun Run(const std::string& args, const std::string& extra_env = {}) const;

  StoreRun Import(const Identity& identity, const std::string& extra_env = {}) const;
  StoreRun Sign(const std::string& reference, const std::string& extra_env = {}) const;
  StoreRun List(const std::string& extra_env = {}) const;
  // SignatureFile is where Sign writes; read it only after a Sign that exited 0.
  std::string SignatureFile() const { return work_ + "/signature.bin"; }
  std::string DataFile() const { return work_ + "/data.txt"; }

  // Holds tells whether the store lists every one of |stored| (reference to identity) as an
  // identity with its name, and signs with each as OpenSSL does.
  testing::AssertionResult Holds(const std::map<std::string, Identity>& stored) const;
  // Signs tells whether signing with |reference| gives |identity|'s signature.
  testing::AssertionResult Signs(const std::string& reference, const Identity& identity) const;

 private:
  std::string folder_;
  std::string work_;
  std::string run_as_;
  std::string env_;
};

// ParseListing reads `keystore list` output: reference -> kind and label.
std::map<std::string, Listed> ParseListing(const std::string& text);

// IsReference tells whether |text| looks like a reference `keystore import` prints.
bool IsReference(const std::string& text);

// CopyFolder copies |from| to |to| (which must not exist) with modes and times, as a user's
// backup does; RemoveFolder removes it with everything in it.
bool CopyFolder(const std::string& from, const std::string& to);
void RemoveFolder(const std::string& path);

// FolderSnapshot is every path under a folder with its mode and content, to tell that nothing
// in it changed.
std::map<std::string, std::string> FolderSnapshot(const std::string& folder);

// Fault is what the fault shim does at the one file call it is set on: the call fails with EIO or
// ENOSPC, or the process is killed before or after it.
enum class Fault { kEio, kEnospc, kKillBefore, kKillAfter };
const char* FaultName(Fault fault);
void PrintTo(Fault fault, std::ostream* out);

// ShimSettings are the variables that load the fault shim into a run and make it meet |fault| at
// file call |at| under |folder| (0: only count); |log|, when given, gets one line per call.
std::string ShimSettings(Fault fault, const std::string& folder, int at, const std::string& log);

// EveryCall tells whether ORV_FAULT_MATRIX_EVERY_CALL asks the fault checks to act on every file
// call of a use rather than on a fixed sample (the run then takes several times as long).
bool EveryCall();

// SkipReason says why the key-store checks cannot run here, or is empty.
std::string SkipReason();

#define SKIP_WITHOUT_KEYSTORE_TOOLS()                                                  \
  do {                                                                                 \
    if (const std::string reason = ::keystore_checks::SkipReason(); !reason.empty()) { \
      GTEST_SKIP() << reason;                                                          \
    }                                                                                  \
  } while (false)

}  // namespace keystore_checks

#endif  // ORV_TESTS_KEYSTORE_STORE_CHECKS_H
