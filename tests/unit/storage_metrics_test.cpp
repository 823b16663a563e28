// Metric queries against real run databases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "storage/storage.hpp"
#include "support/temp_dir.hpp"

namespace zl::storage {
namespace {

using test::Sample;
using test::TempDir;

const std::string kId = "11111111-1111-4111-8111-111111111111";

// Each test writes its own run.db and opens a new Storage through store(), while meta.json for kId
// is written once in SetUp. TZ is forced to UTC before any time is formatted.
class MetricQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    test::writeMeta(tmp.path(), "p", "r", kId, "run", "running", "2024-01-01T00:00:00Z");
  }
  // Replaces both the database file and the Storage, so a returned reference stays valid only
  // until the next call.
  Storage& store(const std::vector<Sample>& rows) {
    test::writeRunDb(tmp / "p/r/run.db", rows);
    store_ = std::move(*Storage::New(tmp.path()));
    return *store_;
  }
  // An absent list and an empty one both give an empty vector.
  std::vector<int64_t> steps(const MaybeList<MetricPoint>& pts) {
    std::vector<int64_t> out;
    if (pts) {
      for (const auto& p : *pts) out.push_back(p.Step);
    }
    return out;
  }
  TempDir tmp;
  std::unique_ptr<Storage> store_;
  Context ctx = Context::background();
};

// Row i has step i, value i*0.5 and time t0+i seconds; for example, row 3 of the default series is
// at 1700000003.
std::vector<Sample> series(const std::string& name, int n, double t0 = 1700000000) {
  std::vector<Sample> rows;
  for (int i = 0; i < n; i++) rows.push_back({name, i, i * 0.5, t0 + i});
  return rows;
}

TEST(Thinning, TakesTruncatedMultiplesOfTheRatio) {
  using V = std::vector<size_t>;
  EXPECT_EQ(thinningIndexes(10, 4), (V{0, 2, 5, 7}));
  EXPECT_EQ(thinningIndexes(3, 3), (V{0, 1, 2}));
  EXPECT_EQ(thinningIndexes(3, 0), (V{0, 1, 2}));
  auto big = thinningIndexes(2500, 1000);
  ASSERT_EQ(big.size(), 1000u);
  EXPECT_EQ((V{big[0], big[1], big[2], big[3], big[4]}), (V{0, 2, 5, 7, 10}));
  EXPECT_EQ(big.back(), 2497u);
}

// Rows are stored in reverse with a second metric mixed in. Results must come back in step order
// and only for the named metric.
TEST_F(MetricQueries, SeriesFiltersOrdersLimitsAndThins) {
  std::vector<Sample> rows = series("loss", 20);
  std::reverse(rows.begin(), rows.end());  // stored out of order
  rows.push_back({"other", 5, 1, 1700000000});
  Storage& s = store(rows);
  using V = std::vector<int64_t>;
  auto get = [&](MetricSeriesOptions o) {
    auto r = s.GetMetricSeries(ctx, kId, "loss", o);
    EXPECT_TRUE(r) << r.error().message();
    return steps(*r);
  };
  EXPECT_EQ(get({.MinStep = 10, .MaxStep = 12}), (V{10, 11, 12}));
  // The limit is applied before thinning: ten rows thinned to four by the 10/4 ratio give steps 0,
  // 2, 5 and 7.
  EXPECT_EQ(get({.MaxPoints = 4, .Limit = 10}), (V{0, 2, 5, 7}));
  EXPECT_EQ(get({.Limit = 3, .Offset = 2}), (V{2, 3, 4}));
  EXPECT_EQ(get({.Offset = 18}), (V{18, 19}));  // an offset without a limit works
  // Time bounds compare whole seconds: 1700000003 <= t <= 1700000004.
  EXPECT_EQ(get({.StartTime = Time::fromUnix(1700000003, 900000000), .EndTime = Time::fromUnix(1700000004)}),
            (V{3, 4}));
  // An empty step range, like the unknown name below, succeeds with no list rather than an empty
  // one.
  auto none = s.GetMetricSeries(ctx, kId, "loss", {.MinStep = 5, .MaxStep = 4});
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto unknown = s.GetMetricSeries(ctx, kId, "nope", {});
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(*unknown);
}

