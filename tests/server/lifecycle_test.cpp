// Starting and stopping: the server-closed outcome, listen failures, connections that stay
// open, requests in flight at shutdown, and the serve command as a user runs it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "server/server_fixture.hpp"
#include "support/background_process.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace zl::test {
namespace {

using namespace std::chrono_literals;

// Throws on construction failure so the test stops with the error message.
std::unique_ptr<server::Server> newServer(const std::string& logdir, server::ServerOptions o = {}) {
  auto s = server::Server::New(logdir, std::nullopt, std::move(o));
  if (!s) throw std::runtime_error(s.error().message());
  return std::move(*s);
}

// A listening socket held by the test, as another program holding the port would.
struct PortHolder {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  // Binding to port 0 lets the kernel choose a port, which getsockname then reads back. The socket
  // calls' results are not checked.
  PortHolder() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 1);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~PortHolder() { close(fd); }
};

// An open connection on which nothing is sent: a browser's idle keep-alive connection.
struct IdleConnection {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The connection is made at construction and stays open until destruction, without sending
  // anything.
  explicit IdleConnection(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~IdleConnection() { close(fd); }
};

// Shutdown before Start succeeds, and a later Start gives the server-closed outcome instead of
// listening.
TEST(Lifecycle, ShutdownOfAServerNeverStarted) {
  TempDir dir;
  auto s = newServer(dir.path());
  EXPECT_TRUE(s->Shutdown(Context::background().withTimeout(5s)));
  auto started = s->Start("127.0.0.1:0");
  ASSERT_FALSE(started);
  EXPECT_TRUE(server::isServerClosed(started.error()));
}

// Stopping makes the background Start return the closed outcome, and starting again is refused the
// same way.
TEST(Lifecycle, StartAfterShutdownIsTheClosedOutcome) {
  TempDir dir;
  RunningServer s(dir.path());
  EXPECT_TRUE(s.stop());
  ASSERT_FALSE(s.startResult());
  EXPECT_TRUE(server::isServerClosed(s.startResult().error()));
  auto again = s.server().Start("127.0.0.1:0");
  ASSERT_FALSE(again);
  EXPECT_TRUE(server::isServerClosed(again.error()));
}

// Every listen failure is an ordinary error, not the closed outcome. The cases are: a port already
// held, an unbracketed IPv6 address, a missing port, a port above 65535, and text after the
// bracket.
TEST(Lifecycle, ListenFailuresAreErrors) {
  TempDir dir;
  PortHolder held;
  struct Case {
    std::string addr;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1:" + std::to_string(held.port),
       "listen tcp 127.0.0.1:" + std::to_string(held.port) + ": bind: address already in use"},
      {"::1:5858", "listen tcp: address ::1:5858: too many colons in address"},
      {"localhost", "listen tcp: address localhost: missing port in address"},
      {"localhost:99999", "listen tcp: address 99999: invalid port"},
      {"[::1]x:80", "listen tcp: address [::1]x:80: missing port in address"},
  };
  for (const auto& c : cases) {
    auto s = newServer(dir.path());
    auto started = s->Start(c.addr);
    ASSERT_FALSE(started) << c.addr;
    EXPECT_FALSE(server::isServerClosed(started.error()));
    EXPECT_EQ(started.error().message(), c.error);
  }
}

// 100 silent connections plus a kept-alive one must neither stop a new client from being served
// nor hold up a stop with a deadline.
TEST(Lifecycle, IdleConnectionsBlockNeitherClientsNorShutdown) {
  TempDir dir;
  RunningServer s(dir.path());
  std::vector<std::unique_ptr<IdleConnection>> idle;
  for (int i = 0; i < 100; i++) idle.push_back(std::make_unique<IdleConnection>(s.port()));
  // A keep-alive client that has made a request and keeps its connection.
  auto keepAlive = s.client();
  keepAlive.set_keep_alive(true);
  ASSERT_TRUE(keepAlive.Get("/health"));
  auto r = s.client().Get("/health");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "ok");
  // Idle connections are closed, not waited for: the 60 s idle time would outlast 5 s.
  EXPECT_TRUE(s.stop());
}

