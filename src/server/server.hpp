// The local API server: the log store presented as an HTTP JSON API (runs and metrics, and a
// workspace facade of one local team whose apps are the projects), plus the browser viewer's
// files or, without them, a status page.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/json_writer.hpp"
#include "server/router.hpp"
#include "server/web_assets.hpp"
#include "storage/storage.hpp"

namespace zl::server {

class HttpListener;

struct ServerOptions {
  // The time limit of one request; store queries still running at the deadline are
  // cancelled.
  std::chrono::steady_clock::duration timeLimit = std::chrono::seconds(60);
  // Routes added at the root beside the documented ones (tests use it to put handlers that
  // misbehave behind the real middleware chain).
  std::function<void(Router&)> extraRoutes;
};

// What Start returns once Shutdown has been called: the normal end of serving, not a failure.
bool isServerClosed(const Error& e);

class Server {
 public:
  // Builds the store over `logdir` ("failed to create storage: ..." when that fails) and the
  // route tree. Without `webFS` the root path serves the status page.
  static Result<std::unique_ptr<Server>> New(const std::string& logdir, std::optional<AssetTree> webFS,
                                             ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on "host:port" and serves until Shutdown; then returns the server-closed outcome
  // (isServerClosed). A failure to listen is returned at once. Port 0 picks a free port.
  Status Start(const std::string& addr);
  // Closes the store, stops accepting, closes idle connections and waits for requests in
  // flight until the context's deadline ("context deadline exceeded" when they outlive it).
  // No error when the server was never started.
  Status Shutdown(const Context& ctx);

  // The port Start listens on, once it does (0 before).
  int boundPort() const { return boundPort_.load(); }

 private:
  Server(std::unique_ptr<storage::Storage> storage, std::optional<AssetTree> webFS, ServerOptions options);
  void setupRouter();

  // Runs and metrics.
  void listProjects(ResponseWriter& w, Request& r);
  void listRuns(ResponseWriter& w, Request& r);
  void getRun(ResponseWriter& w, Request& r);
  void getMetricNames(ResponseWriter& w, Request& r);
  void getLatestMetrics(ResponseWriter& w, Request& r);
  void getMetricsSummary(ResponseWriter& w, Request& r);
  void getMetricSeries(ResponseWriter& w, Request& r);
  void getContinuations(ResponseWriter& w, Request& r);
  // Workspace facade.
  void healthCheck(ResponseWriter& w, Request& r);
  void getConfig(ResponseWriter& w, Request& r);
  void listTeams(ResponseWriter& w, Request& r);
  void listApps(ResponseWriter& w, Request& r);
  void listAppRuns(ResponseWriter& w, Request& r);
  void getActiveRun(ResponseWriter& w, Request& r);
  void setActiveRun(ResponseWriter& w, Request& r);
  void statusPage(ResponseWriter& w, Request& r);

  std::unique_ptr<storage::Storage> storage_;
  std::shared_ptr<Router> router_;
  std::optional<AssetTree> webFS_;
  ServerOptions options_;
  // Whether the Host check is on: set by Start when it listens on a loopback address.
  std::shared_ptr<std::atomic<bool>> loopbackOnly_;
  std::atomic<int> boundPort_{0};

  // The active run and the listener, each held only to copy.
  std::mutex mu_;
  std::string activeRun_;
  std::shared_ptr<HttpListener> server_;
  bool closed_ = false;
  // Start is serving; Shutdown waits for it to end.
  bool serving_ = false;
  std::condition_variable servingDone_;
};

// Writes the value as one line of compact JSON with status and "Content-Type:
// application/json".
void writeJSON(ResponseWriter& w, int status, const std::function<void(JsonWriter&)>& value);

// {"error": message}
void writeJSONError(ResponseWriter& w, int status, std::string_view message);

}  // namespace zl::server
