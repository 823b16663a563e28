// The viewer's files from a fixture tree compiled into this test the way web/dist is compiled
// into the executable, and the status page served without them.
#include <gtest/gtest.h>

#include <regex>

#include "server/server_fixture.hpp"
#include "support/temp_dir.hpp"

namespace zl::test {
namespace {

// The exact bytes of the tree's index.html; every case below that does not name a stored file
// expects this body.
const std::string kShell =
    "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"UTF-8\" /><title>Zephyrloom</title></head>"
    "<body><div id=\"root\"></div></body></html>\n";

// Every request in the table gets status 200. Paths that do not name a stored file fall back to
// the shell rather than a 404: unknown paths, folders, doubled slashes and paths with "..".
TEST(WebAssets, FilesAndShellFallback) {
  TempDir dir;
  // The served tree is the "dist" subtree, so "/" and "/index.html" both map to its index.html.
  RunningServer s(dir.path(), server::fixtureWebAssets().sub("dist"));
  auto c = s.client();
  struct Case {
    std::string path;
    std::string type;
    std::string body;  // the file's bytes
  };
  const std::string html = "text/html; charset=utf-8";
  // "%2D" resolves to the same file as the plain name, so paths are unescaped before lookup. The
  // content type follows the file ending, and ".txt" or an upper-case ".HTML" get
  // application/octet-stream. The PNG body passes an explicit length so the bytes after its
  // embedded zero bytes are kept.
  const std::vector<Case> cases = {
      {"/", html, kShell},
      {"/index.html", html, kShell},
      {"/projects/demo", html, kShell},  // client-side routes
      {"/runs/11111111-1111-4111-8111-111111111111?tab=charts", html, kShell},
      {"/assets/missing.js", html, kShell},  // a mistyped asset is the shell, not a 404
      {"/assets", html, kShell},             // a folder
      {"/assets/", html, kShell},
      {"/assets//app-abc123.js", html, kShell},
      {"/assets/../index.html", html, kShell},
      {"/assets/app-abc123.js", "application/javascript", "console.log(\"fixture app\");\n"},
      {"/assets/app%2Dabc123.js", "application/javascript", "console.log(\"fixture app\");\n"},
      {"/assets/style-def456.css", "text/css", "body{margin:0}\n"},
      {"/icon.svg", "image/svg+xml",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><path d=\"M2 12h4l3 8 4-16 3 8h6\"/></svg>\n"},
      {"/assets/logo.png", "image/png", std::string("\x89PNG\r\n\x1a\n\0\0fixture", 17)},
      {"/assets/data.json", "application/json", "{\"fixture\":true}\n"},
      {"/PAGE.HTML", "application/octet-stream", "<p>upper-case ending</p>\n"},  // endings compared with case
      {"/notes.txt", "application/octet-stream", "plain notes\n"},
  };
  for (const auto& cs : cases) {
    // Every request offers compressed encodings, so the check below shows that none is applied.
    auto r = c.Get(cs.path, {{"Accept-Encoding", "gzip, deflate, br"}});
    ASSERT_TRUE(r) << cs.path;
    EXPECT_EQ(r->status, 200) << cs.path;
    EXPECT_EQ(r->get_header_value("Content-Type"), cs.type) << cs.path;
    EXPECT_EQ(r->body, cs.body) << cs.path;
    // Served as stored, whatever the client offers to decode.
    EXPECT_EQ(r->get_header_value("Content-Encoding"), "") << cs.path;
  }
  // Ranges are not served: the whole file comes back.
  auto ranged = c.Get("/notes.txt", {{"Range", "bytes=0-3"}});
  ASSERT_TRUE(ranged);
  EXPECT_EQ(ranged->status, 200);
  EXPECT_EQ(ranged->body, "plain notes\n");
}

// With the tree rooted at dist/assets, stored files still resolve, but there is no shell to fall
// back on, so a client-side route gets the plain-text 404.
TEST(WebAssets, MissingShellIsNotFound) {
  // The tree rooted at "assets" has no index.html.
  TempDir dir;
  RunningServer s(dir.path(), server::fixtureWebAssets().sub("dist/assets"));
  auto c = s.client();
  auto file = c.Get("/data.json");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
  auto missing = c.Get("/projects/demo");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "404 page not found\n");
  EXPECT_EQ(missing->get_header_value("Content-Type"), "text/plain; charset=utf-8");
}

// stat takes names relative to the tree root exactly as stored. A leading "/" or "./", a trailing
// "/", a partial name or the empty name all give Missing, while "." names the root folder.
TEST(WebAssets, AssetTreeNames) {
  auto tree = server::fixtureWebAssets();
  // The tree's top holds "dist" and no "web", so sub gives an empty value here.
  EXPECT_FALSE(tree.sub("web"));
  auto dist = tree.sub("dist");
  ASSERT_TRUE(dist);
  using Kind = server::AssetTree::Kind;
  EXPECT_EQ(dist->stat("."), Kind::Folder);
  EXPECT_EQ(dist->stat("assets"), Kind::Folder);
  EXPECT_EQ(dist->stat("assets/logo.png"), Kind::File);
  EXPECT_EQ(dist->stat("asset"), Kind::Missing);  // a prefix of a folder's name is not the folder
  EXPECT_EQ(dist->stat("assets/"), Kind::Missing);
  EXPECT_EQ(dist->stat("./index.html"), Kind::Missing);
  EXPECT_EQ(dist->stat("/index.html"), Kind::Missing);
  EXPECT_EQ(dist->stat(""), Kind::Missing);
  // A default-constructed tree has no entries, so any name is Missing.
  EXPECT_EQ(server::AssetTree().stat("index.html"), Kind::Missing);
}

// Started without web assets, the server answers "/" with its built-in status page. The log
// directory's name holds all five HTML-special characters to check how each is escaped.
TEST(StatusPage, ContentAndEscapedLogDirectory) {
  TempDir dir;
  const std::string logdir = dir / "a<b>&\"c'";
  RunningServer s(logdir);
  auto r = s.client().Get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/html");
  const std::string& page = r->body;
  EXPECT_NE(page.find("<title>Zephyrloom Local Viewer</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>Zephyrloom Local Viewer</h1>"), std::string::npos);
  EXPECT_NE(page.find("<p class=\"status\">Server is running.</p>"), std::string::npos);
  EXPECT_NE(page.find("<p>The web UI is not embedded in this build. You can:</p>"), std::string::npos);
  EXPECT_NE(page.find("<li>Or use the API directly at <code>/api/v1</code></li>"), std::string::npos);
  EXPECT_NE(page.find("<h2>API Endpoints</h2>"), std::string::npos);
  EXPECT_NE(page.find("<pre>GET /api/v1/config         - Server configuration\n"
                      "GET /api/v1/projects       - List all projects\n"
                      "GET /api/v1/projects/:slug/runs - List runs in a project\n"
                      "GET /api/v1/runs/:id       - Get run details\n"
                      "GET /api/v1/runs/:id/metrics - List metric names\n"
                      "GET /api/v1/runs/:id/metrics/latest - Get latest values\n"
                      "GET /api/v1/runs/:id/metrics/:name - Get metric series</pre>"),
            std::string::npos);
  EXPECT_NE(page.find("<h2>Log Directory</h2>"), std::string::npos);
  EXPECT_NE(page.find(".status { color: #28a745; }"), std::string::npos);
  // The last code element holds the log directory, escaped.
  const std::regex code("<code>([^<]*)</code>");
  std::string last;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), code);
       it != std::sregex_iterator(); ++it)
    last = (*it)[1];
  // "<", ">" and "&" become named entities, while the two quote characters become the numeric
  // references &#34; and &#39;.
  EXPECT_EQ(last, dir.path() + "/a&lt;b&gt;&amp;&#34;c&#39;");
}

}  // namespace
}  // namespace zl::test
