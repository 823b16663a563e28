// `serve`: the local API server with the built-in browser viewer, until Ctrl+C.
#include <chrono>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "base/logger.hpp"
#include "cli/commands.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "server/server.hpp"

namespace zl::cli {

int serveCmd(const Args& args) {
  FlagSet flags("serve");
  std::string logdirOption, host;
  int64_t port = 0;
  bool open = true;
  flags.stringFlag("logdir", &logdirOption, "", "Directory containing logs (default: platform-specific)");
  // The defaults are port 5858 on localhost, with the browser opened unless the open option is
  // turned off.
  flags.intFlag("port", &port, 5858, "Port to listen on");
  flags.stringFlag("host", &host, "localhost", "Host to bind to");
  flags.boolFlag("open", &open, true, "Open browser automatically");
  if (auto status = parseOptions(flags, args)) return *status;

  const std::string logdir = resolveLogDir(logdirOption);
  // The directory and its parents must exist before the server is created; it is made with mode
  // 0755.
  if (auto made = platform::mkdirAll(logdir, 0755); !made) {
    logger::print("Failed to create logdir: " + made.error().message());
    return 1;
  }

  auto srv = server::Server::New(logdir, server::builtinWebAssets().sub("dist"));
  if (!srv) {
    logger::print("Failed to create server: " + srv.error().message());
    return 1;
  }
  // Shared with the serving thread, which may still be returning from Start when we exit.
  std::shared_ptr<server::Server> server = std::move(*srv);
  const std::string addr = fmt::format("{}:{}", host, port);

  // Before any thread starts, so that only the wait below receives the stop signals.
  platform::blockStopSignals();

  // The server runs on a detached thread so the main thread can wait for the stop signal. That
  // thread prints the banner and any start error.
  std::thread([server, logdir, addr] {
    logger::print("Zephyrloom local viewer");
    logger::print("  Logdir: " + logdir);
    logger::print("  URL:    http://" + addr);
    logger::print("");
    logger::print("Waiting for runs... (use Ctrl+C to stop)");
    // Start gives a closed-server error once Shutdown stops it, so that error is not reported.
    if (auto started = server->Start(addr); !started && !server::isServerClosed(started.error())) {
      logger::print("Server error: " + started.error().message());
    }
  }).detach();

  if (open) {
    std::thread([addr] {
      // A half-second delay gives the server time to begin listening before the browser asks for
      // the page. Nothing checks that it did.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      platform::openURL("http://" + addr);
    }).detach();
  }

  platform::waitForStopSignal();
  logger::print("\nShutting down...");
  // Shutdown waits at most five seconds. After that, or after an error, the command still exits 0.
  Context ctx = Context::background().withTimeout(std::chrono::seconds(5));
  if (auto done = server->Shutdown(ctx); !done) {
    logger::print("Error during shutdown: " + done.error().message());
  }
  return 0;
}

}  // namespace zl::cli
