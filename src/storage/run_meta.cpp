// Reading a run directory's meta.json and config.json into a Run.
#include "storage/meta_decode.hpp"
#include "base/json_decode.hpp"
#include "base/path.hpp"
#include "platform/fs.hpp"
#include "storage/storage.hpp"

namespace zl::storage {

namespace {

// Assigns a present field through a typed reader; a wrong kind fails the whole record.
template <class T, class Reader>
Status readInto(const OrderedJson& obj, std::string_view field, Reader reader, T& target) {
  // An absent field leaves the target as it was, so its default survives. A present field goes
  // through the reader, and any error the reader returns aborts the caller's decode.
  if (const OrderedJson* v = findField(obj, field)) {
    auto r = reader(*v, field);
    if (!r) return fail(r.error());
    target = std::move(*r);
  }
  return {};
}

Status requireObject(const OrderedJson& v, std::string_view field) {
  if (!v.is_object()) {
    // The message names the JSON kind that was found in place of the expected object.
    return fail("json: cannot unmarshal " + std::string(v.is_array() ? "array" : v.is_string() ? "string"
                                                                             : v.is_boolean()  ? "bool"
                                                                                                : "number") +
                " into field " + std::string(field) + " of type object");
  }
  return {};
}

}  // namespace

// Fields are read in a fixed order, and the first one of the wrong kind returns its error. Fields
// that are not present keep GitInfo's defaults.
Result<domain::GitInfo> decodeGitInfo(const OrderedJson& v) {
  if (auto s = requireObject(v, "git_info"); !s) return fail(s.error());
  domain::GitInfo g;
  Status s;
  if (!(s = readInto(v, "commit", readString, g.Commit))) return fail(s.error());
  if (!(s = readInto(v, "branch", readString, g.Branch))) return fail(s.error());
  if (!(s = readInto(v, "remote", readString, g.Remote))) return fail(s.error());
  if (!(s = readInto(v, "dirty", readBool, g.Dirty))) return fail(s.error());
  if (!(s = readInto(v, "message", readString, g.Message))) return fail(s.error());
  return g;
}

Result<domain::SystemInfo> decodeSystemInfo(const OrderedJson& v) {
  if (auto s = requireObject(v, "system_info"); !s) return fail(s.error());
  domain::SystemInfo si;
  Status s;
  if (!(s = readInto(v, "hostname", readString, si.Hostname))) return fail(s.error());
  if (!(s = readInto(v, "os", readString, si.OS))) return fail(s.error());
  if (!(s = readInto(v, "python_version", readString, si.PythonVersion))) return fail(s.error());
  // gpu_info must be a list of strings, cpu_count goes through the integer reader, and memory_gb
  // goes through the number reader.
  if (!(s = readInto(v, "gpu_info", readStringList, si.GPUInfo))) return fail(s.error());
  if (!(s = readInto(v, "cpu_count", readInteger, si.CPUCount))) return fail(s.error());
  if (!(s = readInto(v, "memory_gb", readNumber, si.MemoryGB))) return fail(s.error());
  return si;
}

Result<Storage::LoadedRun> Storage::loadRunMeta(const std::string& runDir) const {
  auto text = platform::readFile(joinPath({runDir, "meta.json"}));
  if (!text) return fail(text.error());
  auto doc = parseJsonDocument(*text);
  if (!doc) return fail(doc.error());
  const OrderedJson& meta = *doc;
  // A top-level null passes this check; any other non-object document is rejected.
  if (!meta.is_null()) {
    if (auto s = requireObject(meta, "meta"); !s) return fail(s.error());
  }

  LoadedRun loaded;
  domain::Run& run = loaded.run;
  std::string project, startedAt;
  std::optional<std::string> endedAt;
  Status s;
  // idText keeps the id exactly as written, because the metric lookups compare it byte for byte.
  // The parsed UUID is derived from it further down.
  if (!(s = readInto(meta, "id", readString, loaded.idText))) return fail(s.error());
  if (!(s = readInto(meta, "name", readString, run.Name))) return fail(s.error());
  if (!(s = readInto(meta, "project", readString, project))) return fail(s.error());
  if (!(s = readInto(meta, "status", readString, run.Status))) return fail(s.error());
  if (!(s = readInto(meta, "tags", readStringList, run.Tags))) return fail(s.error());
  // git_info and system_info are decoded only when present, and a malformed one fails the whole
  // run.
  if (const OrderedJson* g = findField(meta, "git_info")) {
    auto gi = decodeGitInfo(*g);
    if (!gi) return fail(gi.error());
    run.GitInfo = *gi;
  }
  if (const OrderedJson* si = findField(meta, "system_info")) {
    auto sys = decodeSystemInfo(*si);
    if (!sys) return fail(sys.error());
    run.SystemInfo = *sys;
  }
  // Timestamps are collected as text and parsed only after every field is read. A wrong JSON kind
  // fails the run, but unparsable time text does not.
  if (!(s = readInto(meta, "started_at", readString, startedAt))) return fail(s.error());
  if (const OrderedJson* e = findField(meta, "ended_at")) {
    auto t = readString(*e, "ended_at");
    if (!t) return fail(t.error());
    endedAt = *t;
  }
  if (const OrderedJson* e = findField(meta, "error_message")) {
    auto t = readString(*e, "error_message");
    if (!t) return fail(t.error());
    run.ErrorMessage = *t;
  }
  if (const OrderedJson* d = findField(meta, "duration_seconds")) {
    auto n = readNumber(*d, "duration_seconds");
    if (!n) return fail(n.error());
    run.DurationSeconds = *n;
  }

  // Unlike the times, an id that does not parse as a UUID fails the whole run.
  auto id = parseUuid(loaded.idText);
  if (!id) return fail(id.error());
  run.ID = *id;
  // An unparsable started_at leaves StartedAt at its default. An ended_at that is present but
  // unparsable sets EndedAt to a default Time.
  if (auto t = parseRFC3339(startedAt)) run.StartedAt = *t;
  if (endedAt) run.EndedAt = parseRFC3339(*endedAt).value_or(Time{});

  // config.json is optional: a missing or unreadable file, bad JSON, or a non-object leaves Config
  // untouched instead of failing the run.
  if (auto cfgText = platform::readFile(joinPath({runDir, "config.json"}))) {
    if (auto cfg = parseJsonDocument(*cfgText); cfg && cfg->is_object()) run.Config = toSortedJson(*cfg);
  }
  // CreatedAt copies StartedAt, including its default when started_at was missing or unparsable.
  run.CreatedAt = run.StartedAt;
  return loaded;
}

}  // namespace zl::storage
