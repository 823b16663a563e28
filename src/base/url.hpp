// Percent-encoding of URL paths and queries with the rules browsers and Go-style servers use:
// a path is decoded once for routing and compared with its standard re-encoding to learn
// whether the client escaped something on purpose (an encoded "/" in a metric name).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace zl {

// Decodes %XX escapes of a path or path segment ("+" stays "+"). A "%" not followed by two
// hexadecimal digits fails with `invalid URL escape "%.."`.
Result<std::string> pathUnescape(std::string_view s);

// Decodes a query component: %XX escapes and "+" as a space; same failure as pathUnescape.
Result<std::string> queryUnescape(std::string_view s);

// The standard escaping of a decoded path: everything but letters, digits, "-_.~" and
// "$&+,/:;=@" becomes %XX with upper-case digits.
std::string escapePath(std::string_view path);

// Name/value pairs of a raw query string in their order. Pairs are separated by "&"; a pair
// holding ";" or an undecodable escape is dropped; a pair without "=" has an empty value.
std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view raw);

}  // namespace zl
