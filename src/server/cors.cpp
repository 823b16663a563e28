/*
 * Implements the cors() middleware. A preflight (OPTIONS carrying Access-Control-Request-Method)
 * is answered by handlePreflight and stops there. Every other request gets handleActualRequest's
 * headers and then goes on to the next handler. Both paths share isLoopbackOrigin and
 * methodAllowed, and both add Vary headers before any check, so caches keep answers for different
 * origins apart whether or not access is granted.
 */
#include "server/cors.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cctype>
#include <string>
#include <vector>

namespace zl::server {

namespace {

constexpr std::array<std::string_view, 5> kAllowedMethods = {"GET", "POST", "PUT", "DELETE", "OPTIONS"};
// Origin is always allowed as a request header.
constexpr std::array<std::string_view, 4> kAllowedHeaders = {"Accept", "Authorization", "Content-Type", "Origin"};

std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Matching ignores case, so "get" passes as GET; an empty method fails.
bool methodAllowed(std::string_view method) {
  std::string m = upper(method);
  return m == "OPTIONS" || std::find(kAllowedMethods.begin(), kAllowedMethods.end(), m) != kAllowedMethods.end();
}

// Access-Control-Request-Headers as a list of canonical names ("content-type" gives
// "Content-Type"); characters that cannot be part of a name separate or are dropped.
std::vector<std::string> parseHeaderList(std::string_view list) {
  std::vector<std::string> out;
  std::string h;
  bool upperNext = true;
  // "content-type, x-id" becomes "Content-Type" and "X-Id". A dropped character such as ';' does
  // not split the name, and the letter after it is lowercased: "a;b" gives "Ab".
  for (size_t i = 0; i < list.size(); i++) {
    char b = list[i];
    if (b >= 'a' && b <= 'z') h += upperNext ? static_cast<char>(b - 32) : b;
    else if (b >= 'A' && b <= 'Z') h += upperNext ? b : static_cast<char>(b + 32);
    else if (b == '-' || b == '_' || b == '.' || (b >= '0' && b <= '9')) h += b;
    // The last-character check runs after that character is appended, so the final letter is kept
    // in the last name.
    if (b == ' ' || b == ',' || i == list.size() - 1) {
      if (!h.empty()) {
        out.push_back(h);
        h.clear();
        upperNext = true;
      }
    } else {
      upperNext = b == '-';
    }
  }
  return out;
}

// The comparison is exact and case-sensitive against the canonical names built by parseHeaderList.
// An empty request list always passes.
bool headersAllowed(const std::vector<std::string>& requested) {
  return std::all_of(requested.begin(), requested.end(), [](const std::string& h) {
    return std::find(kAllowedHeaders.begin(), kAllowedHeaders.end(), h) != kAllowedHeaders.end();
  });
}

// An IPv6 host must be bracketed and must be the loopback address, and "localhost" matches in any
// case. AF_INET parsing accepts only the four-part dotted form, so "127.1" is rejected.
bool loopbackHostName(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    in6_addr a{};
    return inet_pton(AF_INET6, std::string(host.substr(1, host.size() - 2)).c_str(), &a) == 1 &&
           IN6_IS_ADDR_LOOPBACK(&a);
  }
  if (lower(host) == "localhost") return true;
  unsigned char b[4];
  return inet_pton(AF_INET, std::string(host).c_str(), b) == 1 && b[0] == 127;
}

void handlePreflight(ResponseWriter& w, const Request& r) {
  Headers& h = w.header();
  h.add("Vary", "Origin");
  h.add("Vary", "Access-Control-Request-Method");
  h.add("Vary", "Access-Control-Request-Headers");
  std::string origin = r.headers.get("Origin");
  if (origin.empty()) {
    w.writeHeader(200);
    return;
  }
  if (!isLoopbackOrigin(origin)) {
    w.writeHeader(403);
    return;
  }
  std::string method = r.headers.get("Access-Control-Request-Method");
  auto requested = parseHeaderList(r.headers.get("Access-Control-Request-Headers"));
  // A disallowed method or header still gets 200, but with no Allow headers, so the browser blocks
  // the request. A foreign origin gets 403 instead.
  if (!methodAllowed(method) || !headersAllowed(requested)) {
    w.writeHeader(200);
    return;
  }
  h.set("Access-Control-Allow-Origin", origin);
  // The method is echoed in upper case, so a request for "put" is answered with "PUT".
  h.set("Access-Control-Allow-Methods", upper(method));
  if (!requested.empty()) {
    std::string joined;
    for (const auto& name : requested) joined += (joined.empty() ? "" : ", ") + name;
    h.set("Access-Control-Allow-Headers", joined);
  }
  h.set("Access-Control-Allow-Credentials", "true");
  // Browsers may reuse this preflight answer for 300 seconds.
  h.set("Access-Control-Max-Age", "300");
  w.writeHeader(200);
}

void handleActualRequest(ResponseWriter& w, const Request& r) {
  Headers& h = w.header();
  h.add("Vary", "Origin");
  std::string origin = r.headers.get("Origin");
  // In any of these cases only the Vary header is added, and the request still reaches the next
  // handler.
  if (origin.empty() || !isLoopbackOrigin(origin) || !methodAllowed(r.method)) return;
  h.set("Access-Control-Allow-Origin", origin);
  h.set("Access-Control-Expose-Headers", "Link");
  h.set("Access-Control-Allow-Credentials", "true");
}

}  // namespace

bool isLoopbackOrigin(std::string_view origin) {
  std::string_view rest;
  if (origin.starts_with("http://")) rest = origin.substr(7);
  else if (origin.starts_with("https://")) rest = origin.substr(8);
  else return false;
  if (rest.empty()) return false;
  // host, then optionally ":" and a port; nothing else (an origin has no path).
  size_t portColon = rest.front() == '[' ? rest.find("]:") : rest.find(':');
  // The index moves past ']' so that the port is read after the colon.
  if (rest.front() == '[' && portColon != std::string_view::npos) portColon++;
  std::string_view host = rest.substr(0, portColon);
  if (portColon != std::string_view::npos) {
    std::string_view port = rest.substr(portColon + 1);
    if (port.empty() || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
  }
  return !host.empty() && loopbackHostName(host);
}

Middleware cors() {
  return [](Handler next) -> Handler {
    return [next](ResponseWriter& w, Request& r) {
      // Only an upper-case OPTIONS with a non-empty request method counts as a preflight. A plain
      // OPTIONS goes through the normal path to the router.
      if (r.method == "OPTIONS" && !r.headers.get("Access-Control-Request-Method").empty()) {
        handlePreflight(w, r);
        return;
      }
      handleActualRequest(w, r);
      next(w, r);
    };
  };
}

}  // namespace zl::server
