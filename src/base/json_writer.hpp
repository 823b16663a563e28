// Compact JSON output in the one format every API answer uses: records in declared field
// order, map keys in byte order, HTML-safe string escapes, JavaScript-style shortest numbers,
// and null for non-finite numbers.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace zl {

class JsonWriter {
 public:
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  // The key of the next member of the current object.
  JsonWriter& key(std::string_view k);

  JsonWriter& string(std::string_view s);
  JsonWriter& number(double v);  // non-finite values are written as null
  JsonWriter& integer(int64_t v);
  JsonWriter& boolean(bool b);
  JsonWriter& null();
  // A JSON document value; numbers are written as 64-bit floats, object keys in byte order.
  JsonWriter& value(const nlohmann::json& v);
  JsonWriter& stringList(const std::vector<std::string>& items);
  JsonWriter& numberMap(const std::map<std::string, double>& m);

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void separate();
  std::string out_;
  // One entry per open container: whether it still has no element.
  std::vector<bool> empty_;
  bool afterKey_ = false;
};

// Appends s as a JSON string literal with the escapes of our output format.
void appendJsonString(std::string& out, std::string_view s);

}  // namespace zl
