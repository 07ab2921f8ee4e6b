// SPDX-License-Identifier: Apache-2.0
#include "keystore/store_checks.h"

#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "base/file_descriptor.h"

namespace keystore_checks {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::ShellQuote;

using orv::base::EvpMdCtxPtr;
using orv::base::FilePtr;
using orv::base::Pkcs12Ptr;
using orv::base::X509Ptr;

// The subject is also set as the issuer and the key signs its own certificate, which makes it
// self-signed. Gives null as soon as one OpenSSL step fails; otherwise the caller owns the
// certificate.
X509Ptr SelfSigned(EVP_PKEY* key, const std::string& name, long serial) {
  X509Ptr cert(X509_new());
  X509_NAME* subject = X509_get_subject_name(cert.get());
  const auto* cn = reinterpret_cast<const unsigned char*>(name.c_str());
  const auto* org = reinterpret_cast<const unsigned char*>("ORV checks");
  // X.509 versions count from zero, so 2 means v3. Validity runs from now for 30 * 24 * 3600 =
  // 2,592,000 seconds. X509_sign must stay last because the signature covers all the fields set
  // before it; it returns the signature's length, so 0 is its failure.
  if (X509_set_version(cert.get(), 2) != 1 ||
      ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial) != 1 ||
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600) == nullptr ||
      X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, cn, -1, -1, 0) != 1 ||
      X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8, org, -1, -1, 0) != 1 ||
      X509_set_issuer_name(cert.get(), subject) != 1 || X509_set_pubkey(cert.get(), key) != 1 ||
      X509_sign(cert.get(), key, EVP_sha256()) == 0) {
    return nullptr;
  }
  return cert;
}

// Gives the signature the tool's output is compared with byte for byte. That works because RSA
// signing here uses OpenSSL's default PKCS#1 v1.5 padding, which is deterministic: the same key
// and data give the same bytes. An empty string means OpenSSL failed.
std::string Sha1Signature(EVP_PKEY* key, const std::string& data) {
  EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  std::size_t length = 0;
  // With no output buffer, EVP_DigestSign only reports how much room the signature may need: 256
  // bytes for an RSA-2048 key.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &length,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
    return {};
  }
  std::string signature(length, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
    return {};
  }
  // The first length was an upper bound; the second call sets the length really written.
  signature.resize(length);
  return signature;
}

// The zeros leave the encryption algorithms and iteration counts to OpenSSL's defaults, and the
// null means that no further certificates go in.
bool WritePfx(const std::string& path, EVP_PKEY* key, X509* cert, const std::string& name) {
  Pkcs12Ptr p12(PKCS12_create(kPfxPassword, name.c_str(), key, cert, nullptr, 0, 0, 0, 0, 0));
  FilePtr file(std::fopen(path.c_str(), "wb"));
  return p12 && file && i2d_PKCS12_fp(file.get(), p12.get()) == 1;
}

// The password is handed over as bytes and length, with no callback, so OpenSSL has no reason to
// prompt for one on the terminal.
bool WriteKeyPem(const std::string& path, EVP_PKEY* key, const std::string& password) {
  FilePtr file(std::fopen(path.c_str(), "wb"));
  return file && PEM_write_PrivateKey(file.get(), key, EVP_aes_256_cbc(),
                                      reinterpret_cast<const unsigned char*>(password.data()),
                                      static_cast<int>(password.size()), nullptr, nullptr) == 1;
}

bool WriteCertPem(const std::string& path, X509* cert) {
  FilePtr file(std::fopen(path.c_str(), "wb"));
  return file && PEM_write_X509(file.get(), cert) == 1;
}

}  // namespace

IdentityMaker::IdentityMaker(std::string folder, int key_pool)
    : folder_(std::move(folder)), key_pool_(key_pool) {}

// Makes a new key per call until the pool is full, then picks one by the next serial. With a pool
// of 4, serials 1 to 4 get new keys and serial 5 gets keys_[5 % 4], the second one. The pointer
// stays owned by keys_, and is null if that key could not be generated.
EVP_PKEY* IdentityMaker::PoolKey() {
  if (static_cast<int>(keys_.size()) < key_pool_) {
    keys_.emplace_back(EVP_RSA_gen(2048));
    return keys_.back().get();
  }
  return keys_[static_cast<std::size_t>(serial_) % keys_.size()].get();
}

