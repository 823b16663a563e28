/*
 * Checks lexical path cleaning and joining, then the platform helpers for the default log
 * directory and tilde expansion, with HOME and LOCALAPPDATA set by the test.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/path.hpp"
#include "platform/env.hpp"

namespace zl {
namespace {

// Cleaning is purely textual. A '..' above the root is dropped, a leading '..' in a relative path
// is kept, and an empty result is '.'. joinPath skips empty elements and cleans the join, giving
// an empty string when all elements are empty.
TEST(Path, LexicalCleaning) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},           {"a//b", "a/b"},     {"/a/./b/", "/a/b"}, {"a/b/../c", "a/c"},
      {"../a", "../a"},    {"/../a", "/a"},     {"a/..", "."},       {"./", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << c.in;
  EXPECT_EQ(joinPath({"/home/u", "", "/logs/"}), "/home/u/logs");
  EXPECT_EQ(joinPath({"", ""}), "");
}

// Restores an environment variable when the test ends.
class EnvGuard {
 public:
  // name_ is kept only as a pointer, so the name must outlive the guard; the tests pass literals.
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) saved_ = v;
  }
  ~EnvGuard() {
    if (saved_) ::setenv(name_, saved_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(Env, DefaultLogDirAndTildeExpansion) {
  EnvGuard home("HOME"), local("LOCALAPPDATA");
  ::setenv("HOME", "/home/tester", 1);
  ::unsetenv("LOCALAPPDATA");
  EXPECT_EQ(platform::defaultLogDir(), "/home/tester/.zephyrloom/logs");
  ::setenv("LOCALAPPDATA", "", 1);
  // An empty LOCALAPPDATA falls back to HOME, just like an unset one.
  EXPECT_EQ(platform::defaultLogDir(), "/home/tester/.zephyrloom/logs");
  ::setenv("LOCALAPPDATA", "/data/local/", 1);
  // A set LOCALAPPDATA replaces HOME, uses a directory name without the leading dot, and loses its
  // trailing slash.
  EXPECT_EQ(platform::defaultLogDir(), "/data/local/zephyrloom/logs");

  EXPECT_EQ(platform::expandPath("~"), "/home/tester");
  EXPECT_EQ(platform::expandPath("~/logs"), "/home/tester/logs");
  // A tilde followed by a name is still replaced by HOME plus a slash, while a tilde later in the
  // path is left alone.
  EXPECT_EQ(platform::expandPath("~other/x"), "/home/tester/other/x");
  EXPECT_EQ(platform::expandPath("./a/~b"), "./a/~b");
  EXPECT_EQ(platform::expandPath(""), "");
}

}  // namespace
}  // namespace zl
