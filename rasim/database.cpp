// SPDX-License-Identifier: Apache-2.0
#include "rasim/database.h"

namespace orv::rasim {

Statement& Statement::Bind(int index, const std::string& text) {
  sqlite3_bind_text(statement_.get(), index, text.data(), static_cast<int>(text.size()),
                    SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::Bind(int index, int64_t number) {
  sqlite3_bind_int64(statement_.get(), index, number);
  return *this;
}

Statement& Statement::Bind(int index, const std::vector<unsigned char>& blob) {
  // A zero-length blob must still be a blob, not NULL.
  static const unsigned char kEmpty = 0;
  sqlite3_bind_blob(statement_.get(), index, blob.empty() ? &kEmpty : blob.data(),
                    static_cast<int>(blob.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::BindNull(int index) {
  sqlite3_bind_null(statement_.get(), index);
  return *this;
}

bool Statement::Step() {
  if (last_result_ != SQLITE_OK && last_result_ != SQLITE_ROW) {
    return false;
  }
  last_result_ = sqlite3_step(statement_.get());
  if (last_result_ != SQLITE_ROW && last_result_ != SQLITE_DONE && failure_.empty()) {
    failure_ = sqlite3_errmsg(sqlite3_db_handle(statement_.get()));
  }
  return last_result_ == SQLITE_ROW;
}

Status Statement::Finish() {
  while (Step()) {
  }
  if (!failure_.empty()) {
    return Failure{"database: " + failure_};
  }
  return Success();
}

std::string Statement::Text(int column) const {
  const unsigned char* text = sqlite3_column_text(statement_.get(), column);
  int length = sqlite3_column_bytes(statement_.get(), column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length))
              : std::string();
}

int64_t Statement::Integer(int column) const {
  return sqlite3_column_int64(statement_.get(), column);
}

bool Statement::IsNull(int column) const {
  return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL;
}

std::vector<unsigned char> Statement::Blob(int column) const {
  const auto* data =
      static_cast<const unsigned char*>(sqlite3_column_blob(statement_.get(), column));
  int length = sqlite3_column_bytes(statement_.get(), column);
  return data ? std::vector<unsigned char>(data, data + length) : std::vector<unsigned char>();
}

Outcome<Database> Database::Open(const std::string& path) {
  sqlite3* raw = nullptr;
  int result =
      sqlite3_open_v2(path.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  Database database;
  database.db_.reset(raw);
  if (result != SQLITE_OK) {
    std::string message = raw ? sqlite3_errmsg(raw) : "out of memory";
    return Failure{"cannot open database " + path + ": " + message};
  }
  sqlite3_busy_timeout(raw, 5000);
  for (const char* pragma :
       {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL"}) {
    if (Status status = database.Execute(pragma); !status) {
      return Failure{status.error()};
    }
  }
  return database;
}

Outcome<Statement> Database::Prepare(const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(raw);
    return Failure{std::string("database: ") + sqlite3_errmsg(db_.get())};
  }
  return Statement(raw);
}

Status Database::Execute(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown failure";
    sqlite3_free(message);
    return Failure{"database: " + text};
  }
  return Success();
}

}  // namespace orv::rasim
