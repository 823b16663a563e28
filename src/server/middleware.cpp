/*
 * Builds the request stages as Middleware values, each wrapping the next Handler and returning a
 * new one, plus the helpers they use. Stages keep their state in captured shared pointers:
 * requestID shares one prefix and one counter across requests, and hostCheck reads a flag the
 * server may set after the stage was built. The recovery and time-limit stages may set a status
 * after the inner handler returns. Because ResponseWriter keeps the first status written, a status
 * the handler already wrote wins.
 */
#include "server/middleware.hpp"

#include <arpa/inet.h>
#include <cxxabi.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <typeinfo>

#include <fmt/format.h>

namespace zl::server {

namespace {

bool isIP(const std::string& s) {
  unsigned char buf[16];
  return inet_pton(AF_INET, s.c_str(), buf) == 1 || inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

std::string requestIDPrefix() {
  char host[256] = {};
  // Reading at most 255 bytes keeps a terminator in the zeroed array even when the name is
  // truncated. A failure or an empty name falls back to "localhost".
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') std::snprintf(host, sizeof host, "localhost");
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  std::string tag;
  // Ten characters from the 62-symbol alphabet. The "- 1" excludes the terminator, so the index
  // stays within 0..61.
  for (int i = 0; i < 10; i++) tag += kChars[rd() % (sizeof kChars - 1)];
  return std::string(host) + "/" + tag;
}

// The dynamic type of the exception being handled, demangled.
std::string currentExceptionType() {
  const std::type_info* t = abi::__cxa_current_exception_type();
  if (!t) return "unknown";
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, or null on failure, which is why std::free follows.
  // When demangling fails, the mangled name is used.
  char* name = abi::__cxa_demangle(t->name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : t->name();
  std::free(name);
  return out;
}

void reportPanic(const Request& r, const std::string& what) {
  std::string text = fmt::format(
      "panic: {}\n"
      "  serving {} {} (route {}) for {}, request id {}\n",
      what, r.method, r.target, r.routePattern.empty() ? "-" : r.routePattern, r.remoteAddr,
      r.requestID.empty() ? "-" : r.requestID);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

bool isLoopbackIPv4(std::string_view s) {
  unsigned char b[4];
  return inet_pton(AF_INET, std::string(s).c_str(), b) == 1 && b[0] == 127;
}

bool isLoopbackIPv6(std::string_view s) {
  in6_addr a{};
  return inet_pton(AF_INET6, std::string(s).c_str(), &a) == 1 && IN6_IS_ADDR_LOOPBACK(&a);
}

bool isPort(std::string_view s) {
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

Middleware requestID() {
  auto prefix = std::make_shared<const std::string>(requestIDPrefix());
  auto counter = std::make_shared<std::atomic<uint64_t>>(0);
  return [prefix, counter](Handler next) -> Handler {
    return [prefix, counter, next](ResponseWriter& w, Request& r) {
      std::string id = r.headers.get("X-Request-Id");
      // fetch_add returns the old value, so the first generated id ends in "-000001".
      if (id.empty()) id = fmt::format("{}-{:06}", *prefix, counter->fetch_add(1) + 1);
      r.requestID = std::move(id);
      next(w, r);
    };
  };
}

Middleware realIP() {
  return [](Handler next) -> Handler {
    return [next](ResponseWriter& w, Request& r) {
      std::string ip;
      if (std::string v = r.headers.get("True-Client-IP"); !v.empty()) ip = v;
      else if (std::string v2 = r.headers.get("X-Real-IP"); !v2.empty()) ip = v2;
      else if (std::string v3 = r.headers.get("X-Forwarded-For"); !v3.empty()) ip = v3.substr(0, v3.find(','));
      if (!ip.empty() && isIP(ip)) r.remoteAddr = ip;
      next(w, r);
    };
  };
}

Middleware recoverer() {
  return [](Handler next) -> Handler {
    return [next](ResponseWriter& w, Request& r) {
      try {
        next(w, r);
        return;
      } catch (const std::exception& e) {
        reportPanic(r, currentExceptionType() + ": " + e.what());
      } catch (...) {
        reportPanic(r, currentExceptionType());
      }
      // Reached only after a catch. If a status was already written, writeHeader ignores the 500.
      if (r.headers.get("Connection") != "Upgrade") w.writeHeader(500);
    };
  };
}

Middleware timeLimit(std::chrono::steady_clock::duration limit) {
  return [limit](Handler next) -> Handler {
    return [limit, next](ResponseWriter& w, Request& r) {
      const auto deadline = Context::Clock::now() + limit;
      Context parent = r.ctx;
      r.ctx = parent.withDeadline(deadline);
      // Release the deadline context whatever the handler does.
      struct Release {
        ResponseWriter& w;
        Request& r;
        Context parent;
        Context::Clock::time_point deadline;
        // Runs on return and during unwinding, so recoverer still sees the parent context
        // restored. Expiry is judged before cancel, and the 504 is dropped if the handler already
        // wrote a status.
        ~Release() {
          bool expired = Context::Clock::now() >= deadline;
          r.ctx.cancel();
          r.ctx = parent;
          if (expired) w.writeHeader(504);
        }
      } release{w, r, parent, deadline};
      next(w, r);
    };
  };
}

Middleware hostCheck(std::shared_ptr<const std::atomic<bool>> enabled) {
  return [enabled](Handler next) -> Handler {
    return [enabled, next](ResponseWriter& w, Request& r) {
      // The flag is read per request, so a value stored after the chain was built still applies.
      if (enabled->load() && !isLoopbackHost(r.headers.get("Host"))) {
        httpError(w, 403, "Forbidden: host not allowed");
        return;
      }
      next(w, r);
    };
  };
}

bool isLoopbackHost(std::string_view host) {
  if (host.empty()) return true;
  if (host.front() == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || !isPort(rest.substr(1)))) return false;
    return isLoopbackIPv6(host.substr(1, close - 1));
  }
  size_t colon = host.find(':');
  std::string_view name = host.substr(0, colon);
  if (colon != std::string_view::npos && !isPort(host.substr(colon + 1))) return false;
  return equalFoldASCII(name, "localhost") || isLoopbackIPv4(name);
}

}  // namespace zl::server
