/*
 * Decodes and encodes percent escapes in paths and queries. Both decoders share one loop and
 * differ only in whether "+" means a space. parseQuery splits a raw query into pairs and feeds
 * each side to the query decoder.
 */
#include "base/url.hpp"

#include "base/number_text.hpp"

namespace zl {

namespace {

Result<std::string> unescape(std::string_view s, bool plusIsSpace) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '%') {
      // A "%" needs two hex digits after it, so "%4" at the end or "%zz" fails. The message quotes
      // up to three characters starting at the "%".
      if (i + 2 >= s.size() || hexDigitValue(s[i + 1]) < 0 || hexDigitValue(s[i + 2]) < 0) {
        return fail("invalid URL escape \"" + std::string(s.substr(i, 3)) + "\"");
      }
      // The decoded byte may be anything, including "/" or a zero byte.
      out += static_cast<char>(hexDigitValue(s[i + 1]) * 16 + hexDigitValue(s[i + 2]));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

bool keepInPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '_': case '.': case '~':
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '@':
      return true;
    default:
      return false;
  }
}

}  // namespace

Result<std::string> pathUnescape(std::string_view s) { return unescape(s, false); }

Result<std::string> queryUnescape(std::string_view s) { return unescape(s, true); }

std::string escapePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    if (keepInPath(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // Hex digits are upper case: a space becomes "%20".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view raw) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!raw.empty()) {
    size_t amp = raw.find('&');
    std::string_view pair = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    // Empty pairs, as in "a=1&&b=2", are skipped. A pair holding ";" is dropped whole rather than
    // split at that point.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    size_t eq = pair.find('=');
    auto key = queryUnescape(pair.substr(0, eq));
    auto value = queryUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    // If either side fails to decode, the whole pair is dropped and parsing goes on with the next
    // one.
    if (!key || !value) continue;
    out.emplace_back(std::move(*key), std::move(*value));
  }
  return out;
}

}  // namespace zl
