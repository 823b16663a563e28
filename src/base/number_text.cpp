/*
 * Formats doubles as text and parses integer text. shortestDigits takes the shortest
 * round-tripping scientific form from std::to_chars and splits it into digits and a decimal-point
 * position. formatJsNumber and formatGoFloat then choose exponent or fixed layout using different
 * thresholds. parseGoInt accepts a sign, base prefixes, a bare leading 0 for octal, and
 * underscores, and it accumulates in 128 bits to detect overflow.
 */
#include "base/number_text.hpp"

#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

namespace zl {
namespace {

// The shortest digits that read back as v, and where the decimal point goes:
// |v| = 0.d1d2d3... x 10^dp.
struct Digits {
  bool negative = false;
  std::string digits;
  int dp = 0;
};

Digits shortestDigits(double v) {
  Digits d;
  // signbit keeps the sign of -0: formatJsNumber returns "0" for it, but formatGoFloat writes
  // "-0".
  d.negative = std::signbit(v);
  if (v == 0) {
    d.digits = "0";
    d.dp = 1;
    return d;
  }
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back exactly; 1234.5 becomes
  // "1.2345e+03", giving digits "12345" and dp 4.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string s(buf, res.ptr);
  auto e = s.find('e');
  std::string mant = s.substr(0, e);
  int exp = std::stoi(s.substr(e + 1));
  for (char c : mant) {
    if (c != '.') d.digits += c;
  }
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  d.dp = exp + 1;
  return d;
}

// Mantissa "d.ddd" followed by e, sign and the exponent with at least minExpDigits digits.
std::string exponentForm(const Digits& d, int minExpDigits) {
  std::string out = d.negative ? "-" : "";
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  int exp = d.dp - 1;
  out += 'e';
  out += exp < 0 ? '-' : '+';
  std::string ed = std::to_string(std::abs(exp));
  while (static_cast<int>(ed.size()) < minExpDigits) ed.insert(ed.begin(), '0');
  return out + ed;
}

std::string fixedForm(const Digits& d) {
  std::string out = d.negative ? "-" : "";
  int n = static_cast<int>(d.digits.size());
  // Examples: digits "15" with dp -2 give 0.0015; digits "12" with dp 5 give 12000; digits "12345"
  // with dp 4 give 1234.5.
  if (d.dp <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-d.dp), '0');
    out += d.digits;
  } else if (d.dp >= n) {
    out += d.digits;
    out.append(static_cast<size_t>(d.dp - n), '0');
  } else {
    out.append(d.digits, 0, static_cast<size_t>(d.dp));
    out += '.';
    out.append(d.digits, static_cast<size_t>(d.dp));
  }
  return out;
}

std::string nonFinite(double v) {
  if (std::isnan(v)) return "NaN";
  return v > 0 ? "+Inf" : "-Inf";
}

}  // namespace

std::string formatJsNumber(double v) {
  Digits d = shortestDigits(v);
  if (v == 0) return "0";  // JavaScript writes -0 as 0 too
  double a = std::fabs(v);
  // 1e-7 has digits "1" and dp -6, so exponentForm writes 1e-7.
  if (a < 1e-6 || a >= 1e21) return exponentForm(d, 1);
  return fixedForm(d);
}

std::string formatGoFloat(double v) {
  if (!std::isfinite(v)) return nonFinite(v);
  Digits d = shortestDigits(v);
  int exp = d.dp - 1;
  // 1e6 gives 1e+06 and 123456 gives 123456. 0.0001 stays fixed because its exponent is -4, while
  // 0.00001 gives 1e-05. Zero always takes the fixed form.
  if (v != 0 && (exp < -4 || exp >= 6)) return exponentForm(d, 2);
  return fixedForm(d);
}

std::string formatFixed(double v, int prec) {
  if (!std::isfinite(v)) return nonFinite(v);
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, prec);
  if (res.ec != std::errc()) {
    std::snprintf(buf, sizeof buf, "%.*f", prec, v);
    return buf;
  }
  return std::string(buf, res.ptr);
}

namespace {

// Underscores may stand only between digits, or between a base prefix and a digit.
bool underscoresOk(const std::string& input) {
  std::string s = input;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.erase(0, 1);
  char saw = '^';
  size_t i = 0;
  bool hex = false;
  // A 0b, 0o or 0x prefix in either case is skipped, and saw is set as if a digit came before it,
  // so "0x_1F" passes.
  if (s.size() >= 2 && s[0] == '0') {
    char p = static_cast<char>(std::tolower(static_cast<unsigned char>(s[1])));
    if (p == 'b' || p == 'o' || p == 'x') {
      i = 2;
      saw = '0';
      hex = p == 'x';
    }
  }
  for (; i < s.size(); i++) {
    char c = s[i];
    char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if ((c >= '0' && c <= '9') || (hex && l >= 'a' && l <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    // "_1", "1__0" and the trailing "1_" all fail; "1_000" passes.
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

}  // namespace

bool parseGoInt(const std::string& input, int bits, int64_t* out, bool* rangeError) {
  *rangeError = false;
  std::string s = input;
  if (s.empty()) return false;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.erase(0, 1);
  }
  if (s.empty()) return false;
  int base = 10;
  if (s[0] == '0') {
    // The base needs at least three characters, so "0x" alone falls to octal and fails on 'x'. Any
    // other leading 0 means octal: "017" is 15 and "0" is 0.
    char p = s.size() >= 3 ? static_cast<char>(std::tolower(static_cast<unsigned char>(s[1]))) : 0;
    if (p == 'x') base = 16, s.erase(0, 2);
    else if (p == 'b') base = 2, s.erase(0, 2);
    else if (p == 'o') base = 8, s.erase(0, 2);
    else base = 8, s.erase(0, 1);
  }
  bool underscores = false;
  unsigned __int128 acc = 0;
  // For 64 bits, "-9223372036854775808" parses, while "9223372036854775808" sets rangeError.
  const unsigned __int128 limit = neg ? (static_cast<unsigned __int128>(1) << (bits - 1))
                                      : ((static_cast<unsigned __int128>(1) << (bits - 1)) - 1);
  bool overflow = false;
  for (char c : s) {
    if (c == '_') {
      underscores = true;
      continue;
    }
    int dv;
    if (c >= '0' && c <= '9') dv = c - '0';
    else if (c >= 'a' && c <= 'z') dv = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') dv = c - 'A' + 10;
    else return false;
    if (dv >= base) return false;
    // Once the value passes the limit, accumulation stops so the 128-bit value cannot wrap. The
    // remaining characters are still checked, so a bad digit later gives a parse error rather than
    // a range error.
    if (!overflow) {
      acc = acc * static_cast<unsigned>(base) + static_cast<unsigned>(dv);
      if (acc > limit) overflow = true;
    }
  }
  if (underscores && !underscoresOk(input)) return false;
  if (overflow) {
    *rangeError = true;
    return false;
  }
  *out = neg ? static_cast<int64_t>(-static_cast<__int128>(acc)) : static_cast<int64_t>(acc);
  return true;
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool parseDecimalInt(const std::string& input, int64_t* out) {
  std::string s = input;
  // A single leading '+' is dropped, and "++5" is rejected here. from_chars must consume the whole
  // text, so "5x" and " 5" fail, out-of-range values fail, and "-5" is accepted.
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  if (s.empty() || s[0] == '+') return false;
  int64_t v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
  *out = v;
  return true;
}

}  // namespace zl
