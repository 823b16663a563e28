// The executable as a user runs it: standard output, standard error and exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <limits>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace zl::test {
namespace {

// TZ=UTC keeps printed times independent of the host's zone. emplace leaves a TZ the caller
// supplied untouched.
ProcessResult run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
  std::map<std::string, std::string> e = env;
  e.emplace("TZ", "UTC");
  return runProcess(ZL_EXECUTABLE, args, e);
}

const std::string kUsage =
    "zephyrloom - ML experiment tracking\n\nUsage:\n  zephyrloom <command> [options]\n\nCommands:\n"
    "  tui     Interactive terminal UI with charts\n  ls      List projects and runs\n"
    "  show    Show metrics for a run\n  serve   Start the web viewer\n\nExamples:\n"
    "  zephyrloom tui --logdir ./logs\n  zephyrloom ls --logdir ./logs\n"
    "  zephyrloom ls --logdir ./logs --project demo-project\n  zephyrloom show <run-id> --logdir ./logs\n"
    "  zephyrloom serve --logdir ./logs\n\nOptions:\n"
    "  --logdir    Directory containing logs (default: ~/.zephyrloom/logs)\n"
    "  --help      Show this help message\n";

// The ls option help that follows every ls option error. The "list" alias prints the same text.
const std::string kLsHelp =
    "Usage of ls:\n  -logdir string\n    \tDirectory containing logs\n"
    "  -project string\n    \tFilter by project name\n";

// False for a missing path as well as for a non-directory.
bool isDir(const std::string& p) {
  struct stat st{};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Running with no arguments prints usage but exits 1, while the help forms exit 0. Command names
// are case-sensitive, so "LS" is unknown. An empty argument is an unknown command with an empty
// name, reported on stderr followed by a blank line.
TEST(Dispatch, UsageVersionAndUnknownCommands) {
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {{}, kUsage, "", 1},
      {{"help"}, kUsage, "", 0},
      {{"-h"}, kUsage, "", 0},
      {{"--help"}, kUsage, "", 0},
      {{"version"}, "zephyrloom v0.1.0\n", "", 0},
      {{"-v"}, "zephyrloom v0.1.0\n", "", 0},
      {{"--version"}, "zephyrloom v0.1.0\n", "", 0},
      {{"LS"}, kUsage, "Unknown command: LS\n\n", 1},
      {{""}, kUsage, "Unknown command: \n\n", 1},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.out, c.out) << label;
    EXPECT_EQ(r.err, c.err) << label;
    EXPECT_EQ(r.status, c.status) << label;
  }
}

// Option errors exit 2 with the message and then the command's help on stderr, and stdout stays
// empty. Asking for help exits 0. One or two dashes are accepted, three are bad syntax. Every case
// has two arguments, so args[1] labels it.
TEST(Dispatch, OptionErrorsPrintTheMessageAndTheOptionHelp) {
  TempDir tmp;
  struct Case {
    std::vector<std::string> args;
    std::string err;
    int status;
  } cases[] = {
      {{"ls", "--bogus"}, "flag provided but not defined: -bogus\n" + kLsHelp, 2},
      {{"ls", "--logdir"}, "flag needs an argument: -logdir\n" + kLsHelp, 2},
      {{"ls", "---logdir=x"}, "bad flag syntax: ---logdir=x\n" + kLsHelp, 2},
      {{"ls", "-h"}, kLsHelp, 0},
      {{"list", "--help"}, kLsHelp, 0},
      {{"show", "-help"}, "Usage of show:\n  -logdir string\n    \tDirectory containing logs\n", 0},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.out, "") << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
    EXPECT_EQ(r.status, c.status) << c.args[1];
  }
}

