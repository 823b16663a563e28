/*
 * Serializes project and metrics-summary records through a streaming JSON writer. Keys are emitted
 * in a fixed order, and times are written as RFC 3339 text.
 */
#include "storage/records.hpp"

namespace zl::storage {

void writeJson(JsonWriter& w, const Project& p) {
  w.beginObject();
  w.key("slug").string(p.Slug);
  w.key("name").string(p.Name);
  w.key("run_count").integer(p.RunCount);
  // LastUpdated always goes through rfc3339(), so even a default Time is written as a string,
  // never null.
  w.key("last_updated").string(p.LastUpdated.rfc3339());
  w.endObject();
}

void writeJson(JsonWriter& w, const MetricsSummary& s) {
  w.beginObject();
  w.key("run_id").string(s.RunID);
  w.key("total_points").integer(s.TotalPoints);
  w.key("metric_count").integer(s.MetricCount);
  w.key("metrics");
  // A summary with no list writes "metrics": null, while an empty list writes [], so clients can
  // tell the two apart.
  if (!s.Metrics) {
    w.null();
  } else {
    w.beginArray();
    for (const auto& m : *s.Metrics) {
      w.beginObject();
      w.key("name").string(m.Name);
      w.key("count").integer(m.Count);
      w.key("min_value").number(m.MinValue);
      w.key("max_value").number(m.MaxValue);
      w.key("avg_value").number(m.AvgValue);
      w.key("first_value").number(m.FirstValue);
      w.key("last_value").number(m.LastValue);
      w.key("first_step").integer(m.FirstStep);
      w.key("last_step").integer(m.LastStep);
      w.key("first_time").string(m.FirstTime.rfc3339());
      w.key("last_time").string(m.LastTime.rfc3339());
      w.endObject();
    }
    w.endArray();
  }
  w.endObject();
}

}  // namespace zl::storage
