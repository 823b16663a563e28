// The records of a run as the log store reads them and the API writes them.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/json_writer.hpp"
#include "base/time.hpp"
#include "base/uuid.hpp"

namespace zl::domain {

// An empty string or false means unknown here, and writeJson omits it.
struct GitInfo {
  std::string Commit;
  std::string Branch;
  std::string Remote;
  bool Dirty = false;
  std::string Message;
};

// A zero CPUCount or MemoryGB counts as absent in the JSON form, as does an empty GPUInfo.
struct SystemInfo {
  std::string Hostname;
  std::string OS;
  std::string PythonVersion;
  std::vector<std::string> GPUInfo;
  int64_t CPUCount = 0;
  double MemoryGB = 0;
};

// Members left as nullopt are not written in the JSON form, and Config is written only when it is
// a non-empty object.
struct Run {
  Uuid ID;
  Uuid AppID;
  Uuid UserID;
  std::string Name;
  std::string Status;
  std::vector<std::string> Tags;
  std::optional<domain::GitInfo> GitInfo;
  std::optional<domain::SystemInfo> SystemInfo;
  nlohmann::json Config = nlohmann::json::object();  // members of config.json
  std::optional<std::string> ErrorMessage;
  Time StartedAt;
  std::optional<Time> EndedAt;
  std::optional<double> DurationSeconds;
  Time CreatedAt;
  // Maps a metric name to a value, and is omitted from JSON when empty.
  std::map<std::string, double> LatestMetrics;
};

void writeJson(JsonWriter& w, const GitInfo& g);
void writeJson(JsonWriter& w, const SystemInfo& s);
void writeJson(JsonWriter& w, const Run& r);

}  // namespace zl::domain
