#include "server/http_listener.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/url.hpp"

namespace zl::server {

namespace {

int toMillis(std::chrono::seconds s) { return static_cast<int>(std::chrono::milliseconds(s).count()); }

// Waits until the socket is ready for the events or the time-out passes.
bool waitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  while (true) {
    int n = poll(&p, 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

std::string hostPort(const std::string& ip, int port) {
  return ip.find(':') != std::string::npos ? fmt::format("[{}]:{}", ip, port) : fmt::format("{}:{}", ip, port);
}

void addressOf(const sockaddr_storage& ss, std::string& ip, int& port) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
    port = ntohs(a->sin_port);
  } else if (ss.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
    port = ntohs(a->sin6_port);
  }
  ip = buf;
}

// One accepted connection as the request parser reads and writes it: reads are buffered
// (the parser reads lines a byte at a time) and wait at most the read time-out for data;
// writes send everything or fail after the write time-out.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int fd, const ListenerTimeouts& t) : fd_(fd), readMs_(toMillis(t.read)), writeMs_(toMillis(t.write)) {}

  bool hasBuffered() const { return pos_ < len_; }

  bool is_readable() const override { return hasBuffered() || waitFor(fd_, POLLIN, readMs_); }
  bool is_writable() const override { return waitFor(fd_, POLLOUT, writeMs_); }

  ssize_t read(char* ptr, size_t size) override {
    if (!hasBuffered()) {
      if (!waitFor(fd_, POLLIN, readMs_)) return -1;
      if (size >= sizeof buf_) return recvSome(ptr, size);
      ssize_t n = recvSome(buf_, sizeof buf_);
      if (n <= 0) return n;
      pos_ = 0;
      len_ = static_cast<size_t>(n);
    }
    size_t k = std::min(size, len_ - pos_);
    std::memcpy(ptr, buf_ + pos_, k);
    pos_ += k;
    return static_cast<ssize_t>(k);
  }

  ssize_t write(const char* ptr, size_t size) override {
    size_t done = 0;
    while (done < size) {
      if (!waitFor(fd_, POLLOUT, writeMs_)) return -1;
      ssize_t n = send(fd_, ptr + done, size - done, MSG_NOSIGNAL);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return -1;
      done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&ss), &len) == 0) addressOf(ss, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) == 0) addressOf(ss, ip, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  ssize_t recvSome(char* p, size_t n) {
    while (true) {
      ssize_t r = recv(fd_, p, n, 0);
      if (r < 0 && errno == EINTR) continue;
      return r;
    }
  }

  int fd_;
  int readMs_, writeMs_;
  char buf_[8192];
  size_t pos_ = 0, len_ = 0;
};

// A thread per connection. Shutting the queue down waits until every connection's thread
// has finished, so nothing outlives the listener it runs on.
class ThreadPerConnection final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(state_->mu);
      state_->running++;
    }
    try {
      std::thread([state = state_, fn]() mutable {
        fn();
        state->finished();
      }).detach();
    } catch (const std::system_error&) {
      // No thread to be had: serve the connection on the accepting thread rather than drop it.
      fn();
      state_->finished();
    }
  }

  void shutdown() override {
    std::unique_lock lock(state_->mu);
    state_->idle.wait(lock, [this] { return state_->running == 0; });
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable idle;
    size_t running = 0;
    void finished() {
      std::lock_guard lock(mu);
      if (--running == 0) idle.notify_all();
    }
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

bool hasBody(const httplib::Request& req) {
  if (req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos) return true;
  std::string length = req.get_header_value("Content-Length");
  return !length.empty() && length != "0";
}

// Whether httplib reads the body of requests of this method before routing them.
bool bodyMethod(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// Set while a request is answered when its connection must close afterwards: the request
// left unread bytes behind (a body on a method whose body httplib never reads) or could not
// be parsed. Each connection runs on its own thread, so the flag is per connection.
thread_local bool closeAfterAnswer = false;

}  // namespace

HttpListener::HttpListener(std::shared_ptr<Router> router, ListenerTimeouts timeouts)
    : router_(std::move(router)), timeouts_(timeouts) {
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  new_task_queue = [] { return new ThreadPerConnection(); };
  set_read_timeout(timeouts_.read);
  set_write_timeout(timeouts_.write);
  set_keep_alive_timeout(timeouts_.idle.count());
  // Only advertised in the Keep-Alive header: our connection loop sets no request limit.
  set_keep_alive_max_count(std::numeric_limits<int>::max());
  // SO_REUSEADDR only: with SO_REUSEPORT a second server could bind the same port unnoticed.
  set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // A body to read first: routed from the catch-all handlers below once httplib has it.
    if (bodyMethod(req.method) && hasBody(req)) return HandlerResponse::Unhandled;
    dispatch(req, res);
    return HandlerResponse::Handled;
  });
  // Matches every path, including ones holding a decoded line break.
  static const std::string kAnyPath = "[\\s\\S]*";
  auto routed = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
  Post(kAnyPath, routed);
  Put(kAnyPath, routed);
  Patch(kAnyPath, routed);
  Delete(kAnyPath, routed);
}

