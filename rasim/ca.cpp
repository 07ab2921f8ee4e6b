// SPDX-License-Identifier: Apache-2.0
#include "rasim/ca.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "base/file_descriptor.h"
#include "base/replace_file.h"
#include "rasim/issuer.h"

namespace orv::rasim {

namespace {

constexpr int64_t kDay = 86400;
// Every file of the data folder is the owner's only, certificates included.
constexpr unsigned kFileMode = 0600;

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

Status WriteCertificate(const std::filesystem::path& path, const X509* certificate) {
  return WriteFileAtomically(path, CertificatePem(certificate), kFileMode);
}

Status WriteKey(const std::filesystem::path& path, const EVP_PKEY* key) {
  return WriteFileAtomically(path, PrivateKeyPem(key), kFileMode);
}

Outcome<EvpPkeyPtr> ReadKey(const std::filesystem::path& path) {
  auto text = ReadWholeFile(path);
  if (!text) return Failure{text.error()};
  EvpPkeyPtr key = PrivateKeyFromPem(*text);
  if (!key) return Failure{"cannot read the key " + path.string()};
  return key;
}

Outcome<X509Ptr> ReadCertificate(const std::filesystem::path& path) {
  auto text = ReadWholeFile(path);
  if (!text) return Failure{text.error()};
  X509Ptr certificate = CertificateFromPem(*text);
  if (!certificate) return Failure{"cannot read the certificate " + path.string()};
  return certificate;
}

Outcome<Authority> CreateAuthority(const DataPaths& paths) {
  Authority authority;
  authority.root_key = GenerateEcKey();
  authority.issuing_key = GenerateEcKey();
  X509NamePtr root_name =
      MakeName({{"C", "TW"}, {"O", "ORV Local RA"}, {"CN", "ORV Local RA Root CA"}});
  X509NamePtr issuing_name =
      MakeName({{"C", "TW"}, {"O", "ORV Local RA"}, {"CN", "ORV Local RA Issuing CA"}});
  if (!authority.root_key || !authority.issuing_key || !root_name || !issuing_name) {
    return Failure{"cannot create the CA keys: " + LastOpensslError()};
  }
  int64_t now = Now();
  CertSpec root_spec;
  root_spec.profile = CertProfile::kRootCa;
  root_spec.subject = root_name.get();
  root_spec.public_key = authority.root_key.get();
  root_spec.not_before = now - kDay;
  root_spec.not_after = now + 20 * 365 * kDay;
  auto root = BuildCertificate(root_spec, Signer{nullptr, authority.root_key.get()});
  if (!root) return Failure{root.error()};
  authority.root = std::move(*root);
  CertSpec issuing_spec;
  issuing_spec.profile = CertProfile::kIssuingCa;
  issuing_spec.subject = issuing_name.get();
  issuing_spec.public_key = authority.issuing_key.get();
  issuing_spec.not_before = now - kDay;
  issuing_spec.not_after = now + 10 * 365 * kDay;
  auto issuing =
      BuildCertificate(issuing_spec, Signer{authority.root.get(), authority.root_key.get()});
  if (!issuing) return Failure{issuing.error()};
  authority.issuing = std::move(*issuing);

  // Keys first: a certificate on disk without its key would be useless on the next start. The
  // issuing CA's certificate marks the authority complete, so it goes last and only after every
  // other write has succeeded.
  if (Status status = WriteKey(paths.root_key(), authority.root_key.get()); !status) {
    return Failure{status.error()};
  }
  if (Status status = WriteKey(paths.issuing_key(), authority.issuing_key.get()); !status) {
    return Failure{status.error()};
  }
  if (Status status = WriteCertificate(paths.root_cert(), authority.root.get()); !status) {
    return Failure{status.error()};
  }
  if (Status status = WriteCertificate(paths.issuing_cert(), authority.issuing.get()); !status) {
    return Failure{status.error()};
  }
  return authority;
}

bool ServerCertificateUsable(const DataPaths& paths, const Authority& authority) {
  auto certificate = ReadCertificate(paths.server_cert());
  auto key = ReadKey(paths.server_key());
  // A start killed between writing the new key and its certificate leaves a pair that does not
  // match: made again like a missing one. So is one of an authority that was made again.
  if (!certificate || !key || X509_check_private_key(certificate->get(), key->get()) != 1 ||
      X509_verify(certificate->get(), X509_get0_pubkey(authority.issuing.get())) != 1) {
    ERR_clear_error();
    return false;
  }
  time_t soon = static_cast<time_t>(Now() + 7 * kDay);
  return X509_cmp_time(X509_get0_notAfter(certificate->get()), &soon) > 0;
}

Status CreateServerCertificate(const DataPaths& paths, const Authority& authority) {
  EvpPkeyPtr key = GenerateEcKey();
  X509NamePtr name = MakeName({{"O", "ORV Local RA"}, {"CN", "localhost"}});
  if (!key || !name) return Failure{"cannot create the server key: " + LastOpensslError()};
  int64_t now = Now();
  CertSpec spec;
  spec.profile = CertProfile::kTlsServer;
  spec.subject = name.get();
  spec.public_key = key.get();
  spec.not_before = now - kDay;
  spec.not_after = now + 397 * kDay;
  spec.dns_names = {"localhost"};
  spec.ip_addresses = {"127.0.0.1", "::1"};
  auto certificate =
      BuildCertificate(spec, Signer{authority.issuing.get(), authority.issuing_key.get()});
  if (!certificate) return Failure{certificate.error()};
  if (Status status = WriteKey(paths.server_key(), key.get()); !status) return status;
  return WriteFileAtomically(
      paths.server_cert(),
      CertificatePem(certificate->get()) + CertificatePem(authority.issuing.get()), kFileMode);
}

}  // namespace

Status WriteFileAtomically(const std::filesystem::path& path, const std::string& content,
                           unsigned mode) {
  if (const int error = base::ReplaceFile(path, content, static_cast<mode_t>(mode)); error != 0) {
    return Failure{"cannot write " + path.string() + ": " + std::strerror(error)};
  }
  return Success();
}

Outcome<std::string> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Failure{"cannot read " + path.string()};
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

namespace {

constexpr mode_t kFolderMode = 0700;

// MakeOwnerOnly takes group and other access away from one entry of the data folder. Symbolic
// links are left alone: a link's own mode means nothing and its target is not ours to change.
Status MakeOwnerOnly(const std::filesystem::path& path, mode_t wanted) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) return Success();
  if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), wanted) != 0) {
    return Failure{"cannot make " + path.string() + " private: " + std::strerror(errno)};
  }
  return Success();
}

