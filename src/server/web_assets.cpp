/*
 * Resolves the viewer's built-in files by binary search over a name-sorted table, with folders
 * inferred from names that share a prefix. A sub-tree reuses the same table and only lengthens the
 * prefix placed before each looked-up name. serveWebUI maps a request path to a name and falls
 * back to index.html.
 */
#include "server/web_assets.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace zl::server {

namespace {

auto lowerBound(std::span<const EmbeddedFile> files, std::string_view name) {
  return std::lower_bound(files.begin(), files.end(), name,
                          [](const EmbeddedFile& f, std::string_view n) { return f.name < n; });
}

}  // namespace

// Splits on '/' and rejects any empty, "." or ".." element. This also refuses the empty name and
// any leading, trailing or doubled slash: "a/b" passes, while "a/" and "a//b" fail.
bool validAssetName(std::string_view name) {
  if (name == ".") return true;
  while (true) {
    size_t slash = name.find('/');
    std::string_view elem = name.substr(0, slash);
    if (elem.empty() || elem == "." || elem == "..") return false;
    if (slash == std::string_view::npos) return true;
    name.remove_prefix(slash + 1);
  }
}

AssetTree::Kind AssetTree::stat(std::string_view name) const {
  if (!validAssetName(name)) return Kind::Missing;
  if (name == ".") return Kind::Folder;
  std::string full = prefix_ + std::string(name);
  auto it = lowerBound(files_, full);
  if (it != files_.end() && it->name == full) return Kind::File;
  // With no exact file, a folder exists when the first entry at or after "name/" starts with it;
  // for example, "dist" is a folder over the entry "dist/index.html".
  full += '/';
  it = lowerBound(files_, full);
  if (it != files_.end() && it->name.starts_with(full)) return Kind::Folder;
  return Kind::Missing;
}

std::optional<std::string_view> AssetTree::readFile(std::string_view name) const {
  if (!validAssetName(name) || name == ".") return std::nullopt;
  std::string full = prefix_ + std::string(name);
  auto it = lowerBound(files_, full);
  if (it == files_.end() || it->name != full) return std::nullopt;
  return it->data;
}

std::optional<AssetTree> AssetTree::sub(std::string_view folder) const {
  if (stat(folder) != Kind::Folder) return std::nullopt;
  if (folder == ".") return *this;
  return AssetTree(files_, prefix_ + std::string(folder) + "/");
}

std::string_view contentTypeFor(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "application/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".json", "application/json"},
  }};
  for (const auto& [ending, type] : kTypes) {
    if (name.ends_with(ending)) return type;
  }
  return "application/octet-stream";
}

void serveWebUI(const AssetTree& webFS, ResponseWriter& w, const Request& r) {
  // Strips the leading character. "/", the empty path and any name that is not a file, folders
  // included, all end up as index.html.
  std::string name = r.path == "/" ? "index.html" : r.path.substr(r.path.empty() ? 0 : 1);
  if (webFS.stat(name) != AssetTree::Kind::File) name = "index.html";
  auto data = webFS.readFile(name);
  if (!data) {
    httpError(w, 404, "404 page not found");
    return;
  }
  w.header().set("Content-Type", std::string(contentTypeFor(name)));
  w.writeHeader(200);
  w.write(*data);
}

}  // namespace zl::server