// The promise marks that the handler is running. The atomic flag, polled every 5 ms, keeps it
// running until the test releases it.
TEST(Lifecycle, ShutdownWaitsForRequestsInFlight) {
  TempDir dir;
  std::promise<void> entered;
  auto enteredFuture = entered.get_future();
  std::atomic<bool> release{false};
  server::ServerOptions o;
  o.extraRoutes = [&](server::Router& r) {
    r.get("/slow", [&](server::ResponseWriter& w, server::Request&) {
      entered.set_value();
      while (!release) std::this_thread::sleep_for(5ms);
      w.write("finished");
    });
  };
  auto s = newServer(dir.path(), o);
  std::thread serving([&] { (void)s->Start("127.0.0.1:0"); });
  while (s->boundPort() == 0) std::this_thread::sleep_for(2ms);
  auto answer = std::async(std::launch::async, [&] {
    httplib::Client c("127.0.0.1", s->boundPort());
    auto r = c.Get("/slow");
    return r ? r->body : std::string("no answer");
  });
  enteredFuture.wait();
  // The deadline passes while the request is still running (here: before Shutdown is even
  // called; the listener must stop all the same).
  auto tooShort = s->Shutdown(Context::background().withTimeout(-1ms));
  ASSERT_FALSE(tooShort);
  EXPECT_EQ(tooShort.error().message(), "context deadline exceeded");
  // New connections are no longer accepted.
  httplib::Client late("127.0.0.1", s->boundPort());
  EXPECT_FALSE(late.Get("/health"));
  // Once released, the in-flight request still completes, and a second Shutdown with time to spare
  // succeeds.
  release = true;
  EXPECT_EQ(answer.get(), "finished");
  EXPECT_TRUE(s->Shutdown(Context::background().withTimeout(5s)));
  serving.join();
}

// The serve command as a user runs it.
class ServeCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // A stand-in browser opener that records the URL it is given.
    bin_ = dir_ / "bin";
    makeDirs(bin_);
    // PATH starts with this directory, so the serve command's opener appends its URL to
    // opened.txt. LOCALAPPDATA is empty and HOME points at the temporary directory, fixing the
    // default log directory.
    writeFile(bin_ + "/xdg-open", "#!/bin/sh\necho \"$1\" >> " + dir_ / "opened.txt" + "\n");
    std::filesystem::permissions(bin_ + "/xdg-open", std::filesystem::perms::owner_all);
    env_ = {{"PATH", bin_ + ":/usr/bin:/bin"}, {"LOCALAPPDATA", ""}, {"HOME", dir_.path()}};
  }
  // Returns an empty string while the opener has not run, because the file does not exist yet.
  std::string opened() {
    std::ifstream in(dir_ / "opened.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  TempDir dir_;
  std::string bin_;
  std::map<std::string, std::string> env_;
};

// The log directory is given with "~" and must exist afterwards. Health is polled up to 200 times
// at 10 ms intervals, since the banner can appear before the listener answers.
TEST_F(ServeCommand, BannerServesAndStopsOnInterrupt) {
  const int port = freePort();
  const std::string logdir = dir_ / "new/logs";
  BackgroundProcess p(ZL_EXECUTABLE,
                      {"serve", "--logdir", "~/new/logs", "--host", "127.0.0.1", "--port", std::to_string(port)},
                      env_);
  ASSERT_TRUE(p.waitForStderr("use Ctrl+C to stop)\n", 10s)) << p.stderrText();
  // The log directory was created; the banner names it after "~" expansion.
  EXPECT_TRUE(std::filesystem::is_directory(logdir));
  // Matches the timestamp prefix that starts each stderr log line.
  const std::string ts = R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )";
  const std::regex banner("^" + ts + "Zephyrloom local viewer\n" + ts + "  Logdir: " + logdir + "\n" + ts +
                          "  URL:    http://127\\.0\\.0\\.1:" + std::to_string(port) + "\n" + ts + "\n" + ts +
                          "Waiting for runs\\.\\.\\. \\(use Ctrl\\+C to stop\\)\n$");
  EXPECT_TRUE(std::regex_match(p.stderrText(), banner)) << p.stderrText();

  httplib::Client c("127.0.0.1", port);
  auto health = c.Get("/health");
  for (int i = 0; i < 200 && !health; i++) {
    std::this_thread::sleep_for(10ms);
    health = c.Get("/health");
  }
  ASSERT_TRUE(health);
  EXPECT_EQ(health->body, "ok");
  auto config = c.Get("/api/v1/config");
  ASSERT_TRUE(config);
  EXPECT_NE(config->body.find("\"logdir\":\"" + logdir + "\""), std::string::npos) << config->body;
  auto root = c.Get("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->status, 200);
  EXPECT_TRUE(root->get_header_value("Content-Type").starts_with("text/html"));

  // The browser is opened with the address after half a second.
  for (int i = 0; i < 500 && opened().empty(); i++) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(opened(), "http://127.0.0.1:" + std::to_string(port) + "\n");

  // SIGINT exits 0, the last log line is empty, and "Shutting down..." follows it without a
  // timestamp. Stdout stays empty throughout.
  p.signal(SIGINT);
  EXPECT_EQ(p.wait(10s), 0);
  EXPECT_TRUE(std::regex_search(p.stderrText(), std::regex("\n" + ts + "\nShutting down\\.\\.\\.\n$")))
      << p.stderrText();
  EXPECT_EQ(p.stdoutText(), "");
}

// A listen failure is logged after the banner, but the process keeps waiting for a signal. The 700
// ms pause outlasts the half-second browser delay, so an empty opened.txt shows --open=false took
// effect. SIGTERM stops it with status 0 as well.
TEST_F(ServeCommand, PortInUseIsLoggedAndTheProcessWaits) {
  PortHolder held;
  const std::string port = std::to_string(held.port);
  // A first argument with a dash runs serve; --open=false starts no browser.
  BackgroundProcess p(ZL_EXECUTABLE, {"--port", port, "--host", "127.0.0.1", "--open=false", "--logdir", dir_ / "logs"},
                      env_);
  ASSERT_TRUE(p.waitForStderr("address already in use\n", 10s)) << p.stderrText();
  EXPECT_TRUE(std::regex_search(p.stderrText(),
                                std::regex(R"(Waiting for runs\.\.\. \(use Ctrl\+C to stop\)\n\d{4}/\d\d/\d\d )"
                                           R"(\d\d:\d\d:\d\d Server error: listen tcp 127\.0\.0\.1:)" +
                                           port + ": bind: address already in use\n$")))
      << p.stderrText();
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(p.wait(0ms), -1) << "the process should still be waiting for a signal";
  EXPECT_EQ(opened(), "");
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait(10s), 0);
  EXPECT_NE(p.stderrText().find("\nShutting down...\n"), std::string::npos);
}

