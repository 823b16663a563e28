// The stages every request passes before routing, outermost first: request identifier, real
// client address, recovery, time limit (then cross-origin handling, cors.hpp, and the Host
// check).
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "server/router.hpp"

namespace zl::server {

// Takes "X-Request-Id" when present, else a process-unique identifier.
Middleware requestID();

// Replaces the remote address with the first present of True-Client-IP, X-Real-IP or the
// first entry of X-Forwarded-For, when that holds a valid IP address.
Middleware realIP();

// Catches whatever a later stage or handler throws: writes what it was and which request it
// served to standard error and answers 500 with no body (unless the connection asked for an
// upgrade); the connection and the process go on.
Middleware recoverer();

// Gives the request a context whose deadline is `limit` from now, which store queries
// honour. When the handler returns after the deadline without having written a status, the
// answer is 504.
Middleware timeLimit(std::chrono::steady_clock::duration limit);

// Refuses with 403 a request whose Host names anything but a loopback name or address, while
// `enabled` is set (the server listens on a loopback address): a page on another site whose
// name was re-pointed at 127.0.0.1 must not read the logs.
Middleware hostCheck(std::shared_ptr<const std::atomic<bool>> enabled);

// Whether a Host header value names localhost, an address in 127.0.0.0/8 or [::1], with or
// without a port. An empty value names nothing and passes.
bool isLoopbackHost(std::string_view host);

}  // namespace zl::server
