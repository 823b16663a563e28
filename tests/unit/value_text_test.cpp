/*
 * Checks formatValue and quoteGo, which render JSON values and strings in the default and quoted
 * text forms of Go.
 */
#include <gtest/gtest.h>

#include "base/value_text.hpp"

namespace zl {
namespace {

TEST(ValueText, DefaultFormOfConfigurationValues) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {"32", "32"},
      {"0.00001", "1e-05"},
      {"1000000", "1e+06"},
      {"1234567", "1.234567e+06"},
      {"\"adam w\"", "adam w"},
      {"true", "true"},
      {"null", "<nil>"},
      {"[1, 2, 3]", "[1 2 3]"},
      {"{\"b\": \"x\", \"a\": 1}", "map[a:1 b:x]"},
      {"{\"n\": [0.5, {\"k\": null}], \"e\": []}", "map[e:[] n:[0.5 map[k:<nil>]]]"},
  };
  // Numbers use shortest %g style, so 1000000 becomes 1e+06. Strings are unquoted, null becomes
  // <nil>, and object keys are sorted.
  for (const auto& c : cases) EXPECT_EQ(formatValue(nlohmann::json::parse(c.json)), c.want) << c.json;
}

TEST(ValueText, GoQuoting) {
  EXPECT_EQ(quoteGo("abc"), "\"abc\"");
  EXPECT_EQ(quoteGo("a\"b\\"), R"("a\"b\\")");
  EXPECT_EQ(quoteGo("\n\t\x01"), R"("\n\t\x01")");
  EXPECT_EQ(quoteGo("h\xc3\xa9"), "\"h\xc3\xa9\"");
  EXPECT_EQ(quoteGo("\xff"), R"("\xff")");
  EXPECT_EQ(quoteGo("\xe2\x80\x8b"), R"("\u200b")");
}

}  // namespace
}  // namespace zl