// The serve help goes to stderr with exit 0. A non-numeric port and an undefined flag exit 2, with
// the message followed by the same help.
TEST_F(ServeCommand, OptionHelpAndErrors) {
  auto help = runProcess(ZL_EXECUTABLE, {"-help"}, env_);  // a dash-led first argument runs serve
  const std::string usage =
      "Usage of serve:\n"
      "  -host string\n"
      "    \tHost to bind to (default \"localhost\")\n"
      "  -logdir string\n"
      "    \tDirectory containing logs (default: platform-specific)\n"
      "  -open\n"
      "    \tOpen browser automatically (default true)\n"
      "  -port int\n"
      "    \tPort to listen on (default 5858)\n";
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, usage);
  EXPECT_EQ(help.out, "");
  auto serveHelp = runProcess(ZL_EXECUTABLE, {"serve", "-h"}, env_);
  EXPECT_EQ(serveHelp.status, 0);
  EXPECT_EQ(serveHelp.err, usage);
  auto bad = runProcess(ZL_EXECUTABLE, {"serve", "--port", "abc"}, env_);
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "invalid value \"abc\" for flag -port: parse error\n" + usage);
  auto version = runProcess(ZL_EXECUTABLE, {"-version"}, env_);
  EXPECT_EQ(version.status, 2);
  EXPECT_EQ(version.err, "flag provided but not defined: -version\n" + usage);
}

// A log directory below a regular file cannot be created, so serve logs the failure and exits 1
// without starting.
TEST_F(ServeCommand, UncreatableLogDirectory) {
  writeFile(dir_ / "file", "x");
  auto r = runProcess(ZL_EXECUTABLE, {"serve", "--open=false", "--logdir", dir_ / "file/logs"}, env_);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(std::regex_match(r.err, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Failed to create logdir: .+\n)")))
      << r.err;
}

}  // namespace
}  // namespace zl::test
