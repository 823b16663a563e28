// `show`: a plain-text report of one run.
#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "base/number_text.hpp"
#include "base/tab_writer.hpp"
#include "base/value_text.hpp"
#include "cli/commands.hpp"
#include "storage/storage.hpp"

namespace zl::cli {

// Prints a run's header, its config, its tags and a table of its metrics to stdout. Every failure
// is reported on stderr and returns 1; a finished report returns 0. The first positional argument
// is the run ID, and any further positionals are ignored.
int showCmd(const Args& args) {
  FlagSet flags("show");
  std::string logdir;
  flags.stringFlag("logdir", &logdir, "", "Directory containing logs");
  // A status from parseOptions ends the command at once, and that status becomes the exit code.
  if (auto status = parseOptions(flags, args)) return *status;
  if (flags.args().empty()) {
    fmt::print(stderr, "Error: run ID required\nUsage: zephyrloom show <run-id> --logdir ./logs\n");
    return 1;
  }
  const std::string& runId = flags.args()[0];

  auto storeResult = storage::Storage::New(resolveLogDir(logdir));
  if (!storeResult) {
    fmt::print(stderr, "Error: {}\n", storeResult.error().message());
    return 1;
  }
  storage::Storage& store = **storeResult;
  Context ctx = Context::background();

  // The latest values are read below, once, from the metric queries.
  auto run = store.GetRun(ctx, runId, /*withLatestMetrics=*/false);
  // Any failed lookup is reported as "run not found", with no further reason.
  if (!run) {
    fmt::print(stderr, "Error: run not found: {}\n", runId);
    return 1;
  }
  fmt::print("Run: {}\n", run->Name);
  fmt::print("ID:  {}\n", run->ID.toString());
  fmt::print("Status: {}\n", run->Status);
  // A zero start time is left out instead of being printed.
  if (!run->StartedAt.isZero()) fmt::print("Started: {}\n", run->StartedAt.dateSecond());
  fmt::print("\n");

  // Config is printed only when it is a non-empty object, so an array or a scalar config prints
  // nothing.
  if (run->Config.is_object() && !run->Config.empty()) {
    fmt::print("Config:\n");
    // Flushing here makes sure everything printed so far is out before TabWriter starts writing to
    // stdout.
    std::fflush(stdout);
    TabWriter w(stdout);
    for (const auto& [key, value] : run->Config.items()) {  // keys in byte order
      // Each row is a single write with a tab between key and value, and w.flush below ends the
      // table.
      w.write(fmt::format("  {}:\t{}\n", key, formatValue(value)));
    }
    w.flush();
    fmt::print("\n");
  }
  if (!run->Tags.empty()) {
    std::string tags;
    // Tags are joined with ", ", so {"a", "b"} prints as "a, b".
    for (size_t i = 0; i < run->Tags.size(); i++) tags += (i ? ", " : "") + run->Tags[i];
    fmt::print("Tags: {}\n\n", tags);
  }

  auto names = store.GetMetricNames(ctx, runId);
  if (!names) {
    // stdout is flushed before the error goes to stderr, so both streams keep their order when
    // they share a terminal.
    std::fflush(stdout);
    fmt::print(stderr, "Error getting metrics: {}\n", names.error().message());
    return 1;
  }
  // A null list and an empty list are treated alike: the report ends with a note and exits 0.
  if (!*names || (*names)->empty()) {
    fmt::print("No metrics recorded.\n");
    store.Close();
    return 0;
  }
  auto latest = store.GetLatestMetrics(ctx, runId);
  if (!latest) {
    std::fflush(stdout);
    fmt::print(stderr, "Error getting latest metrics: {}\n", latest.error().message());
    return 1;
  }
  std::map<std::string, storage::MetricSummary> summary;
  // The summary is optional. If it fails or has no list, MIN, MAX and COUNT are shown as "-" for
  // every metric.
  if (auto s = store.GetMetricsSummary(ctx, runId); s && s->Metrics) {
    for (auto& m : *s->Metrics) summary.emplace(m.Name, m);
  }

  fmt::print("Metrics:\n");
  std::fflush(stdout);
  TabWriter w(stdout);
  w.write("  NAME\tLATEST\tMIN\tMAX\tCOUNT\n");
  w.write("  ----\t------\t---\t---\t-----\n");
  // The names are copied and sorted, so rows come out in byte order whatever order storage returns
  // them in.
  std::vector<std::string> sorted = **names;
  std::sort(sorted.begin(), sorted.end());
  for (const auto& name : sorted) {
    auto l = latest->find(name);
    // A metric with no latest value shows "-"; any other value goes through formatFixed with a
    // precision of 4.
    std::string latestText = l == latest->end() ? "-" : formatFixed(l->second, 4);
    std::string minText = "-", maxText = "-", countText = "-";
    // MIN, MAX and COUNT are filled together, from one summary entry.
    if (auto m = summary.find(name); m != summary.end()) {
      minText = formatFixed(m->second.MinValue, 4);
      maxText = formatFixed(m->second.MaxValue, 4);
      countText = std::to_string(m->second.Count);
    }
    w.write(fmt::format("  {}\t{}\t{}\t{}\t{}\n", name, latestText, minText, maxText, countText));
  }
  w.flush();
  store.Close();
  return 0;
}

}  // namespace zl::cli
