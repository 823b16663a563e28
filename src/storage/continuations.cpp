// Reading a run's continuations.json.
#include <mutex>

#include "base/json_decode.hpp"
#include "base/path.hpp"
#include "platform/fs.hpp"
#include "storage/meta_decode.hpp"
#include "storage/storage.hpp"

namespace zl::storage {

namespace {

// Each field is optional, but a present one of the wrong type fails the whole continuation with
// its reader's error. A non-object fails with a message naming array or value.
Result<domain::Continuation> decodeContinuation(const OrderedJson& v) {
  if (!v.is_object()) return fail("json: cannot unmarshal " + std::string(v.is_array() ? "array" : "value") +
                                  " into continuation of type object");
  domain::Continuation c;
  std::string idText, timestamp;
  if (const OrderedJson* f = findField(v, "id")) {
    auto s = readString(*f, "id");
    if (!s) return fail(s.error());
    idText = *s;
  }
  if (const OrderedJson* f = findField(v, "step")) {
    auto s = readInteger(*f, "step");
    if (!s) return fail(s.error());
    c.Step = *s;
  }
  if (const OrderedJson* f = findField(v, "timestamp")) {
    auto s = readString(*f, "timestamp");
    if (!s) return fail(s.error());
    timestamp = *s;
  }
  if (const OrderedJson* f = findField(v, "config_before")) {
    auto o = readObject(*f, "config_before");
    if (!o) return fail(o.error());
    c.ConfigBefore = *o;
  }
  if (const OrderedJson* f = findField(v, "config_after")) {
    auto o = readObject(*f, "config_after");
    if (!o) return fail(o.error());
    c.ConfigAfter = *o;
  }
  if (const OrderedJson* f = findField(v, "note")) {
    auto s = readString(*f, "note");
    if (!s) return fail(s.error());
    c.Note = *s;
  }
  if (const OrderedJson* f = findField(v, "git_info")) {
    auto g = decodeGitInfo(*f);
    if (!g) return fail(g.error());
    c.GitInfo = *g;
  }
  if (const OrderedJson* f = findField(v, "system_info")) {
    auto si = decodeSystemInfo(*f);
    if (!si) return fail(si.error());
    c.SystemInfo = *si;
  }
  // Lenient: a malformed id keeps what was decoded; a malformed time is the zero time.
  c.ID = parseUuidPartial(idText).value;
  c.Timestamp = parseRFC3339(timestamp).value_or(Time{});
  // CreatedAt is not read from the file; it repeats the parsed timestamp.
  c.CreatedAt = c.Timestamp;
  return c;
}

}  // namespace

Result<std::vector<domain::Continuation>> Storage::GetContinuations(const Context&, const std::string& id) {
  // The shared lock on treeMu_ is held for the whole call, so holders of its exclusive lock are
  // kept out between findRunDir and the file read, while other readers still proceed.
  std::shared_lock tree(treeMu_);
  auto dir = findRunDir(id);
  if (!dir) return fail(dir.error());
  auto text = platform::readFile(joinPath({*dir, "continuations.json"}));
  if (!text) {
    // A run without continuations.json gets an empty list, not an error; other read failures are
    // wrapped.
    if (text.error().isNotExist()) return std::vector<domain::Continuation>{};
    return failWrap("failed to read continuations", text.error());
  }
  auto doc = parseJsonDocument(*text);
  if (!doc) return failWrap("failed to parse continuations", doc.error());
  // A JSON null also gives an empty list; an object or scalar is refused with its own message.
  if (!doc->is_null() && !doc->is_array()) {
    return failWrap("failed to parse continuations",
                    Error("json: cannot unmarshal " + std::string(doc->is_object() ? "object" : "value") +
                          " into a list of continuations"));
  }
  std::vector<domain::Continuation> out;
  if (doc->is_array()) {
    for (const auto& item : *doc) {
      auto c = decodeContinuation(item);
      // One bad entry fails the whole list; nothing partial is returned.
      if (!c) return failWrap("failed to parse continuations", c.error());
      out.push_back(std::move(*c));
    }
  }
  // The request id must also parse strictly as a UUID. This is checked only after decoding, so it
  // is skipped when the file is absent, and each continuation's RunID comes from this id rather
  // than from the file.
  auto runId = parseUuid(id);
  if (!runId) return failWrap("invalid run ID", runId.error());
  for (auto& c : out) c.RunID = *runId;
  return out;
}

}  // namespace zl::storage
