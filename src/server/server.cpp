/*
 * Assembles the Server: a router with its stages and the API mounted at /api/v1, and the lifecycle
 * of one HttpListener. Start parses and resolves the address, binds, and records whether the
 * address is loopback for the Host check. It then blocks in serve. Shutdown and the destructor
 * mark the server closed and repeatedly ask the listener to stop until Start reports that serving
 * ended. mu_ guards closed_, server_ and serving_, and servingDone_ is signalled when serve
 * returns.
 */
#include "server/server.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <thread>

#include "base/number_text.hpp"
#include "server/cors.hpp"
#include "server/http_listener.hpp"
#include "server/middleware.hpp"

namespace zl::server {

namespace {

// isServerClosed matches this exact text.
constexpr std::string_view kServerClosed = "http: Server closed";

// "host:port" split as a Go-style listener does, with its error texts.
Result<std::pair<std::string, std::string>> splitHostPort(const std::string& hostport) {
  auto addrErr = [&](const char* why) { return fail("address " + hostport + ": " + why); };
  size_t i = hostport.rfind(':');
  if (i == std::string::npos) return addrErr("missing port in address");
  std::string host;
  size_t j = 0, k = 0;
  // front() is reached only when a colon exists, so the string is non-empty. "[::1]:8080" gives
  // end 4, last colon 5, host "::1", port "8080". j and k skip the brackets already consumed, so
  // the stray-bracket checks ignore them.
  if (hostport.front() == '[') {
    size_t end = hostport.find(']');
    if (end == std::string::npos) return addrErr("missing ']' in address");
    if (end + 1 == hostport.size()) return addrErr("missing port in address");
    // "[::1]:1:2" has too many colons; "[::1]x:80" is missing its port.
    if (end + 1 != i) return addrErr(hostport[end + 1] == ':' ? "too many colons in address" : "missing port in address");
    host = hostport.substr(1, end - 1);
    j = 1;
    k = end + 1;
  } else {
    host = hostport.substr(0, i);
    // The host is everything before the last colon, so "::1:80" fails here and ":8080" gives an
    // empty host.
    if (host.find(':') != std::string::npos) return addrErr("too many colons in address");
  }
  if (hostport.find('[', j) != std::string::npos) return addrErr("unexpected '[' in address");
  if (hostport.find(']', k) != std::string::npos) return addrErr("unexpected ']' in address");
  return std::pair{host, hostport.substr(i + 1)};
}

// The address to listen on for a host: an IP literal as it is, a name resolved (IPv4
// preferred), all IPv4 interfaces for an empty host.
Result<std::string> resolveListenIP(const std::string& host) {
  if (host.empty()) return std::string("0.0.0.0");
  unsigned char buf[16];
  if (inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1) return host;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (rc != 0 || !res) {
    std::string why = rc == EAI_NONAME || rc == EAI_NODATA ? "no such host" : gai_strerror(rc);
    return fail("lookup " + host + ": " + why);
  }
  std::string v4, v6;
  // Only the first address of each family is kept, and IPv4 then wins.
  for (addrinfo* a = res; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a->ai_family == AF_INET && v4.empty()) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
      v4 = text;
    } else if (a->ai_family == AF_INET6 && v6.empty()) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, text, sizeof text);
      v6 = text;
    }
  }
  freeaddrinfo(res);
  if (!v4.empty()) return v4;
  if (!v6.empty()) return v6;
  return fail("lookup " + host + ": no such host");
}

bool isLoopbackIP(const std::string& ip) {
  unsigned char b4[4];
  if (inet_pton(AF_INET, ip.c_str(), b4) == 1) return b4[0] == 127;
  in6_addr a{};
  return inet_pton(AF_INET6, ip.c_str(), &a) == 1 && IN6_IS_ADDR_LOOPBACK(&a);
}

}  // namespace

bool isServerClosed(const Error& e) { return e.message() == kServerClosed; }

void writeJSON(ResponseWriter& w, int status, const std::function<void(JsonWriter&)>& value) {
  JsonWriter json;
  // The JSON is built before any header or status is set, so if value throws the writer is
  // untouched.
  value(json);
  w.header().set("Content-Type", "application/json");
  w.writeHeader(status);
  w.write(json.str());
  w.write("\n");
}

void writeJSONError(ResponseWriter& w, int status, std::string_view message) {
  writeJSON(w, status, [&](JsonWriter& j) { j.beginObject().key("error").string(message).endObject(); });
}

Server::Server(std::unique_ptr<storage::Storage> storage, std::optional<AssetTree> webFS, ServerOptions options)
    : storage_(std::move(storage)),
      webFS_(std::move(webFS)),
      options_(std::move(options)),
      loopbackOnly_(std::make_shared<std::atomic<bool>>(false)) {}

Result<std::unique_ptr<Server>> Server::New(const std::string& logdir, std::optional<AssetTree> webFS,
                                            ServerOptions options) {
  auto store = storage::Storage::New(logdir);
  if (!store) return failWrap("failed to create storage", store.error());
  std::unique_ptr<Server> s(new Server(std::move(*store), std::move(webFS), std::move(options)));
  // Every Server handed out already has router_ set before Start reads it.
  s->setupRouter();
  return s;
}

