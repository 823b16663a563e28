// Walking the log directory: projects, runs, and finding a run by its identifier.
#include <algorithm>
#include <mutex>

#include "base/json_decode.hpp"
#include "base/path.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "storage/storage.hpp"

namespace zl::storage {

// Expands only a leading '~' by joining the home directory with the rest of the path, so "~/logs"
// becomes the home directory plus "/logs". The CLI tests expect "~/x/../logs2" to end up as
// home/logs2. mkdirAll then creates the directory and any missing parents with mode 0755. A
// missing home directory or a failed mkdir returns a wrapped error, and no Storage is built.
Result<std::unique_ptr<Storage>> Storage::New(const std::string& logdir) {
  std::string path = logdir;
  if (!path.empty() && path[0] == '~') {
    auto home = platform::homeDir();
    if (!home) return failWrap("failed to get home directory", Error("$HOME is not defined"));
    path = joinPath({*home, std::string_view(path).substr(1)});
  }
  if (auto s = platform::mkdirAll(path, 0755); !s) return failWrap("failed to create logdir", s.error());
  return std::unique_ptr<Storage>(new Storage(path));
}

// Close empties the cache after closing it, so calling Close explicitly before destruction is
// harmless: the second pass loops over nothing.
Storage::~Storage() { Close(); }

// Each non-hidden subdirectory of logdir is a project, and each subdirectory inside it is a run.
// The shared lock lets listings run together while keeping out anyone holding treeMu_ exclusively.
// A project directory that cannot be read is skipped instead of failing the whole listing.
Result<MaybeList<Project>> Storage::ListProjects(const Context&) {
  std::shared_lock tree(treeMu_);
  auto entries = platform::readDir(logdir_);
  if (!entries) return failWrap("failed to read logdir", entries.error());
  std::vector<Project> projects;
  for (const auto& e : *entries) {
    if (!e.isDir || e.name.starts_with(".")) continue;
    std::string projectDir = joinPath({logdir_, e.name});
    auto runs = platform::readDir(projectDir);
    if (!runs) continue;
    Project p{e.name, e.name, 0, Time{}};
    for (const auto& r : *runs) {
      if (!r.isDir) continue;
      p.RunCount++;
      // A run without a readable meta.json still counts toward RunCount but never moves
      // LastUpdated, which keeps the newest meta.json modification time.
      if (auto t = platform::modTime(joinPath({projectDir, r.name, "meta.json"})); t && p.LastUpdated.before(*t)) {
        p.LastUpdated = *t;
      }
    }
    // Projects with no run directories are left out entirely.
    if (p.RunCount >= 1) projects.push_back(std::move(p));
  }
  // No projects gives a default-constructed MaybeList, not one wrapping an empty vector.
  if (projects.empty()) return MaybeList<Project>{};
  // Swapping the arguments sorts newest first. Being stable, projects with equal times keep
  // readDir order.
  std::stable_sort(projects.begin(), projects.end(),
                   [](const Project& a, const Project& b) { return b.LastUpdated.before(a.LastUpdated); });
  return MaybeList<Project>(std::move(projects));
}

Result<MaybeList<domain::Run>> Storage::ListRuns(const Context&, const std::string& project,
                                                 const ListRunsOptions& options) {
  std::shared_lock tree(treeMu_);
  // Empty, ".", ".." or slash-containing names would point at logdir itself, its parent or a
  // nested path. These names get an empty list instead of being read.
  if (project.empty() || project == "." || project == ".." || project.find('/') != std::string::npos) {
    return MaybeList<domain::Run>(std::vector<domain::Run>{});
  }
  std::string projectDir = joinPath({logdir_, project});
  auto entries = platform::readDir(projectDir);
  if (!entries) {
    // A missing project is an empty list, but any other read error is returned.
    if (entries.error().isNotExist()) return MaybeList<domain::Run>(std::vector<domain::Run>{});
    return failWrap("failed to read project directory", entries.error());
  }
  std::vector<LoadedRun> runs;
  for (const auto& e : *entries) {
    if (!e.isDir) continue;
    auto loaded = loadRunMeta(joinPath({projectDir, e.name}));
    if (!loaded) continue;
    const domain::Run& r = loaded->run;
    if (options.Status && r.Status != *options.Status) continue;
    // all_of over an empty Tags is true, so with no tag filter every run passes. Otherwise a run
    // must carry every requested tag: asking for {"resnet","sweep"} keeps a run tagged resnet,
    // sweep, x but drops one tagged only resnet.
    bool hasTags = std::all_of(options.Tags.begin(), options.Tags.end(), [&](const std::string& t) {
      return std::find(r.Tags.begin(), r.Tags.end(), t) != r.Tags.end();
    });
    if (!hasTags) continue;
    runs.push_back(std::move(*loaded));
  }
  // No matching run gives a default MaybeList, unlike the explicit empty vector for a bad or
  // missing project.
  if (runs.empty()) return MaybeList<domain::Run>{};

  // "name" and "status" sort by those fields. Any other value, including empty, sorts by
  // StartedAt.
  const std::string& by = options.OrderBy;
  auto less = [&by](const LoadedRun& a, const LoadedRun& b) {
    if (by == "name") return a.run.Name < b.run.Name;
    if (by == "status") return a.run.Status < b.run.Status;
    return a.run.StartedAt.before(b.run.StartedAt);
  };
  // Empty or "desc" means descending and anything else ascending. Descending swaps the
  // comparator's arguments, so the stable sort keeps readDir order for equal keys in both
  // directions.
  bool desc = options.OrderDir.empty() || options.OrderDir == "desc";
  std::stable_sort(runs.begin(), runs.end(),
                   [&](const LoadedRun& a, const LoadedRun& b) { return desc ? less(b, a) : less(a, b); });

  auto n = static_cast<int64_t>(runs.size());
  // Offset applies only when it is positive and below the count, and Limit is applied after it.
  // With 5 runs, Offset 2 and Limit 2 return the third and fourth runs. An offset of 5 or more
  // leaves all 5 in place.
  if (options.Offset > 0 && options.Offset < n) runs.erase(runs.begin(), runs.begin() + options.Offset);
  if (options.Limit > 0 && options.Limit < static_cast<int64_t>(runs.size())) runs.resize(options.Limit);

  // Metrics are loaded only for the runs left after paging.
  if (options.WithLatestMetrics) fillLatestMetrics(runs);
  std::vector<domain::Run> out;
  out.reserve(runs.size());
  for (auto& r : runs) out.push_back(std::move(r.run));
  return MaybeList<domain::Run>(std::move(out));
}

// Scans every run of every project and compares the stored ID's string form with id, returning the
// first match. The cost is linear in the number of runs. The one-element vector lets
// fillLatestMetrics be reused for a single run.
Result<domain::Run> Storage::GetRun(const Context&, const std::string& id, bool withLatestMetrics) {
  std::shared_lock tree(treeMu_);
  auto entries = platform::readDir(logdir_);
  if (!entries) return failWrap("failed to read logdir", entries.error());
  for (const auto& e : *entries) {
    if (!e.isDir) continue;
    std::string projectDir = joinPath({logdir_, e.name});
    auto runs = platform::readDir(projectDir);
    if (!runs) continue;
    for (const auto& r : *runs) {
      if (!r.isDir) continue;
      auto loaded = loadRunMeta(joinPath({projectDir, r.name}));
      if (!loaded || loaded->run.ID.toString() != id) continue;
      std::vector<LoadedRun> found{std::move(*loaded)};
      if (withLatestMetrics) fillLatestMetrics(found);
      return std::move(found[0].run);
    }
  }
  return fail("run not found: " + id);
}

// Reads the raw "id" string from each meta.json instead of using loadRunMeta. For an id stored in
// several runs, the first directory found is kept. This method takes no lock itself.
Result<std::map<std::string, std::string>> Storage::findRunDirs(const std::vector<std::string>& ids) const {
  std::map<std::string, std::string> found;
  auto entries = platform::readDir(logdir_);
  if (!entries) return fail(entries.error());
  for (const auto& e : *entries) {
    if (!e.isDir) continue;
    std::string projectDir = joinPath({logdir_, e.name});
    auto runs = platform::readDir(projectDir);
    if (!runs) continue;
    for (const auto& r : *runs) {
      if (!r.isDir) continue;
      std::string runDir = joinPath({projectDir, r.name});
      auto text = platform::readFile(joinPath({runDir, "meta.json"}));
      if (!text) continue;
      auto doc = parseJsonDocument(*text);
      if (!doc) continue;
      const OrderedJson* idv = findField(*doc, "id");
      if (!idv || !idv->is_string()) continue;
      const auto& stored = idv->get_ref<const std::string&>();
      if (std::find(ids.begin(), ids.end(), stored) != ids.end() && !found.contains(stored)) {
        found.emplace(stored, runDir);
        // The scan returns early once every requested id is found. If ids repeats a value, the map
        // can never reach ids.size(), so the scan runs to the end.
        if (found.size() == ids.size()) return found;
      }
    }
  }
  return found;
}

Result<std::string> Storage::findRunDir(const std::string& id) const {
  auto dirs = findRunDirs({id});
  if (!dirs) return fail(dirs.error());
  auto it = dirs->find(id);
  if (it == dirs->end()) return fail("run not found: " + id);
  return it->second;
}

// Holding cacheMu_ exclusively, closes every cached database and then empties the cache.
void Storage::Close() {
  std::unique_lock lock(cacheMu_);
  for (auto& [id, db] : cache_) db->closeAll();
  cache_.clear();
}

// Health is exactly the status of stat on logdir.
Status Storage::Health(const Context&) const { return platform::statPath(logdir_); }

}  // namespace zl::storage
