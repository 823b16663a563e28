/*
 * Builds compact JSON text by appending to a single string. Every key and value first calls
 * separate, which writes a comma unless it follows a key or is the first element of the open
 * container. Callers must pair each begin with its end and must give key before each member value.
 * appendJsonString escapes both keys and string values.
 */
#include "base/json_writer.hpp"

#include <cmath>

#include "base/number_text.hpp"

namespace zl {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
size_t utf8SequenceLength(std::string_view s, size_t i, uint32_t* cp) {
  // The lead byte sets the length: 110xxxxx means two bytes, 1110xxxx three and 11110xxx four.
  // Stray continuation bytes and 0xF8 and above give 0.
  auto b = static_cast<unsigned char>(s[i]);
  size_t len;
  uint32_t c;
  if (b < 0x80) {
    *cp = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    len = 2, c = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3, c = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4, c = b & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the string is invalid.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; k++) {
    auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) return 0;
    c = (c << 6) | (cb & 0x3F);
  }
  // Reject overlong forms, surrogates and values beyond Unicode.
  if ((len == 2 && c < 0x80) || (len == 3 && c < 0x800) || (len == 4 && c < 0x10000) || c > 0x10FFFF ||
      (c >= 0xD800 && c <= 0xDFFF)) {
    return 0;
  }
  *cp = c;
  return len;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<': out += "\\u003c"; break;
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      i++;
      continue;
    }
    uint32_t cp = 0;
    size_t len = utf8SequenceLength(s, i, &cp);
    if (len == 0) {
      out += "\\ufffd";
      i++;
      continue;
    }
    // U+2028 and U+2029, which act as line terminators in older JavaScript string literals, are
    // escaped; every other valid sequence is copied unchanged.
    if (cp == 0x2028) out += "\\u2028";
    else if (cp == 0x2029) out += "\\u2029";
    else out.append(s.substr(i, len));
    i += len;
  }
  out += '"';
}

void JsonWriter::separate() {
  // A value right after its key takes no comma; clearing the flag here means the next member gets
  // one.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  // Outside any container nothing is written. Inside one, a comma precedes every element except
  // the first, and the container is then marked non-empty.
  if (!empty_.empty()) {
    if (!empty_.back()) out_ += ',';
    empty_.back() = false;
  }
}

JsonWriter& JsonWriter::beginObject() {
  separate();
  out_ += '{';
  empty_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::endObject() {
  // No separator is written before the closing bracket. The parent container was already marked
  // non-empty when beginObject called separate.
  out_ += '}';
  empty_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::beginArray() {
  separate();
  out_ += '[';
  empty_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::endArray() {
  out_ += ']';
  empty_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view k) {
  separate();
  appendJsonString(out_, k);
  out_ += ':';
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view s) {
  separate();
  appendJsonString(out_, s);
  return *this;
}

JsonWriter& JsonWriter::number(double v) {
  separate();
  // 1e21 is written as 1e+21 and 1e-6 as 0.000001.
  out_ += std::isfinite(v) ? formatJsNumber(v) : "null";
  return *this;
}

JsonWriter& JsonWriter::integer(int64_t v) {
  separate();
  out_ += std::to_string(v);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool b) {
  separate();
  out_ += b ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::value(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object: {
      beginObject();
      for (const auto& [k, item] : v.items()) {  // std::map: byte order of keys
        key(k);
        value(item);
      }
      return endObject();
    }
    case nlohmann::json::value_t::array:
      beginArray();
      for (const auto& item : v) value(item);
      return endArray();
    case nlohmann::json::value_t::string: return string(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::boolean: return boolean(v.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    // Every numeric kind goes through number, so integers above 2^53 are written with the
    // precision of a double.
    case nlohmann::json::value_t::number_float: return number(v.get<double>());
    default: return null();
  }
}

JsonWriter& JsonWriter::stringList(const std::vector<std::string>& items) {
  beginArray();
  for (const auto& s : items) string(s);
  return endArray();
}

JsonWriter& JsonWriter::numberMap(const std::map<std::string, double>& m) {
  beginObject();
  // std::map iteration puts the keys in byte order; non-finite values come out as null.
  for (const auto& [k, v] : m) key(k).number(v);
  return endObject();
}

}  // namespace zl
