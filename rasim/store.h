// SPDX-License-Identifier: Apache-2.0
// The service's state in SQLite: accounts, certificates (applications and issued certificates,
// the account's own and its mobile-app ones), uploads, and the scenario faults. One Store is
// shared by all request threads; every method is safe to call concurrently.
#ifndef ORV_RASIM_STORE_H
#define ORV_RASIM_STORE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "rasim/database.h"
#include "rasim/outcome.h"
#include "rasim/password_hash.h"

namespace orv::rasim {

struct AccountRow {
  std::string account;  // upper case
  PasswordHash password;
  bool opened = false;
};

enum class CertKind { kAccount, kMobile };

struct CertRow {
  std::string apply_id;
  std::string account;
  CertKind kind = CertKind::kAccount;
  std::string cn;       // the name the query matches: the account, or "ACCOUNT-NN::DEVICE"
  std::string subject;  // the certificate's subject, one line
  std::string serial;   // upper-case hexadecimal
  std::vector<unsigned char> der;
  int64_t not_before = 0;  // seconds since the epoch
  int64_t not_after = 0;
  int64_t ready_at = 0;  // the certificate can be fetched from this moment on
  bool revoked = false;
  std::optional<int> forced_status;  // a scenario override of the computed status code
  std::string renewed_from;
  int64_t created_at = 0;
};

struct FaultRow {
  std::string operation;
  int code = 0;
  std::string message;
  int64_t remaining = -1;  // -1: until cleared
};

class Store {
 public:
  static Outcome<std::unique_ptr<Store>> Open(const std::string& path);

  Status AddAccount(const std::string& account, const PasswordHash& password, bool opened);
  std::optional<AccountRow> FindAccount(const std::string& account);
  std::vector<AccountRow> Accounts();
  Status SetOpened(const std::string& account, bool opened);
  Status SetPassword(const std::string& account, const PasswordHash& password);

  Status AddCertificate(const CertRow& row);
  std::optional<CertRow> CertificateByApplyId(const std::string& apply_id);
  // CertificatesOf lists the account's rows in the order they were created.
  std::vector<CertRow> CertificatesOf(const std::string& account);
  Status ReplaceCertificate(const std::string& apply_id, const std::vector<unsigned char>& der,
                            int64_t not_before, int64_t not_after);
  Status SetRevoked(const std::string& apply_id, bool revoked);
  Status SetForcedStatus(const std::string& apply_id, std::optional<int> status);
  Status SetReadyAt(const std::string& apply_id, int64_t ready_at);

  Status SetFault(const FaultRow& fault);
  Status ClearFaults(const std::string& operation);  // empty: all
  std::vector<FaultRow> Faults();
  // TakeFault returns the fault armed for |operation| and counts one use of it down.
  std::optional<FaultRow> TakeFault(const std::string& operation);

  Status AddUpload(const std::string& account, const std::string& serial,
                   const std::string& signed_time, const std::vector<unsigned char>& pfx,
                   int64_t received_at);
  int64_t UploadCount(const std::string& account);

  bool Seeded();
  Status MarkSeeded();

  // RunInTransaction runs |work| in one transaction: its changes all land, or none does (also
  // when the process is killed meanwhile). Meant for the start, before requests are served:
  // other calls on this store meanwhile would join the transaction.
  Status RunInTransaction(const std::function<Status()>& work);

 private:
  explicit Store(Database database) : db_(std::move(database)) {}
  Status CreateSchema();
  std::vector<CertRow> SelectCertificates(const std::string& where, const std::string& value);

  std::mutex mutex_;
  Database db_;
};

}  // namespace orv::rasim

#endif  // ORV_RASIM_STORE_H
