// The workspace facade: configuration, the local team, projects as apps, app runs, the
// active run and the health check.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "server/server_fixture.hpp"
#include "support/temp_dir.hpp"

namespace zl::test {
namespace {

// The one-element team list that /api/v1/teams returns, compared byte for byte.
const std::string kTeam =
    R"([{"description":"Local experiments","id":"00000000-0000-0000-0000-000000000000","name":"Local",)"
    R"("role":"owner","slug":"local"}])";

// Sets a file's modification time (seconds since the epoch).
void setModTime(const std::string& path, time_t t) {
  // utimes takes access and modification times; both are set to t, so the modification time the
  // server reads is t.
  timeval times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}

// Builds the expected apps array. Ids are positional: the index, zero-padded to 12 digits, forms
// the last UUID group, so index 1 gives "000000000001". Name and slug are both the project
// directory name, and the description is empty.
std::string appsOf(const std::vector<std::pair<std::string, int>>& slugsAndRuns) {
  std::string out = "[";
  for (size_t i = 0; i < slugsAndRuns.size(); i++) {
    const auto& [slug, runs] = slugsAndRuns[i];
    if (i) out += ",";
    out += R"({"description":"","id":"00000000-0000-0000-0000-)" + fmt::format("{:012}", i) + R"(","name":")" + slug +
           R"(","run_count":)" + std::to_string(runs) + R"(,"slug":")" + slug + R"("})";
  }
  return out + "]";
}

TEST(WorkspaceEndpoints, FixedAnswers) {
  TempDir dir;
  // A backslash and a "<" in the path show the JSON escapes.
  const std::string logdir = dir / "logs\\a<b";
  RunningServer s(logdir);
  auto c = s.client();
  struct Case {
    std::string path;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"/api/v1/config", R"({"features":{"apiKeys":false,"auth":false,"realtime":false,"teams":false},"logdir":")" +
                             dir.path() + R"(/logs\\a\u003cb","mode":"local","version":"0.1.0"})"},
      {"/api/v1/teams", kTeam},
      // No projects: the apps are an empty array while the project list is null.
      {"/api/v1/teams/local/apps", "[]"},
      {"/api/v1/projects", R"({"projects":null})"},
      {"/api/v1/active-run", R"({"run_id":""})"},
  };
  for (const auto& cs : cases) {
    auto r = c.Get(cs.path);
    ASSERT_TRUE(r) << cs.path;
    EXPECT_EQ(r->status, 200) << cs.path;
    // Each JSON answer ends with a newline.
    EXPECT_EQ(r->body, cs.body + "\n") << cs.path;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  }
}

// Apps are listed latest meta.json modification time first and take their ids from that position,
// so a project's id changes when the order does.
TEST(WorkspaceEndpoints, AppsArePositionalProjects) {
  TempDir dir;
  const std::string logdir = dir.path();
  writeMeta(logdir, "first", "r1", "11111111-1111-4111-8111-111111111111", "r1", "completed", "2024-01-01T00:00:00Z");
  writeMeta(logdir, "second", "r1", "22222222-2222-4222-8222-222222222222", "r1", "completed", "2024-01-01T00:00:00Z");
  writeMeta(logdir, "second", "r2", "33333333-3333-4333-8333-333333333333", "r2", "running", "2024-01-02T00:00:00Z");
  writeMeta(logdir, "third", "r1", "44444444-4444-4444-8444-444444444444", "r1", "completed", "2024-01-01T00:00:00Z");
  setModTime(dir / "first/r1/meta.json", 3000000);
  setModTime(dir / "second/r1/meta.json", 2000000);
  setModTime(dir / "second/r2/meta.json", 2000000);
  setModTime(dir / "third/r1/meta.json", 1000000);
  RunningServer s(logdir);
  auto c = s.client();

  const std::string before = appsOf({{"first", 1}, {"second", 2}, {"third", 1}});
  // The team segment is not checked: "anything" returns the same list as "local", and
  // include_archived changes nothing here.
  for (const char* team : {"local", "anything"}) {
    auto r = c.Get(std::string("/api/v1/teams/") + team + "/apps?include_archived=true");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, before + "\n") << team;
  }
  // The third project becomes the most recently updated: it takes the first identifier.
  setModTime(dir / "third/r1/meta.json", 4000000);
  // This request sees the new time, so the list is rebuilt from the directory on each request.
  auto r = c.Get("/api/v1/teams/local/apps");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, appsOf({{"third", 1}, {"first", 1}, {"second", 2}}) + "\n");
}

