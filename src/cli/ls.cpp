// `ls`: the project table, or one project's run table.
#include <cstdio>

#include <fmt/format.h>

#include "base/tab_writer.hpp"
#include "cli/commands.hpp"
#include "storage/storage.hpp"

namespace zl::cli {

namespace {

// The zero time, meaning a run with no start time, prints as "-".
std::string startText(const Time& t) { return t.isZero() ? "-" : t.dateMinute(); }

int listProjects(storage::Storage& store) {
  Context ctx = Context::background();
  auto projects = store.ListProjects(ctx);
  if (!projects) {
    fmt::print(stderr, "Error listing projects: {}\n", projects.error().message());
    return 1;
  }
  // A missing list and an empty list both print the same message and exit with status 0.
  if (!*projects || (*projects)->empty()) {
    fmt::print("No projects found.\nLogdir: {}\n", store.LogDir());
    return 0;
  }
  TabWriter w(stdout);
  w.write("PROJECT\tRUNS\tLAST UPDATED\n");
  w.write("-------\t----\t------------\n");
  storage::ListRunsOptions opts;
  opts.Limit = 100;
  opts.WithLatestMetrics = false;  // never printed here
  for (const auto& p : **projects) {
    size_t count = 0;
    std::string last = "-";
    // A project whose runs cannot be listed still gets a row, with 0 runs and "-". The count stops
    // at the limit of 100.
    if (auto runs = store.ListRuns(ctx, p.Slug, opts); runs && *runs && !(*runs)->empty()) {
      count = (*runs)->size();
      last = startText((*runs)->front().StartedAt);
    }
    w.write(fmt::format("{}\t{}\t{}\n", p.Name, count, last));
  }
  w.flush();
  return 0;
}

int listRuns(storage::Storage& store, const std::string& project) {
  storage::ListRunsOptions opts;
  opts.Limit = 100;
  // Runs are listed newest first, so the table starts with the latest run.
  opts.OrderBy = "started_at";
  opts.OrderDir = "desc";
  opts.WithLatestMetrics = false;
  auto runs = store.ListRuns(Context::background(), project, opts);
  if (!runs) {
    fmt::print(stderr, "Error listing runs: {}\n", runs.error().message());
    return 1;
  }
  if (!*runs || (*runs)->empty()) {
    fmt::print("No runs found in project '{}'.\n", project);
    return 0;
  }
  fmt::print("Project: {} ({} runs)\n\n", project, (*runs)->size());
  std::fflush(stdout);
  TabWriter w(stdout);
  w.write("RUN ID\tNAME\tSTATUS\tCREATED\n");
  w.write("------\t----\t------\t-------\n");
  for (const auto& r : **runs) {
    // Only the first 12 characters of the ID are shown: the first group of eight, the hyphen and
    // three more digits.
    w.write(fmt::format("{}\t{}\t{}\t{}\n", r.ID.toString().substr(0, 12), r.Name, r.Status, startText(r.StartedAt)));
  }
  w.flush();
  return 0;
}

}  // namespace

int listCmd(const Args& args) {
  FlagSet flags("ls");
  std::string logdir, project;
  flags.stringFlag("logdir", &logdir, "", "Directory containing logs");
  flags.stringFlag("project", &project, "", "Filter by project name");
  // Help or an option error ends the command here, with parseOptions' status.
  if (auto status = parseOptions(flags, args)) return *status;

  auto store = storage::Storage::New(resolveLogDir(logdir));
  if (!store) {
    fmt::print(stderr, "Error: {}\n", store.error().message());
    return 1;
  }
  int status = project.empty() ? listProjects(**store) : listRuns(**store, project);
  // The store is closed only after a successful listing.
  if (status == 0) (*store)->Close();
  return status;
}

}  // namespace zl::cli
