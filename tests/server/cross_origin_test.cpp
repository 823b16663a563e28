// Who may read and steer the API from a browser: cross-origin answers for loopback origins
// only, writes refused from other sites, and requests naming a foreign host refused while the
// server listens on loopback.
#include <gtest/gtest.h>

#include "server/cors.hpp"
#include "server/middleware.hpp"
#include "server/server_fixture.hpp"
#include "support/temp_dir.hpp"

namespace zl::test {
namespace {

// One request and its expected answer. An empty expected header means the header must be absent,
// since get_header_value returns "" for a missing header. vary is compared against every Vary
// value in order.
struct CorsCase {
  std::string name;
  std::string method;
  httplib::Headers headers;
  int status;
  std::string allowOrigin;  // empty: no cross-origin headers at all
  std::vector<std::string> vary;
  std::string maxAge;
  std::string allowMethods;
  std::string allowHeaders;
  bool reachesRoute;  // the body is the project list
};

// Every request hits /api/v1/projects on an empty log directory, so a request that reaches the
// route gets {"projects":null}. Foreign, look-alike and "null" origins still get 200 and the body,
// only without cross-origin headers.
TEST(CrossOrigin, Matrix) {
  TempDir dir;
  RunningServer s(dir.path());
  const std::vector<std::string> varyActual = {"Origin"};
  const std::vector<std::string> varyPreflight = {"Origin", "Access-Control-Request-Method",
                                                  "Access-Control-Request-Headers"};
  // An allowed preflight echoes the method upper-cased and the headers canonicalised, with max age
  // 300. A foreign origin's preflight is 403. An allowed origin asking for a method or header
  // outside the lists gets 200 with no grant. Preflights never reach the route.
  const std::vector<CorsCase> cases = {
      {"allowed origin", "GET", {{"Origin", "http://localhost:5173"}}, 200, "http://localhost:5173", varyActual,
       "", "", "", true},
      {"allowed address origin", "GET", {{"Origin", "https://127.0.0.5:8443"}}, 200, "https://127.0.0.5:8443",
       varyActual, "", "", "", true},
      {"allowed IPv6 origin", "GET", {{"Origin", "http://[::1]:3000"}}, 200, "http://[::1]:3000", varyActual, "", "",
       "", true},
      {"other origin", "GET", {{"Origin", "https://evil.example"}}, 200, "", varyActual, "", "", "", true},
      {"look-alike origin", "GET", {{"Origin", "http://localhost.evil.example"}}, 200, "", varyActual, "", "", "",
       true},
      {"null origin", "GET", {{"Origin", "null"}}, 200, "", varyActual, "", "", "", true},
      {"no origin", "GET", {}, 200, "", varyActual, "", "", "", true},
      {"preflight of an allowed origin",
       "OPTIONS",
       {{"Origin", "http://localhost:5173"},
        {"Access-Control-Request-Method", "get"},
        {"Access-Control-Request-Headers", "content-type, accept"}},
       200,
       "http://localhost:5173",
       varyPreflight,
       "300",
       "GET",
       "Content-Type, Accept",
       false},
      {"preflight of another origin",
       "OPTIONS",
       {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "GET"}},
       403,
       "",
       varyPreflight,
       "",
       "",
       "",
       false},
      {"preflight of a method not allowed",
       "OPTIONS",
       {{"Origin", "http://localhost:5173"}, {"Access-Control-Request-Method", "PATCH"}},
       200,
       "",
       varyPreflight,
       "",
       "",
       "",
       false},
      {"preflight asking for a header not allowed",
       "OPTIONS",
       {{"Origin", "http://localhost:5173"},
        {"Access-Control-Request-Method", "GET"},
        {"Access-Control-Request-Headers", "X-Secret"}},
       200,
       "",
       varyPreflight,
       "",
       "",
       "",
       false},
      {"preflight without origin",
       "OPTIONS",
       {{"Access-Control-Request-Method", "GET"}},
       200,
       "",
       varyPreflight,
       "",
       "",
       "",
       false},
  };
  auto c = s.client();
  for (const auto& cc : cases) {
    httplib::Request req;
    req.method = cc.method;
    req.path = "/api/v1/projects";
    req.headers = cc.headers;
    auto r = c.send(req);
    ASSERT_TRUE(r) << cc.name;
    EXPECT_EQ(r->status, cc.status) << cc.name;
    EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), cc.allowOrigin) << cc.name;
    EXPECT_EQ(headerValues(r, "Vary"), cc.vary) << cc.name;
    EXPECT_EQ(r->get_header_value("Access-Control-Max-Age"), cc.maxAge) << cc.name;
    EXPECT_EQ(r->get_header_value("Access-Control-Allow-Methods"), cc.allowMethods) << cc.name;
    EXPECT_EQ(r->get_header_value("Access-Control-Allow-Headers"), cc.allowHeaders) << cc.name;
    // Credentials are granted exactly when an origin is allowed. Link is exposed only on allowed
    // requests that reached the route.
    const bool allowed = !cc.allowOrigin.empty();
    EXPECT_EQ(r->get_header_value("Access-Control-Allow-Credentials"), allowed ? "true" : "") << cc.name;
    EXPECT_EQ(r->get_header_value("Access-Control-Expose-Headers"), allowed && cc.reachesRoute ? "Link" : "")
        << cc.name;
    EXPECT_EQ(r->body, cc.reachesRoute ? "{\"projects\":null}\n" : "") << cc.name;
  }
}

