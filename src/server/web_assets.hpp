// The browser viewer's files, compiled into the executable (cmake/embed_assets.cmake writes
// the table), read-only, and the handler that serves them with a fall-back to the page shell
// for every path that is not a file (the viewer's own client-side routes).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "server/router.hpp"

namespace zl::server {

// One file of a built-in tree; the name is relative to the tree's root, "/"-separated.
struct EmbeddedFile {
  std::string_view name;
  std::string_view data;
};

// A read-only file tree over a table sorted by name. Folders are implied by the names of the
// files below them. Names follow the rules of a portable file-system path: no leading or
// trailing "/", no empty, "." or ".." element; "." alone names the root.
class AssetTree {
 public:
  enum class Kind { Missing, File, Folder };

  AssetTree() = default;
  explicit AssetTree(std::span<const EmbeddedFile> files) : files_(files) {}

  // Missing also for a name the tree refuses.
  Kind stat(std::string_view name) const;
  std::optional<std::string_view> readFile(std::string_view name) const;
  // The tree rooted at a folder; nullopt when the folder does not exist.
  std::optional<AssetTree> sub(std::string_view folder) const;

 private:
  AssetTree(std::span<const EmbeddedFile> files, std::string prefix) : files_(files), prefix_(std::move(prefix)) {}
  std::span<const EmbeddedFile> files_;
  std::string prefix_;  // "" or "folder/" of the table this tree is a sub-tree of
};

bool validAssetName(std::string_view name);

// "Content-Type" by the end of the name, compared with case.
std::string_view contentTypeFor(std::string_view name);

// The viewer's asset tree built into this executable (the folder "dist" holds the viewer);
// empty when the build embedded none.
AssetTree builtinWebAssets();

// GET of any path outside the API: the named file, or "index.html" for a path that names no
// file (folders included); 404 only when "index.html" itself is missing.
void serveWebUI(const AssetTree& webFS, ResponseWriter& w, const Request& r);

}  // namespace zl::server
