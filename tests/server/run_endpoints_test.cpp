// The run and metric endpoints over a small log directory: success and failure answers,
// query parameters, null versus [] and the series reshaped into points.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>

#include "base/time.hpp"
#include "server/server_fixture.hpp"
#include "support/temp_dir.hpp"

namespace zl::test {
namespace {

const std::string kRunA = "11111111-1111-4111-8111-111111111111";
const std::string kRunB = "33333333-3333-4333-8333-333333333333";
const std::string kSeriesRun = "44444444-4444-4444-8444-444444444444";

// Formats a whole Unix second the way series points show time. The tests pass in truncated
// seconds, so 1700000001.9 is expected as localSecond(1700000001).
std::string localSecond(int64_t unix) { return Time::fromUnix(unix).rfc3339(); }

// One log directory and one server shared by every test in the suite, built in SetUpTestSuite.
class RunEndpoints : public ::testing::Test {
 protected:
  // alpha/run-a has a run.db and a valid continuations file. alpha/run-b is running, has no run.db
  // and has a broken continuations file. empty-project has no runs. odd/run-c has an id that is
  // not a UUID. series/run-s holds the long series "s" and "t".
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    const std::string logdir = dir_->path();
    writeMeta(logdir, "alpha", "run-a", kRunA, "a-run", "completed", "2024-01-02T03:04:05Z");
    writeRunDb(*dir_ / "alpha/run-a/run.db",
               {{"loss", 0, 3, 1700000000.0},
                {"loss", 1, 2, 1700000001.9},
                {"loss", 2, 1, 1700000002.5},
                {"acc", 0, 0.5, 1700000000.0},
                {"lr", 0, 0.001, 1700000000.0},
                {"train/loss", 0, 0.5, 1700000000.0},
                {"train/loss", 1, 0.25, 1700000001.0},
                {"p%q", 0, 7, 1700000000.0},
                {"latest", 0, 9, 1700000000.0},
                {"a<b", 0, 1, 1700000000.0}});
    writeFile(*dir_ / "alpha/run-a/continuations.json",
              R"([{"id":"22222222-2222-4222-8222-222222222222","step":2,"timestamp":"2024-01-02T05:00:00Z",)"
              R"("config_before":{"lr":0.1},"config_after":{"lr":0.01},"note":"resumed"}])");
    writeMeta(logdir, "alpha", "run-b", kRunB, "b-run", "running", "2024-01-03T00:00:00Z");
    // "{" is not valid JSON, so reading continuations for run-b fails with 500.
    writeFile(*dir_ / "alpha/run-b/continuations.json", "{");
    makeDirs(*dir_ / "empty-project");
    writeMeta(logdir, "odd", "run-c", "not-a-uuid", "c-run", "failed", "2024-01-01T00:00:00Z");
    writeFile(*dir_ / "odd/run-c/continuations.json", "[]");

    std::vector<Sample> rows;
    // Every step equals its value, so the thinning tests can check steps alone.
    for (int i = 0; i < 20000; i++) rows.push_back({"s", i, double(i), 1700000000.0 + i});
    for (int i = 0; i < 2500; i++) rows.push_back({"t", i, double(i), 1700000000.0 + i});
    writeMeta(logdir, "series", "run-s", kSeriesRun, "s-run", "completed", "2024-01-01T00:00:00Z");
    writeRunDb(*dir_ / "series/run-s/run.db", rows);

    // TearDownTestSuite deletes the server before the directory, so the server never runs over a
    // deleted log directory.
    server_ = new RunningServer(logdir);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete dir_;
  }

  static httplib::Result get(const std::string& path) { return server_->client().Get(path); }
  // Parses the body, and every caller expects 200.
  static nlohmann::json getJson(const std::string& path) {
    auto r = get(path);
    EXPECT_TRUE(r);
    EXPECT_EQ(r->status, 200) << path;
    return nlohmann::json::parse(r->body);
  }
  // Steps of a series answer.
  static std::vector<int64_t> steps(const std::string& path) {
    std::vector<int64_t> out;
    const auto answer = getJson(path);
    for (const auto& p : answer["points"]) out.push_back(p["step"].get<int64_t>());
    return out;
  }

