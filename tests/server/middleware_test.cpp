// The stages before routing, through the real chain: a handler that throws, the time limit
// with its 504, and a store query cancelled at the request's deadline.
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <thread>

#include "server/server_fixture.hpp"
#include "support/temp_dir.hpp"

namespace zl::test {
namespace {

using namespace std::chrono_literals;

// Builds options with the given time limit plus five test routes. One route throws a standard
// exception and one throws an int. One writes a 202 header and then throws. One waits for the
// deadline and writes nothing. The last waits for the deadline and then writes its own answer.
server::ServerOptions misbehaving(std::chrono::milliseconds limit) {
  server::ServerOptions o;
  o.timeLimit = limit;
  o.extraRoutes = [](server::Router& r) {
    r.get("/boom", [](server::ResponseWriter&, server::Request&) { throw std::runtime_error("boom in the handler"); });
    r.get("/boom-int", [](server::ResponseWriter&, server::Request&) { throw 7; });
    // The status is written before the throw, so the client should still get 202 and not 500.
    r.get("/boom-after-write", [](server::ResponseWriter& w, server::Request&) {
      w.writeHeader(202);
      throw std::logic_error("too late");
    });
    // This route polls the request context until it is done and writes nothing, so only the time
    // limit can answer for it.
    r.get("/slow-silent", [](server::ResponseWriter&, server::Request& req) {
      while (!req.ctx.done()) std::this_thread::sleep_for(5ms);
    });
    // This route writes only after the deadline has passed, which tells whether a late response
    // from the handler still reaches the client.
    r.get("/slow-writer", [](server::ResponseWriter& w, server::Request& req) {
      while (!req.ctx.done()) std::this_thread::sleep_for(5ms);
      w.writeHeader(200);
      w.write("late");
    });
  };
  return o;
}

TEST(Recovery, ThrowingHandlersAnswer500AndTheServerGoesOn) {
  TempDir dir;
  // A 60 s limit keeps the deadline out of the way, so only the throws decide the answers.
  RunningServer s(dir.path(), std::nullopt, misbehaving(60s));
  auto c = s.client();
  struct Case {
    std::string path;
    httplib::Headers headers;
    int status;
    std::vector<std::string> logged;  // regular expressions the report must contain
  };
  const std::vector<Case> cases = {
      {"/boom",
       {{"X-Request-Id", "req-42"}, {"X-Real-IP", "203.0.113.7"}},
       500,
       {R"(panic: std::runtime_error: boom in the handler)", R"(GET /boom \(route /boom\) for 203\.0\.113\.7)",
        "request id req-42"}},
      // A generated identifier; an invalid forwarded address leaves the peer's.
      {"/boom-int",
       {{"True-Client-IP", "not-an-ip"}, {"X-Real-IP", "203.0.113.9"}},
       500,
       {"panic: int", R"(for 127\.0\.0\.1:\d+, request id \S+/\S+-\d{6})"}},
      {"/boom?x=1",
       {{"X-Forwarded-For", "198.51.100.4, 10.0.0.1"}},
       500,
       {R"(GET /boom\?x=1 \(route /boom\) for 198\.51\.100\.4,)"}},
      // What was already written stands.
      {"/boom-after-write", {}, 202, {"panic: std::logic_error: too late"}},
      // An upgrade request gets no 500 written for it.
      {"/boom", {{"Connection", "Upgrade"}}, 200, {"panic: std::runtime_error"}},
  };
  for (const auto& cs : cases) {
    // A fresh capture for each case means each report is matched only against that request's
    // output.
    StderrCapture err;
    auto r = c.Get(cs.path, cs.headers);
    ASSERT_TRUE(r) << cs.path;
    EXPECT_EQ(r->status, cs.status) << cs.path;
    EXPECT_EQ(r->body, "") << cs.path;
    const std::string log = err.text();
    for (const auto& pattern : cs.logged) {
      EXPECT_TRUE(std::regex_search(log, std::regex(pattern))) << pattern << "\nin: " << log;
    }
    // After every throw the same client must still get "ok" from /health, so the server has to go
    // on serving.
    auto after = c.Get("/health");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body, "ok");
  }
}

TEST(TimeLimit, SilentHandlerPastTheDeadlineGets504) {
  TempDir dir;
  RunningServer s(dir.path(), std::nullopt, misbehaving(50ms));
  auto c = s.client();
  auto silent = c.Get("/slow-silent");
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent->status, 504);
  // The handler is also past the 50 ms limit, yet its own 200 and body arrive, so the 504 is only
  // for handlers that wrote nothing.
  auto writer = c.Get("/slow-writer");
  ASSERT_TRUE(writer);
  EXPECT_EQ(writer->status, 200);
  EXPECT_EQ(writer->body, "late");
}

// A series that sorts a million unindexed samples runs long enough to meet a short deadline.
TEST(TimeLimit, StoreQueryIsCancelledAtTheDeadline) {
  TempDir dir;
  const std::string id = "55555555-5555-4555-8555-555555555555";
  writeMeta(dir.path(), "big", "run", id, "big", "completed", "2024-01-01T00:00:00Z");
  std::vector<Sample> rows;
  rows.reserve(1000000);
  // Because 7919 shares no factor with 1000000, the step (i * 7919) % 1000000 takes each value
  // 0..999999 exactly once, in scattered order, so the query has to sort every row.
  for (int64_t i = 0; i < 1000000; i++) rows.push_back({"m", (i * 7919) % 1000000, double(i), 1700000000.0 + i});
  writeRunDb(dir / "big/run/run.db", rows);
  // limit=0 keeps all million rows in the query and max_points=1 shrinks the answer to one point.
  const std::string path = "/api/v1/runs/" + id + "/metrics/m?limit=0&max_points=1";

  {
    // With default options the same query finishes, and its single point is step 0.
    RunningServer unhurried(dir.path());
    auto r = unhurried.client().Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->body.find("\"points\":[{\"step\":0,"), std::string::npos) << r->body;
  }
  RunningServer hurried(dir.path(), std::nullopt, misbehaving(20ms));
  StderrCapture err;
  auto r = hurried.client().Get(path);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  // A cancelled query comes back as the handler's own error body with 500, not as a 504 from the
  // time limit.
  EXPECT_EQ(r->body, "{\"error\":\"Failed to get metric series\"}\n");
  EXPECT_NE(err.text().find("Error getting metric series: context deadline exceeded"), std::string::npos)
      << err.text();
}

}  // namespace
}  // namespace zl::test
