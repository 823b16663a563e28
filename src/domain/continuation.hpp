// A point where a run was continued, possibly with a changed configuration, code or host.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/json_writer.hpp"
#include "base/time.hpp"
#include "base/uuid.hpp"
#include "domain/run.hpp"

namespace zl::domain {

struct Continuation {
  Uuid ID;
  Uuid RunID;
  int64_t Step = 0;
  Time Timestamp;
  nlohmann::json ConfigBefore = nlohmann::json::object();
  nlohmann::json ConfigAfter = nlohmann::json::object();
  std::optional<std::string> Note;
  std::optional<domain::GitInfo> GitInfo;
  std::optional<domain::SystemInfo> SystemInfo;
  Time CreatedAt;
};

void writeJson(JsonWriter& w, const Continuation& c);

}  // namespace zl::domain