  static TempDir* dir_;
  static RunningServer* server_;
};

TempDir* RunEndpoints::dir_ = nullptr;
RunningServer* RunEndpoints::server_ = nullptr;

TEST_F(RunEndpoints, ExactAnswers) {
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  const std::string p = "/api/v1";
  // Names come back in byte order ("a<b" before "acc" because '<' sorts before 'c'). Latest values
  // take the last step: loss 1, train/loss 0.25. Null and [] differ: a missing project gives [],
  // while an existing project with no matching runs gives null.
  const std::vector<Case> cases = {
      {p + "/runs/" + kRunA + "/metrics", 200,
       R"({"metrics":["a\u003cb","acc","latest","loss","lr","p%q","train/loss"]})"},
      {p + "/runs/" + kRunA + "/metrics/latest", 200,
       R"({"a\u003cb":1,"acc":0.5,"latest":9,"loss":1,"lr":0.001,"p%q":7,"train/loss":0.25})"},
      {p + "/runs/" + kRunA + "/metrics/loss", 200,
       R"({"metric":"loss","name":"loss","points":[{"step":0,"value":3,"time":")" + localSecond(1700000000) +
           R"("},{"step":1,"value":2,"time":")" + localSecond(1700000001) + R"("},{"step":2,"value":1,"time":")" +
           localSecond(1700000002) + R"("}]})"},
      // An encoded "/" stays inside the segment and is decoded for the store.
      {p + "/runs/" + kRunA + "/metrics/train%2Floss?max_points=1", 200,
       R"({"metric":"train/loss","name":"train/loss","points":[{"step":0,"value":0.5,"time":")" +
           localSecond(1700000000) + R"("}]})"},
      // "%25" is matched decoded ("p%q"), whose second decoding fails: no name, no points.
      {p + "/runs/" + kRunA + "/metrics/p%25q", 200, R"({"metric":"","name":"","points":[]})"},
      {p + "/runs/" + kRunA + "/metrics/nope", 200, R"({"metric":"nope","name":"nope","points":[]})"},
      {p + "/runs/" + kRunA + "/metrics/a%3Cb", 200,
       R"({"metric":"a\u003cb","name":"a\u003cb","points":[{"step":0,"value":1,"time":")" +
           localSecond(1700000000) + R"("}]})"},
      {p + "/runs/ffffffff-ffff-4fff-8fff-ffffffffffff", 404, R"({"error":"Run not found"})"},
      {p + "/runs/ffffffff-ffff-4fff-8fff-ffffffffffff/metrics", 500, R"({"error":"Failed to get metric names"})"},
      {p + "/runs/ffffffff-ffff-4fff-8fff-ffffffffffff/metrics/latest", 500,
       R"({"error":"Failed to get latest metrics"})"},
      {p + "/runs/ffffffff-ffff-4fff-8fff-ffffffffffff/metrics/summary", 500,
       R"({"error":"Failed to get metrics summary"})"},
      // A run without run.db: the metric endpoints fail, they do not answer 404.
      {p + "/runs/" + kRunB + "/metrics/loss", 500, R"({"error":"Failed to get metric series"})"},
      {p + "/runs/ffffffff-ffff-4fff-8fff-ffffffffffff/continuations", 404, R"({"error":"Run not found"})"},
      {p + "/runs/" + kRunB + "/continuations", 500, R"({"error":"Failed to get continuations"})"},
      // Found byte for byte, but not an identifier: a failure, not "not found".
      {p + "/runs/not-a-uuid/continuations", 500, R"({"error":"Failed to get continuations"})"},
      {p + "/projects/missing/runs", 200, "[]"},
      {p + "/projects/empty-project/runs", 200, "null"},
      {p + "/projects/alpha/runs?status=nope", 200, "null"},
  };
  // Every body, errors included, is the expected JSON plus a trailing newline and is sent as
  // application/json.
  for (const auto& c : cases) {
    auto r = get(c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.path;
    EXPECT_EQ(r->body, c.body + "\n") << c.path;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json") << c.path;
  }
}