Server::~Server() {
  std::shared_ptr<HttpListener> listener;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    listener = server_;
  }
  if (!listener) return;
  // Serving must end before the handlers' object goes away.
  std::unique_lock lock(mu_);
  // beginShutdown is called with mu_ released and repeated at least every 10 ms until Start clears
  // serving_.
  while (serving_) {
    lock.unlock();
    listener->beginShutdown();
    lock.lock();
    servingDone_.wait_for(lock, std::chrono::milliseconds(10));
  }
}

void Server::setupRouter() {
  auto root = std::make_shared<Router>();
  root->use(requestID());
  root->use(realIP());
  root->use(recoverer());
  root->use(timeLimit(options_.timeLimit));
  root->use(cors());
  root->use(hostCheck(loopbackOnly_));

  // The handlers call into this Server through the captured this, so they depend on it staying
  // alive while the listener serves.
  auto bind = [this](void (Server::*h)(ResponseWriter&, Request&)) {
    return [this, h](ResponseWriter& w, Request& r) { (this->*h)(w, r); };
  };

  root->get("/health", bind(&Server::healthCheck));
  if (webFS_) {
    // "/health" ranks 0 and "/api/v1" ranks 0,0,2, so both beat this catch-all's 2. Other methods
    // on UI paths get 405 with Allow: GET.
    root->get("/*", [this](ResponseWriter& w, Request& r) { serveWebUI(*webFS_, w, r); });
  } else {
    root->get("/", bind(&Server::statusPage));
  }

  auto api = std::make_shared<Router>();
  api->get("/config", bind(&Server::getConfig));
  api->get("/projects", bind(&Server::listProjects));
  api->get("/projects/{projectSlug}/runs", bind(&Server::listRuns));
  api->get("/teams", bind(&Server::listTeams));
  api->get("/teams/{teamSlug}/apps", bind(&Server::listApps));
  api->get("/teams/{teamSlug}/apps/{appSlug}/runs", bind(&Server::listAppRuns));
  api->get("/active-run", bind(&Server::getActiveRun));
  api->post("/active-run", bind(&Server::setActiveRun));
  api->get("/runs/{runID}", bind(&Server::getRun));
  api->get("/runs/{runID}/metrics", bind(&Server::getMetricNames));
  api->get("/runs/{runID}/metrics/latest", bind(&Server::getLatestMetrics));
  api->get("/runs/{runID}/metrics/summary", bind(&Server::getMetricsSummary));
  api->get("/runs/{runID}/metrics/{metricName}", bind(&Server::getMetricSeries));
  api->get("/runs/{runID}/continuations", bind(&Server::getContinuations));
  root->mount("/api/v1", api);

  // Added after the built-in routes, so on an equal rank a built-in route wins.
  if (options_.extraRoutes) options_.extraRoutes(*root);
  router_ = std::move(root);
}

Status Server::Start(const std::string& addr) {
  {
    std::lock_guard lock(mu_);
    // Checked again under the lock before publishing the listener, so a Shutdown in between makes
    // Start return without serving.
    if (closed_) return fail(std::string(kServerClosed));
  }
  auto hp = splitHostPort(addr);
  if (!hp) return failWrap("listen tcp", hp.error());
  const auto& [host, portText] = *hp;
  int64_t port = 0;
  // Port 0 lets bind choose, and boundPort_ records the port actually bound.
  if (!parseDecimalInt(portText, &port) || port < 0 || port > 65535) {
    return fail("listen tcp: address " + portText + ": invalid port");
  }
  auto ip = resolveListenIP(host);
  if (!ip) return failWrap("listen tcp", ip.error());

  auto listener = std::make_shared<HttpListener>(router_);
  auto bound = listener->bindAddress(*ip, static_cast<int>(port));
  if (!bound) return fail(bound.error());
  // Set before serving, so the Host check applies from the first request.
  loopbackOnly_->store(isLoopbackIP(*ip));
  {
    std::lock_guard lock(mu_);
    if (closed_) return fail(std::string(kServerClosed));
    server_ = listener;
    serving_ = true;
  }
  boundPort_.store(*bound);
  bool ok = listener->serve();
  bool closed;
  {
    std::lock_guard lock(mu_);
    serving_ = false;
    closed = closed_;
    // Under the lock: a destructor waiting for this must not see the condition vanish.
    servingDone_.notify_all();
  }
  if (closed) return fail(std::string(kServerClosed));
  // Start always returns an error: kServerClosed after a close, else one of these two.
  return ok ? fail("http: listener stopped") : fail("http: accept failed");
}

Status Server::Shutdown(const Context& ctx) {
  // The store closes first, even when Start never ran. closed_ then makes a later Start fail.
  storage_->Close();
  std::shared_ptr<HttpListener> listener;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    listener = server_;
  }
  if (!listener) return {};
  // Stop accepting first, whatever the deadline; then wait for the requests in flight. Called
  // again while waiting: httplib only honours the stop once its accept loop has begun.
  while (true) {
    listener->beginShutdown();
    std::unique_lock lock(mu_);
    if (!serving_) return {};
    // The deadline bounds only the wait; at least one stop has already been requested.
    if (auto err = ctx.err()) return fail(*err);
    servingDone_.wait_for(lock, std::chrono::milliseconds(10));
  }
}

}  // namespace zl::server
