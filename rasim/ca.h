// SPDX-License-Identifier: Apache-2.0
// The service's certificate authorities and TLS identity, kept in its data folder:
//   root-ca.key, root-ca.pem        the self-signed root
//   issuing-ca.key, issuing-ca.pem  the CA that signs customers' certificates
//   server.key, server.pem          the TLS certificate for 127.0.0.1 and localhost, with chain
//   ca.pem                          root and issuing CA: what a client needs to trust both the
//                                   server and the certificates it issues
#ifndef ORV_RASIM_CA_H
#define ORV_RASIM_CA_H

#include <filesystem>
#include <string>

#include "rasim/ossl.h"
#include "rasim/outcome.h"

namespace orv::rasim {

struct Authority {
  EvpPkeyPtr root_key;
  X509Ptr root;
  EvpPkeyPtr issuing_key;
  X509Ptr issuing;
};

struct DataPaths {
  std::filesystem::path dir;
  std::filesystem::path database() const { return dir / "rasim.db"; }
  std::filesystem::path root_key() const { return dir / "root-ca.key"; }
  std::filesystem::path root_cert() const { return dir / "root-ca.pem"; }
  std::filesystem::path issuing_key() const { return dir / "issuing-ca.key"; }
  std::filesystem::path issuing_cert() const { return dir / "issuing-ca.pem"; }
  std::filesystem::path server_key() const { return dir / "server.key"; }
  std::filesystem::path server_cert() const { return dir / "server.pem"; }
  std::filesystem::path ca_bundle() const { return dir / "ca.pem"; }
  std::filesystem::path demo_dir() const { return dir / "demo"; }
};

// PrepareDataFolder creates |paths.dir| when it does not exist yet, refuses a folder of another
// user, and makes the folder 0700 and every file in it 0600 (also those of an earlier run). It
// creates the database file with mode 0600, so SQLite's journal files get that mode too.
Status PrepareDataFolder(const DataPaths& paths);

// LoadOrCreateAuthority reads the CAs from the data folder. When they are missing or incomplete
// (a first start that was interrupted) and |may_create| (nothing was issued yet: the demo data
// is not seeded), it creates them anew. It also makes ca.pem, and the server certificate when it
// is missing, does not match its key, was not issued by the issuing CA or expires within a week.
Outcome<Authority> LoadOrCreateAuthority(const DataPaths& paths, bool may_create);

// LoadAuthority only reads what exists (for admin commands).
Outcome<Authority> LoadAuthority(const DataPaths& paths);

// WriteFileAtomically writes |content| to a temporary file beside |path| with |mode| and renames
// it into place, so a crash never leaves half a key or certificate behind.
Status WriteFileAtomically(const std::filesystem::path& path, const std::string& content,
                           unsigned mode);
Outcome<std::string> ReadWholeFile(const std::filesystem::path& path);

}  // namespace orv::rasim

#endif  // ORV_RASIM_CA_H
