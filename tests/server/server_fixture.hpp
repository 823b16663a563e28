// An in-process Server on a free loopback port, reached with a real HTTP client.
#pragma once

#include <httplib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "server/server.hpp"

namespace zl::server {
AssetTree fixtureWebAssets();  // tests/server/fixtures/web, embedded under "dist"
}

namespace zl::test {

class RunningServer {
 public:
  explicit RunningServer(const std::string& logdir, std::optional<server::AssetTree> assets = std::nullopt,
                         server::ServerOptions options = {}) {
    auto s = server::Server::New(logdir, std::move(assets), std::move(options));
    if (!s) throw std::runtime_error(s.error().message());
    server_ = std::move(*s);
    thread_ = std::thread([this] { startResult_ = server_->Start("127.0.0.1:0"); });
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server_->boundPort() == 0) {
      if (std::chrono::steady_clock::now() > end) throw std::runtime_error("server did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ~RunningServer() { stop(); }

  // Shuts down (5 s) and waits for Start to return; gives Shutdown's result.
  Status stop() {
    if (!thread_.joinable()) return {};
    Status st = server_->Shutdown(Context::background().withTimeout(std::chrono::seconds(5)));
    thread_.join();
    return st;
  }

  int port() const { return server_->boundPort(); }
  server::Server& server() { return *server_; }
  const Status& startResult() const { return startResult_; }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port());
    c.set_read_timeout(30, 0);
    c.set_url_encode(false);  // targets go out exactly as the tests write them
    return c;
  }

 private:
  std::unique_ptr<server::Server> server_;
  std::thread thread_;
  Status startResult_;
};

}  // namespace zl::test

namespace zl::test {

// Standard error redirected to a file while the object lives, to read what the server logs.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  std::string text() const;

 private:
  std::string path_;
  int saved_ = -1;
};

// The first free TCP port on 127.0.0.1 at the time of asking.
int freePort();

// The values of a response header, in order.
std::vector<std::string> headerValues(const httplib::Result& r, const std::string& name);

}  // namespace zl::test
