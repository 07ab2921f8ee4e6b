// SPDX-License-Identifier: Apache-2.0
#include "rasim/store.h"

namespace orv::rasim {

namespace {

// Keeps accounts, certificates, faults, uploads and the seeded mark in an SQLite database reached
// through db_. Open creates the tables before it hands the Store out. A typical method then locks
// mutex_, prepares a statement, binds its values and runs it, and holds the lock until the rows or
// the change count are read, because that count belongs to the connection's latest change.
// RunInTransaction groups several such calls into one. IF NOT EXISTS leaves a table that is
// already there as it is, so a column added to this text does not reach an existing database.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts(
  account TEXT PRIMARY KEY,
  salt BLOB NOT NULL,
  hash BLOB NOT NULL,
  iterations INTEGER NOT NULL,
  opened INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS certificates(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  apply_id TEXT NOT NULL UNIQUE,
  account TEXT NOT NULL REFERENCES accounts(account),
  kind TEXT NOT NULL CHECK(kind IN ('account', 'mobile')),
  cn TEXT NOT NULL,
  subject TEXT NOT NULL,
  serial TEXT NOT NULL,
  der BLOB NOT NULL,
  not_before INTEGER NOT NULL,
  not_after INTEGER NOT NULL,
  ready_at INTEGER NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0,
  forced_status INTEGER,
  renewed_from TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS certificates_by_account ON certificates(account, id);
CREATE TABLE IF NOT EXISTS faults(
  operation TEXT PRIMARY KEY,
  code INTEGER NOT NULL,
  message TEXT NOT NULL,
  remaining INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS uploads(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account TEXT NOT NULL,
  serial TEXT NOT NULL,
  signed_time TEXT NOT NULL,
  pfx BLOB NOT NULL,
  received_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS settings(
  name TEXT PRIMARY KEY,
  value TEXT NOT NULL);
)sql";

// ReadCertRow reads these columns by position, so a column added, removed or moved here must
// change its indexes too: apply_id is 0 and created_at is 13.
constexpr const char* kCertColumns =
    "apply_id, account, kind, cn, subject, serial, der, not_before, not_after, ready_at, revoked, "
    "forced_status, renewed_from, created_at";

CertRow ReadCertRow(const Statement& row) {
  CertRow cert;
  cert.apply_id = row.Text(0);
  cert.account = row.Text(1);
  // The CHECK on kind admits only two words, so whatever is not mobile is an account certificate.
  cert.kind = row.Text(2) == "mobile" ? CertKind::kMobile : CertKind::kAccount;
  cert.cn = row.Text(3);
  cert.subject = row.Text(4);
  cert.serial = row.Text(5);
  cert.der = row.Blob(6);
  cert.not_before = row.Integer(7);
  cert.not_after = row.Integer(8);
  cert.ready_at = row.Integer(9);
  cert.revoked = row.Integer(10) != 0;
  // NULL means that no status is forced and leaves the optional empty; a stored 0 is a forced
  // status of 0.
  if (!row.IsNull(11)) {
    cert.forced_status = static_cast<int>(row.Integer(11));
  }
  cert.renewed_from = row.Text(12);
  cert.created_at = row.Integer(13);
  return cert;
}

}  // namespace

Outcome<std::unique_ptr<Store>> Store::Open(const std::string& path) {
  auto database = Database::Open(path);
  if (!database) {
    return Failure{database.error()};
  }
  std::unique_ptr<Store> store(new Store(std::move(*database)));
  // When the schema fails, the caller gets the error and the new store is destroyed on return.
  if (Status schema = store->CreateSchema(); !schema) {
    return Failure{schema.error()};
  }
  return store;
}

// Takes no lock: Open runs it while nothing else can reach the new Store.
Status Store::CreateSchema() { return db_.Execute(kSchema); }

// A plain INSERT: an account that already exists violates the primary key, so its row and password
// are not overwritten. The lock is declared before the statement, here as in the methods below, so
// the statement is destroyed first, while the lock is still held.
Status Store::AddAccount(const std::string& account, const PasswordHash& password, bool opened) {
  std::lock_guard lock(mutex_);
  auto statement = db_.Prepare(
      "INSERT INTO accounts(account, salt, hash, iterations, opened) VALUES(?, ?, ?, ?, ?)");
  if (!statement) return Failure{statement.error()};
  // Parameters count from 1, whereas the columns of a result row count from 0.
  statement->Bind(1, account).Bind(2, password.salt).Bind(3, password.hash);
  statement->Bind(4, password.iterations).Bind(5, int64_t{opened ? 1 : 0});
  return statement->Finish();
}

// The name is compared exactly, so it must come in the same case as it was stored. An empty result
// means that no row was read, whether the account is unknown or the statement could not be
// prepared.
std::optional<AccountRow> Store::FindAccount(const std::string& account) {
  std::lock_guard lock(mutex_);
  auto statement =
      db_.Prepare("SELECT account, salt, hash, iterations, opened FROM accounts WHERE account = ?");
  if (!statement) return std::nullopt;
  statement->Bind(1, account);
  if (!statement->Step()) return std::nullopt;
  AccountRow row;
  row.account = statement->Text(0);
  row.password.salt = statement->Blob(1);
  row.password.hash = statement->Blob(2);
  row.password.iterations = statement->Integer(3);
  row.opened = statement->Integer(4) != 0;
  return row;
}

// Reads only the name and the opened flag. The password in these rows stays at its defaults, so
// checking a login needs FindAccount.
std::vector<AccountRow> Store::Accounts() {
  std::lock_guard lock(mutex_);
  std::vector<AccountRow> rows;
  auto statement = db_.Prepare("SELECT account, opened FROM accounts ORDER BY account");
  if (!statement) return rows;
  while (statement->Step()) {
    AccountRow row;
    row.account = statement->Text(0);
    row.opened = statement->Integer(1) != 0;
    rows.push_back(std::move(row));
  }
  return rows;
}

Status Store::SetOpened(const std::string& account, bool opened) {
  std::lock_guard lock(mutex_);
  auto statement = db_.Prepare("UPDATE accounts SET opened = ? WHERE account = ?");
  if (!statement) return Failure{statement.error()};
  statement->Bind(1, int64_t{opened ? 1 : 0}).Bind(2, account);
  if (Status done = statement->Finish(); !done) return done;
  // An UPDATE that matches no row still succeeds, so the change count is what reveals an unknown
  // account. SQLite counts matched rows even if the value stays the same: opening an account that
  // is already open counts 1 and succeeds.
  if (db_.Changes() == 0) return Failure{"no account " + account};
  return Success();
}

// Salt, hash and iterations change in one statement, because a hash can only be checked with the
// salt and count it was made with.
Status Store::SetPassword(const std::string& account, const PasswordHash& password) {
  std::lock_guard lock(mutex_);
  auto statement =
      db_.Prepare("UPDATE accounts SET salt = ?, hash = ?, iterations = ? WHERE account = ?");
  if (!statement) return Failure{statement.error()};
  statement->Bind(1, password.salt).Bind(2, password.hash).Bind(3, password.iterations);
  statement->Bind(4, account);
  if (Status done = statement->Finish(); !done) return done;
  if (db_.Changes() == 0) return Failure{"no account " + account};
  return Success();
}

// A second row with the same apply_id is rejected by its UNIQUE constraint. The id is not bound:
// SQLite assigns increasing numbers, which is why ordering by id gives the order of insertion.
Status Store::AddCertificate(const CertRow& row) {
  std::lock_guard lock(mutex_);
  auto statement = db_.Prepare(
      "INSERT INTO certificates(apply_id, account, kind, cn, subject, serial, der, not_before, "
      "not_after, ready_at, revoked, forced_status, renewed_from, created_at) "
      "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!statement) return Failure{statement.error()};
  Statement& s = *statement;
  s.Bind(1, row.apply_id).Bind(2, row.account);
  s.Bind(3, std::string(row.kind == CertKind::kMobile ? "mobile" : "account"));
  s.Bind(4, row.cn).Bind(5, row.subject).Bind(6, row.serial).Bind(7, row.der);
  s.Bind(8, row.not_before).Bind(9, row.not_after).Bind(10, row.ready_at);
  s.Bind(11, int64_t{row.revoked ? 1 : 0});
  if (row.forced_status) {
    s.Bind(12, int64_t{*row.forced_status});
  } else {
    s.BindNull(12);
  }
  s.Bind(13, row.renewed_from).Bind(14, row.created_at);
  return s.Finish();
}

// The condition becomes part of the SQL text, so it must be a fixed string with one placeholder,
// which |value| fills. The caller must already hold mutex_. Rows come oldest first, and the list
// is empty if the statement cannot be prepared.
std::vector<CertRow> Store::SelectCertificates(const std::string& where, const std::string& value) {
  std::vector<CertRow> rows;
  auto statement = db_.Prepare(std::string("SELECT ") + kCertColumns + " FROM certificates WHERE " +
                               where + " ORDER BY id");
  if (!statement) return rows;
  statement->Bind(1, value);
  while (statement->Step()) {
    rows.push_back(ReadCertRow(*statement));
  }
  return rows;
}

std::optional<CertRow> Store::CertificateByApplyId(const std::string& apply_id) {
  std::lock_guard lock(mutex_);
  // The UNIQUE constraint on apply_id allows one row at most, so the first is the whole answer.
  auto rows = SelectCertificates("apply_id = ?", apply_id);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

std::vector<CertRow> Store::CertificatesOf(const std::string& account) {
  std::lock_guard lock(mutex_);
  return SelectCertificates("account = ?", account);
}

// Swaps only the DER and the validity dates. Serial, subject and the other columns stay, so they
// describe the new certificate only if it carries the same values.
Status Store::ReplaceCertificate(const std::string& apply_id, const std::vector<unsigned char>& der,
                                 int64_t not_before, int64_t not_after) {
  std::lock_guard lock(mutex_);
  auto statement = db_.Prepare(
      "UPDATE certificates SET der = ?, not_before = ?, not_after = ? WHERE apply_id = ?");
  if (!statement) return Failure{statement.error()};
  statement->Bind(1, der).Bind(2, not_before).Bind(3, not_after).Bind(4, apply_id);
  if (Status done = statement->Finish(); !done) return done;
  if (db_.Changes() == 0) return Failure{"no certificate " + apply_id};
  return Success();
}

Status Store::SetRevoked(const std::string& apply_id, bool revoked) {
  std::lock_guard lock(mutex_);
  auto statement = db_.Prepare("UPDATE certificates SET revoked = ? WHERE apply_id = ?");
  if (!statement) return Failure{statement.error()};
  statement->Bind(1, int64_t{revoked ? 1 : 0}).Bind(2, apply_id);
  if (Status done = statement->Finish(); !done) return done;
  if (db_.Changes() == 0) return Failure{"no certificate " + apply_id};
  return Success();
}

// An empty |status| writes NULL, which removes the override; ReadCertRow then reads the row back
// without one.
Status Store::SetForcedStatus(const std::string& apply_id, std::optional<int> status) {
  std::lock_guard lock(mutex_);
  auto statement = db_.Prepare("UPDATE certificates SET forced_status = ? WHERE apply_id = ?");
  if (!statement) return Failure{statement.error()};
  if (status) {
    statement->Bind(1, int64_t{*status});
  } else {
    statement->BindNull(1);
  }
  statement->Bind(2, apply_id);
  if (Status done = statement->Finish(); !done) return done;
  if (db_.Changes() == 0) return Failure{"no certificate " + apply_id};
  return Success();
}

Status Store::SetReadyAt(const std::string& apply_id, int64_t ready_at) {
  std::lock_guard lock(mutex_);
  auto statement = db_.Prepare("UPDATE certificates SET ready_at = ? WHERE apply_id = ?");
  if (!statement) return Failure{statement.error()};
  statement->Bind(1, ready_at).Bind(2, apply_id);
  if (Status done = statement->Finish(); !done) return done;
  if (db_.Changes() == 0) return Failure{"no certificate " + apply_id};
  return Success();
}

// The operation is the primary key, so each has one fault at most: setting another replaces its
// code, message and remaining count together.
Status Store::SetFault(const FaultRow& fault) {
  std::lock_guard lock(mutex_);
  auto statement = db_.Prepare(
      "INSERT OR REPLACE INTO faults(operation, code, message, remaining) VALUES(?, ?, ?, ?)");
  if (!statement) return Failure{statement.error()};
  statement->Bind(1, fault.operation).Bind(2, int64_t{fault.code}).Bind(3, fault.message);
  statement->Bind(4, fault.remaining);
  return statement->Finish();
}

// An empty |operation| clears every fault. Unlike the setters above, this does not look at the
// change count, so clearing a fault that is not set succeeds.
Status Store::ClearFaults(const std::string& operation) {
  std::lock_guard lock(mutex_);
  auto statement = operation.empty() ? db_.Prepare("DELETE FROM faults")
                                     : db_.Prepare("DELETE FROM faults WHERE operation = ?");
  if (!statement) return Failure{statement.error()};
  // The statement that deletes everything has no placeholder, so there is nothing to bind.
  if (!operation.empty()) statement->Bind(1, operation);
  return statement->Finish();
}

// Lists the faults without using them up; TakeFault is what lowers the remaining count.
std::vector<FaultRow> Store::Faults() {
  std::lock_guard lock(mutex_);
  std::vector<FaultRow> rows;
  auto statement =
      db_.Prepare("SELECT operation, code, message, remaining FROM faults ORDER BY operation");
  if (!statement) return rows;
  while (statement->Step()) {
    rows.push_back({statement->Text(0), static_cast<int>(statement->Integer(1)), statement->Text(2),
                    statement->Integer(3)});
  }
  return rows;
}

// Returns the operation's fault and uses up one of its turns. A row with remaining 2 is returned
// and drops to 1, the next call returns it and deletes the row, and the third finds nothing. A
// count of 0 or less is not lowered, so that fault stays until it is cleared or replaced. Reading
// and counting share one lock, so two threads of this Store cannot both take the last turn.
std::optional<FaultRow> Store::TakeFault(const std::string& operation) {
  std::lock_guard lock(mutex_);
  auto select =
      db_.Prepare("SELECT operation, code, message, remaining FROM faults WHERE operation = ?");
  if (!select) return std::nullopt;
  select->Bind(1, operation);
  if (!select->Step()) return std::nullopt;
  FaultRow fault{select->Text(0), static_cast<int>(select->Integer(1)), select->Text(2),
                 select->Integer(3)};
  // The SELECT is let go before the write, since SQLite keeps a read open while a statement still
  // stands on a row.
  select = Statement();
  if (fault.remaining > 0) {
    auto update =
        fault.remaining == 1
            ? db_.Prepare("DELETE FROM faults WHERE operation = ?")
            : db_.Prepare("UPDATE faults SET remaining = remaining - 1 WHERE operation = ?");
    if (update) {
      update->Bind(1, operation);
      (void)update->Finish();
    }
  }
  // The caller sees the count as it was before this turn was taken.
  return fault;
}

// Nothing in the uploads table is unique but its id, so sending the same certificate again adds
// another row and UploadCount rises by one.
Status Store::AddUpload(const std::string& account, const std::string& serial,
                        const std::string& signed_time, const std::vector<unsigned char>& pfx,
                        int64_t received_at) {
  std::lock_guard lock(mutex_);
  auto statement = db_.Prepare(
      "INSERT INTO uploads(account, serial, signed_time, pfx, received_at) VALUES(?, ?, ?, ?, ?)");
  if (!statement) return Failure{statement.error()};
  statement->Bind(1, account).Bind(2, serial).Bind(3, signed_time).Bind(4, pfx);
  statement->Bind(5, received_at);
  return statement->Finish();
}

// A count that cannot be read is reported as 0, the same as an account without uploads.
int64_t Store::UploadCount(const std::string& account) {
  std::lock_guard lock(mutex_);
  auto statement = db_.Prepare("SELECT count(*) FROM uploads WHERE account = ?");
  if (!statement) return 0;
  statement->Bind(1, account);
  return statement->Step() ? statement->Integer(0) : 0;
}

// The row's presence is the mark; its value is not looked at. A statement that cannot be prepared
// reads as not seeded.
bool Store::Seeded() {
  std::lock_guard lock(mutex_);
  auto statement = db_.Prepare("SELECT value FROM settings WHERE name = 'seeded'");
  return statement && statement->Step();
}

// OR REPLACE lets the mark be set again without a primary key conflict.
Status Store::MarkSeeded() {
  std::lock_guard lock(mutex_);
  return db_.Execute("INSERT OR REPLACE INTO settings(name, value) VALUES('seeded', '1')");
}

// Runs |work| between BEGIN and COMMIT, so its changes are kept together or not at all. |work|
// must not call this method again: SQLite refuses a BEGIN inside a transaction, and the inner call
// would return that failure.
Status Store::RunInTransaction(const std::function<Status()>& work) {
  {
    // This lock ends with the block, before |work| runs, because |work| calls Store methods that
    // lock mutex_ themselves; holding it across the call would make them wait on their own thread.
    std::lock_guard lock(mutex_);
    // IMMEDIATE takes the write lock now, so an admin command cannot slip in between.
    if (Status begun = db_.Execute("BEGIN IMMEDIATE"); !begun) return begun;
  }
  Status done = work();
  std::lock_guard lock(mutex_);
  if (!done) {
    (void)db_.Execute("ROLLBACK");
    // The caller gets the failure of |work| itself, not the outcome of the rollback.
    return done;
  }
  // Success is reported only from here, so a commit that fails reaches the caller as a failure
  // even though |work| succeeded.
  return db_.Execute("COMMIT");
}

}  // namespace orv::rasim