TEST_F(RunEndpoints, FixedSegmentsAreNeverMetricNames) {
  // A metric named "latest" exists; the fixed route still answers with the latest values.
  auto latest = getJson("/api/v1/runs/" + kRunA + "/metrics/latest");
  EXPECT_TRUE(latest.is_object());
  EXPECT_FALSE(latest.contains("points"));
  auto summary = getJson("/api/v1/runs/" + kRunA + "/metrics/summary");
  EXPECT_EQ(summary["run_id"], kRunA);
  // There are 10 rows in total (3 loss, 2 train/loss, one each of the other five names) over 7
  // distinct names.
  EXPECT_EQ(summary["total_points"], 10);
  EXPECT_EQ(summary["metric_count"], 7);
}

TEST_F(RunEndpoints, ProjectsAndRunsCarryLatestValues) {
  const auto projects = getJson("/api/v1/projects")["projects"];
  std::vector<std::string> slugs;
  for (const auto& pr : projects) slugs.push_back(pr["slug"]);
  std::sort(slugs.begin(), slugs.end());
  // empty-project has a directory but no runs, and it does not appear among the projects.
  EXPECT_EQ(slugs, (std::vector<std::string>{"alpha", "odd", "series"}));

  auto runs = getJson("/api/v1/projects/alpha/runs");
  ASSERT_EQ(runs.size(), 2u);
  // run-b started on 2024-01-03, a day after run-a.
  EXPECT_EQ(runs[0]["id"], kRunB);  // newest start first by default
  EXPECT_EQ(runs[1]["id"], kRunA);
  EXPECT_EQ(runs[1]["latest_metrics"]["loss"], 1);
  EXPECT_EQ(runs[1]["latest_metrics"]["train/loss"], 0.25);

  auto run = getJson("/api/v1/runs/" + kRunA);
  EXPECT_EQ(run["name"], "a-run");
  EXPECT_EQ(run["latest_metrics"]["acc"], 0.5);
  EXPECT_EQ(run["latest_metrics"].size(), 7u);
}

TEST_F(RunEndpoints, RunListParameters) {
  // An answer of null gives an empty list rather than failing.
  auto ids = [](const nlohmann::json& runs) {
    std::vector<std::string> out;
    if (runs.is_array())
      for (const auto& r : runs) out.push_back(r["id"]);
    return out;
  };
  const std::string base = "/api/v1/projects/alpha/runs";
  EXPECT_EQ(ids(getJson(base + "?order_dir=asc")), (std::vector<std::string>{kRunA, kRunB}));
  // Only the first value of a repeated parameter counts.
  EXPECT_EQ(ids(getJson(base + "?order_dir=asc&order_dir=desc")), (std::vector<std::string>{kRunA, kRunB}));
  // "b-run" sorts after "a-run", so descending order puts run-b first.
  EXPECT_EQ(ids(getJson(base + "?order_by=name&order_dir=desc")), (std::vector<std::string>{kRunB, kRunA}));
  EXPECT_EQ(ids(getJson(base + "?status=running")), (std::vector<std::string>{kRunB}));
  // An empty status filter keeps every run, in the default newest-first order.
  EXPECT_EQ(ids(getJson(base + "?status=")), (std::vector<std::string>{kRunB, kRunA}));
}

TEST_F(RunEndpoints, ContinuationsList) {
  auto conts = getJson("/api/v1/runs/" + kRunA + "/continuations")["continuations"];
  ASSERT_EQ(conts.size(), 1u);
  // run_id is the id of the run that was asked for, not the continuation's own id from the file.
  EXPECT_EQ(conts[0]["run_id"], kRunA);
  EXPECT_EQ(conts[0]["step"], 2);
  EXPECT_EQ(conts[0]["note"], "resumed");
  // The series run has no continuations file, and the answer is an empty list, not an error.
  EXPECT_EQ(getJson("/api/v1/runs/" + kSeriesRun + "/continuations"), nlohmann::json::parse(R"({"continuations":[]})"));
}