// A failure is recorded with EXPECT_TRUE, which does not stop the test, so an identity comes back
// even then. Identities that share a pool key have equal signatures; only their names,
// certificates and serials differ.
Identity IdentityMaker::Make(const std::string& name) {
  Identity identity;
  identity.name = name;
  identity.pfx_path = folder_ + "/" + name + ".pfx";
  identity.key_pem_path = folder_ + "/" + name + ".key.pem";
  EVP_PKEY* key = PoolKey();
  // The serial advances only here, after PoolKey has used it to choose the key.
  auto cert = key != nullptr ? SelfSigned(key, name, serial_++) : nullptr;
  const bool written = cert && WritePfx(identity.pfx_path, key, cert.get(), name) &&
                       WriteKeyPem(identity.key_pem_path, key, kPfxPassword) &&
                       WriteCertPem(folder_ + "/" + name + ".cert.pem", cert.get());
  EXPECT_TRUE(written) << "OpenSSL could not make the identity " << name;
  identity.signature = key != nullptr ? Sha1Signature(key, kSignedText) : "";
  return identity;
}

std::string StoreRun::Describe() const {
  return "exit " + std::to_string(exit_code) + ", out '" + out + "', err '" + err + "'";
}

// The pieces are joined for a shell, and args, the prefix and the variable assignments go in
// unquoted, so callers quote their own paths. The -u options clear inherited settings first; among
// repeated assignments env keeps the last, so extra_env overrides env_, which overrides the store
// folder.
std::string Store::CommandLine(const std::string& args, const std::string& extra_env) const {
  std::string line = run_as_ + " env";
  for (const char* name : kSettingVariables) {
    line += std::string(" -u ") + name;
  }
  if (!folder_.empty()) {
    line += " ORV_KEYSTORE_DIR=" + ShellQuote(folder_);
  }
  line += std::string(" PFX_PASS=") + kPfxPassword + " " + env_ + " " + extra_env + " " +
          ShellQuote(kTool) + " " + args;
  return line;
}

StoreRun Store::Run(const std::string& args, const std::string& extra_env) const {
  const test_support::CommandResult result = test_support::RunCommand(CommandLine(args, extra_env));
  return {result.exit_code, result.out, result.err};
}

StoreRun Store::Import(const Identity& identity, const std::string& extra_env) const {
  return Run("keystore import --in " + ShellQuote(identity.pfx_path) + " --pfx-pass env:PFX_PASS",
             extra_env);
}

// The data file is written only if absent. The old signature is removed first, so that a run which
// writes nothing cannot pass off an earlier run's signature as its own.
StoreRun Store::Sign(const std::string& reference, const std::string& extra_env) const {
  if (!fs::exists(DataFile())) {
    test_support::WriteFile(DataFile(), std::string(kSignedText));
  }
  std::error_code ignored;
  fs::remove(SignatureFile(), ignored);
  return Run("keystore sign --id " + reference + " --in " + ShellQuote(DataFile()) + " --out " +
                 ShellQuote(SignatureFile()),
             extra_env);
}

StoreRun Store::List(const std::string& extra_env) const { return Run("keystore list", extra_env); }

testing::AssertionResult Store::Signs(const std::string& reference,
                                      const Identity& identity) const {
  const StoreRun signed_ = Sign(reference);
  if (signed_.exit_code != 0) {
    return testing::AssertionFailure()
           << identity.name << " (" << reference << ") does not sign: " << signed_.Describe();
  }
  if (ReadFile(SignatureFile()) != identity.signature) {
    return testing::AssertionFailure()
           << identity.name << " (" << reference << ") signs with another key";
  }
  return testing::AssertionSuccess();
}

// Lists once, then signs with each expected identity, stopping at the first mismatch. Entries
// listed beyond the expected ones do not fail it, so a test that needs an absence checks
// ParseListing itself.
testing::AssertionResult Store::Holds(const std::map<std::string, Identity>& stored) const {
  const StoreRun listed = List();
  if (listed.exit_code != 0) {
    return testing::AssertionFailure() << "list fails: " << listed.Describe();
  }
  const std::map<std::string, Listed> items = ParseListing(listed.out);
  for (const auto& [reference, identity] : stored) {
    const auto found = items.find(reference);
    if (found == items.end() || found->second.kind != "identity" ||
        found->second.label != identity.name) {
      return testing::AssertionFailure()
             << identity.name << " (" << reference << ") is not listed as an identity:\n"
             << listed.out;
    }
    if (testing::AssertionResult signs = Signs(reference, identity); !signs) {
      return signs;
    }
  }
  return testing::AssertionSuccess();
}

