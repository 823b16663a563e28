// Records of the log store that the API writes as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_writer.hpp"
#include "base/time.hpp"

namespace zl::storage {

// "No list" (nullopt, written as JSON null) versus an empty list: each operation says which.
template <class T>
using MaybeList = std::optional<std::vector<T>>;

struct Project {
  std::string Slug;
  std::string Name;
  int64_t RunCount = 0;
  Time LastUpdated;
};

struct ListRunsOptions {
  std::optional<std::string> Status;
  std::vector<std::string> Tags;
  int64_t Limit = 0;
  int64_t Offset = 0;
  std::string OrderBy;   // "name", "status", anything else: start time
  std::string OrderDir;  // exactly "desc" (or empty) sorts descending
  // Whether the returned runs get their latest metric values (the API writes them; the
  // command-line listings never print them).
  bool WithLatestMetrics = true;
};

struct MetricPoint {
  zl::Time Time;
  int64_t Step = 0;
  double Value = 0;
};

struct MetricSummary {
  std::string Name;
  int64_t Count = 0;
  double MinValue = 0;
  double MaxValue = 0;
  double AvgValue = 0;
  double FirstValue = 0;
  double LastValue = 0;
  int64_t FirstStep = 0;
  int64_t LastStep = 0;
  zl::Time FirstTime;
  zl::Time LastTime;
};

struct MetricsSummary {
  std::string RunID;
  int64_t TotalPoints = 0;
  int64_t MetricCount = 0;
  MaybeList<MetricSummary> Metrics;
};

struct MetricSeriesOptions {
  std::optional<zl::Time> StartTime;
  std::optional<zl::Time> EndTime;
  std::optional<int64_t> MinStep;
  std::optional<int64_t> MaxStep;
  int64_t MaxPoints = 0;
  int64_t Limit = 0;
  int64_t Offset = 0;
};

void writeJson(JsonWriter& w, const Project& p);
void writeJson(JsonWriter& w, const MetricsSummary& s);

}  // namespace zl::storage
