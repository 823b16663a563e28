/*
 * Parses and prints 16-byte identifiers. parseUuidPartial strips a "urn:uuid:" prefix or an
 * opening brace, which reduces the wrapped forms to the 36-character layout, then reads hex pairs
 * at fixed positions. Bare 32-digit text is read pair by pair instead. parseUuid turns any error
 * into a failure.
 */
#include "base/uuid.hpp"

#include <cctype>

#include "base/number_text.hpp"
#include "base/value_text.hpp"

namespace zl {

namespace {

bool hexByte(char hi, char lo, uint8_t* out) {
  int h = hexDigitValue(hi), l = hexDigitValue(lo);
  if (h < 0 || l < 0) return false;
  *out = static_cast<uint8_t>(h * 16 + l);
  return true;
}

bool equalFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    // Compares byte by byte, ignoring case for ASCII letters. The unsigned char cast keeps
    // tolower's argument in range.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string Uuid::toString() const {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < 16; i++) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 groups.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[bytes[i] >> 4];
    out += hex[bytes[i] & 0xF];
  }
  return out;
}

UuidParse parseUuidPartial(std::string_view s) {
  UuidParse r;
  switch (s.size()) {
    case 36: break;
    case 36 + 9:
      // The prefix is matched ignoring case, and a mismatch quotes the first nine characters in
      // Go's style.
      if (!equalFoldAscii(s.substr(0, 9), "urn:uuid:")) {
        r.error = Error("invalid urn prefix: " + quoteGo(s.substr(0, 9)));
        return r;
      }
      s.remove_prefix(9);
      break;
    case 36 + 2:
      // Only the opening brace is removed. The closing one stays at index 36, past every position
      // read below.
      if (s.front() != '{' || s.back() != '}') {
        r.error = Error("invalid UUID format");
        return r;
      }
      s.remove_prefix(1);
      break;
    case 32:
      for (size_t i = 0; i < 16; i++) {
        if (!hexByte(s[i * 2], s[i * 2 + 1], &r.value.bytes[i])) {
          // The failing byte is reset to zero, and later bytes are still at their zero default, so
          // the value holds only the bytes before the bad pair.
          r.value.bytes[i] = 0;
          r.error = Error("invalid UUID format");
          return r;
        }
      }
      return r;
    default:
      r.error = Error("invalid UUID length: " + std::to_string(s.size()));
      return r;
  }
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') {
    r.error = Error("invalid UUID format");
    return r;
  }
  // These are the start of each hex pair in the 36-character layout, skipping the hyphens at 8,
  // 13, 18 and 23.
  static constexpr int offsets[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
  for (size_t i = 0; i < 16; i++) {
    if (!hexByte(s[offsets[i]], s[offsets[i] + 1], &r.value.bytes[i])) {
      r.value.bytes[i] = 0;
      r.error = Error("invalid UUID format");
      return r;
    }
  }
  return r;
}

Result<Uuid> parseUuid(std::string_view s) {
  UuidParse r = parseUuidPartial(s);
  if (r.error) return fail(*r.error);
  return r.value;
}

}  // namespace zl
