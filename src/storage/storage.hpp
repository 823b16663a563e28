// The log store: the only view of the log directory. It never writes a run; it walks the tree
// afresh on every call and caches nothing but open run databases.
//
// Lock order: the tree lock (shared only) before the database-cache lock.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "domain/continuation.hpp"
#include "domain/run.hpp"
#include "storage/records.hpp"
#include "storage/run_db.hpp"
#include "storage/metric_queries.hpp"

namespace zl::storage {

class Storage {
 public:
  // Expands a leading "~" and creates the directory (mode 0755) when missing.
  static Result<std::unique_ptr<Storage>> New(const std::string& logdir);
  ~Storage();
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  // Newest meta.json first; no list when no project qualifies.
  Result<MaybeList<Project>> ListProjects(const Context& ctx);
  // An empty list for a project that does not exist (or an invalid slug); no list when the
  // directory exists but no run remains.
  Result<MaybeList<domain::Run>> ListRuns(const Context& ctx, const std::string& project,
                                          const ListRunsOptions& options);
  // The first run, in name order of project then run directory, whose canonical id equals
  // the text.
  Result<domain::Run> GetRun(const Context& ctx, const std::string& id, bool withLatestMetrics = true);

  // Metric queries; the identifier text is compared with the stored id byte for byte.
  Result<MaybeList<std::string>> GetMetricNames(const Context& ctx, const std::string& id);
  Result<MaybeList<MetricPoint>> GetMetricSeries(const Context& ctx, const std::string& id, const std::string& name,
                                                 const MetricSeriesOptions& options);
  Result<std::map<std::string, double>> GetLatestMetrics(const Context& ctx, const std::string& id);
  Result<MetricsSummary> GetMetricsSummary(const Context& ctx, const std::string& id);

  Result<std::vector<domain::Continuation>> GetContinuations(const Context& ctx, const std::string& id);

  // Closes every cached database; the store stays usable.
  void Close();
  const std::string& LogDir() const { return logdir_; }
  Status Health(const Context& ctx) const;

  // Number of cached database handles (for tests and diagnostics).
  size_t cachedDatabaseCount();

 private:
  explicit Storage(std::string logdir) : logdir_(std::move(logdir)) {}

  struct LoadedRun {
    domain::Run run;
    std::string idText;  // the id exactly as meta.json stores it
  };
  Result<LoadedRun> loadRunMeta(const std::string& runDir) const;
  // Latest values from the run's database; a failure leaves them empty.
  void fillLatestMetrics(std::vector<LoadedRun>& runs);
  Result<domain::Run> findRunByID(const std::string& projectDir, const std::string& id);
  // Run directories whose stored id text equals one of the identifiers (first match each).
  Result<std::map<std::string, std::string>> findRunDirs(const std::vector<std::string>& ids) const;
  Result<std::string> findRunDir(const std::string& id) const;
  Result<std::shared_ptr<RunDb>> getRunDB(const std::string& id);
  Result<std::shared_ptr<RunDb>> openAndCache(const std::string& id, const std::string& path);

  std::string logdir_;
  mutable std::shared_mutex treeMu_;
  std::shared_mutex cacheMu_;
  std::unordered_map<std::string, std::shared_ptr<RunDb>> cache_;
};

}  // namespace zl::storage
