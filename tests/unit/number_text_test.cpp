/*
 * Table-driven checks of number formatting in three styles (JavaScript shortest, Go default float,
 * fixed decimals), and of integer parsing in Go literal syntax and in plain decimal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/number_text.hpp"

namespace zl {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// Plain notation holds from 1e-6 up to 1e20, and exponent form starts at 1e-7 and at 1e21.
// Negative zero prints as 0.
TEST(NumberText, JavaScriptShortestForm) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {0, "0"},          {-0.0, "0"},        {32, "32"},           {0.1, "0.1"},
      {-2.5, "-2.5"},    {1e-6, "0.000001"}, {1e-7, "1e-7"},       {1.5e-7, "1.5e-7"},
      {1e20, "100000000000000000000"},       {1e21, "1e+21"},      {1.2345e22, "1.2345e+22"},
      {0.30000000000000004, "0.30000000000000004"},               {123456789.125, "123456789.125"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatJsNumber(c.v), c.want) << c.v;
}

// Exponent form is used once the decimal exponent is below -4 or at least 6, with a signed
// exponent of at least two digits. So 123456 stays plain, 1e6 is 1e+06 and 1234567 is
// 1.234567e+06.
TEST(NumberText, GoDefaultFloatForm) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {32, "32"},         {0.001, "0.001"},   {123456, "123456"},     {1e-05, "1e-05"},
      {1e6, "1e+06"},     {1234567, "1.234567e+06"},                  {0.1, "0.1"},
      {0.0001, "0.0001"}, {-1e-5, "-1e-05"},  {1e100, "1e+100"},      {0, "0"},
      {kNaN, "NaN"},      {kInf, "+Inf"},     {-kInf, "-Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatGoFloat(c.v), c.want) << c.v;
}

// Rounds to the given number of decimals and never switches to exponent form. A negative value
// that rounds to zero keeps its sign, and NaN and the infinities are spelled as in the Go form.
TEST(NumberText, FixedFourDecimals) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {0.123456, "0.1235"}, {2, "2.0000"}, {-0.00004, "-0.0000"}, {1e20, "100000000000000000000.0000"},
      {kNaN, "NaN"},        {kInf, "+Inf"}, {-kInf, "-Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatFixed(c.v, 4), c.want) << c.v;
}

// Accepts a sign, 0x, 0o and 0b prefixes, and a leading 0 meaning octal, so 08 fails. Single
// underscores are allowed after a prefix or between digits. range is set only when well-formed
// digits overflow 64 bits; every other failure leaves it false.
TEST(NumberText, GoIntegerParsing) {
  struct Case {
    const char* in;
    bool ok;
    int64_t want;
    bool range;
  } cases[] = {
      {"9000", true, 9000, false},     {"+12", true, 12, false},         {"-7", true, -7, false},
      {"0x1F", true, 31, false},       {"0o17", true, 15, false},        {"017", true, 15, false},
      {"0b101", true, 5, false},       {"1_000", true, 1000, false},       {"0x_1F", true, 31, false},
      {"0x1__F", false, 0, false},     {"0", true, 0, false},            {"", false, 0, false},
      {"abc", false, 0, false},        {"12a", false, 0, false},         {"08", false, 0, false},
      {"9223372036854775807", true, INT64_MAX, false},
      {"-9223372036854775808", true, INT64_MIN, false},
      {"9223372036854775808", false, 0, true},
  };
  for (const auto& c : cases) {
    int64_t v = 0;
    bool range = false;
    EXPECT_EQ(parseGoInt(c.in, 64, &v, &range), c.ok) << c.in;
    EXPECT_EQ(range, c.range) << c.in;
    // v is compared only when parsing succeeded.
    if (c.ok) {
      EXPECT_EQ(v, c.want) << c.in;
    }
  }
}

TEST(NumberText, DecimalIntegerParsing) {
  int64_t v = 0;
  EXPECT_TRUE(parseDecimalInt("-42", &v));
  EXPECT_EQ(v, -42);
  EXPECT_TRUE(parseDecimalInt("+5", &v));
  EXPECT_EQ(v, 5);
  // Only one optional sign followed by decimal digits is accepted, with no prefix or spaces, and a
  // value beyond int64 fails.
  for (const char* bad : {"", "x", "1.5", "0x10", " 1", "++1", "99999999999999999999"}) {
    EXPECT_FALSE(parseDecimalInt(bad, &v)) << bad;
  }
}

}  // namespace
}  // namespace zl
