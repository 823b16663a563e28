// Test fixtures on the real file system: a temporary directory removed at the end, and
// helpers that write log-directory trees the way training scripts do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zl::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::string& content);
void makeDirs(const std::string& path);
// Names of the files in a directory, sorted.
std::vector<std::string> listDir(const std::string& path);

struct Sample {
  std::string name;
  int64_t step;
  std::optional<double> value;  // nullopt stores NULL
  double time;
};

// Creates run.db with the usual schema (and optionally WAL mode) and the given rows.
void writeRunDb(const std::string& path, const std::vector<Sample>& rows, bool wal = false);

// Writes <logdir>/<project>/<dir>/meta.json with the given id, name, status, start time and
// extra members (a JSON object text without braces, may be empty).
void writeMeta(const std::string& logdir, const std::string& project, const std::string& dir, const std::string& id,
               const std::string& name, const std::string& status, const std::string& startedAt,
               const std::string& extraMembers = "");

}  // namespace zl::test
