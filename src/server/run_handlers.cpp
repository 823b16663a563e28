// The read API over the log store: projects, runs, metric names, latest values, summaries,
// series and continuations. Each handler makes one store call with the request's context and
// maps any failure to its one fixed message; the store's own words stay in the process.
#include <string>

#include "base/logger.hpp"
#include "base/number_text.hpp"
#include "base/url.hpp"
#include "server/server.hpp"

namespace zl::server {

namespace {

// A whole number from a query parameter, or the default when absent, empty or malformed.
int64_t intParam(const Request& r, std::string_view name, int64_t def) {
  int64_t v = 0;
  return parseDecimalInt(r.queryValue(name), &v) ? v : def;
}

// No default: a missing or malformed value leaves the bound unset for the store.
std::optional<int64_t> optionalIntParam(const Request& r, std::string_view name) {
  int64_t v = 0;
  if (!parseDecimalInt(r.queryValue(name), &v)) return std::nullopt;
  return v;
}

template <class T>
void writeList(JsonWriter& j, const storage::MaybeList<T>& list) {
  // An absent list is written as JSON null rather than [], so clients can tell the two apart.
  if (!list) {
    j.null();
    return;
  }
  j.beginArray();
  for (const auto& item : *list) writeJson(j, item);
  j.endArray();
}

}  // namespace

void Server::listProjects(ResponseWriter& w, Request& r) {
  auto projects = storage_->ListProjects(r.ctx);
  if (!projects) return writeJSONError(w, 500, "Failed to list projects");
  writeJSON(w, 200, [&](JsonWriter& j) {
    // The body is {"projects": [...]} or {"projects": null}.
    j.beginObject().key("projects");
    writeList(j, *projects);
    j.endObject();
  });
}

void Server::listRuns(ResponseWriter& w, Request& r) {
  storage::ListRunsOptions opts;
  opts.OrderBy = r.queryValue("order_by");
  opts.OrderDir = r.queryValue("order_dir");
  // Status is set only when non-empty, while the order fields pass through even when empty. The
  // limit is fixed at 100 whatever the query says.
  if (std::string status = r.queryValue("status"); !status.empty()) opts.Status = status;
  opts.Limit = 100;
  auto runs = storage_->ListRuns(r.ctx, r.param("projectSlug"), opts);
  if (!runs) return writeJSONError(w, 500, "Failed to list runs");
  writeJSON(w, 200, [&](JsonWriter& j) { writeList(j, *runs); });
}

void Server::getRun(ResponseWriter& w, Request& r) {
  auto run = storage_->GetRun(r.ctx, r.param("runID"));
  // Any store failure is answered 404, not just a missing run.
  if (!run) return writeJSONError(w, 404, "Run not found");
  writeJSON(w, 200, [&](JsonWriter& j) { writeJson(j, *run); });
}

void Server::getMetricNames(ResponseWriter& w, Request& r) {
  auto names = storage_->GetMetricNames(r.ctx, r.param("runID"));
  if (!names) return writeJSONError(w, 500, "Failed to get metric names");
  writeJSON(w, 200, [&](JsonWriter& j) {
    j.beginObject().key("metrics");
    // Two layers: a failed call gives 500, while an absent inner list gives "metrics": null.
    if (*names) j.stringList(**names);
    else j.null();
    j.endObject();
  });
}

void Server::getLatestMetrics(ResponseWriter& w, Request& r) {
  auto latest = storage_->GetLatestMetrics(r.ctx, r.param("runID"));
  if (!latest) return writeJSONError(w, 500, "Failed to get latest metrics");
  writeJSON(w, 200, [&](JsonWriter& j) { j.numberMap(*latest); });
}

void Server::getMetricsSummary(ResponseWriter& w, Request& r) {
  auto summary = storage_->GetMetricsSummary(r.ctx, r.param("runID"));
  if (!summary) return writeJSONError(w, 500, "Failed to get metrics summary");
  writeJSON(w, 200, [&](JsonWriter& j) { writeJson(j, *summary); });
}

void Server::getMetricSeries(ResponseWriter& w, Request& r) {
  // The segment was matched as routed; a name that does not decode names no metric.
  std::string name = pathUnescape(r.param("metricName")).value_or("");
  storage::MetricSeriesOptions opts;
  // Unless valid numbers are given, at most 1000 points and 10000 rows are requested, and the step
  // bounds stay unset.
  opts.MaxPoints = intParam(r, "max_points", 1000);
  opts.Limit = intParam(r, "limit", 10000);
  opts.MinStep = optionalIntParam(r, "min_step");
  opts.MaxStep = optionalIntParam(r, "max_step");
  auto series = storage_->GetMetricSeries(r.ctx, r.param("runID"), name, opts);
  if (!series) {
    // The only handler here that logs the store's error.
    logger::print("Error getting metric series: " + series.error().message());
    return writeJSONError(w, 500, "Failed to get metric series");
  }
  writeJSON(w, 200, [&](JsonWriter& j) {
    j.beginObject();
    // The same decoded name is written under both keys.
    j.key("metric").string(name);
    j.key("name").string(name);
    j.key("points").beginArray();
    // An absent series still gives an empty points array, unlike the null lists elsewhere.
    if (*series) {
      for (const auto& p : **series) {
        j.beginObject();
        j.key("step").integer(p.Step);
        j.key("value").number(p.Value);
        // Converted to local time and cut to whole seconds before RFC 3339 formatting.
        j.key("time").string(p.Time.inLocal().truncatedToSecond().rfc3339());
        j.endObject();
      }
    }
    j.endArray();
    j.endObject();
  });
}

void Server::getContinuations(ResponseWriter& w, Request& r) {
  auto conts = storage_->GetContinuations(r.ctx, r.param("runID"));
  if (!conts) {
    // The 404 depends on the store's message containing "not found"; any other failure is 500.
    if (conts.error().message().find("not found") != std::string::npos) {
      return writeJSONError(w, 404, "Run not found");
    }
    return writeJSONError(w, 500, "Failed to get continuations");
  }
  writeJSON(w, 200, [&](JsonWriter& j) {
    j.beginObject().key("continuations").beginArray();
    // Iterated directly, so the result is always an array, possibly empty.
    for (const auto& c : *conts) writeJson(j, c);
    j.endArray().endObject();
  });
}

}  // namespace zl::server