// The series keeps the .25-second fraction of the stored time, while the summary's first time
// drops it.
TEST_F(MetricQueries, SampleTimesKeepTheirFraction) {
  Storage& s = store({{"m", 0, 1, 1700000000.25}});
  auto pts = s.GetMetricSeries(ctx, kId, "m", {});
  ASSERT_TRUE(pts && *pts);
  EXPECT_EQ((**pts)[0].Time.rfc3339(), "2023-11-14T22:13:20.25Z");
  auto sum = s.GetMetricsSummary(ctx, kId);
  ASSERT_TRUE(sum && sum->Metrics);
  EXPECT_EQ((*sum->Metrics)[0].FirstTime.rfc3339(), "2023-11-14T22:13:20Z");
}

// Rows are out of step order, and the last diverged row has a NULL value.
TEST_F(MetricQueries, NamesLatestAndSummary) {
  Storage& s = store({{"loss", 0, 4, 100},
                      {"loss", 2, 1, 102},
                      {"loss", 1, 3, 101.5},
                      {"acc", 5, 0.5, 90},
                      {"acc", 3, 0.25, 95},
                      {"diverged", 0, 1, 100},
                      {"diverged", 1, std::nullopt, 101}});  // a logged NaN
  auto names = s.GetMetricNames(ctx, kId);
  ASSERT_TRUE(names && *names);
  EXPECT_EQ(**names, (std::vector<std::string>{"acc", "diverged", "loss"}));

  auto latest = s.GetLatestMetrics(ctx, kId);
  ASSERT_TRUE(latest) << latest.error().message();
  // Latest values come from the highest step, not the last row. Loss at step 2 gives 1, acc at
  // step 5 gives 0.5, and diverged's NULL at step 1 gives NaN.
  EXPECT_EQ(latest->at("loss"), 1);
  EXPECT_EQ(latest->at("acc"), 0.5);
  EXPECT_TRUE(std::isnan(latest->at("diverged")));

  auto sum = s.GetMetricsSummary(ctx, kId);
  ASSERT_TRUE(sum) << sum.error().message();
  EXPECT_EQ(sum->RunID, kId);
  // Seven rows in three metrics. The per-metric list is sorted by name, so index 2 is loss and
  // index 0 is acc.
  EXPECT_EQ(sum->TotalPoints, 7);
  EXPECT_EQ(sum->MetricCount, 3);
  const MetricSummary& loss = (*sum->Metrics)[2];
  EXPECT_EQ(loss.Name, "loss");
  EXPECT_EQ(loss.Count, 3);
  EXPECT_EQ(loss.MinValue, 1);
  EXPECT_EQ(loss.MaxValue, 4);
  // The average of 4, 1 and 3 is 8/3. First and last values and times follow step order, so the
  // row at time 101.5 is neither.
  EXPECT_NEAR(loss.AvgValue, 8.0 / 3, 1e-12);
  EXPECT_EQ(loss.FirstValue, 4);
  EXPECT_EQ(loss.LastValue, 1);
  EXPECT_EQ(loss.FirstStep, 0);
  EXPECT_EQ(loss.LastStep, 2);
  EXPECT_EQ(loss.FirstTime.unix, 100);
  EXPECT_EQ(loss.LastTime.unix, 102);
  const MetricSummary& acc = (*sum->Metrics)[0];
  EXPECT_EQ(acc.FirstValue, 0.25);  // value at the smallest step, not the first row
  EXPECT_EQ(acc.FirstTime.unix, 90);
  const MetricSummary& div = (*sum->Metrics)[1];
  EXPECT_EQ(div.MaxValue, 1);  // NULL values are skipped by the value aggregates
  EXPECT_EQ(div.Count, 2);
  EXPECT_TRUE(std::isnan(div.LastValue));

  JsonWriter w;
  writeJson(w, *sum);
  // The NaN last value is written as null, and the fields appear in this order.
  EXPECT_NE(w.str().find(R"({"name":"diverged","count":2,"min_value":1,"max_value":1,"avg_value":1,)"
                         R"("first_value":1,"last_value":null,"first_step":0,"last_step":1,)"),
            std::string::npos)
      << w.str();
}

// With no rows, names give no list, latest gives an empty map, and the summary has zero counts and
// no metrics list.
TEST_F(MetricQueries, EmptyTableGivesEmptyResults) {
  Storage& s = store({});
  auto names = s.GetMetricNames(ctx, kId);
  ASSERT_TRUE(names);
  EXPECT_FALSE(*names);
  auto latest = s.GetLatestMetrics(ctx, kId);
  ASSERT_TRUE(latest);
  EXPECT_TRUE(latest->empty());
  auto sum = s.GetMetricsSummary(ctx, kId);
  ASSERT_TRUE(sum);
  EXPECT_EQ(sum->TotalPoints, 0);
  EXPECT_EQ(sum->MetricCount, 0);
  EXPECT_FALSE(sum->Metrics);
}

