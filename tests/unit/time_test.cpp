/*
 * Checks that parseRFC3339 accepts only complete RFC 3339 text and keeps the offset as written. It
 * also checks how Time renders that text again, including the date layouts used on the command
 * line. The last test covers building a Time from float seconds and the zero Time.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/time.hpp"

namespace zl {
namespace {

// The unix field is the UTC instant, so +02:00 subtracts 7200 from the Z case. Fractions drop
// trailing zeros and are cut after nine digits.
TEST(Time, ParsesAndKeepsTheWrittenOffset) {
  struct Case {
    const char* in;
    const char* formatted;
    int64_t unix;
  } cases[] = {
      {"2024-03-05T14:07:09Z", "2024-03-05T14:07:09Z", 1709647629},
      {"2024-03-05T14:07:09+02:00", "2024-03-05T14:07:09+02:00", 1709640429},
      {"2024-03-05T14:07:09.120000-05:30", "2024-03-05T14:07:09.12-05:30", 1709667429},
      {"2024-03-05T14:07:09.1234567891234Z", "2024-03-05T14:07:09.123456789Z", 1709647629},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z", 1709164800},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z", Time::kZeroUnix},
  };
  for (const auto& c : cases) {
    auto t = parseRFC3339(c.in);
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(t->rfc3339(), c.formatted) << c.in;
    EXPECT_EQ(t->unix, c.unix) << c.in;
  }
}

TEST(Time, RejectsMalformedText) {
  // Each entry breaks one rule: a missing offset, separator or case errors, impossible dates or
  // times, an empty fraction, an offset without a colon, trailing text, a short year, or an offset
  // hour out of range.
  for (const char* in : {"", "2024-03-05T14:07:09", "2024-03-05 14:07:09Z", "2024-03-05t14:07:09Z",
                         "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-03-05T24:00:00Z",
                         "2024-03-05T14:07:60Z", "2024-03-05T14:07:09.Z", "2024-03-05T14:07:09+0200",
                         "2024-03-05T14:07:09Zjunk", "24-03-05T14:07:09Z", "2024-03-05T14:07:09+24:00"}) {
    EXPECT_FALSE(parseRFC3339(in)) << in;
  }
}

TEST(Time, CommandLineLayoutsUseTheTimesOwnOffset) {
  auto t = parseRFC3339("2024-03-05T23:59:30-08:00");
  ASSERT_TRUE(t);
  // The clock still reads 23:59 even though the UTC instant falls on the next day.
  EXPECT_EQ(t->dateMinute(), "2024-03-05 23:59");
  EXPECT_EQ(t->dateSecond(), "2024-03-05 23:59:30");
}

TEST(Time, SampleTimesFromFloatSeconds) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  Time t = Time::fromUnixFloat(1700000000.25);
  EXPECT_EQ(t.unix, 1700000000);
  EXPECT_EQ(t.nanos, 250000000);
  EXPECT_EQ(t.rfc3339(), "2023-11-14T22:13:20.25Z");
  Time neg = Time::fromUnixFloat(-1.5);  // negative remainder borrows a second
  EXPECT_EQ(neg.unix, -2);
  EXPECT_EQ(neg.nanos, 500000000);
  // The default Time renders as year 1 midnight UTC, the same as the kZeroUnix case above.
  EXPECT_EQ(Time{}.rfc3339(), "0001-01-01T00:00:00Z");
  EXPECT_TRUE(Time{}.isZero());
}

}  // namespace
}  // namespace zl
