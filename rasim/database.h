// SPDX-License-Identifier: Apache-2.0
// Thin owning wrappers around SQLite: a connection and prepared statements with bound values.
// Every query goes through a prepared statement; no SQL text is ever built from input.
#ifndef ORV_RASIM_DATABASE_H
#define ORV_RASIM_DATABASE_H

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rasim/outcome.h"

namespace orv::rasim {

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct SqliteFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}

  Statement& Bind(int index, const std::string& text);
  Statement& Bind(int index, int64_t number);
  Statement& Bind(int index, const std::vector<unsigned char>& blob);
  Statement& BindNull(int index);

  // Step runs the statement one row further: true while a row is available. A failure is
  // kept and reported by Finish.
  bool Step();
  // Finish runs the statement to its end and reports the first failure.
  Status Finish();

  std::string Text(int column) const;
  int64_t Integer(int column) const;
  bool IsNull(int column) const;
  std::vector<unsigned char> Blob(int column) const;

  bool valid() const { return statement_ != nullptr; }

 private:
  std::unique_ptr<sqlite3_stmt, SqliteFinalizer> statement_;
  int last_result_ = SQLITE_OK;
  std::string failure_;
};

class Database {
 public:
  // Open opens (and creates) the database file with foreign keys on, write-ahead logging and a
  // busy timeout, so admin commands can run beside a serving process.
  static Outcome<Database> Open(const std::string& path);

  // Prepare compiles |sql|; an invalid statement is a programming error reported as a Failure.
  Outcome<Statement> Prepare(const std::string& sql);
  // Execute runs statements without parameters (schema, pragmas, transactions).
  Status Execute(const std::string& sql);

  int64_t LastInsertId() const { return sqlite3_last_insert_rowid(db_.get()); }
  int Changes() const { return sqlite3_changes(db_.get()); }

 private:
  std::unique_ptr<sqlite3, SqliteCloser> db_;
};

}  // namespace orv::rasim

#endif  // ORV_RASIM_DATABASE_H
