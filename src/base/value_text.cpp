/*
 * Renders JSON values and strings the way Go's %v and %q print them. formatValue recurses through
 * arrays and objects. quoteGo walks UTF-8 with decodeRune and escapes each character by the class
 * that printable and a switch of named escapes decide.
 */
#include "base/value_text.hpp"

#include <fmt/format.h>

#include "base/number_text.hpp"

namespace zl {

std::string formatValue(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "<nil>";
    case nlohmann::json::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::string: return v.get<std::string>();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    // Every number kind goes through double and formatGoFloat, so 3 prints as "3" and 1000000
    // prints as "1e+06".
    case nlohmann::json::value_t::number_float: return formatGoFloat(v.get<double>());
    case nlohmann::json::value_t::array: {
      std::string out = "[";
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ' ';
        first = false;
        out += formatValue(item);
      }
      return out + "]";
    }
    case nlohmann::json::value_t::object: {
      std::string out = "map[";
      bool first = true;
      for (const auto& [k, item] : v.items()) {
        if (!first) out += ' ';
        first = false;
        out += k + ":" + formatValue(item);
      }
      return out + "]";
    }
    default: return "<nil>";
  }
}

namespace {

// Decodes one UTF-8 sequence; returns its length, or 0 when the bytes are not valid UTF-8.
size_t decodeRune(std::string_view s, size_t i, uint32_t* cp) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  // The sequence length comes from the leading byte; a stray continuation byte, or 0xF8 and above,
  // gives 0.
  size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  // Keeps the payload bits of the leading byte; for example, for len 3 the mask 0x7F >> 3 is 0x0F.
  uint32_t c = b & (0x7F >> len);
  for (size_t k = 1; k < len; k++) {
    auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) return 0;
    c = (c << 6) | (cb & 0x3F);
  }
  // Overlong forms, values past U+10FFFF and surrogate halves are rejected, so their bytes are
  // escaped one by one.
  if ((len == 2 && c < 0x80) || (len == 3 && c < 0x800) || (len == 4 && c < 0x10000) || c > 0x10FFFF ||
      (c >= 0xD800 && c <= 0xDFFF)) {
    return 0;
  }
  *cp = c;
  return len;
}

// Printable by Go's rules, approximated: no C0/C1 controls, DEL, or the Unicode
// separators and invisible format characters that Go escapes.
bool printable(uint32_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return false;
  if (c == 0xAD || c == 0x2028 || c == 0x2029 || (c >= 0x200B && c <= 0x200F) || c == 0xFEFF) return false;
  if (c >= 0xE000 && c <= 0xF8FF) return false;  // private use
  return true;
}

}  // namespace

std::string quoteGo(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    uint32_t c = 0;
    size_t len = decodeRune(s, i, &c);
    if (len == 0) {
      // Only the one bad byte is escaped, and the next byte starts a new attempt, so a broken
      // sequence never swallows valid text after it.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      i++;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (printable(c)) {
          // Printable characters are copied as their original bytes.
          out.append(s.substr(i, len));
        } else if (c < 0x80) {
          out += fmt::format("\\x{:02x}", c);
        } else if (c < 0x10000) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out += fmt::format("\\U{:08x}", c);
        }
    }
    i += len;
  }
  return out + "\"";
}

}  // namespace zl
