// The cache of open run databases, keyed by the identifier text callers pass.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "base/path.hpp"
#include "storage/storage.hpp"

namespace zl::storage {

Result<std::shared_ptr<RunDb>> Storage::openAndCache(const std::string& id, const std::string& path) {
  std::unique_lock lock(cacheMu_);
  // Another thread may have opened it while we searched without the lock.
  if (auto it = cache_.find(id); it != cache_.end()) return it->second;
  auto db = RunDb::open(path);
  if (!db) return fail(db.error());
  cache_.emplace(id, *db);
  return *db;
}

Result<std::shared_ptr<RunDb>> Storage::getRunDB(const std::string& id) {
  {
    std::shared_lock lock(cacheMu_);
    if (auto it = cache_.find(id); it != cache_.end()) return it->second;
  }
  auto dirs = findRunDirs({id});
  if (!dirs) return fail(dirs.error());
  auto it = dirs->find(id);
  if (it == dirs->end()) return fail("run database not found: " + id);
  return openAndCache(id, joinPath({it->second, "run.db"}));
}

void Storage::fillLatestMetrics(std::vector<LoadedRun>& runs) {
  // One walk of the tree finds every database not yet cached, instead of one walk per run.
  std::vector<std::string> missing;
  {
    std::shared_lock lock(cacheMu_);
    for (const auto& r : runs) {
      if (!cache_.contains(r.idText)) missing.push_back(r.idText);
    }
  }
  if (!missing.empty()) {
    if (auto dirs = findRunDirs(missing)) {
      for (const auto& [id, dir] : *dirs) (void)openAndCache(id, joinPath({dir, "run.db"}));
    }
  }
  // Latest values are computed outside the caller's request deadline, as a run's own data.
  // Each run is one scan of its database; spread them over the cores.
  std::vector<std::shared_ptr<RunDb>> dbs(runs.size());
  {
    std::shared_lock lock(cacheMu_);
    for (size_t i = 0; i < runs.size(); i++) {
      if (auto it = cache_.find(runs[i].idText); it != cache_.end()) dbs[i] = it->second;
    }
  }
  std::atomic<size_t> next{0};
  auto work = [&] {
    Context background = Context::background();
    for (size_t i = next++; i < runs.size(); i = next++) {
      if (!dbs[i]) continue;  // no database (or none that opens): no latest values
      if (auto latest = queryLatestMetrics(*dbs[i], background)) runs[i].run.LatestMetrics = std::move(*latest);
    }
  };
  // Helper threads are shared by the whole process: under many concurrent requests each one
  // scans on its own thread instead of oversubscribing the cores.
  static std::atomic<unsigned> helpersInUse{0};
  const unsigned maxHelpers = std::max(1u, std::thread::hardware_concurrency()) - 1;
  size_t wanted = std::min<size_t>(maxHelpers, (runs.size() + 3) / 4);
  std::vector<std::thread> threads;
  for (size_t w = 1; w < wanted + 1; w++) {
    if (helpersInUse.fetch_add(1) >= maxHelpers) {
      helpersInUse.fetch_sub(1);
      break;
    }
    threads.emplace_back([&] {
      work();
      helpersInUse.fetch_sub(1);
    });
  }
  work();
  for (auto& t : threads) t.join();
}

size_t Storage::cachedDatabaseCount() {
  std::shared_lock lock(cacheMu_);
  return cache_.size();
}

}  // namespace zl::storage