// A first argument starting with a dash dispatches to serve. "-help" therefore prints serve's
// help, and "-version" is an unknown serve flag exiting 2, although "-v" and "--version" print the
// version.
TEST(Dispatch, DashLedArgumentsBelongToTheWebViewer) {
  auto help = run({"-help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.err.starts_with("Usage of serve:\n")) << help.err;
  EXPECT_EQ(help.out, "");
  auto version = run({"-version"});
  EXPECT_EQ(version.status, 2);
  EXPECT_TRUE(version.err.starts_with("flag provided but not defined: -version\nUsage of serve:\n")) << version.err;
}

// A small log directory: two projects, one with runs in different offsets and states.
class Listing : public ::testing::Test {
 protected:
  // vision holds three runs: a completed one with tags, config and metrics whose start carries a
  // non-UTC offset, a running one with a non-ASCII name, and a failed one with no start. nlp has
  // one run, and empty-runs has a directory without meta.json.
  void SetUp() override {
    logdir = tmp / "logs";
    writeMeta(logdir, "vision", "run-a", "6f1c2a9e-1b2c-4d5e-8f90-123456789abc", "baseline", "completed",
              "2024-03-05T14:07:09+02:00", R"("tags":["resnet","sweep"])");
    writeFile(logdir + "/vision/run-a/config.json",
              R"({"lr": 0.00001, "batch_size": 32, "steps": 1000000, "optimizer": "adam",
                  "layers": [1, 2, 3], "extra": {"b": "x", "a": 1}, "none": null})");
    // Two points each for loss and acc. The report shows loss 2 and 0.123456 as latest 0.1235, min
    // 0.1235, max 2.0000 and count 2.
    writeRunDb(logdir + "/vision/run-a/run.db",
               {{"loss", 0, 2, 1000}, {"loss", 1, 0.123456, 1001}, {"acc", 0, 0.5, 1000}, {"acc", 1, 2, 1001}});
    writeMeta(logdir, "vision", "run-b", "7a1c2a9e-1b2c-4d5e-8f90-123456789abc", "größer", "running",
              "2024-03-06T01:00:00Z");
    writeMeta(logdir, "vision", "run-c", "8b1c2a9e-1b2c-4d5e-8f90-123456789abc", "no-start", "failed", "");
    writeMeta(logdir, "nlp", "r", "9c1c2a9e-1b2c-4d5e-8f90-123456789abc", "gpt", "aborted", "2023-12-31T23:59:00Z");
    makeDirs(logdir + "/empty-runs/no-meta");
    // nlp's meta.json is newest, then vision's run-b, so nlp lists first even though its run
    // started earliest.
    setMtime(logdir + "/nlp/r/meta.json", 3000000);
    setMtime(logdir + "/vision/run-a/meta.json", 1000000);
    setMtime(logdir + "/vision/run-b/meta.json", 2000000);
    setMtime(logdir + "/vision/run-c/meta.json", 1000000);
  }
  // Sets access and modification time together. utime's result is not checked.
  static void setMtime(const std::string& path, time_t t) {
    struct utimbuf b{t, t};
    utime(path.c_str(), &b);
  }
  TempDir tmp;
  std::string logdir;
};

TEST_F(Listing, ProjectTable) {
  auto r = run({"ls", "--logdir", logdir});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Ordered by newest meta.json; the time column shows the newest start.
  EXPECT_EQ(r.out,
            "PROJECT     RUNS  LAST UPDATED\n"
            "-------     ----  ------------\n"
            "nlp         1     2023-12-31 23:59\n"
            "vision      3     2024-03-06 01:00\n"
            "empty-runs  0     -\n");
}

// Covers the "list" alias and both "-logdir=value" and "-project value" syntax. IDs are cut to 12
// characters. Runs sort by start, newest first, with the startless run last. Padding counts
// characters, not bytes: "größer" is 6 characters and gets 4 spaces to reach the 10-wide column,
// like "baseline" with 2.
TEST_F(Listing, RunTable) {
  auto r = run({"list", "-logdir=" + logdir, "-project", "vision"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Project: vision (3 runs)\n\n"
            "RUN ID        NAME      STATUS     CREATED\n"
            "------        ----      ------     -------\n"
            "7a1c2a9e-1b2  größer    running    2024-03-06 01:00\n"
            "6f1c2a9e-1b2  baseline  completed  2024-03-05 14:07\n"
            "8b1c2a9e-1b2  no-start  failed     -\n");
  // An unknown project is a message with exit status 0, not an error.
  auto none = run({"ls", "--logdir", logdir, "--project", "missing"});
  EXPECT_EQ(none.out, "No runs found in project 'missing'.\n");
  EXPECT_EQ(none.status, 0);
  // Parsing stops at the first non-option word, so the directory after it is ignored.
  auto stopped = run({"ls", "word", "--logdir", "/nonexistent-ignored"}, {{"HOME", tmp / "home"}});
  EXPECT_EQ(stopped.out, "No projects found.\nLogdir: " + tmp / "home/.zephyrloom/logs\n");
}

// 150 runs whose starts are i seconds apart. The %012d padding keeps each id unique and well
// formed.
TEST_F(Listing, AtMostOneHundredRunsAreCounted) {
  for (int i = 0; i < 150; i++) {
    char id[64];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
    char start[64];
    std::snprintf(start, sizeof start, "2024-01-01T00:%02d:%02dZ", i / 60, i % 60);
    writeMeta(logdir, "many", "r" + std::to_string(i), id, "n" + std::to_string(i), "completed", start);
  }
  auto table = run({"ls", "--logdir", logdir});
  // Only 100 runs are counted. LAST UPDATED shows the newest start, run 149 at minute 2, second
  // 29, printed to the minute.
  EXPECT_NE(table.out.find("many        100   2024-01-01 00:02\n"), std::string::npos) << table.out;
  auto runs = run({"ls", "--logdir", logdir, "--project", "many"});
  EXPECT_TRUE(runs.out.starts_with("Project: many (100 runs)\n\n")) << runs.out.substr(0, 80);
  EXPECT_NE(runs.out.find("n149"), std::string::npos);
  // Runs 50 to 149 are kept, so n149 appears and n49 does not.
  EXPECT_EQ(runs.out.find("n49 "), std::string::npos);  // the oldest fifty are not shown
}

// With no option, setting LOCALAPPDATA moves the default to <LOCALAPPDATA>/zephyrloom/logs. A "~"
// option is expanded against HOME and its ".." resolved. An explicit path that does not exist is
// created.
TEST_F(Listing, MissingLogDirectoryIsCreatedAndDefaultsFollowTheEnvironment) {
  std::string fresh = tmp / "new/logs";
  auto r = run({"ls", "--logdir", fresh});
  EXPECT_EQ(r.out, "No projects found.\nLogdir: " + fresh + "\n");
  EXPECT_TRUE(isDir(fresh));
  auto local = run({"ls"}, {{"LOCALAPPDATA", tmp / "appdata"}});
  EXPECT_EQ(local.out, "No projects found.\nLogdir: " + tmp / "appdata/zephyrloom/logs\n");
  auto tilde = run({"ls", "--logdir", "~/x/../logs2"}, {{"HOME", tmp / "home"}});
  EXPECT_EQ(tilde.out, "No projects found.\nLogdir: " + tmp / "home/logs2\n");
}

// The words after the id are ignored because parsing stops at it. Config keys and nested map keys
// are sorted. Numbers print in shortest form, with an exponent for 1e-05 and 1e+06. Null prints as
// <nil>, tags are comma-joined, and metric values use four decimals.
TEST_F(Listing, RunReport) {
  auto r = run({"show", "--logdir", logdir, "6f1c2a9e-1b2c-4d5e-8f90-123456789abc", "ignored", "--logdir", "x"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "Run: baseline\n"
            "ID:  6f1c2a9e-1b2c-4d5e-8f90-123456789abc\n"
            "Status: completed\n"
            "Started: 2024-03-05 14:07:09\n"
            "\n"
            "Config:\n"
            "  batch_size:  32\n"
            "  extra:       map[a:1 b:x]\n"
            "  layers:      [1 2 3]\n"
            "  lr:          1e-05\n"
            "  none:        <nil>\n"
            "  optimizer:   adam\n"
            "  steps:       1e+06\n"
            "\n"
            "Tags: resnet, sweep\n"
            "\n"
            "Metrics:\n"
            "  NAME  LATEST  MIN     MAX     COUNT\n"
            "  ----  ------  ---     ---     -----\n"
            "  acc   2.0000  0.5000  2.0000  2\n"
            "  loss  0.1235  0.1235  2.0000  2\n");
}

// Without an id the command fails before any log directory is created.
TEST_F(Listing, RunReportFailures) {
  std::string home = tmp / "home";
  auto noId = run({"show"}, {{"HOME", home}});
  EXPECT_EQ(noId.err, "Error: run ID required\nUsage: zephyrloom show <run-id> --logdir ./logs\n");
  EXPECT_EQ(noId.status, 1);
  EXPECT_FALSE(isDir(home + "/.zephyrloom/logs"));  // nothing is created without an id

  // The option after the identifier is ignored: the run is looked up in the default directory.
  auto late = run({"show", "6f1c2a9e-1b2c-4d5e-8f90-123456789abc", "--logdir", logdir}, {{"HOME", home}});
  EXPECT_EQ(late.err, "Error: run not found: 6f1c2a9e-1b2c-4d5e-8f90-123456789abc\n");
  EXPECT_EQ(late.status, 1);

  // A run without run.db prints its head, then fails on the metric names.
  auto noDb = run({"show", "--logdir", logdir, "8b1c2a9e-1b2c-4d5e-8f90-123456789abc"});
  EXPECT_EQ(noDb.out, "Run: no-start\nID:  8b1c2a9e-1b2c-4d5e-8f90-123456789abc\nStatus: failed\n\n");
  EXPECT_EQ(noDb.err, "Error getting metrics: unable to open database file\n");
  EXPECT_EQ(noDb.status, 1);
  EXPECT_EQ(listDir(logdir + "/vision/run-c"), (std::vector<std::string>{"meta.json"}));

  // With an empty database the report ends with "No metrics recorded." and exits 0. The Started
  // line appears because this run has a start, unlike run-c.
  writeRunDb(logdir + "/vision/run-b/run.db", {});
  auto empty = run({"show", "--logdir", logdir, "7a1c2a9e-1b2c-4d5e-8f90-123456789abc"});
  EXPECT_EQ(empty.out,
            "Run: größer\nID:  7a1c2a9e-1b2c-4d5e-8f90-123456789abc\nStatus: running\n"
            "Started: 2024-03-06 01:00:00\n\nNo metrics recorded.\n");
  EXPECT_EQ(empty.status, 0);
}

// A missing value prints as NaN when it is the latest, while min and max still come from the
// finite point 1. Infinity prints as +Inf in every column.
TEST_F(Listing, NonFiniteValuesPrintWithTheirNames) {
  writeRunDb(logdir + "/nlp/r/run.db",
             {{"loss", 0, 1, 1000}, {"loss", 1, std::nullopt, 1001}, {"grad", 0, std::numeric_limits<double>::infinity(), 1000}});
  auto r = run({"show", "--logdir", logdir, "9c1c2a9e-1b2c-4d5e-8f90-123456789abc"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  grad  +Inf    +Inf    +Inf    1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  loss  NaN     1.0000  1.0000  2\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace zl::test
