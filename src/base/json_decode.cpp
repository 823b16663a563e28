/*
 * Reads values out of JSON parsed into insertion-ordered objects. findField picks a member, and
 * each read function checks the member's kind before converting it. A mismatch becomes an error of
 * the form "json: cannot unmarshal X into field F of type T". toSortedJson converts values into
 * the key-sorted json type for callers that pass them on as free-form objects.
 */
#include "base/json_decode.hpp"

#include <cctype>
#include <cmath>

namespace zl {

namespace {

// Strings of different lengths never match; otherwise the bytes are compared after tolower.
bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string kindName(const OrderedJson& v) {
  switch (v.type()) {
    case OrderedJson::value_t::string: return "string";
    case OrderedJson::value_t::boolean: return "bool";
    case OrderedJson::value_t::array: return "array";
    case OrderedJson::value_t::object: return "object";
    case OrderedJson::value_t::null: return "null";
    // Integer, unsigned and float values are all reported as number.
    default: return "number";
  }
}

Error kindError(const OrderedJson& v, std::string_view field, std::string_view want) {
  return Error("json: cannot unmarshal " + kindName(v) + " into field " + std::string(field) + " of type " +
               std::string(want));
}

}  // namespace

Result<OrderedJson> parseJsonDocument(std::string_view text) {
  try {
    // Parsing the whole range means that trailing non-space text makes the library throw, and that
    // exception becomes an error result carrying its message.
    return OrderedJson::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string(e.what()));
  }
}

const OrderedJson* findField(const OrderedJson& object, std::string_view field) {
  if (!object.is_object()) return nullptr;
  const OrderedJson* exact = nullptr;
  const OrderedJson* folded = nullptr;
  // Every member is visited, so the last exact match and the last folded match win. An exact match
  // beats a folded one wherever it stands: {"name":1,"NAME":2} gives 1 for field "name". Null
  // members are skipped, so they never hide an earlier value.
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.value().is_null()) continue;
    if (it.key() == field) exact = &it.value();
    else if (equalFold(it.key(), field)) folded = &it.value();
  }
  return exact ? exact : folded;
}

Result<std::string> readString(const OrderedJson& v, std::string_view field) {
  if (!v.is_string()) return fail(kindError(v, field, "string"));
  return v.get<std::string>();
}

Result<bool> readBool(const OrderedJson& v, std::string_view field) {
  if (!v.is_boolean()) return fail(kindError(v, field, "bool"));
  return v.get<bool>();
}

Result<double> readNumber(const OrderedJson& v, std::string_view field) {
  if (!v.is_number()) return fail(kindError(v, field, "float64"));
  return v.get<double>();
}

Result<int64_t> readInteger(const OrderedJson& v, std::string_view field) {
  if (v.is_number_integer()) return v.get<int64_t>();
  // Unsigned values above INT64_MAX and any float fail with the number's own text. Even 2.0 fails,
  // because it is stored as a float.
  if (v.is_number_unsigned() && v.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) return v.get<int64_t>();
  if (v.is_number()) return fail("json: cannot unmarshal number " + v.dump() + " into field " + std::string(field) +
                                 " of type int");
  return fail(kindError(v, field, "int"));
}

Result<std::vector<std::string>> readStringList(const OrderedJson& v, std::string_view field) {
  if (!v.is_array()) return fail(kindError(v, field, "[]string"));
  std::vector<std::string> out;
  for (const auto& item : v) {
    // A null element reads as an empty string; any other element that is not a string fails the
    // whole list.
    if (item.is_null()) {
      out.emplace_back();
      continue;
    }
    if (!item.is_string()) return fail(kindError(item, field, "string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

nlohmann::json toSortedJson(const OrderedJson& v) {
  switch (v.type()) {
    case OrderedJson::value_t::object: {
      nlohmann::json out = nlohmann::json::object();
      for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = toSortedJson(it.value());
      return out;
    }
    case OrderedJson::value_t::array: {
      nlohmann::json out = nlohmann::json::array();
      for (const auto& item : v) out.push_back(toSortedJson(item));
      return out;
    }
    case OrderedJson::value_t::string: return v.get<std::string>();
    case OrderedJson::value_t::boolean: return v.get<bool>();
    case OrderedJson::value_t::number_integer:
    case OrderedJson::value_t::number_unsigned:
    // Every number becomes a double, so integers beyond 2^53 lose precision.
    case OrderedJson::value_t::number_float: return v.get<double>();
    default: return nullptr;
  }
}

Result<nlohmann::json> readObject(const OrderedJson& v, std::string_view field) {
  // Arrays and other non-objects fail. The result's keys are in byte order because nlohmann::json
  // keeps its members in a std::map.
  if (!v.is_object()) return fail(kindError(v, field, "map[string]interface {}"));
  return toSortedJson(v);
}

}  // namespace zl
