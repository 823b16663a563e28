/*
 * Wraps POSIX file calls in Result and Status values. Their errors come from errnoError, so each
 * one reads "<op> <path>: <reason>", and ENOENT gets the NotExist kind. Each helper returns
 * through fail(...) at the first failing call. mkdirAll recurses to create missing parents before
 * the path itself.
 */
#include "platform/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace zl::platform {

Error errnoError(const std::string& op, const std::string& path, int err) {
  std::string reason = std::strerror(err);
  // strerror text gets a lowercase first letter to fit after the colon: "No such file or
  // directory" becomes "no such file or directory".
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return Error(op + " " + path + ": " + reason, err == ENOENT ? ErrorKind::NotExist : ErrorKind::Other);
}

Result<std::vector<DirEntry>> readDir(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (!dir) return fail(errnoError("open", path, errno));
  std::vector<DirEntry> entries;
  // errno is cleared because readdir returns null both at the end and on error; only a changed
  // errno tells the two apart.
  errno = 0;
  while (struct dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool isDir;
    // When the file system reports DT_UNKNOWN, lstat decides. A symbolic link to a directory, or
    // an entry whose lstat fails, then counts as not a directory.
    if (e->d_type != DT_UNKNOWN) {
      isDir = e->d_type == DT_DIR;
    } else {
      struct stat st{};
      isDir = lstat((path + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back({std::move(name), isDir});
  }
  int err = errno;
  closedir(dir);
  if (err != 0) return fail(errnoError("readdirent", path, err));
  // Entries are sorted by plain byte comparison of their names.
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

Result<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errnoError("open", path, errno));
  std::string data;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(errnoError("read", path, err));
    }
    // A zero-byte read means end of file; an empty file gives an empty string.
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

Result<Time> modTime(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return fail(errnoError("stat", path, errno));
  // Keeps the nanoseconds of the modification time, not just the seconds.
  return Time::fromUnix(st.st_mtim.tv_sec, static_cast<int32_t>(st.st_mtim.tv_nsec));
}

Status statPath(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return fail(errnoError("stat", path, errno));
  return {};
}

bool fileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

Status mkdirAll(const std::string& path, unsigned mode) {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(Error("mkdir " + path + ": not a directory"));
  }
  // Create the parent first, then this one.
  auto slash = path.find_last_of('/');
  // slash > 0 stops the recursion at the root: "/a" never recurses to "/", and a relative "a" has
  // no parent. Trailing slashes are trimmed, so "a/b//c" recurses to "a/b".
  if (slash != std::string::npos && slash > 0) {
    std::string parent = path.substr(0, slash);
    while (!parent.empty() && parent.back() == '/') parent.pop_back();
    if (!parent.empty()) {
      if (auto s = mkdirAll(parent, mode); !s) return s;
    }
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    int err = errno;
    // EEXIST is accepted when the path became a directory after the first stat, for example when
    // another process created it.
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return fail(errnoError("mkdir", path, err));
  }
  return {};
}

}  // namespace zl::platform
