/*
 * Creates and removes test directories, and writes the files a log directory holds: meta.json
 * records and SQLite run.db metric databases. TempDir makes a unique directory under the system
 * temporary path and removes the whole tree when destroyed, ignoring errors. writeFile and
 * writeRunDb create any missing parent directories first, so a test can write deep paths into an
 * empty directory. writeMeta builds both its path and its JSON text from its arguments.
 */
#include "support/temp_dir.hpp"

#include <dirent.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace zl::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zltest-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, which is why it gets the string's writable
  // buffer.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ec);
}

void makeDirs(const std::string& path) { std::filesystem::create_directories(path); }

void writeFile(const std::string& path, const std::string& content) {
  makeDirs(std::filesystem::path(path).parent_path().string());
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> listDir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
  // Sorted because directory_iterator yields entries in no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

void writeRunDb(const std::string& path, const std::vector<Sample>& rows, bool wal) {
  makeDirs(std::filesystem::path(path).parent_path().string());
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot create " + path);
  auto exec = [&](const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(msg);
    }
  };
  // WAL mode is set before the table is created.
  if (wal) exec("PRAGMA journal_mode=WAL");
  exec("CREATE TABLE IF NOT EXISTS metrics (name TEXT, step INTEGER, value REAL, time REAL)");
  // All inserts run in one transaction, committed after the loop.
  exec("BEGIN");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO metrics (name, step, value, time) VALUES (?, ?, ?, ?)", -1, &st, nullptr);
  for (const auto& r : rows) {
    sqlite3_bind_text(st, 1, r.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, r.step);
    // A row with no value stores SQL NULL in the value column.
    if (r.value) sqlite3_bind_double(st, 3, *r.value);
    else sqlite3_bind_null(st, 3);
    sqlite3_bind_double(st, 4, r.time);
    sqlite3_step(st);
    // Resetting lets the same prepared statement be bound again for the next row.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  exec("COMMIT");
  sqlite3_close(db);
}

void writeMeta(const std::string& logdir, const std::string& project, const std::string& dir, const std::string& id,
               const std::string& name, const std::string& status, const std::string& startedAt,
               const std::string& extraMembers) {
  // Arguments are pasted in without escaping, so they must hold no quote or backslash to keep the
  // JSON valid.
  std::string json = "{\"id\":\"" + id + "\",\"name\":\"" + name + "\",\"project\":\"" + project +
                     "\",\"status\":\"" + status + "\"";
  // An empty start time leaves started_at out entirely.
  if (!startedAt.empty()) json += ",\"started_at\":\"" + startedAt + "\"";
  if (!extraMembers.empty()) json += "," + extraMembers;
  json += "}";
  writeFile(logdir + "/" + project + "/" + dir + "/meta.json", json);
}

}  // namespace zl::test
