// The metric operations of the store: find the run's database, then query it.
#include "storage/storage.hpp"

namespace zl::storage {

// Each of these looks the run's database up through the cache, walking the log tree only on a
// miss. A lookup error is returned unchanged; otherwise the dereferenced RunDb goes to the
// matching query.
Result<MaybeList<std::string>> Storage::GetMetricNames(const Context& ctx, const std::string& id) {
  auto db = getRunDB(id);
  if (!db) return fail(db.error());
  return queryMetricNames(**db, ctx);
}

Result<MaybeList<MetricPoint>> Storage::GetMetricSeries(const Context& ctx, const std::string& id,
                                                        const std::string& name, const MetricSeriesOptions& options) {
  auto db = getRunDB(id);
  if (!db) return fail(db.error());
  return queryMetricSeries(**db, ctx, name, options);
}

Result<std::map<std::string, double>> Storage::GetLatestMetrics(const Context& ctx, const std::string& id) {
  auto db = getRunDB(id);
  if (!db) return fail(db.error());
  return queryLatestMetrics(**db, ctx);
}

Result<MetricsSummary> Storage::GetMetricsSummary(const Context& ctx, const std::string& id) {
  auto db = getRunDB(id);
  if (!db) return fail(db.error());
  // The summary query leaves RunID empty, and a failed query returns its error before RunID is
  // set.
  auto s = queryMetricsSummary(**db, ctx);
  if (!s) return fail(s.error());
  // RunID is filled with the identifier text the caller passed, which the cache lookup matched
  // byte for byte against the stored id.
  s->RunID = id;
  return s;
}

}  // namespace zl::storage
