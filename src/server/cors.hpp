// Cross-origin access, limited to pages served from this machine: an origin whose scheme is
// http or https and whose host is localhost, an address in 127.0.0.0/8 or [::1] (any port) is
// echoed with credentials allowed; every other origin gets no cross-origin headers and its
// preflight is refused. Every answer varies on Origin.
#pragma once

#include <string_view>

#include "server/router.hpp"

namespace zl::server {

bool isLoopbackOrigin(std::string_view origin);

// Preflights (OPTIONS with Access-Control-Request-Method) are answered here and never reach a
// route: 200 with the allowed methods and headers and a 300 s cache time for a loopback
// origin, 403 for any other origin, a bare 200 without an origin.
Middleware cors();

}  // namespace zl::server
