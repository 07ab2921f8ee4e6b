// SPDX-License-Identifier: Apache-2.0
// What the end-to-end tests share: the headless tool against an orv-rasim of its own, with HOME
// and the customer's folder in temporary folders; what the `openssl` command finds in a PKCS#12
// file; and real write failures (a file size limit, a read-only folder).
#ifndef ORV_TESTS_E2E_E2E_FIXTURE_H
#define ORV_TESTS_E2E_E2E_FIXTURE_H

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "headless_tool.h"
#include "support/private_mounts.h"
#include "support/rasim_process.h"
#include "support/test_support.h"

namespace orv::e2e {

// The password of the demo accounts and of the demo PFX files.
inline constexpr char kDemoPassword[] = "demo1234";
inline constexpr char kValidText[] = "有效憑證";

inline orv::testing::CommandResult Openssl(std::vector<std::string> args,
                                           const std::string& input) {
  args.insert(args.begin(), "openssl");
  return orv::testing::RunCommand(args, input);
}

// PfxParts is what `openssl pkcs12` prints of a PKCS#12 file opened with a password: the
// certificate and the key as PEM, each with its exit status.
struct PfxParts {
  orv::testing::CommandResult certificate;
  orv::testing::CommandResult key;
};

inline PfxParts OpenPfx(const std::string& path, const std::string& password) {
  // The file's algorithms are those of older PKCS#12 files, which need the legacy provider.
  const std::vector<std::string> open = {"pkcs12", "-legacy", "-in", path, "-passin", "stdin"};
  std::vector<std::string> certificate_only = open;
  certificate_only.insert(certificate_only.end(), {"-clcerts", "-nokeys"});
  std::vector<std::string> key_only = open;
  key_only.insert(key_only.end(), {"-nocerts", "-nodes"});
  return {Openssl(certificate_only, password + "\n"), Openssl(key_only, password + "\n")};
}

// What openssl, not the tool, finds in a PKCS#12 file.
struct PfxFindings {
  bool opens = false;        // the password opens it; it holds a certificate and a key
  std::string serial;        // the certificate's serial as "openssl x509 -serial" prints it
  bool chains = false;       // the certificate verifies against the service's CA file
  bool key_matches = false;  // the key's public half is the certificate's
};

inline PfxFindings InspectPfx(const std::string& path, const std::string& password,
                              const std::string& ca_file) {
  PfxFindings found;
  const auto [certificate, key] = OpenPfx(path, password);
  found.opens = certificate.exit_code == 0 && key.exit_code == 0 &&
                certificate.out.find("BEGIN CERTIFICATE") != std::string::npos &&
                key.out.find("PRIVATE KEY") != std::string::npos;
  if (!found.opens) {
    return found;
  }
  const std::string serial = Openssl({"x509", "-noout", "-serial"}, certificate.out).out;
  const std::string prefix = "serial=";
  if (serial.rfind(prefix, 0) == 0) {
    found.serial = serial.substr(prefix.size(), serial.find('\n') - prefix.size());
  }
  found.chains = Openssl({"verify", "-CAfile", ca_file}, certificate.out).exit_code == 0;
  const orv::testing::CommandResult certificate_key =
      Openssl({"x509", "-noout", "-pubkey"}, certificate.out);
  const orv::testing::CommandResult file_key = Openssl({"pkey", "-pubout"}, key.out);
  found.key_matches = certificate_key.exit_code == 0 && file_key.exit_code == 0 &&
                      !file_key.out.empty() && certificate_key.out == file_key.out;
  return found;
}

// FileMode is the permission bits of |path| in octal ("0600"), empty when it does not exist.
inline std::string FileMode(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return "";
  }
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return octal;
}

