// JSON forms of the domain records: declared field order, "omitted when empty" as each
// record says.
#include "domain/continuation.hpp"
#include "domain/run.hpp"

namespace zl::domain {

namespace {

// The key is written only for a non-empty object. An empty object, null or any non-object config
// drops the key entirely.
void writeConfig(JsonWriter& w, const char* key, const nlohmann::json& config) {
  if (config.is_object() && !config.empty()) w.key(key).value(config);
}

}  // namespace

// Every git field is optional in the output: empty strings are skipped and "dirty" appears only
// when true. A record with no fields set therefore writes {}.
void writeJson(JsonWriter& w, const GitInfo& g) {
  w.beginObject();
  if (!g.Commit.empty()) w.key("commit").string(g.Commit);
  if (!g.Branch.empty()) w.key("branch").string(g.Branch);
  if (!g.Remote.empty()) w.key("remote").string(g.Remote);
  if (g.Dirty) w.key("dirty").boolean(true);
  if (!g.Message.empty()) w.key("message").string(g.Message);
  w.endObject();
}

void writeJson(JsonWriter& w, const SystemInfo& s) {
  w.beginObject();
  if (!s.Hostname.empty()) w.key("hostname").string(s.Hostname);
  if (!s.OS.empty()) w.key("os").string(s.OS);
  if (!s.PythonVersion.empty()) w.key("python_version").string(s.PythonVersion);
  if (!s.GPUInfo.empty()) w.key("gpu_info").stringList(s.GPUInfo);
  // A zero CPU count or memory size counts as unknown and is omitted.
  if (s.CPUCount != 0) w.key("cpu_count").integer(s.CPUCount);
  if (s.MemoryGB != 0) w.key("memory_gb").number(s.MemoryGB);
  w.endObject();
}

// id, app_id, user_id, name, status, started_at and created_at are always written, even when
// empty. The remaining keys appear only when set. Keys come out in the order of these calls.
void writeJson(JsonWriter& w, const Run& r) {
  w.beginObject();
  w.key("id").string(r.ID.toString());
  w.key("app_id").string(r.AppID.toString());
  w.key("user_id").string(r.UserID.toString());
  w.key("name").string(r.Name);
  w.key("status").string(r.Status);
  if (!r.Tags.empty()) w.key("tags").stringList(r.Tags);
  // w.key returns the writer, so the nested writeJson writes its object as the value of that key.
  if (r.GitInfo) writeJson(w.key("git_info"), *r.GitInfo);
  if (r.SystemInfo) writeJson(w.key("system_info"), *r.SystemInfo);
  writeConfig(w, "config", r.Config);
  if (r.ErrorMessage) w.key("error_message").string(*r.ErrorMessage);
  w.key("started_at").string(r.StartedAt.rfc3339());
  if (r.EndedAt) w.key("ended_at").string(r.EndedAt->rfc3339());
  if (r.DurationSeconds) w.key("duration_seconds").number(*r.DurationSeconds);
  w.key("created_at").string(r.CreatedAt.rfc3339());
  if (!r.LatestMetrics.empty()) w.key("latest_metrics").numberMap(r.LatestMetrics);
  w.endObject();
}

// step is written even when 0. config_before and config_after each disappear when empty, so two
// empty configs give neither key.
void writeJson(JsonWriter& w, const Continuation& c) {
  w.beginObject();
  w.key("id").string(c.ID.toString());
  w.key("run_id").string(c.RunID.toString());
  w.key("step").integer(c.Step);
  w.key("timestamp").string(c.Timestamp.rfc3339());
  writeConfig(w, "config_before", c.ConfigBefore);
  writeConfig(w, "config_after", c.ConfigAfter);
  if (c.Note) w.key("note").string(*c.Note);
  if (c.GitInfo) writeJson(w.key("git_info"), *c.GitInfo);
  if (c.SystemInfo) writeJson(w.key("system_info"), *c.SystemInfo);
  w.key("created_at").string(c.CreatedAt.rfc3339());
  w.endObject();
}

}  // namespace zl::domain
