// File system access with errors worded "<op> <path>: <reason>" and a not-exist kind that
// callers can test.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/time.hpp"

namespace zl::platform {

struct DirEntry {
  std::string name;
  bool isDir;  // the entry itself is a directory (symbolic links are not followed)
};

// Entries sorted by name, without "." and "..".
Result<std::vector<DirEntry>> readDir(const std::string& path);
Result<std::string> readFile(const std::string& path);
// Modification time in the local time zone.
Result<Time> modTime(const std::string& path);
// Whether a status query on the path succeeds; the error otherwise.
Status statPath(const std::string& path);
// Creates the directory and missing parents with the given permission.
Status mkdirAll(const std::string& path, unsigned mode);
bool fileExists(const std::string& path);

// The error for errno after an operation on a path.
Error errnoError(const std::string& op, const std::string& path, int err);

}  // namespace zl::platform
