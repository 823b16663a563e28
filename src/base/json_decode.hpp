// Reading our JSON files with the rules their writers rely on: a key matches a field exactly
// or, failing that, ignoring ASCII case; the last matching member wins; null counts as absent;
// a value of the wrong kind is an error that makes the whole document unreadable.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace zl {

using OrderedJson = nlohmann::ordered_json;

// Parses a whole document (nothing but white space may follow the value).
Result<OrderedJson> parseJsonDocument(std::string_view text);

// The member for a field of a record, or nullptr when absent or null.
const OrderedJson* findField(const OrderedJson& object, std::string_view field);

// Typed reads of a present field; each fails on a value of another JSON kind.
Result<std::string> readString(const OrderedJson& v, std::string_view field);
Result<bool> readBool(const OrderedJson& v, std::string_view field);
Result<double> readNumber(const OrderedJson& v, std::string_view field);
Result<int64_t> readInteger(const OrderedJson& v, std::string_view field);
Result<std::vector<std::string>> readStringList(const OrderedJson& v, std::string_view field);
// An object whose members keep their kinds (numbers become floats), keys in byte order.
Result<nlohmann::json> readObject(const OrderedJson& v, std::string_view field);

// The same value with objects keyed in byte order and every number a 64-bit float.
nlohmann::json toSortedJson(const OrderedJson& v);

}  // namespace zl