// TightenExistingFiles makes the files of a folder made by an earlier run, or by hand with a
// loose umask, readable by the owner only: the database holds password hashes, the PFX files
// and keys are secrets.
Status TightenExistingFiles(const std::filesystem::path& dir) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    const bool folder = entry.is_directory(error) && !entry.is_symlink(error);
    if (Status status = MakeOwnerOnly(entry.path(), folder ? kFolderMode : kFileMode); !status) {
      return status;
    }
    if (folder) {
      if (Status status = TightenExistingFiles(entry.path()); !status) return status;
    }
  }
  if (error) return Failure{"cannot read the data folder " + dir.string() + ": " + error.message()};
  return Success();
}

// CreateDatabaseFile makes an empty database file owner-only before SQLite opens it; SQLite
// gives its journal files the mode of the database file.
Status CreateDatabaseFile(const std::filesystem::path& path) {
  const base::FileDescriptor fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (!fd.valid()) {
    if (errno == EEXIST) return Success();
    return Failure{"cannot create " + path.string() + ": " + std::strerror(errno)};
  }
  return Success();
}

}  // namespace

Status PrepareDataFolder(const DataPaths& paths) {
  std::error_code error;
  if (!std::filesystem::exists(paths.dir, error)) {
    if (!std::filesystem::create_directories(paths.dir, error)) {
      return Failure{"cannot create the data folder " + paths.dir.string() + ": " +
                     error.message()};
    }
  }
  struct stat info {};
  if (::stat(paths.dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return Failure{paths.dir.string() + " is not a folder"};
  }
  if (info.st_uid != ::geteuid()) {
    return Failure{"the data folder " + paths.dir.string() + " belongs to another user (uid " +
                   std::to_string(info.st_uid) + "); choose a folder of your own with --data"};
  }
  if ((info.st_mode & 07777) != kFolderMode && ::chmod(paths.dir.c_str(), kFolderMode) != 0) {
    return Failure{"cannot make the data folder " + paths.dir.string() +
                   " private: " + std::strerror(errno)};
  }
  if (Status tightened = TightenExistingFiles(paths.dir); !tightened) return tightened;
  return CreateDatabaseFile(paths.database());
}

Outcome<Authority> LoadAuthority(const DataPaths& paths) {
  Authority authority;
  auto root_key = ReadKey(paths.root_key());
  auto root = ReadCertificate(paths.root_cert());
  auto issuing_key = ReadKey(paths.issuing_key());
  auto issuing = ReadCertificate(paths.issuing_cert());
  for (const std::string* error :
       {&root_key.error(), &root.error(), &issuing_key.error(), &issuing.error()}) {
    if (!error->empty()) return Failure{*error};
  }
  authority.root_key = std::move(*root_key);
  authority.root = std::move(*root);
  authority.issuing_key = std::move(*issuing_key);
  authority.issuing = std::move(*issuing);
  if (X509_check_private_key(authority.issuing.get(), authority.issuing_key.get()) != 1) {
    ERR_clear_error();
    return Failure{"the issuing CA key does not match its certificate"};
  }
  return authority;
}

Outcome<Authority> LoadOrCreateAuthority(const DataPaths& paths, bool may_create) {
  // The issuing CA's certificate is written last, so without it a first start was interrupted
  // before the authority was complete. Before the demo data is seeded nothing has been issued
  // with it, so an authority that is missing or does not load whole is made anew; afterwards it
  // is never replaced.
  auto authority = LoadAuthority(paths);
  if (!authority && may_create) authority = CreateAuthority(paths);
  if (!authority) return authority;
  if (!ServerCertificateUsable(paths, *authority)) {
    if (Status status = CreateServerCertificate(paths, *authority); !status) {
      return Failure{status.error()};
    }
  }
  std::string bundle =
      CertificatePem(authority->root.get()) + CertificatePem(authority->issuing.get());
  auto existing = ReadWholeFile(paths.ca_bundle());
  if (!existing || *existing != bundle) {
    if (Status status = WriteFileAtomically(paths.ca_bundle(), bundle, kFileMode); !status) {
      return Failure{status.error()};
    }
  }
  return authority;
}

}  // namespace orv::rasim