TEST_F(RunEndpoints, SeriesThinningAndLimits) {
  const std::string s = "/api/v1/runs/" + kSeriesRun + "/metrics/s";
  const std::string t = "/api/v1/runs/" + kSeriesRun + "/metrics/t";

  // With 2500 samples and the default of 1000 points, point j is step trunc(j * 2.5): j=1 gives 2,
  // j=3 gives 7, and j=999 gives trunc(2497.5) = 2497.
  auto thinned = steps(t);  // 2500 samples, defaults: 1000 points at trunc(j * 2.5)
  ASSERT_EQ(thinned.size(), 1000u);
  EXPECT_EQ(std::vector<int64_t>(thinned.begin(), thinned.begin() + 5), (std::vector<int64_t>{0, 2, 5, 7, 10}));
  EXPECT_EQ(thinned.back(), 2497);

  // A max_points that is not a number falls back to the default, zero or a negative value turns
  // thinning off, and with a repeated parameter only the first value (5) counts: 2500 / 5 gives a
  // stride of 500.
  EXPECT_EQ(steps(t + "?max_points=abc"), thinned);
  EXPECT_EQ(steps(t + "?max_points=0").size(), 2500u);
  EXPECT_EQ(steps(t + "?max_points=-3").size(), 2500u);
  EXPECT_EQ(steps(t + "?max_points=5&max_points=7"), (std::vector<int64_t>{0, 500, 1000, 1500, 2000}));

  // 20000 samples: the default limit keeps the first 10000 steps; limit 0 lifts the cap.
  auto capped = steps(s);
  ASSERT_EQ(capped.size(), 1000u);
  EXPECT_EQ(capped[1], 10);
  EXPECT_EQ(capped.back(), 9990);
  auto all = steps(s + "?limit=0");
  ASSERT_EQ(all.size(), 1000u);
  EXPECT_EQ(all[1], 20);
  EXPECT_EQ(all.back(), 19980);
  EXPECT_EQ(steps(s + "?limit=x"), capped);

  // min_step and max_step are both inclusive, giving steps 10..20 (11 points, too few to thin). A
  // min_step that is not a number is ignored, so the range starts at step 0.
  auto window = steps(s + "?min_step=10&max_step=20");
  EXPECT_EQ(window.front(), 10);
  EXPECT_EQ(window.back(), 20);
  EXPECT_EQ(window.size(), 11u);
  EXPECT_EQ(steps(s + "?min_step=x&max_step=2"), (std::vector<int64_t>{0, 1, 2}));
}

TEST_F(RunEndpoints, SeriesFailureIsLogged) {
  StderrCapture err;
  auto r = get("/api/v1/runs/" + kRunB + "/metrics/loss");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  std::string log = err.text();
  // One process-log line: date, time, the words and the store's reason.
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Error getting metric series: .+\n$)")))
      << log;
}

// A log directory that disappears: listing fails with 500, the run lookup answers 404.
TEST(RunEndpointsUnreadable, RemovedLogDirectory) {
  TempDir dir;
  std::string logdir = dir / "logs";
  writeMeta(logdir, "alpha", "run-a", kRunA, "a-run", "completed", "2024-01-02T03:04:05Z");
  // The directory exists when the server is created and is removed only afterwards, so the server
  // has to meet the failure while handling requests.
  RunningServer s(logdir);
  std::filesystem::remove_all(logdir);
  auto c = s.client();
  auto projects = c.Get("/api/v1/projects");
  ASSERT_TRUE(projects);
  EXPECT_EQ(projects->status, 500);
  EXPECT_EQ(projects->body, "{\"error\":\"Failed to list projects\"}\n");
  auto run = c.Get("/api/v1/runs/" + kRunA);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->status, 404);
}

}  // namespace
}  // namespace zl::test
