/*
 * Implements headers, request helpers, the buffered response writer and the router. route splits
 * the path into segments and tries every route in registration order. It keeps the match with the
 * smallest per-segment rank vector and collects methods of path-only matches for a 405. A mount is
 * a route with an empty method and a trailing catch-all. When a mount wins, the sub-router's own
 * stages run, then its route with the remaining path and an accumulated prefix. The root's stage
 * chain is composed once, on the first serve.
 */
#include "server/router.hpp"

#include <algorithm>
#include <cctype>

#include "base/url.hpp"

namespace zl::server {

namespace {

bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Drops the first character unconditionally and keeps empty segments: "/" gives one empty segment,
// and "/a//b/" gives a, "", b, "".
std::vector<std::string_view> splitSegments(std::string_view path) {
  std::vector<std::string_view> segs;
  path.remove_prefix(1);  // the leading "/"
  while (true) {
    size_t slash = path.find('/');
    segs.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segs;
}

}  // namespace

// Returns the first match in insertion order.
std::string Headers::get(std::string_view name) const {
  for (const auto& [k, v] : fields_) {
    if (equalFold(k, name)) return v;
  }
  return "";
}

bool Headers::has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(), [&](const auto& f) { return equalFold(f.first, name); });
}

std::vector<std::string> Headers::values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : fields_) {
    if (equalFold(k, name)) out.push_back(v);
  }
  return out;
}

// Removing first moves the field to the end of the order.
void Headers::set(std::string_view name, std::string value) {
  del(name);
  add(name, std::move(value));
}

void Headers::add(std::string_view name, std::string value) { fields_.emplace_back(std::string(name), std::move(value)); }

void Headers::del(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) { return equalFold(f.first, name); });
}

// Unlike header names, query names compare case-sensitively.
std::string Request::queryValue(std::string_view name) const {
  for (const auto& [k, v] : query) {
    if (k == name) return v;
  }
  return "";
}

bool Request::hasQuery(std::string_view name) const {
  return std::any_of(query.begin(), query.end(), [&](const auto& q) { return q.first == name; });
}

