// The HTTP listener: cpp-httplib parses requests and writes responses; the connections are
// ours. Each connection is served on its own thread, so an idle keep-alive connection never
// keeps another client waiting, and the listener knows which connections are idle, so a
// shutdown closes those at once and waits only for requests in flight.
//
// Every request goes through one Router. Requests without a body are routed from httplib's
// pre-routing hook; those whose method may carry one (POST, PUT, PATCH, DELETE) are routed
// once httplib has read the body, from a catch-all handler per method.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include <httplib.h>

#include "base/error.hpp"
#include "server/router.hpp"

namespace zl::server {

struct ListenerTimeouts {
  std::chrono::seconds read{15};
  std::chrono::seconds write{15};
  std::chrono::seconds idle{60};
};

class HttpListener : public httplib::Server {
 public:
  HttpListener(std::shared_ptr<Router> router, ListenerTimeouts timeouts = {});
  ~HttpListener() override;

  // Binds the listening socket to an IP address literal and port (0 picks one). Gives the
  // port, or the error worded as "listen tcp <ip>:<port>: bind: <reason>".
  Result<int> bindAddress(const std::string& ip, int port);
  // Accepts and serves until beginShutdown; false when accepting failed otherwise.
  bool serve();
  // Stops accepting (once serving has begun) and closes idle connections; connections with a
  // request in flight close after answering it. Safe to call repeatedly and from any thread.
  void beginShutdown();

 private:
  // httplib calls this on a connection's own thread for every accepted socket.
  bool process_and_close_socket(socket_t sock) override;
  void dispatch(const httplib::Request& req, httplib::Response& res);

  std::shared_ptr<Router> router_;
  ListenerTimeouts timeouts_;
  // Readable once shutdown has begun, waking every idle connection.
  int wakeFd_ = -1;
  std::atomic<bool> shuttingDown_{false};
  std::atomic<bool> stopped_{false};
};

}  // namespace zl::server