HttpListener::~HttpListener() {
  // A socket bound but never served is still ours to close.
  socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
  if (sock != INVALID_SOCKET) ::close(sock);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

Result<int> HttpListener::bindAddress(const std::string& ip, int port) {
  int bound = port;
  bool ok;
  if (port == 0) {
    bound = bind_to_any_port(ip);
    ok = bound > 0;
  } else {
    ok = bind_to_port(ip, port);
  }
  if (ok) {
    // httplib listens with a backlog of 5: a browser opening its connections at once would
    // see some of them dropped and retried a second later. Listening again raises it.
    ::listen(svr_sock_, SOMAXCONN);
    return bound;
  }
  // httplib does not say why; binding once more the same way tells.
  int err = EADDRINUSE;
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(ip.c_str(), std::to_string(port).c_str(), &hints, &res) == 0 && res) {
    int fd = ::socket(res->ai_family, res->ai_socktype, res->ai_protocol);
    if (fd >= 0) {
      int yes = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      if (::bind(fd, res->ai_addr, res->ai_addrlen) != 0) err = errno;
      ::close(fd);
    } else {
      err = errno;
    }
    freeaddrinfo(res);
  }
  std::string reason = std::strerror(err);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return fail(fmt::format("listen tcp {}: bind: {}", hostPort(ip, port), reason));
}

bool HttpListener::serve() { return listen_after_bind(); }

void HttpListener::beginShutdown() {
  if (!shuttingDown_.exchange(true)) {
    uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
  }
  // httplib's stop() closes the listening socket only while its accept loop runs, and must
  // be called once.
  if (is_running() && !stopped_.exchange(true)) stop();
}

bool HttpListener::process_and_close_socket(socket_t sock) {
  ConnectionStream strm(sock, timeouts_);
  const int idleMs = toMillis(timeouts_.idle);
  while (true) {
    if (!strm.hasBuffered()) {
      pollfd fds[2] = {{sock, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
      int n;
      do {
        n = poll(fds, 2, idleMs);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) break;  // idle too long, or the socket failed
      // Shutting down with no request on the way: an idle connection closes now.
      if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) break;
    }
    bool closeAfter = shuttingDown_.load();
    bool connectionClosed = false;
    closeAfterAnswer = false;
    bool ok = process_request(strm, closeAfter, connectionClosed, nullptr);
    if (!ok || connectionClosed || closeAfter || closeAfterAnswer || shuttingDown_.load()) break;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return true;
}

void HttpListener::dispatch(const httplib::Request& req, httplib::Response& res) {
  // The request object is httplib's own, not const; we drop what would make httplib rewrite
  // our answers: ranges (partial content) and Accept-Encoding (compression).
  auto& mutableReq = const_cast<httplib::Request&>(req);
  mutableReq.ranges.clear();
  mutableReq.headers.erase("Accept-Encoding");

  Request r;
  r.method = req.method;
  r.target = req.target;
  size_t q = r.target.find('?');
  r.rawPath = r.target.substr(0, q);
  auto path = pathUnescape(r.rawPath);
  if (!path) {
    closeAfterAnswer = true;
    res.status = 400;
    res.set_header("Content-Type", "text/plain; charset=utf-8");
    res.set_header("Connection", "close");
    res.body = "400 Bad Request";
    return;
  }
  r.path = std::move(*path);
  if (q != std::string::npos) r.query = parseQuery(std::string_view(r.target).substr(q + 1));
  for (const auto& [k, v] : req.headers) {
    if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
    r.headers.add(k, v);
  }
  r.body = req.body;
  r.remoteAddr = hostPort(req.remote_addr, req.remote_port);

  ResponseWriter w;
  try {
    router_->serve(w, r);
  } catch (...) {
    // Only the stages outside recovery can get here; they are not expected to throw.
    w = ResponseWriter();
    w.writeHeader(500);
  }
  if (!bodyMethod(req.method) && hasBody(req)) {
    closeAfterAnswer = true;
    res.set_header("Connection", "close");
  }
  res.status = w.status();
  for (const auto& [k, v] : w.header().fields()) res.headers.emplace(k, v);
  res.body = w.body();
}

}  // namespace zl::server
