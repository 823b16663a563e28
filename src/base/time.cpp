/*
 * Converts between Unix seconds with an offset and civil dates, formats RFC 3339 and the
 * command-line layouts, and parses RFC 3339. Every formatter goes through civil, which adds the
 * stored offset to the Unix seconds and splits the result into days and seconds of the day.
 * Parsing works the other way: it goes through daysFromCivil and then subtracts the written
 * offset. Local offsets come from the C library's localtime_r.
 */
#include "base/time.hpp"

#include <cmath>
#include <ctime>

#include <fmt/format.h>

namespace zl {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back (Howard Hinnant's algorithms).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so February and its leap day come last. January and February
  // therefore belong to the year before.
  y -= m <= 2;
  // The era is rounded down for negative years so that yoe stays in 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  // This is floor division again, which keeps doe non-negative for days before the era starts.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = yy + (*m <= 2);
}

// Rounds toward negative infinity: floorDiv(-1, 86400) is -1, where plain division gives 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysIn(int month, int64_t year) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

bool digits(std::string_view s, size_t pos, size_t n, int* out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = 0; i < n; i++) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

}  // namespace

int32_t localOffset(int64_t unix) {
  time_t t = static_cast<time_t>(unix);
  struct tm tmv{};
  // When the C library cannot convert the instant, the offset is 0, which is UTC.
  if (!localtime_r(&t, &tmv)) return 0;
  return static_cast<int32_t>(tmv.tm_gmtoff);
}

Time Time::inLocal() const {
  Time t = *this;
  // The zero time keeps offset 0, so it still prints as 0001-01-01T00:00:00Z.
  t.offset = isZero() ? 0 : localOffset(unix);
  return t;
}

Time Time::fromUnix(int64_t sec, int32_t nanos) { return Time{sec, nanos, localOffset(sec)}; }

Time Time::fromUnixFloat(double seconds) {
  // NaN and the infinities become the Unix epoch.
  if (!std::isfinite(seconds)) return fromUnix(0);
  double whole = std::trunc(seconds);
  auto sec = static_cast<int64_t>(whole);
  auto ns = static_cast<int64_t>((seconds - whole) * 1e9);
  // Example: -1.5 gives whole -1 and ns -500000000, which becomes second -2 with 500000000
  // nanoseconds.
  if (ns < 0) {
    ns += 1000000000;
    sec -= 1;
  }
  return fromUnix(sec, static_cast<int32_t>(ns));
}

CivilTime civil(const Time& t) {
  int64_t local = t.unix + t.offset;
  // floorDiv keeps times before the epoch on the previous day. For example, local -1 gives days -1
  // and rem 86399, shown as 1969-12-31 23:59:59.
  int64_t days = floorDiv(local, 86400);
  int64_t rem = local - days * 86400;
  CivilTime c{};
  unsigned m, d;
  civilFromDays(days, &c.year, &m, &d);
  c.month = static_cast<int>(m);
  c.day = static_cast<int>(d);
  c.hour = static_cast<int>(rem / 3600);
  c.minute = static_cast<int>(rem % 3600 / 60);
  c.second = static_cast<int>(rem % 60);
  return c;
}

std::string Time::rfc3339() const {
  CivilTime c = civil(*this);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute,
                                c.second);
  if (nanos != 0) {
    // The fraction is first written as nine digits with leading zeros, then trailing zeros are
    // trimmed. So 500000000 nanoseconds becomes ".5" and 1000 becomes ".000001".
    std::string frac = fmt::format("{:09}", nanos);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  if (offset == 0) {
    out += 'Z';
  } else {
    int off = offset;
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    // Only the hours and minutes of the offset are written. For example, -19800 seconds shows as
    // "-05:30", and any leftover seconds are dropped.
    out += fmt::format("{}{:02}:{:02}", sign, off / 3600, off % 3600 / 60);
  }
  return out;
}

std::string Time::dateMinute() const {
  CivilTime c = civil(*this);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute);
}

std::string Time::dateSecond() const {
  CivilTime c = civil(*this);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

std::optional<Time> parseRFC3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The 20-character minimum covers the 19-character date and time plus at least one zone
  // character. Each digits call checks its own bounds.
  if (!digits(s, 0, 4, &year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, &month) || s[7] != '-' ||
      !digits(s, 8, 2, &day) || s[10] != 'T' || !digits(s, 11, 2, &hour) || s[13] != ':' ||
      !digits(s, 14, 2, &minute) || s[16] != ':' || !digits(s, 17, 2, &second)) {
    return std::nullopt;
  }
  // Day limits follow the month and the leap year, so 2023-02-29 fails, and a second of 60 is
  // refused.
  if (month < 1 || month > 12 || day < 1 || day > daysIn(month, year) || hour > 23 || minute > 59 ||
      second > 59) {
    return std::nullopt;
  }
  size_t pos = 19;
  int32_t nanos = 0;
  if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
    size_t start = ++pos;
    int scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Only the first nine fraction digits count; later digits are read past but add nothing. For
      // example, "12345678901" gives 123456789 nanoseconds.
      if (pos - start < 9) {
        nanos += (s[pos] - '0') * scale;
        scale /= 10;
      }
      pos++;
    }
    // A separator with no digits after it, as in "05.Z", is refused.
    if (pos == start) return std::nullopt;
  }
  int32_t offset = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    pos++;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    // The offset must be exactly "+hh:mm" or "-hh:mm". The pos + 3 check keeps s[pos + 3] inside
    // the text.
    if (!digits(s, pos + 1, 2, &oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, &om) ||
        oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  // Nothing may follow the zone.
  if (pos != s.size()) return std::nullopt;
  int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // Subtracting the written offset gives UTC seconds: 10:00:00+02:00 becomes 08:00:00Z on that
  // day. The Time still keeps +02:00 for display.
  int64_t unix = days * 86400 + hour * 3600 + minute * 60 + second - offset;
  return Time{unix, nanos, offset};
}

}  // namespace zl
