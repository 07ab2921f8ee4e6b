// SPDX-License-Identifier: Apache-2.0
#include "keystore/nss_token.h"

#include <openssl/crypto.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "TQCryptoLib.h"
#include "base/random_hex.h"
#include "base/replace_file.h"
#include "keystore/store_status.h"

namespace tq::keystore {
namespace {

// Prepares and inspects the NSS database in the store folder: builds the parameter text that
// points the module there, counts rows straight from the SQLite files, and sets up the user PIN.
// The PIN takes two independent steps, MakePinFile for the file and SetUserPin for the token. The
// file must come first, or a failed write could leave a token locked with a PIN kept nowhere.
constexpr int kPinBytes = 16;

std::string RandomPin() { return orv::base::RandomHex(kPinBytes); }

// Quoted is |text| as one quoted value of NSS's parameter syntax, which escapes with backslashes.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    // The path /srv/it's comes out as '/srv/it\'s'; unescaped, its quote would end the value early
    // and the rest would read as further parameters.
    if (c == '\'' || c == '\\') {
      quoted += '\\';
    }
    quoted += c;
  }
  return quoted + "'";
}

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// CountRows adds the rows of |table| in the database file |path| to |*count|.
int CountRows(const std::string& path, const char* table, std::size_t* count) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  // Owns the handle before the result is checked: SQLite usually hands one out even when opening
  // fails, and it must still be closed.
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
  if (opened != SQLITE_OK) {
    return TQ_KEYSTORE_FILE_ERROR;
  }
  const std::string query = std::string("SELECT COUNT(*) FROM ") + table;
  sqlite3_stmt* raw_statement = nullptr;
  if (sqlite3_prepare_v2(db.get(), query.c_str(), -1, &raw_statement, nullptr) != SQLITE_OK) {
    return TQ_KEYSTORE_FILE_ERROR;
  }
  // Declared after db and so destroyed before it: sqlite3_close refuses a connection that still
  // has an unfinalized statement.
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw_statement,
                                                                       &sqlite3_finalize);
  if (sqlite3_step(statement.get()) != SQLITE_ROW) {
    return TQ_KEYSTORE_FILE_ERROR;
  }
  *count += static_cast<std::size_t>(sqlite3_column_int64(statement.get(), 0));
  return 0;
}

}  // namespace

int CountDatabaseObjects(const std::string& folder, std::size_t* count) {
  // Gathers both counts, so 3 public and 2 private rows give 5; |*count| stays untouched if either
  // file fails.
  std::size_t rows = 0;
  if (const int status = CountRows(folder + "/cert9.db", "nssPublic", &rows)) {
    return status;
  }
  if (const int status = CountRows(folder + "/key4.db", "nssPrivate", &rows)) {
    return status;
  }
  *count = rows;
  return 0;
}

std::string NssParameters(const std::string& folder) {
  return "configdir=" + Quoted("sql:" + folder) +
         " certPrefix='' keyPrefix='' secmod='secmod.db' flags=";
}

bool NssDatabaseExists(const std::string& folder) {
  return Exists(folder + "/key4.db") || Exists(folder + "/cert9.db");
}

int MakePinFile(const Settings& settings) {
  const std::string path = settings.store_folder + "/" + kPinFileName;
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0) {
    return 0;
  }
  // Only a missing file may lead to a new PIN; after another error one may exist that the database
  // depends on.
  if (errno != ENOENT) {
    return TQ_KEYSTORE_FILE_ERROR;
  }
  std::string fresh = RandomPin();
  if (fresh.empty()) {
    return TQ_KEYSTORE_FAILED;
  }
  const int error = orv::base::ReplaceFile(path, fresh + "\n", 0600);
  OPENSSL_cleanse(fresh.data(), fresh.size());
  return error == 0 ? 0 : FileErrorStatus(error);
}

int SetUserPin(const Pkcs11Module& module, CK_SLOT_ID slot, const std::string& pin) {
  std::unique_ptr<Pkcs11Session> session;
  if (const int status = Pkcs11Session::Open(module, slot, CKU_SO, "", &session)) {
    return status;
  }
  // C_InitPIN takes a non-const pointer, hence this copy, wiped before returning.
  std::vector<CK_UTF8CHAR> bytes(pin.begin(), pin.end());
  const CK_RV rv = session->functions()->C_InitPIN(session->handle(), bytes.data(), bytes.size());
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return StatusFromCkr(rv);
}

}  // namespace tq::keystore