// Lines with fewer than three tab-separated cells are skipped, and cells after the third are
// ignored. getline yields no cell after a final tab, so "0a1f\tidentity\t", with an empty label,
// has two cells and is skipped. A repeated reference keeps its last line.
std::map<std::string, Listed> ParseListing(const std::string& text) {
  std::map<std::string, Listed> items;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) {
      fields.push_back(cell);
    }
    if (fields.size() >= 3) {
      items[fields[0]] = {fields[1], fields[2]};
    }
  }
  return items;
}

// Whole bytes in lower-case hex: "0a1f" passes, while "0a1", "0A1F" and an empty text do not.
bool IsReference(const std::string& text) {
  return !text.empty() && text.size() % 2 == 0 &&
         text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// If the target existed as a folder, cp would put the copy inside it instead.
bool CopyFolder(const std::string& from, const std::string& to) {
  return test_support::RunCommand("cp -a " + ShellQuote(from) + " " + ShellQuote(to)).exit_code ==
         0;
}

void RemoveFolder(const std::string& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Keys are paths relative to the folder, so snapshots do not depend on where it lies. Times are
// not recorded, and a missing folder gives an empty map.
std::map<std::string, std::string> FolderSnapshot(const std::string& folder) {
  std::map<std::string, std::string> snapshot;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    // lstat describes a symbolic link itself rather than its target.
    struct stat info {};
    lstat(it->path().c_str(), &info);
    std::string entry = std::to_string(info.st_mode) + " " + std::to_string(info.st_size);
    if (S_ISREG(info.st_mode)) {
      entry += " " + ReadFile(it->path().string());
    }
    snapshot[fs::relative(it->path(), folder).string()] = entry;
  }
  return snapshot;
}

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kEio:
      return "Eio";
    case Fault::kEnospc:
      return "Enospc";
    case Fault::kKillBefore:
      return "KillBefore";
    case Fault::kKillAfter:
      return "KillAfter";
  }
  return "";
}

void PrintTo(Fault fault, std::ostream* out) { *out << FaultName(fault); }

// The result is meant as extra_env: it then follows the -u LD_PRELOAD in the command line and
// survives it. The ASAN option keeps an AddressSanitizer build from refusing to start because
// another library is loaded first.
std::string ShimSettings(Fault fault, const std::string& folder, int at, const std::string& log) {
  std::string settings =
      std::string("LD_PRELOAD=") + ORV_FAULT_SHIM +
      " ASAN_OPTIONS=verify_asan_link_order=0 FAULT_SHIM_UNDER=" + ShellQuote(folder);
  // A read that fails is an ordinary fault; one that runs out of space is not.
  if (fault == Fault::kEio) {
    // Set even when |at| is 0, so a counting run and a failing run are given the same list of
    // calls and their numbering can match.
    settings += " FAULT_SHIM_CALLS=write,fsync,rename,truncate,open,unlink,mkdir,read";
  }
  if (!log.empty()) {
    settings += " FAULT_SHIM_LOG=" + ShellQuote(log);
  }
  // On Linux, kEnospc at call 3 adds FAULT_SHIM_AT=3, the action fail and errno 28.
  if (at > 0) {
    settings += " FAULT_SHIM_AT=" + std::to_string(at);
    switch (fault) {
      case Fault::kEio:
        settings += " FAULT_SHIM_ACTION=fail FAULT_SHIM_ERRNO=" + std::to_string(EIO);
        break;
      case Fault::kEnospc:
        settings += " FAULT_SHIM_ACTION=fail FAULT_SHIM_ERRNO=" + std::to_string(ENOSPC);
        break;
      case Fault::kKillBefore:
        settings += " FAULT_SHIM_ACTION=kill-before";
        break;
      case Fault::kKillAfter:
        settings += " FAULT_SHIM_ACTION=kill";
        break;
    }
  }
  return settings;
}

// Unset, empty and "0" mean no; any other value, even "no", means yes.
bool EveryCall() {
  const char* setting = std::getenv("ORV_FAULT_MATRIX_EVERY_CALL");
  return setting != nullptr && *setting != '\0' && std::string(setting) != "0";
}

std::string SkipReason() {
  if (kTool.empty()) {
    return "tqcrypt is not built";
  }
  return {};
}

}  // namespace keystore_checks
