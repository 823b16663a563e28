// A thin RAII layer over the SQLite C API for read-only queries, with column reads that
// fail the way our callers expect (a NULL where a value is required is an error).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zl::storage {

class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& o) noexcept : db_(o.db_), stmt_(o.stmt_) { o.stmt_ = nullptr; }
  Statement& operator=(Statement&& o) noexcept;
  ~Statement();

  static Result<Statement> prepare(sqlite3* db, std::string_view sql);

  void bind(int index, std::string_view text);
  void bind(int index, int64_t value);

  // True when a row is ready, false at the end of the rows.
  Result<bool> step();

  bool isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  // Column reads in the style of a typed scan; `col` is also named in error messages.
  Result<std::string_view> text(int col) const;
  Result<int64_t> int64(int col) const;
  Result<double> real(int col) const;

 private:
  Error scanError(int col, std::string_view detail) const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// The error SQLite reports for the connection.
Error sqliteError(sqlite3* db);

}  // namespace zl::storage
