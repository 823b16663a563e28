// The log directory in the words of a hosted workspace: one fixed local team whose apps are
// the projects, a configuration announcing local mode, an in-memory active run, and the
// health check. The objects built here are maps, so their keys go out in byte order.
#include <sstream>

#include <fmt/format.h>

#include "base/json_decode.hpp"
#include "server/cors.hpp"
#include "server/server.hpp"

namespace zl::server {

namespace {

void writeTeam(JsonWriter& j) {
  j.beginObject();
  j.key("description").string("Local experiments");
  j.key("id").string("00000000-0000-0000-0000-000000000000");
  j.key("name").string("Local");
  j.key("role").string("owner");
  j.key("slug").string("local");
  j.endObject();
}

bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The body's first JSON value read into {run_id}: unknown keys ignored, null leaving the
// value empty, the last member naming the field (exactly or in another case) winning;
// nullopt when the body does not decode into that record.
std::optional<std::string> decodeRunID(const std::string& body) {
  OrderedJson doc;
  try {
    std::istringstream in(body);
    in >> doc;  // reads one value and leaves whatever follows
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  if (doc.is_null()) return std::string();
  if (!doc.is_object()) return std::nullopt;
  std::string id;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    if (!equalFoldASCII(it.key(), "run_id") || it.value().is_null()) continue;
    if (!it.value().is_string()) return std::nullopt;
    id = it.value().get<std::string>();
  }
  return id;
}

void writeRunID(ResponseWriter& w, const std::string& id) {
  writeJSON(w, 200, [&](JsonWriter& j) { j.beginObject().key("run_id").string(id).endObject(); });
}

}  // namespace

void Server::healthCheck(ResponseWriter& w, Request& r) {
  if (!storage_->Health(r.ctx)) {
    httpError(w, 503, "storage unhealthy");
    return;
  }
  w.header().set("Content-Type", "text/plain; charset=utf-8");
  w.writeHeader(200);
  w.write("ok");
}

void Server::getConfig(ResponseWriter& w, Request&) {
  writeJSON(w, 200, [&](JsonWriter& j) {
    j.beginObject();
    j.key("features").beginObject();
    j.key("apiKeys").boolean(false);
    j.key("auth").boolean(false);
    j.key("realtime").boolean(false);
    j.key("teams").boolean(false);
    j.endObject();
    j.key("logdir").string(storage_->LogDir());
    j.key("mode").string("local");
    j.key("version").string("0.1.0");
    j.endObject();
  });
}

void Server::listTeams(ResponseWriter& w, Request&) {
  writeJSON(w, 200, [](JsonWriter& j) {
    j.beginArray();
    writeTeam(j);
    j.endArray();
  });
}

void Server::listApps(ResponseWriter& w, Request& r) {
  auto projects = storage_->ListProjects(r.ctx);
  if (!projects) return writeJSONError(w, 500, "Failed to list projects");
  writeJSON(w, 200, [&](JsonWriter& j) {
    j.beginArray();
    if (*projects) {
      size_t i = 0;
      for (const auto& p : **projects) {
        j.beginObject();
        j.key("description").string("");
        j.key("id").string(fmt::format("00000000-0000-0000-0000-{:012}", i++));
        j.key("name").string(p.Name);
        j.key("run_count").integer(p.RunCount);
        j.key("slug").string(p.Slug);
        j.endObject();
      }
    }
    j.endArray();
  });
}

void Server::listAppRuns(ResponseWriter& w, Request& r) {
  storage::ListRunsOptions opts;
  opts.OrderBy = r.queryValue("order_by");
  opts.OrderDir = r.queryValue("order_dir");
  opts.Limit = 100;
  auto runs = storage_->ListRuns(r.ctx, r.param("appSlug"), opts);
  if (!runs) return writeJSONError(w, 500, "Failed to list runs");
  writeJSON(w, 200, [&](JsonWriter& j) {
    if (!*runs) {
      j.null();
      return;
    }
    j.beginArray();
    for (const auto& run : **runs) writeJson(j, run);
    j.endArray();
  });
}

void Server::getActiveRun(ResponseWriter& w, Request&) {
  std::string id;
  {
    std::lock_guard lock(mu_);
    id = activeRun_;
  }
  writeRunID(w, id);
}

void Server::setActiveRun(ResponseWriter& w, Request& r) {
  // The one write of the API: a page of another site must not steer the viewer.
  if (std::string origin = r.headers.get("Origin"); !origin.empty() && !isLoopbackOrigin(origin)) {
    return writeJSONError(w, 403, "Forbidden");
  }
  auto id = decodeRunID(r.body);
  if (!id) return writeJSONError(w, 400, "Invalid request body");
  {
    std::lock_guard lock(mu_);
    activeRun_ = *id;
  }
  writeRunID(w, *id);
}

}  // namespace zl::server
