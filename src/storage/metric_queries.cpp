/*
 * Answers metric queries on one run's SQLite database, each through a lease acquired from the
 * RunDb with the request's context. Names, latest values and the summary all come from full scans
 * of the metrics table, folded per name in a NameTable and emitted in byte order of name. The
 * series query instead builds filtered, step-ordered SQL and thins the rows it returns. Latest
 * values are memoized against the database's fingerprint.
 */
#include "storage/metric_queries.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "storage/sqlite.hpp"

namespace zl::storage {

namespace {

// A NULL value is how SQLite stores a logged NaN: read it as NaN rather than failing.
Result<double> readValue(const Statement& st, int col) {
  if (st.isNull(col)) return std::numeric_limits<double>::quiet_NaN();
  return st.real(col);
}

// Finds the slot of a metric name; rows of one name tend to come in runs, so the last hit
// is tried first.
template <class Slot>
class NameTable {
 public:
  // The reference stays valid only until a later call adds a new name, since slots_ may then
  // reallocate, so callers finish with it before the next call. last_ starts at SIZE_MAX so the
  // first lookup goes to the map.
  Slot& at(std::string_view name) {
    if (last_ < slots_.size() && names_[last_] == name) return slots_[last_];
    auto it = index_.find(std::string(name));
    if (it == index_.end()) {
      it = index_.emplace(std::string(name), slots_.size()).first;
      names_.emplace_back(name);
      slots_.emplace_back();
    }
    last_ = it->second;
    return slots_[last_];
  }
  // Slots in ascending byte order of name.
  std::map<std::string, Slot*> sorted() {
    std::map<std::string, Slot*> out;
    // The pointers point into slots_ and hold only while no name is added.
    for (size_t i = 0; i < slots_.size(); i++) out.emplace(names_[i], &slots_[i]);
    return out;
  }

