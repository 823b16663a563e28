// Lexical path handling with '/' as separator.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace zl {

// Repeated separators collapse, "." elements go, ".." removes the element before it (and
// stays at the start of a relative path), an empty result is ".".
std::string cleanPath(std::string_view path);

// Joins the non-empty elements with '/' and cleans the result; all empty gives "".
std::string joinPath(std::initializer_list<std::string_view> elements);

}  // namespace zl
