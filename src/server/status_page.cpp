// The page at "/" when the executable carries no browser viewer: says the server runs, how
// to get the viewer, the main API routes, and the log directory.
#include <string>

#include "server/server.hpp"

namespace zl::server {

namespace {

// Replaces each of &, <, >, " and ' with its entity, so the log directory shows as text inside the
// page; for example "a<b" becomes "a&lt;b". The reserve is only a lower bound, since each escape
// lengthens the output.
std::string htmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Ends inside an open code element. statusPage writes the escaped log directory right after it,
// and kTail closes the element, so the three writes must stay in this order.
constexpr std::string_view kHead = R"(<!DOCTYPE html>
<html>
<head>
    <title>Zephyrloom Local Viewer</title>
    <style>
        body { font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, Oxygen, Ubuntu, sans-serif; max-width: 800px; margin: 50px auto; padding: 20px; }
        h1 { color: #333; }
        code { background: #f4f4f4; padding: 2px 6px; border-radius: 3px; }
        pre { background: #f4f4f4; padding: 15px; border-radius: 5px; overflow-x: auto; }
        .status { color: #28a745; }
    </style>
</head>
<body>
    <h1>Zephyrloom Local Viewer</h1>
    <p class="status">Server is running.</p>
    <p>The web UI is not embedded in this build. You can:</p>
    <ol>
        <li>Run the web UI separately with <code>cd web &amp;&amp; npm run dev</code></li>
        <li>Or use the API directly at <code>/api/v1</code></li>
    </ol>
    <h2>API Endpoints</h2>
    <pre>GET /api/v1/config         - Server configuration
GET /api/v1/projects       - List all projects
GET /api/v1/projects/:slug/runs - List runs in a project
GET /api/v1/runs/:id       - Get run details
GET /api/v1/runs/:id/metrics - List metric names
GET /api/v1/runs/:id/metrics/latest - Get latest values
GET /api/v1/runs/:id/metrics/:name - Get metric series</pre>
    <h2>Log Directory</h2>
    <p><code>)";

constexpr std::string_view kTail = R"(</code></p>
</body>
</html>
)";

}  // namespace

// Sets the HTML content type before writeHeader sends the 200 status. It then streams the page as
// head, escaped log directory and tail, and never reads the request.
void Server::statusPage(ResponseWriter& w, Request&) {
  w.header().set("Content-Type", "text/html");
  w.writeHeader(200);
  w.write(kHead);
  w.write(htmlEscape(storage_->LogDir()));
  w.write(kTail);
}

}  // namespace zl::server