// A write from a loopback origin is accepted. One from a foreign origin gets a 403 JSON error and
// leaves the stored run id unchanged, as the following GET shows. A write with no Origin is
// accepted.
TEST(CrossOrigin, ActiveRunWritesFromOtherSitesAreRefused) {
  TempDir dir;
  RunningServer s(dir.path());
  auto c = s.client();
  auto post = [&](const std::string& origin, const std::string& id) {
    httplib::Headers h;
    if (!origin.empty()) h.emplace("Origin", origin);
    return c.Post("/api/v1/active-run", h, "{\"run_id\":\"" + id + "\"}", "application/json");
  };
  auto mine = post("http://localhost:5858", "mine");
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->status, 200);
  auto theirs = post("https://evil.example", "theirs");
  ASSERT_TRUE(theirs);
  EXPECT_EQ(theirs->status, 403);
  EXPECT_EQ(theirs->body, "{\"error\":\"Forbidden\"}\n");
  EXPECT_EQ(c.Get("/api/v1/active-run")->body, "{\"run_id\":\"mine\"}\n");
  auto script = post("", "script");  // no Origin: curl and scripts
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(c.Get("/api/v1/active-run")->body, "{\"run_id\":\"script\"}\n");
}

TEST(CrossOrigin, ForeignHostIsRefusedOnLoopback) {
  TempDir dir;
  RunningServer s(dir.path());
  auto c = s.client();
  struct HostCase {
    std::string host;
    int status;
  };
  const std::vector<HostCase> cases = {
      {"localhost:5858", 200},  {"LOCALHOST", 200},        {"127.0.0.1:80", 200},    {"127.9.8.7", 200},
      {"[::1]:5858", 200},      {"[::1]", 200},            {"evil.example", 403},    {"evil.example:5858", 403},
      {"128.0.0.1:5858", 403},  {"localhost.evil", 403},   {"[::2]:5858", 403},      {"localhost:x", 403},
      {"0.0.0.0:5858", 403},    {"127.0.0.1.nip.io", 403},
  };
  for (const auto& hc : cases) {
    auto r = c.Get("/api/v1/projects", {{"Host", hc.host}});
    ASSERT_TRUE(r) << hc.host;
    EXPECT_EQ(r->status, hc.status) << hc.host;
    if (hc.status == 403) {
      EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8") << hc.host;
      EXPECT_FALSE(r->body.empty());
    }
  }
}

// An origin must be http or https with a loopback host, an optional numeric port and nothing else.
// An empty port, a trailing path, userinfo or an unclosed bracket makes it fail. An empty Host
// counts as loopback.
TEST(CrossOrigin, LoopbackNames) {
  for (auto origin : {"http://localhost", "https://localhost:1", "http://127.0.0.1:5858", "http://[::1]"}) {
    EXPECT_TRUE(server::isLoopbackOrigin(origin)) << origin;
  }
  for (auto origin : {"", "null", "localhost", "ftp://localhost", "http://localhost:", "http://localhost:80/",
                      "http://localhost:80x", "http://127.0.0.1@evil.example", "http://[::1", "http://",
                      "http://user@localhost"}) {
    EXPECT_FALSE(server::isLoopbackOrigin(origin)) << origin;
  }
  EXPECT_TRUE(server::isLoopbackHost(""));
  EXPECT_FALSE(server::isLoopbackHost("[::1"));
  EXPECT_FALSE(server::isLoopbackHost("[::1]x"));
}

}  // namespace
}  // namespace zl::test