std::string Request::param(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

std::string Request::routingPath() const {
  // A raw "/runs/a%2Fb" decodes to "/runs/a/b", which does not escape back to the raw text. The
  // raw form is therefore routed, and "a%2Fb" stays one segment.
  if (!rawPath.empty() && rawPath != escapePath(path)) return rawPath;
  return path.empty() ? "/" : path;
}

void ResponseWriter::writeHeader(int status) {
  if (wrote_) return;
  wrote_ = true;
  status_ = status;
}

void ResponseWriter::write(std::string_view data) {
  writeHeader(200);
  body_.append(data);
}

void httpError(ResponseWriter& w, int status, std::string_view message) {
  w.header().set("Content-Type", "text/plain; charset=utf-8");
  w.header().set("X-Content-Type-Options", "nosniff");
  w.writeHeader(status);
  w.write(message);
  w.write("\n");
}

void Router::use(Middleware m) { middlewares_.push_back(std::move(m)); }

std::vector<Router::Segment> Router::parsePattern(const std::string& pattern) {
  std::vector<Segment> out;
  for (auto seg : splitSegments(pattern)) {
    // "*" becomes CatchAll in any position, and match stops there. "{x}" becomes a parameter named
    // x.
    if (seg == "*") out.push_back({SegKind::CatchAll, ""});
    else if (seg.size() >= 2 && seg.front() == '{' && seg.back() == '}')
      out.push_back({SegKind::Param, std::string(seg.substr(1, seg.size() - 2))});
    else out.push_back({SegKind::Fixed, std::string(seg)});
  }
  return out;
}

void Router::handle(const std::string& method, const std::string& pattern, Handler h) {
  routes_.push_back(Route{method, pattern, parsePattern(pattern), std::move(h), nullptr, 0});
}

void Router::mount(const std::string& prefix, std::shared_ptr<Router> sub) {
  Route r{"", prefix + "/*", parsePattern(prefix), nullptr, std::move(sub), 0};
  r.prefixSegments = r.segments.size();
  r.segments.push_back({SegKind::CatchAll, ""});
  routes_.push_back(std::move(r));
}

bool Router::match(const Route& route, const std::vector<std::string_view>& segs, std::vector<int>& rank,
                   std::map<std::string, std::string>& params) {
  // Ranks are 0 fixed, 1 parameter, 2 catch-all. A catch-all matches even with no segments left,
  // so "/api/v1" reaches its mount.
  rank.clear();
  params.clear();
  size_t i = 0;
  for (const auto& seg : route.segments) {
    if (seg.kind == SegKind::CatchAll) {
      rank.push_back(2);
      return true;
    }
    if (i >= segs.size()) return false;
    if (seg.kind == SegKind::Fixed) {
      if (segs[i] != seg.text) return false;
      rank.push_back(0);
    } else {
      if (segs[i].empty()) return false;
      params[seg.text] = std::string(segs[i]);
      rank.push_back(1);
    }
    i++;
  }
  // Without a catch-all, segment counts must be equal, so "/runs/x/" does not match
  // "/runs/{runID}".
  return i == segs.size();
}

void Router::serve(ResponseWriter& w, Request& r) {
  // Stages added with use after the first request are never applied. Reverse composition makes the
  // first added stage the outermost.
  std::call_once(chainOnce_, [this] {
    Handler h = [this](ResponseWriter& w2, Request& r2) {
      std::string path = r2.routingPath();
      route(w2, r2, path, "");
    };
    for (auto it = middlewares_.rbegin(); it != middlewares_.rend(); ++it) h = (*it)(std::move(h));
    chain_ = std::move(h);
  });
  chain_(w, r);
}

void Router::route(ResponseWriter& w, Request& r, std::string_view path, const std::string& prefix) {
  if (path.empty() || path.front() != '/') {
    httpError(w, 404, "404 page not found");
    return;
  }
  auto segs = splitSegments(path);
  const Route* best = nullptr;
  std::vector<int> bestRank, rank;
  std::map<std::string, std::string> bestParams, params;
  std::vector<std::string> allowed;
  for (const auto& route : routes_) {
    if (!match(route, segs, rank, params)) continue;
    if (!route.method.empty() && route.method != r.method) {
      if (std::find(allowed.begin(), allowed.end(), route.method) == allowed.end()) allowed.push_back(route.method);
      continue;
    }
    // Vectors compare lexicographically, so ".../metrics/latest" (0,1,0,0) beats
    // ".../metrics/{metricName}" (0,1,0,1). On a tie the earlier route stays.
    if (!best || rank < bestRank) {
      best = &route;
      bestRank = rank;
      bestParams = params;
    }
  }
  if (!best) {
    if (!allowed.empty()) {
      // One Allow field per distinct method, in registration order; the 405 has no body.
      for (const auto& m : allowed) w.header().add("Allow", m);
      w.writeHeader(405);
      return;
    }
    httpError(w, 404, "404 page not found");
    return;
  }
  // Merged without clearing, so parameters from an outer router survive.
  for (auto& [k, v] : bestParams) r.params[k] = std::move(v);
  if (best->sub) {
    std::string rest;
    for (size_t i = best->prefixSegments; i < segs.size(); i++) {
      rest += '/';
      rest += segs[i];
    }
    if (rest.empty()) rest = "/";
    std::string subPrefix = prefix + best->pattern.substr(0, best->pattern.size() - 2);
    // The sub-router's own stages run before its routes, as for the root.
    Handler inner = [sub = best->sub.get(), rest, subPrefix](ResponseWriter& w2, Request& r2) {
      sub->route(w2, r2, rest, subPrefix);
    };
    // Unlike the root chain, this is rebuilt on every request reaching the mount.
    for (auto it = best->sub->middlewares_.rbegin(); it != best->sub->middlewares_.rend(); ++it) inner = (*it)(inner);
    inner(w, r);
    return;
  }
  r.routePattern = prefix + best->pattern;
  best->handler(w, r);
}

}  // namespace zl::server
