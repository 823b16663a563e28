/*
 * Writes timestamped lines to standard error unless discarding is switched on. The whole line is
 * built before the lock is taken and is then written with a single fwrite and a flush, so messages
 * from this function never interleave within a line.
 */
#include "base/logger.hpp"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include <fmt/format.h>

namespace zl::logger {

namespace {
std::atomic<bool> discarding{false};
std::mutex writeMutex;
}  // namespace

void setDiscard(bool discard) { discarding.store(discard); }

void print(std::string_view message) {
  if (discarding.load()) return;
  time_t now = std::time(nullptr);
  struct tm t{};
  localtime_r(&now, &t);
  std::string line = fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                                 t.tm_hour, t.tm_min, t.tm_sec);
  line += message;
  // A newline is added only when the message does not already end with one.
  if (line.empty() || line.back() != '\n') line += '\n';
  std::lock_guard lock(writeMutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace zl::logger