TEST(WorkspaceEndpoints, AppRuns) {
  TempDir dir;
  const std::string logdir = dir.path();
  writeMeta(logdir, "proj", "r1", "11111111-1111-4111-8111-111111111111", "b", "completed", "2024-01-01T00:00:00Z");
  writeMeta(logdir, "proj", "r2", "22222222-2222-4222-8222-222222222222", "a", "running", "2024-01-02T00:00:00Z");
  writeRunDb(dir / "proj/r1/run.db", {{"loss", 0, 2, 1.0}, {"loss", 1, 1, 2.0}});
  // "bare" is a project folder with no run folders in it.
  makeDirs(dir / "bare");
  RunningServer s(logdir);
  auto c = s.client();
  // Collects the "id" of each element of the JSON array answer, in order.
  auto ids = [&](const std::string& path) {
    auto r = c.Get(path);
    EXPECT_TRUE(r && r->status == 200) << path;
    std::vector<std::string> out;
    for (const auto& run : nlohmann::json::parse(r->body)) out.push_back(run["id"]);
    return out;
  };
  const std::string r1 = "11111111-1111-4111-8111-111111111111", r2 = "22222222-2222-4222-8222-222222222222";
  // By default r2 (started 2024-01-02) comes before r1 (2024-01-01), and order_dir=asc alone
  // reverses that, so the default key is the start time, descending. Sorting by name ascending
  // puts r2 ("a") before r1 ("b").
  EXPECT_EQ(ids("/api/v1/teams/x/apps/proj/runs"), (std::vector<std::string>{r2, r1}));
  EXPECT_EQ(ids("/api/v1/teams/x/apps/proj/runs?order_by=name&order_dir=asc"), (std::vector<std::string>{r2, r1}));
  EXPECT_EQ(ids("/api/v1/teams/x/apps/proj/runs?order_dir=asc"), (std::vector<std::string>{r1, r2}));
  // "status" is not a parameter of this route.
  EXPECT_EQ(ids("/api/v1/teams/x/apps/proj/runs?status=running").size(), 2u);

  auto runs = nlohmann::json::parse(c.Get("/api/v1/teams/local/apps/proj/runs")->body);
  // runs[1] is r1, whose latest loss is the step-1 row's value 1, not step 0's value 2.
  EXPECT_EQ(runs[1]["latest_metrics"]["loss"], 1);

  // An unknown project gives an empty array, while an existing folder with no runs gives null.
  EXPECT_EQ(c.Get("/api/v1/teams/local/apps/missing/runs")->body, "[]\n");
  EXPECT_EQ(c.Get("/api/v1/teams/local/apps/bare/runs")->body, "null\n");
}

TEST(WorkspaceEndpoints, ActiveRun) {
  TempDir dir;
  RunningServer s(dir.path());
  auto c = s.client();
  struct Case {
    std::string body;
    int status;
    std::string answer;
    std::string afterwards;  // what GET then reads
  };
  // The cases run in order, and each one sees the value left by the one before. A rejected body
  // leaves "abc" in place, while a null value or a missing key clears the active run to the empty
  // string.
  const std::vector<Case> cases = {
      {R"({"run_id":"abc"})", 200, R"({"run_id":"abc"})", "abc"},
      {"", 400, R"({"error":"Invalid request body"})", "abc"},
      {"[1]", 400, R"({"error":"Invalid request body"})", "abc"},
      {R"({"run_id":5})", 400, R"({"error":"Invalid request body"})", "abc"},
      {R"({"run_id":"x")", 400, R"({"error":"Invalid request body"})", "abc"},
      {"7", 400, R"({"error":"Invalid request body"})", "abc"},
      // Unknown keys are ignored, a key in another case still names the field, and nothing
      // after the first value is read.
      {R"({"other":[1,2],"RUN_ID":"<x>"} trailing {)", 200, R"({"run_id":"\u003cx\u003e"})", "<x>"},
      {R"({"run_id":null})", 200, R"({"run_id":""})", ""},
      {R"({"run_id":"again"})", 200, R"({"run_id":"again"})", "again"},
      {"{}", 200, R"({"run_id":""})", ""},
  };
  for (const auto& cs : cases) {
    auto r = c.Post("/api/v1/active-run", cs.body, "application/json");
    ASSERT_TRUE(r) << cs.body;
    EXPECT_EQ(r->status, cs.status) << cs.body;
    EXPECT_EQ(r->body, cs.answer + "\n") << cs.body;
    auto now = c.Get("/api/v1/active-run");
    ASSERT_TRUE(now);
    // The follow-up GET shows what each POST left behind, including that rejected posts change
    // nothing.
    EXPECT_EQ(nlohmann::json::parse(now->body)["run_id"], cs.afterwards) << cs.body;
  }
}

TEST(WorkspaceEndpoints, HealthFollowsTheLogDirectory) {
  TempDir dir;
  const std::string logdir = dir / "logs";
  RunningServer s(logdir);
  auto c = s.client();
  auto ok = c.Get("/health");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "ok");
  // With the log directory gone, health answers 503 and listing the apps fails with 500.
  std::filesystem::remove_all(logdir);
  auto bad = c.Get("/health");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 503);
  EXPECT_EQ(bad->body, "storage unhealthy\n");
  EXPECT_EQ(bad->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  auto apps = c.Get("/api/v1/teams/local/apps");
  ASSERT_TRUE(apps);
  EXPECT_EQ(apps->status, 500);
  EXPECT_EQ(apps->body, "{\"error\":\"Failed to list projects\"}\n");
}

}  // namespace
}  // namespace zl::test
