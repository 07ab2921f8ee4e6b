// SPDX-License-Identifier: Apache-2.0
#include "rasim/demo.h"

#include <algorithm>
#include <cstdio>

#include "rasim/issuer.h"
#include "rasim/records.h"

namespace orv::rasim {

namespace {

constexpr int64_t kDay = 86400;

}  // namespace

Outcome<CertRow> IssueWithValidity(Store& store, const Authority& authority,
                                   const std::string& account, CertKind kind, const std::string& cn,
                                   int64_t not_before, int64_t not_after, int64_t now,
                                   EvpPkeyPtr& key) {
  key = kind == CertKind::kAccount ? GenerateRsaKey(2048) : GenerateEcKey();
  // Account certificates carry the subject the service issues to every account.
  X509NamePtr subject =
      kind == CertKind::kAccount ? AccountSubject(account) : MakeName({{"CN", cn}});
  if (!key || !subject) return Failure{"cannot make a key: " + LastOpensslError()};
  CertSpec spec;
  spec.profile = CertProfile::kCustomer;
  spec.subject = subject.get();
  spec.public_key = key.get();
  spec.not_before = not_before;
  spec.not_after = not_after;
  auto certificate =
      BuildCertificate(spec, Signer{authority.issuing.get(), authority.issuing_key.get()});
  if (!certificate) return Failure{certificate.error()};
  CertRow row;
  row.apply_id = NewApplyId();
  row.account = account;
  row.kind = kind;
  row.cn = kind == CertKind::kAccount ? account : cn;
  row.subject = NameText(X509_get_subject_name(certificate->get()));
  row.serial = SerialText(X509_get0_serialNumber(certificate->get()));
  row.der = CertificateDer(certificate->get());
  row.not_before = not_before;
  row.not_after = not_after;
  row.ready_at = std::min(now, not_before);
  row.created_at = std::min(now, not_before);
  if (row.apply_id.empty()) return Failure{"no random source"};
  if (Status stored = store.AddCertificate(row); !stored) return Failure{stored.error()};
  return row;
}

Status ResignWithValidity(Store& store, const Authority& authority, const CertRow& row,
                          int64_t not_before, int64_t not_after) {
  X509Ptr old = CertificateFromDer(row.der);
  if (!old) return Failure{"the stored certificate cannot be read"};
  CertSpec spec;
  spec.profile = CertProfile::kCustomer;
  spec.subject = X509_get_subject_name(old.get());
  spec.public_key = X509_get0_pubkey(old.get());
  spec.not_before = not_before;
  spec.not_after = not_after;
  spec.serial = X509_get0_serialNumber(old.get());
  auto certificate =
      BuildCertificate(spec, Signer{authority.issuing.get(), authority.issuing_key.get()});
  if (!certificate) return Failure{certificate.error()};
  return store.ReplaceCertificate(row.apply_id, CertificateDer(certificate->get()), not_before,
                                  not_after);
}

Status WritePfx(const std::filesystem::path& path, const Bytes& certificate_der, EVP_PKEY* key,
                const std::string& password) {
  X509Ptr certificate = CertificateFromDer(certificate_der);
  if (!certificate) return Failure{"cannot read the certificate"};
  Pkcs12Ptr pfx(
      PKCS12_create(password.c_str(), nullptr, key, certificate.get(), nullptr, 0, 0, 0, 0, 0));
  unsigned char* der = nullptr;
  int length = pfx ? i2d_PKCS12(pfx.get(), &der) : -1;
  if (length <= 0) return Failure{"cannot build the PFX file: " + LastOpensslError()};
  std::string content(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return WriteFileAtomically(path, content, 0600);
}

std::string NextMobileCommonName(Store& store, const std::string& account,
                                 const std::string& device) {
  int count = 0;
  for (const CertRow& row : store.CertificatesOf(account)) {
    if (row.kind == CertKind::kMobile) ++count;
  }
  char number[16];
  std::snprintf(number, sizeof number, "%02d", count + 1);
  return account + "-" + number + "::" + device;
}

namespace {

Status SeedDemoRecords(RaService& service, Store& store, const Authority& authority,
                       const DataPaths& paths, const std::string& password) {
  const int64_t now = service.Now();
  auto hash = HashPassword(password);
  if (hash.hash.empty()) return Failure{"cannot hash the demo password"};
  struct DemoAccount {
    const char* account;
    bool opened;
  };
  for (DemoAccount demo : {DemoAccount{"A123456789", true}, DemoAccount{"B123456789", false},
                           DemoAccount{"C123456789", true}, DemoAccount{"D123456789", true}}) {
    if (store.FindAccount(demo.account)) continue;
    if (Status added = store.AddAccount(demo.account, hash, demo.opened); !added) return added;
  }
  std::error_code error;
  std::filesystem::create_directories(paths.demo_dir(), error);
  std::filesystem::permissions(paths.demo_dir(), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, error);

  struct DemoCertificate {
    const char* account;
    CertKind kind;
    const char* device;
    int64_t days_left;
    bool write_pfx;
  };
  const DemoCertificate certificates[] = {
      // about to expire in 20 days, with mobile certificates: valid, about to expire, expired
      {"C123456789", CertKind::kAccount, "", 20, true},
      {"C123456789", CertKind::kMobile, "IP", 300, false},
      {"C123456789", CertKind::kMobile, "AP", 10, false},
      {"C123456789", CertKind::kMobile, "IA", -5, false},
      // expired ten days ago: within the 30 days in which the tool renews it
      {"D123456789", CertKind::kAccount, "", -10, true},
  };
  for (const DemoCertificate& demo : certificates) {
    std::string cn = demo.kind == CertKind::kMobile
                         ? NextMobileCommonName(store, demo.account, demo.device)
                         : std::string(demo.account);
    int64_t not_after = now + demo.days_left * kDay;
    EvpPkeyPtr key;
    auto row = IssueWithValidity(store, authority, demo.account, demo.kind, cn,
                                 not_after - 365 * kDay, not_after, now, key);
    if (!row) return Failure{row.error()};
    if (demo.write_pfx) {
      auto path = paths.demo_dir() / (std::string(demo.account) + "_ORV.pfx");
      if (Status written = WritePfx(path, row->der, key.get(), password); !written) return written;
    }
  }
  return store.MarkSeeded();
}

}  // namespace

Status SeedDemo(RaService& service, Store& store, const Authority& authority,
                const DataPaths& paths, const std::string& password) {
  // One transaction for the records and the "seeded" mark, with the PFX files written before it
  // commits: a start killed at any moment leaves no half-seeded database, and the next start
  // seeds again from the beginning, replacing PFX files of the interrupted attempt.
  return store.RunInTransaction(
      [&] { return SeedDemoRecords(service, store, authority, paths, password); });
}

}  // namespace orv::rasim
