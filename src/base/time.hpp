// Points in time that remember the offset they were written or shown in, as RFC 3339 text
// in the run files and on the wire does. The zero time is year 1, January 1, 00:00 UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zl {

struct Time {
  // Seconds since the Unix epoch, nanoseconds within the second (0..999999999), and the
  // offset from UTC in seconds that the time is shown in.
  int64_t unix = kZeroUnix;
  int32_t nanos = 0;
  int32_t offset = 0;

  static constexpr int64_t kZeroUnix = -62135596800;  // 0001-01-01T00:00:00Z

  bool isZero() const { return unix == kZeroUnix && nanos == 0; }
  // The same instant shown in the machine's local time zone.
  Time inLocal() const;
  // A whole-second (or finer) instant in the local time zone.
  static Time fromUnix(int64_t sec, int32_t nanos = 0);
  // Seconds as a float, cut as a sample time is: whole seconds toward zero, the fraction's
  // nanoseconds toward zero, a negative remainder borrowing one second.
  static Time fromUnixFloat(double seconds);
  Time truncatedToSecond() const { return Time{unix, 0, offset}; }

  // RFC 3339 with the fraction trimmed of trailing zeros and "Z" for a zero offset.
  std::string rfc3339() const;
  // strftime-like layouts used by the command line: "2006-01-02 15:04" and with seconds.
  std::string dateMinute() const;
  std::string dateSecond() const;

  // Comparison of instants.
  bool before(const Time& o) const { return unix < o.unix || (unix == o.unix && nanos < o.nanos); }
};

// RFC 3339 ("2006-01-02T15:04:05Z07:00", optional fraction of up to nine digits counted,
// further digits ignored). The offset written is kept. No offset, a bad date, or anything
// else out of form gives nullopt.
std::optional<Time> parseRFC3339(std::string_view s);

// Civil date and time of a time in its own offset.
struct CivilTime {
  int64_t year;
  int month, day, hour, minute, second;
};
CivilTime civil(const Time& t);

// Offset of the local time zone at the given instant, in seconds.
int32_t localOffset(int64_t unix);

}  // namespace zl
