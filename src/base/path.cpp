/*
 * Cleans '/'-separated paths purely lexically, keeping a stack of the elements it keeps, and
 * builds joinPath on top of that cleaning; neither function touches the file system.
 */
#include "base/path.hpp"

#include <vector>

namespace zl {

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t start = 0;
  // The `<=` bound and the break below make sure the piece after the last slash is visited too,
  // even when it is empty, as in "a/".
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == ".") {
      // skip
    } else if (part == "..") {
      // A ".." cancels the element before it, so "a/../../b" gives "../b". In a rooted path a ".."
      // at the top is dropped, so "/../x" gives "/x".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); i++) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

std::string joinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (auto e : elements) {
    if (e.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += e;
  }
  // When every element is empty the result is "", not cleanPath's ".".
  return joined.empty() ? "" : cleanPath(joined);
}

}  // namespace zl
