// The SQL over one run's `metrics` table. Latest values and summaries come from one
// sequential scan aggregated here: a GROUP BY over an unindexed table sorts every row, and
// a correlated sub-query for the latest step is quadratic.
#pragma once

#include <map>
#include <string>

#include "base/context.hpp"
#include "storage/records.hpp"
#include "storage/run_db.hpp"

namespace zl::storage {

Result<MaybeList<std::string>> queryMetricNames(RunDb& db, const Context& ctx);
Result<MaybeList<MetricPoint>> queryMetricSeries(RunDb& db, const Context& ctx, const std::string& name,
                                                 const MetricSeriesOptions& options);
// The latest value of every metric; remembered until the database files change.
Result<std::map<std::string, double>> queryLatestMetrics(RunDb& db, const Context& ctx);
// Everything but RunID.
Result<MetricsSummary> queryMetricsSummary(RunDb& db, const Context& ctx);

// Indexes of the rows kept when n rows are thinned to maxPoints: trunc(j * n / maxPoints).
std::vector<size_t> thinningIndexes(size_t n, int64_t maxPoints);

}  // namespace zl::storage
