// The default text forms the command line prints: Go's "%v" of decoded JSON values and
// "%q" of text.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zl {

// "%v" of a JSON value: numbers as formatGoFloat, text unquoted, true/false, <nil>,
// lists as [a b], objects as map[k:v ...] with keys in byte order.
std::string formatValue(const nlohmann::json& v);

// "%q": double-quoted with Go's escapes (\a \b \f \n \r \t \v \\ \", \xNN for bytes that are
// not UTF-8, \uNNNN for other non-printable characters).
std::string quoteGo(std::string_view s);

}  // namespace zl