// FolderEntries names what a folder holds, so a test sees a temporary file left behind.
inline std::set<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// FileSizeLimit caps the size of the files this process writes, as a full quota would, and has
// the kernel answer EFBIG instead of sending SIGXFSZ; both come back when it goes.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    if (::getrlimit(RLIMIT_FSIZE, &saved_limit_) != 0 ||
        ::sigaction(SIGXFSZ, &ignore, &saved_action_) != 0) {
      return;
    }
    rlimit lowered = saved_limit_;
    lowered.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_limit_);
    ::sigaction(SIGXFSZ, &saved_action_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  bool ok() const { return ok_; }

 private:
  rlimit saved_limit_{};
  struct sigaction saved_action_ {};
  bool ok_ = false;
};

// ReadOnlyFolder makes |folder| read-only for this process alone: it moves into a private mount
// namespace and binds the folder read-only onto itself. Running as root, that is what makes a
// write fail; where mounting is not allowed, ok() is false and error() says why.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::string folder) : folder_(std::move(folder)) {
    error_ = test_support::EnterPrivateMountNamespace();
    if (!error_.empty()) {
      return;
    }
    if (::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      error_ = std::string("bind: ") + std::strerror(errno);
    } else {
      bound_ = true;
      if (::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
          0) {
        error_ = std::string("read-only remount: ") + std::strerror(errno);
      }
    }
  }
  ~ReadOnlyFolder() {
    if (bound_) {
      ::umount2(folder_.c_str(), MNT_DETACH);
    }
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  std::string folder_;
  bool bound_ = false;
  std::string error_;
};

// ToolE2eTest starts an orv-rasim of its own for each test; logIn then starts the tool on the
// scripted platform with real files and HOME in a temporary folder.
class ToolE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_OPENSSL();
    ASSERT_TRUE(home_.ok() && folder_.ok());
    rasim_ = std::make_unique<orv::testing::RasimProcess>(serveArguments());
    ASSERT_TRUE(rasim_->ok()) << rasim_->error();
    platform.setEnvironment("HOME", home_.path().string());
  }

  virtual std::vector<std::string> serveArguments() const { return {}; }

  // logIn starts the tool and logs in, which shows the status pane with the account's record.
  void logIn(const std::string& account) {
    tool_ = std::make_unique<HeadlessTool>(platform, rasim_->base_url(), caFile());
    tool_->logIn(account, kDemoPassword);
    platform.runUiQueue();
    ASSERT_TRUE(tool_->main.isLogin());
  }

  // expiryRecord returns the fields of |account|'s line in the expiry records (account, serial,
  // end, modification time, size, path), or nothing when it has none.
  std::vector<std::string> expiryRecord(const std::string& account) const {
    std::istringstream lines(
        test_support::ReadFile(home_.File(".local/state/orv-certtool/certificates")));
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> fields;
      std::istringstream split(line);
      for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
      if (fields.size() == 6 && fields[0] == account) return fields;
    }
    return {};
  }
  // ExpectRecorded checks that |account|'s record names |path| as it is now and |serial|.
  void expectRecorded(const std::string& account, const std::string& path,
                      const std::string& serial) const {
    const std::vector<std::string> record = expiryRecord(account);
    ASSERT_EQ(record.size(), 6u) << "no expiry record of " << account;
    EXPECT_EQ(record[1], serial);
    EXPECT_EQ(record[4], std::to_string(std::filesystem::file_size(path)));
    EXPECT_EQ(record[5], path);
  }

  std::string caFile() const { return rasim_->ca_file().string(); }
  // The PFX file the service made for a demo account.
  std::filesystem::path demoPfx(const std::string& account) const {
    return rasim_->data_dir() / "demo" / (account + "_ORV.pfx");
  }

  test_support::TempDir home_;
  test_support::TempDir folder_;
  std::unique_ptr<orv::testing::RasimProcess> rasim_;
  // Declared before the tool, so that it outlives the controllers and then checks that every
  // scripted answer was used.
  app::testing::ScriptedPlatform platform;
  std::unique_ptr<HeadlessTool> tool_;
};

}  // namespace orv::e2e

#endif  // ORV_TESTS_E2E_E2E_FIXTURE_H