// A NULL step makes every query that reads the step fail with a scan error naming the column,
// while GetMetricNames still succeeds.
TEST_F(MetricQueries, NullsOutsideTheValueColumnFailTheQuery) {
  test::writeRunDb(tmp / "p/r/run.db", {{"m", 0, 1, 100}});
  // Write a NULL step directly: the fixture schema allows it.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((tmp / "p/r/run.db").c_str(), &db), SQLITE_OK);
  // The insert is positional, so the second value lands in the step column, as the error message
  // confirms.
  ASSERT_EQ(sqlite3_exec(db, "INSERT INTO metrics VALUES ('m', NULL, 2, 101)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  auto s = std::move(*Storage::New(tmp.path()));
  auto series = s->GetMetricSeries(ctx, kId, "m", {});
  ASSERT_FALSE(series);
  EXPECT_EQ(series.error().message(),
            "sql: Scan error on column index 1, name \"step\": converting NULL to int64 is unsupported");
  EXPECT_FALSE(s->GetLatestMetrics(ctx, kId));
  EXPECT_TRUE(s->GetMetricNames(ctx, kId));  // names do not read the step
}

// An unknown run id gives a not-found error naming the id. A table dropped from outside while the
// store is open surfaces SQLite's own message on the next query.
TEST_F(MetricQueries, UnknownRunsAndMissingTables) {
  Storage& s = store({});
  auto unknown = s.GetMetricNames(ctx, "00000000-0000-4000-8000-000000000000");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "run database not found: 00000000-0000-4000-8000-000000000000");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((tmp / "p/r/run.db").c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "DROP TABLE metrics", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  auto missingTable = s.GetMetricSeries(ctx, kId, "m", {});
  ASSERT_FALSE(missingTable);
  EXPECT_EQ(missingTable.error().message(), "no such table: metrics");
}

// On 50000 rows, an already expired deadline and a cancelled context each stop the query with
// their own message. Afterwards the same store answers a normal query.
TEST_F(MetricQueries, AQueryStopsWhenTheContextIsDone) {
  Storage& s = store(series("m", 50000));
  Context expired = Context::background().withDeadline(Context::Clock::now() - std::chrono::seconds(1));
  auto r = s.GetMetricSeries(expired, kId, "m", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "context deadline exceeded");
  Context cancelled = Context::background();
  cancelled.cancel();
  auto c = s.GetMetricsSummary(cancelled, kId);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message(), "context canceled");
  EXPECT_TRUE(s.GetMetricSeries(ctx, kId, "m", {}));  // the connection is usable again
}

// Each round inserts a new step through a separate connection and reads at once. For example, step
// 3 writes 30, and GetLatestMetrics must return 30.
TEST_F(MetricQueries, LatestValuesFollowNewWrites) {
  Storage& s = store({{"loss", 0, 2, 100}});
  for (int step = 1; step <= 3; step++) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((tmp / "p/r/run.db").c_str(), &db), SQLITE_OK);
    std::string sql = "INSERT INTO metrics VALUES ('loss', " + std::to_string(step) + ", " +
                      std::to_string(step * 10) + ", 200)";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    auto latest = s.GetLatestMetrics(ctx, kId);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->at("loss"), step * 10);  // never a value remembered from before the write
  }
}

// GetRun fills LatestMetrics, here 0.5 from loss at step 1. ListRuns with WithLatestMetrics false
// leaves the map empty.
TEST_F(MetricQueries, LoadedRunsCarryLatestValuesUnlessAskedNotTo) {
  Storage& s = store({{"loss", 0, 2, 100}, {"loss", 1, 0.5, 101}});
  auto run = s.GetRun(ctx, kId);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->LatestMetrics, (std::map<std::string, double>{{"loss", 0.5}}));
  auto bare = s.ListRuns(ctx, "p", {.WithLatestMetrics = false});
  ASSERT_TRUE(bare && *bare);
  EXPECT_TRUE((**bare)[0].LatestMetrics.empty());
}

}  // namespace
}  // namespace zl::storage