 private:
  std::unordered_map<std::string, size_t> index_;
  std::vector<std::string> names_;
  std::vector<Slot> slots_;
  size_t last_ = SIZE_MAX;
};

struct Latest {
  // Tells a first row apart from an earlier row at step 0.
  bool seen = false;
  int64_t step = 0;
  double value = 0;
};

struct Aggregate {
  int64_t count = 0;
  int64_t valueCount = 0;  // rows whose value is not NULL
  double min = 0, max = 0, sum = 0;
  // First and last step and value follow the smallest and largest step. The times are the smallest
  // and largest time seen, independent of step.
  int64_t firstStep = 0, lastStep = 0;
  double firstValue = 0, lastValue = 0;
  double firstTime = 0, lastTime = 0;
};

// A prepare failure goes through the lease's errorOf, the same as the step failures below.
Result<Statement> prepareOn(RunDb::Lease& lease, std::string_view sql) {
  auto st = Statement::prepare(lease.db(), sql);
  if (!st) return fail(lease.errorOf(st.error()));
  return st;
}

}  // namespace

static Result<std::map<std::string, double>> scanLatestMetrics(RunDb& db, const Context& ctx);

std::vector<size_t> thinningIndexes(size_t n, int64_t maxPoints) {
  std::vector<size_t> idx;
  if (maxPoints <= 0 || n <= static_cast<size_t>(maxPoints)) {
    idx.resize(n);
    for (size_t i = 0; i < n; i++) idx[i] = i;
    return idx;
  }
  double ratio = static_cast<double>(n) / static_cast<double>(maxPoints);
  idx.reserve(static_cast<size_t>(maxPoints));
  for (int64_t j = 0; j < maxPoints; j++) {
    auto i = static_cast<size_t>(static_cast<double>(j) * ratio);
    idx.push_back(i >= n ? n - 1 : i);
  }
  return idx;
}

Result<MaybeList<std::string>> queryMetricNames(RunDb& db, const Context& ctx) {
  // The distinct names in byte order, as "SELECT DISTINCT name FROM metrics ORDER BY name"
  // gives them, from a plain scan: DISTINCT would insert every row into a temporary index.
  auto lease = db.acquire(ctx);
  if (!lease) return fail(lease.error());
  auto st = prepareOn(*lease, "SELECT name FROM metrics");
  if (!st) return fail(st.error());
  // Used as a set: only the keys matter.
  NameTable<char> table;
  while (true) {
    auto row = st->step();
    if (!row) return fail(lease->errorOf(row.error()));
    if (!*row) break;
    auto name = st->text(0);
    if (!name) return fail(name.error());
    table.at(*name);
  }
  std::vector<std::string> names;
  for (auto& [name, slot] : table.sorted()) names.push_back(name);
  // No rows give the default MaybeList rather than an empty list.
  if (names.empty()) return MaybeList<std::string>{};
  return MaybeList<std::string>(std::move(names));
}

Result<MaybeList<MetricPoint>> queryMetricSeries(RunDb& db, const Context& ctx, const std::string& name,
                                                 const MetricSeriesOptions& o) {
  std::string sql = "SELECT time, step, value FROM metrics WHERE name = ?";
  if (o.MinStep) sql += " AND step >= ?";
  if (o.MaxStep) sql += " AND step <= ?";
  if (o.StartTime) sql += " AND time >= ?";
  if (o.EndTime) sql += " AND time <= ?";
  sql += " ORDER BY step ASC";
  // Limit and offset are inserted as integer literals. A positive Offset with no Limit becomes
  // LIMIT -1 OFFSET n, which SQLite reads as no limit.
  if (o.Limit > 0) sql += " LIMIT " + std::to_string(o.Limit);
  if (o.Offset > 0) {
    if (o.Limit <= 0) sql += " LIMIT -1";  // SQLite accepts OFFSET only after a LIMIT
    sql += " OFFSET " + std::to_string(o.Offset);
  }

  auto lease = db.acquire(ctx);
  if (!lease) return fail(lease.error());
  auto st = prepareOn(*lease, sql);
  if (!st) return fail(st.error());
  int p = 1;
  // Parameters are bound in the same order the clauses were appended above, so the two lists must
  // change together.
  st->bind(p++, name);
  if (o.MinStep) st->bind(p++, *o.MinStep);
  if (o.MaxStep) st->bind(p++, *o.MaxStep);
  if (o.StartTime) st->bind(p++, o.StartTime->unix);
  if (o.EndTime) st->bind(p++, o.EndTime->unix);

  struct Row {
    double time;
    int64_t step;
    double value;
  };
  std::vector<Row> rows;
  while (true) {
    auto row = st->step();
    if (!row) return fail(lease->errorOf(row.error()));
    if (!*row) break;
    auto t = st->real(0);
    if (!t) return fail(t.error());
    auto s = st->int64(1);
    if (!s) return fail(s.error());
    auto v = readValue(*st, 2);
    if (!v) return fail(v.error());
    rows.push_back({*t, *s, *v});
  }
  if (rows.empty()) return MaybeList<MetricPoint>{};
  std::vector<MetricPoint> points;
  // Thinning applies after LIMIT and OFFSET, to the page already fetched, so MaxPoints caps the
  // points returned from that page.
  for (size_t i : thinningIndexes(rows.size(), o.MaxPoints)) {
    points.push_back({Time::fromUnixFloat(rows[i].time), rows[i].step, rows[i].value});
  }
  return MaybeList<MetricPoint>(std::move(points));
}

Result<std::map<std::string, double>> queryLatestMetrics(RunDb& db, const Context& ctx) {
  // The state is taken before the scan: a write during the scan changes it, so the next call
  // scans again.
  RunDb::Fingerprint state = db.fingerprint();
  if (auto memo = db.memoizedLatest(state)) return *memo;
  auto latest = scanLatestMetrics(db, ctx);
  // A failed scan is not memoized, so the next call retries.
  if (latest) db.memoizeLatest(state, *latest);
  return latest;
}

static Result<std::map<std::string, double>> scanLatestMetrics(RunDb& db, const Context& ctx) {
  auto lease = db.acquire(ctx);
  if (!lease) return fail(lease.error());
  auto st = prepareOn(*lease, "SELECT name, step, value FROM metrics");
  if (!st) return fail(st.error());
  NameTable<Latest> table;
  while (true) {
    auto row = st->step();
    if (!row) return fail(lease->errorOf(row.error()));
    if (!*row) break;
    auto name = st->text(0);
    if (!name) return fail(name.error());
    auto step = st->int64(1);
    if (!step) return fail(step.error());
    Latest& l = table.at(*name);
    if (l.seen && *step <= l.step) continue;  // the first row reaching the largest step wins
    // The value column is read only for a row that replaces the held one.
    auto v = readValue(*st, 2);
    if (!v) return fail(v.error());
    l = {true, *step, *v};
  }
  std::map<std::string, double> out;
  for (auto& [name, l] : table.sorted()) out.emplace(name, l->value);
  return out;
}

Result<MetricsSummary> queryMetricsSummary(RunDb& db, const Context& ctx) {
  auto lease = db.acquire(ctx);
  if (!lease) return fail(lease.error());
  auto st = prepareOn(*lease, "SELECT name, step, value, time FROM metrics");
  if (!st) return fail(st.error());
  NameTable<Aggregate> table;
  while (true) {
    auto row = st->step();
    if (!row) return fail(lease->errorOf(row.error()));
    if (!*row) break;
    auto name = st->text(0);
    if (!name) return fail(name.error());
    auto step = st->int64(1);
    if (!step) return fail(step.error());
    auto time = st->real(3);
    if (!time) return fail(time.error());
    bool valueNull = st->isNull(2);
    double value = std::numeric_limits<double>::quiet_NaN();
    if (!valueNull) {
      auto v = st->real(2);
      if (!v) return fail(v.error());
      value = *v;
    }
    Aggregate& a = table.at(*name);
    if (a.count == 0) {
      a.firstStep = a.lastStep = *step;
      a.firstValue = a.lastValue = value;
      a.firstTime = a.lastTime = *time;
    } else {
      // Ties on step keep the value of the row scanned first; times are tracked apart from steps.
      if (*step < a.firstStep) a.firstStep = *step, a.firstValue = value;
      if (*step > a.lastStep) a.lastStep = *step, a.lastValue = value;
      a.firstTime = std::min(a.firstTime, *time);
      a.lastTime = std::max(a.lastTime, *time);
    }
    a.count++;
    // Aggregates over values skip NULLs, as SQL's MIN, MAX and AVG do.
    if (!valueNull) {
      if (a.valueCount == 0) a.min = a.max = value;
      a.min = std::min(a.min, value);
      a.max = std::max(a.max, value);
      a.sum += value;
      a.valueCount++;
    }
  }
  MetricsSummary s;
  std::vector<MetricSummary> entries;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (auto& [name, a] : table.sorted()) {
    MetricSummary m;
    m.Name = name;
    m.Count = a->count;
    m.MinValue = a->valueCount ? a->min : nan;
    m.MaxValue = a->valueCount ? a->max : nan;
    // A metric whose every value is NULL gets NaN min, max and average, while Count still counts
    // its rows.
    m.AvgValue = a->valueCount ? a->sum / static_cast<double>(a->valueCount) : nan;
    m.FirstValue = a->firstValue;
    m.LastValue = a->lastValue;
    m.FirstStep = a->firstStep;
    m.LastStep = a->lastStep;
    // Times are truncated toward zero to whole seconds, so 12.9 becomes 12.
    m.FirstTime = Time::fromUnix(static_cast<int64_t>(std::trunc(a->firstTime)));
    m.LastTime = Time::fromUnix(static_cast<int64_t>(std::trunc(a->lastTime)));
    s.TotalPoints += m.Count;
    entries.push_back(std::move(m));
  }
  s.MetricCount = static_cast<int64_t>(entries.size());
  // With no metrics, Metrics is left at its default and the counts stay zero.
  if (!entries.empty()) s.Metrics = std::move(entries);
  return s;
}

}  // namespace zl::storage
