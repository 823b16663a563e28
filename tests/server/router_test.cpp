// Routing as clients see it: 404 and 405 answers, the API sub-tree never falling through to
// the viewer, parameters of one non-empty segment, and the escaped form of the path.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "server/server_fixture.hpp"
#include "support/temp_dir.hpp"

namespace zl::test {
namespace {

// Describes one request and the answer the client should get for it.
struct RouteCase {
  std::string method;
  std::string path;
  int status;
  std::string body;                 // exact, when not empty
  std::vector<std::string> allow;  // expected Allow header values, in order
};

// All cases go through one client. Allow is always compared, so an empty vector means the header
// must be absent, and every 405 must also come with an empty body.
void expectRoutes(RunningServer& s, const std::vector<RouteCase>& cases) {
  auto c = s.client();
  for (const auto& rc : cases) {
    httplib::Request req;
    req.method = rc.method;
    req.path = rc.path;
    // The request is built by hand so that any method, including PUT, DELETE and HEAD, can go to
    // any path.
    auto r = c.send(req);
    ASSERT_TRUE(r) << rc.method << " " << rc.path;
    EXPECT_EQ(r->status, rc.status) << rc.method << " " << rc.path;
    if (!rc.body.empty()) {
      EXPECT_EQ(r->body, rc.body) << rc.method << " " << rc.path;
    }
    EXPECT_EQ(headerValues(r, "Allow"), rc.allow) << rc.method << " " << rc.path;
    if (rc.status == 405) {
      EXPECT_EQ(r->body, "") << rc.path;
    }
  }
}

// The exact body of every 404 in these tests: plain text ending in a newline.
const std::string kNotFound = "404 page not found\n";

// With viewer assets embedded under "dist", paths outside /api/v1 are served by the viewer, while
// unmatched paths inside the API still get 404.
TEST(Router, WithViewerAssets) {
  TempDir dir;
  RunningServer s(dir.path(), server::fixtureWebAssets().sub("dist"));
  // Allow lists only the methods registered for the path, for example GET and POST for active-run.
  // GET does not imply HEAD, so HEAD /health is 405. "/api/v1x" shares a prefix with the API but
  // not a whole segment, so it reaches the viewer.
  expectRoutes(s, {
                      {"PUT", "/api/v1/active-run", 405, "", {"GET", "POST"}},
                      {"DELETE", "/api/v1/projects", 405, "", {"GET"}},
                      {"GET", "/api/v1/unknown", 404, kNotFound, {}},
                      {"GET", "/api/v1", 404, kNotFound, {}},
                      {"GET", "/api/v1/", 404, kNotFound, {}},
                      {"POST", "/api/v1/unknown", 404, kNotFound, {}},
                      {"GET", "/api/v1/runs/x/metrics/a/b", 404, kNotFound, {}},
                      // A parameter never matches an empty segment.
                      {"GET", "/api/v1/projects//runs", 404, kNotFound, {}},
                      {"GET", "/api/v1/runs/x/metrics/", 404, kNotFound, {}},
                      {"GET", "/api/v1x", 200, "", {}},  // outside the API: the viewer
                      {"POST", "/health", 405, "", {"GET"}},
                      {"HEAD", "/health", 405, "", {"GET"}},
                      {"POST", "/projects/demo", 405, "", {"GET"}},
                      {"GET", "/health", 200, "ok", {}},
                  });
}

// Without assets, "/" still answers 200 with text/html, while other viewer paths get 404 and POST
// / gets 405 with Allow GET.
TEST(Router, WithoutViewerAssets) {
  TempDir dir;
  RunningServer s(dir.path());
  expectRoutes(s, {
                      {"GET", "/projects", 404, kNotFound, {}},
                      {"GET", "/index.html", 404, kNotFound, {}},
                      {"POST", "/", 405, "", {"GET"}},
                      {"GET", "/api/v1/unknown", 404, kNotFound, {}},
                  });
  auto r = s.client().Get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/html");
}

// A 404 from inside the API is plain UTF-8 text and carries nosniff.
TEST(Router, NotFoundIsPlainText) {
  TempDir dir;
  RunningServer s(dir.path());
  auto r = s.client().Get("/api/v1/nothing");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
}

// Sends raw bytes on one connection and gives everything read until the server closes it.
std::string rawExchange(int port, const std::string& bytes) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(send(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  // A 10 s receive timeout makes recv fail if the server never closes the connection, which ends
  // the read loop instead of hanging the test.
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return out;
}

// The search resumes one byte after each match, so overlapping occurrences are counted too.
size_t count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) n++;
  return n;
}

TEST(Router, MalformedEscapeIsABadRequest) {
  TempDir dir;
  RunningServer s(dir.path());
  // Raw bytes are sent because "%zz" is not a valid escape, and this way it reaches the server
  // exactly as written. The server must answer 400 and close the connection.
  std::string out = rawExchange(s.port(), "GET /api/v1/runs/x/metrics/a%zz HTTP/1.1\r\nHost: localhost\r\n\r\n");
  EXPECT_TRUE(out.starts_with("HTTP/1.1 400 Bad Request\r\n")) << out;
  EXPECT_NE(out.find("Connection: close\r\n"), std::string::npos) << out;
}

// A body on a method whose body is never read must not be taken for the next request.
TEST(Router, UnreadBodyClosesTheConnection) {
  TempDir dir;
  RunningServer s(dir.path());
  // The body is itself a complete request. If the server parsed it as the next request there would
  // be a second response (a 404), so exactly one status line must come back.
  const std::string body = "GET /nothing HTTP/1.1\r\nHost: localhost\r\n\r\n";
  // The request does not ask to close, so any close here comes from the server.
  std::string out = rawExchange(s.port(), "GET /health HTTP/1.1\r\nHost: localhost\r\nContent-Length: " +
                                              std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(count(out, "HTTP/1.1 "), 1u) << out;
  EXPECT_TRUE(out.starts_with("HTTP/1.1 200 OK\r\n")) << out;
}

// Bodies that httplib reads (POST with a length, or chunked) keep the connection usable.
TEST(Router, KeepAliveAfterPostBodies) {
  TempDir dir;
  RunningServer s(dir.path());
  // Three requests are pipelined on one connection. The first body is exactly 16 bytes,
  // `{"run_id":"ab"}` plus a newline. The chunked body is 5 bytes plus 0xa = 10 bytes, giving
  // `{"run_id":"cd"}`. The final GET asks the server to close.
  std::string out = rawExchange(s.port(),
                                "POST /api/v1/active-run HTTP/1.1\r\nHost: localhost\r\nContent-Length: 16\r\n\r\n"
                                "{\"run_id\":\"ab\"}\n"
                                "POST /api/v1/active-run HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n"
                                "5\r\n{\"run\r\na\r\n_id\":\"cd\"}\r\n0\r\n\r\n"
                                "GET /api/v1/active-run HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  // Three 200 answers show that both bodies were consumed exactly. The first answer holds "ab",
  // and the final GET returns "cd", the value set by the chunked POST.
  EXPECT_EQ(count(out, "HTTP/1.1 200 OK"), 3u) << out;
  EXPECT_NE(out.find("{\"run_id\":\"ab\"}\n"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("{\"run_id\":\"cd\"}\n")) << out;
}

}  // namespace
}  // namespace zl::test
