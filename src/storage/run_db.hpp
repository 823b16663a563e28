// One run's metric database, opened read-only. A small pool of connections lets many
// request threads query the same run at once, each with its own statements.
//
// Reading must never leave a file behind: a read-only connection to a WAL database would
// create "-wal" and "-shm" files when the writer has none open, so while no "-wal" exists
// such a database is read through an immutable connection instead.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"

namespace zl::storage {

class RunDb {
 public:
  // Opens the first connection; a file that cannot be opened is an error and nothing is kept.
  static Result<std::shared_ptr<RunDb>> open(const std::string& path);
  ~RunDb();
  RunDb(const RunDb&) = delete;
  RunDb& operator=(const RunDb&) = delete;

  // A connection borrowed for one query; queries on it stop when the context is done.
  class Lease {
   public:
    Lease(Lease&& o) noexcept;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    ~Lease();
    sqlite3* db() const { return conn_; }
    // The context's error when it ended the query, else the connection's error.
    Error errorOf(const Error& queryError) const;

   private:
    friend class RunDb;
    Lease(RunDb* owner, sqlite3* conn, bool immutable, const Context& ctx);
    RunDb* owner_;
    sqlite3* conn_;
    bool immutable_;
    std::unique_ptr<Context> ctx_;
  };

  Result<Lease> acquire(const Context& ctx);
  const std::string& path() const { return path_; }
  // Closes every pooled connection (connections on loan close when returned).
  void closeAll();

  // The state of the database files (size and modification time of the file and of its
  // "-wal"): any committed write changes it.
  struct Fingerprint {
    int64_t dbSize = -1, dbMtimeNs = 0, walSize = -1, walMtimeNs = 0;
    bool operator==(const Fingerprint&) const = default;
  };
  Fingerprint fingerprint() const;

  // Latest values computed while the files were in the given state, kept so that listings
  // polled again and again do not rescan an unchanged run.
  std::optional<std::map<std::string, double>> memoizedLatest(const Fingerprint& fp);
  void memoizeLatest(const Fingerprint& fp, std::map<std::string, double> latest);

 private:
  explicit RunDb(std::string path) : path_(std::move(path)) {}
  struct Conn {
    sqlite3* db;
    bool immutable;
  };
  // Whether the file is in WAL mode with no "-wal" beside it.
  bool wantsImmutable() const;
  Result<sqlite3*> openConnection(bool immutable) const;
  void release(sqlite3* conn, bool immutable);

  std::string path_;
  std::mutex mu_;
  std::vector<Conn> idle_;
  bool closed_ = false;
  std::optional<Fingerprint> latestState_;
  std::map<std::string, double> latest_;
};

}  // namespace zl::storage
