/*
 * Keeps a pool of read-only SQLite connections to one run's database. open makes the first
 * connection and pools it. acquire hands out a Lease, reusing an idle connection opened in the
 * mode the file needs at that moment. The Lease destructor returns the connection through release.
 * The mutex guards the idle list, the closed flag, and the memoized latest values, which are keyed
 * by a fingerprint of the files' sizes and modification times.
 */
#include "storage/run_db.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs.hpp"
#include "storage/sqlite.hpp"

namespace zl::storage {

namespace {

// On release, connections beyond this many idle ones are closed rather than pooled; connections on
// loan are not counted.
constexpr size_t kMaxIdle = 8;

// Percent-encodes a path for a "file:" URI.
std::string uriPath(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Each byte outside the unreserved set becomes %XX from its high and low nibbles, e.g. a space
  // (0x20) becomes %20, so characters like '?' or '#' in a path cannot end the file part of the
  // URI.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

// A nonzero return makes SQLite interrupt the running statement, so a done context stops a long
// scan mid-step.
int progressCallback(void* arg) { return static_cast<const Context*>(arg)->done() ? 1 : 0; }

}  // namespace

Result<std::shared_ptr<RunDb>> RunDb::open(const std::string& path) {
  std::shared_ptr<RunDb> db(new RunDb(path));
  bool immutable = db->wantsImmutable();
  auto conn = db->openConnection(immutable);
  if (!conn) return fail(conn.error());
  // The first connection goes straight into the idle pool, so the first acquire reuses it instead
  // of opening another.
  db->idle_.push_back({*conn, immutable});
  return db;
}

RunDb::~RunDb() { closeAll(); }

void RunDb::closeAll() {
  std::lock_guard lock(mu_);
  for (auto& c : idle_) sqlite3_close_v2(c.db);
  idle_.clear();
  closed_ = true;
}

bool RunDb::wantsImmutable() const {
  if (platform::fileExists(path_ + "-wal")) return false;
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  // An unopenable or short file gives false, so the normal open runs and reports whatever error
  // applies.
  if (fd < 0) return false;
  unsigned char header[20];
  ssize_t n = ::pread(fd, header, sizeof header, 0);
  ::close(fd);
  // Bytes 18 and 19 of the header are the read and write format versions: 2 means WAL.
  return n == static_cast<ssize_t>(sizeof header) && header[18] == 2 && header[19] == 2;
}

Result<sqlite3*> RunDb::openConnection(bool immutable) const {
  sqlite3* conn = nullptr;
  int rc;
  if (immutable) {
    std::string uri = "file:" + uriPath(path_) + "?immutable=1";
    rc = sqlite3_open_v2(uri.c_str(), &conn, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  } else {
    rc = sqlite3_open_v2(path_.c_str(), &conn, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  }
  if (rc != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a connection even on failure; its message is taken before that
    // connection is closed, and otherwise the generic text for the code is used.
    Error e = conn ? sqliteError(conn) : Error(sqlite3_errstr(rc));
    if (conn) sqlite3_close_v2(conn);
    return fail(e);
  }
  return conn;
}

Result<RunDb::Lease> RunDb::acquire(const Context& ctx) {
  // The mode is decided before taking the lock, since it reads the file system.
  bool immutable = wantsImmutable();
  {
    std::lock_guard lock(mu_);
    // Pooled connections are taken newest first. Any that were opened in the other mode are
    // closed, until one matches or the pool is empty.
    while (!idle_.empty()) {
      Conn c = idle_.back();
      idle_.pop_back();
      if (c.immutable == immutable) return Lease(this, c.db, c.immutable, ctx);
      sqlite3_close_v2(c.db);  // the file changed mode since: reopen the way it needs now
    }
  }
  // Opening happens outside the lock, so a slow open does not hold up other threads acquiring or
  // releasing.
  auto conn = openConnection(immutable);
  if (!conn) return fail(conn.error());
  return Lease(this, *conn, immutable, ctx);
}

RunDb::Fingerprint RunDb::fingerprint() const {
  Fingerprint fp;
  struct stat st{};
  // A missing file keeps size -1 and time 0, so an absent "-wal" and an empty one give different
  // fingerprints.
  if (::stat(path_.c_str(), &st) == 0) {
    fp.dbSize = st.st_size;
    fp.dbMtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  if (::stat((path_ + "-wal").c_str(), &st) == 0) {
    fp.walSize = st.st_size;
    fp.walMtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  return fp;
}

std::optional<std::map<std::string, double>> RunDb::memoizedLatest(const Fingerprint& fp) {
  std::lock_guard lock(mu_);
  if (latestState_ && *latestState_ == fp) return latest_;
  return std::nullopt;
}

void RunDb::memoizeLatest(const Fingerprint& fp, std::map<std::string, double> latest) {
  std::lock_guard lock(mu_);
  latestState_ = fp;
  latest_ = std::move(latest);
}

void RunDb::release(sqlite3* conn, bool immutable) {
  std::lock_guard lock(mu_);
  // After closeAll, or with kMaxIdle connections already idle, the returned connection is closed
  // instead of pooled.
  if (closed_ || idle_.size() >= kMaxIdle) {
    sqlite3_close_v2(conn);
    return;
  }
  idle_.push_back({conn, immutable});
}

RunDb::Lease::Lease(RunDb* owner, sqlite3* conn, bool immutable, const Context& ctx)
    : owner_(owner), conn_(conn), immutable_(immutable), ctx_(std::make_unique<Context>(ctx)) {
  // The handler is invoked about every 1000 virtual machine instructions of a running statement.
  sqlite3_progress_handler(conn_, 1000, progressCallback, ctx_.get());
}

RunDb::Lease::Lease(Lease&& o) noexcept
    : owner_(o.owner_), conn_(o.conn_), immutable_(o.immutable_), ctx_(std::move(o.ctx_)) {
  // A null connection marks the moved-from Lease, so its destructor releases nothing.
  o.conn_ = nullptr;
}

RunDb::Lease::~Lease() {
  if (!conn_) return;
  // The handler is removed before pooling because it points at this Lease's context, which is
  // freed with the Lease.
  sqlite3_progress_handler(conn_, 0, nullptr, nullptr);
  owner_->release(conn_, immutable_);
}

Error RunDb::Lease::errorOf(const Error& queryError) const {
  if (auto e = ctx_->err()) return *e;
  return queryError;
}

}  // namespace zl::storage
