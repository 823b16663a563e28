/*
 * Finds the home directory and the log directory from the environment. homeDir prefers a non-empty
 * HOME and falls back to the password database entry for the current user. defaultLogDir and
 * expandPath build on homeDir, and use an empty home when neither source yields one.
 */
#include "platform/env.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "base/path.hpp"

namespace zl::platform {

std::optional<std::string> homeDir() {
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h);
  if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::string(pw->pw_dir);
  return std::nullopt;
}

std::string getEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string defaultLogDir() {
  std::string home = homeDir().value_or("");
  std::string local = getEnv("LOCALAPPDATA");
  if (!local.empty()) return joinPath({local, "zephyrloom", "logs"});
  return joinPath({home, ".zephyrloom", "logs"});
}

std::string expandPath(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  std::string home = homeDir().value_or("");
  // Everything after the tilde is joined to home, whether or not a slash follows the tilde.
  return joinPath({home, std::string_view(path).substr(1)});
}

}  // namespace zl::platform
