// Our HTTP routing: request and response as the handlers see them, a middleware chain, and a
// route tree with one-segment parameters, catch-all routes and mounted sub-trees. Fixed
// segments win over parameters, parameters over catch-alls; a path that matches only under
// other methods is answered 405 with its Allow headers, anything else 404.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.hpp"

namespace zl::server {

// Header fields in their order; names compare without regard to case.
class Headers {
 public:
  // The first value of the field, empty when absent.
  std::string get(std::string_view name) const;
  bool has(std::string_view name) const;
  std::vector<std::string> values(std::string_view name) const;
  // Replaces every value of the field.
  void set(std::string_view name, std::string value);
  void add(std::string_view name, std::string value);
  void del(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

struct Request {
  std::string method;
  std::string target;   // the request target as sent, query included
  std::string rawPath;  // the path as the client escaped it
  std::string path;     // the decoded path
  std::vector<std::pair<std::string, std::string>> query;
  Headers headers;
  std::string body;
  std::string remoteAddr;

  // Set by the middleware chain and the router.
  std::string requestID;
  Context ctx = Context::background();
  std::map<std::string, std::string> params;
  std::string routePattern;

  // The first value of a query parameter, empty when absent.
  std::string queryValue(std::string_view name) const;
  bool hasQuery(std::string_view name) const;
  std::string param(const std::string& name) const;
  // The form of the path routes are matched on: the path as escaped by the client when
  // that differs from the standard escaping of the decoded path (an encoded "/" in one
  // segment), else the decoded path.
  std::string routingPath() const;
};

// A buffered response. The first status written sticks (later ones are ignored, as a
// response line can only be sent once); writing a body without a status writes 200.
class ResponseWriter {
 public:
  Headers& header() { return headers_; }
  const Headers& header() const { return headers_; }
  void writeHeader(int status);
  void write(std::string_view data);
  bool wroteHeader() const { return wrote_; }
  int status() const { return wrote_ ? status_ : 200; }
  const std::string& body() const { return body_; }

 private:
  Headers headers_;
  int status_ = 200;
  bool wrote_ = false;
  std::string body_;
};

using Handler = std::function<void(ResponseWriter&, Request&)>;
using Middleware = std::function<Handler(Handler next)>;

// The plain-text error reply: text/plain, nosniff, the message and a line feed.
void httpError(ResponseWriter& w, int status, std::string_view message);

class Router {
 public:
  // Stages run outermost first, before any route is looked up.
  void use(Middleware m);
  // Pattern: "/" followed by segments that are fixed text, "{name}" (one non-empty segment)
  // or, as the last one, "*" (the rest of the path, possibly empty).
  void handle(const std::string& method, const std::string& pattern, Handler h);
  void get(const std::string& pattern, Handler h) { handle("GET", pattern, std::move(h)); }
  void post(const std::string& pattern, Handler h) { handle("POST", pattern, std::move(h)); }
  // Every path equal to the prefix or below it goes to the sub-router, whatever the method;
  // the sub-router sees the rest of the path ("/" for the prefix itself).
  void mount(const std::string& prefix, std::shared_ptr<Router> sub);

  // Runs the middleware chain and then the matching route.
  void serve(ResponseWriter& w, Request& r);

 private:
  enum class SegKind { Fixed, Param, CatchAll };
  struct Segment {
    SegKind kind;
    std::string text;  // fixed text or parameter name
  };
  struct Route {
    std::string method;  // empty for a mount
    std::string pattern;
    std::vector<Segment> segments;
    Handler handler;
    std::shared_ptr<Router> sub;
    size_t prefixSegments = 0;  // for a mount: segments of the prefix
  };
  static std::vector<Segment> parsePattern(const std::string& pattern);
  // The rank of each segment's match when the route matches the path segments.
  static bool match(const Route& route, const std::vector<std::string_view>& segs, std::vector<int>& rank,
                    std::map<std::string, std::string>& params);
  void route(ResponseWriter& w, Request& r, std::string_view path, const std::string& prefix);

  std::vector<Middleware> middlewares_;
  std::vector<Route> routes_;
  std::once_flag chainOnce_;
  Handler chain_;
};

}  // namespace zl::server
