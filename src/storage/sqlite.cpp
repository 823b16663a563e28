/*
 * Wraps prepared SQLite statements in move-only owners whose column readers convert values like a
 * typed scan. NULLs and unconvertible text become errors that name the column index and name.
 * prepare compiles against a connection, bind sets parameters, step advances to the next row, and
 * text, int64 and real read the current row. Errors from prepare and step take the connection's
 * current message, so they reflect the most recent call on that connection.
 */
#include "storage/sqlite.hpp"

#include <charconv>
#include <cmath>

#include "base/number_text.hpp"
#include "base/value_text.hpp"

namespace zl::storage {

Error sqliteError(sqlite3* db) { return Error(sqlite3_errmsg(db)); }

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    // The statement already held is finalized before the other's is taken over; a move onto itself
    // does nothing.
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = o.db_;
    stmt_ = o.stmt_;
    o.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  Statement s;
  s.db_ = db;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &s.stmt_, nullptr) != SQLITE_OK) {
    return fail(sqliteError(db));
  }
  return s;
}

void Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer need not outlive the bind.
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Statement::bind(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(sqliteError(db_));
}

Error Statement::scanError(int col, std::string_view detail) const {
  const char* name = sqlite3_column_name(stmt_, col);
  return Error("sql: Scan error on column index " + std::to_string(col) + ", name " + quoteGo(name ? name : "") +
               ": " + std::string(detail));
}

Result<std::string_view> Statement::text(int col) const {
  // The view points into SQLite's buffer and lasts only until the next step or finalize. NULL is
  // an error, but a zero-length value yields an empty view.
  if (isNull(col)) return fail(scanError(col, "converting NULL to string is unsupported"));
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  int n = sqlite3_column_bytes(stmt_, col);
  return std::string_view(p ? p : "", static_cast<size_t>(n));
}

Result<int64_t> Statement::int64(int col) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(stmt_, col);
    case SQLITE_NULL: return fail(scanError(col, "converting NULL to int64 is unsupported"));
    case SQLITE_FLOAT: {
      double d = sqlite3_column_double(stmt_, col);
      // A float converts only when it is whole and below 9.2e18 in magnitude, just inside the
      // int64 range: 3.0 gives 3, while 3.5 fails.
      if (std::trunc(d) == d && std::fabs(d) < 9.2e18) return static_cast<int64_t>(d);
      return fail(scanError(col, "converting driver.Value type float64 (" + quoteGo(formatGoFloat(d)) +
                                     ") to a int64: invalid syntax"));
    }
    // Text and blob values are parsed as decimal integers, so "12" gives 12 and "1.0" fails.
    default: {
      auto t = text(col);
      int64_t v = 0;
      if (t && parseDecimalInt(std::string(*t), &v)) return v;
      return fail(scanError(col, "converting driver.Value type string (" + quoteGo(t ? *t : "") +
                                     ") to a int64: invalid syntax"));
    }
  }
}

Result<double> Statement::real(int col) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER:
    // SQLite widens integer values to double here.
    case SQLITE_FLOAT: return sqlite3_column_double(stmt_, col);
    case SQLITE_NULL: return fail(scanError(col, "converting NULL to float64 is unsupported"));
    default: {
      auto t = text(col);
      double v = 0;
      if (t) {
        // from_chars must consume the whole text, so "1.5x" and " 1.5" both fail.
        auto res = std::from_chars(t->data(), t->data() + t->size(), v);
        if (res.ec == std::errc() && res.ptr == t->data() + t->size()) return v;
      }
      return fail(scanError(col, "converting driver.Value type string (" + quoteGo(t ? *t : "") +
                                     ") to a float64: invalid syntax"));
    }
  }
}

}  // namespace zl::storage
