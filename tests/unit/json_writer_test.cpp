/*
 * Checks the JSON text produced by appendJsonString, by JsonWriter's chained container and scalar
 * calls, and by JsonWriter::value for parsed nlohmann::json documents.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/json_writer.hpp"

namespace zl {
namespace {

std::string str(std::string_view s) {
  std::string out;
  appendJsonString(out, s);
  return out;
}

TEST(JsonWriter, StringEscapes) {
  EXPECT_EQ(str("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(str("\n\r\t\x01\x1f"), R"("\n\r\t\u0001\u001f")");
  EXPECT_EQ(str("<b>&</b>"), R"("\u003cb\u003e\u0026\u003c/b\u003e")");
  EXPECT_EQ(str("\u2028\u2029"), R"("\u2028\u2029")");
  EXPECT_EQ(str("caf\xc3\xa9 \xe2\x82\xac"), "\"caf\xc3\xa9 \xe2\x82\xac\"");
  // Invalid UTF-8: a lone continuation byte, a truncated sequence, an overlong form.
  EXPECT_EQ(str("a\x80z"), R"("a\ufffdz")");
  // Each byte of a truncated or overlong sequence becomes its own U+FFFD.
  EXPECT_EQ(str("\xe2\x82"), R"("\ufffd\ufffd")");
  EXPECT_EQ(str("\xc0\xaf"), R"("\ufffd\ufffd")");
}

TEST(JsonWriter, NestedContainersAndNumbers) {
  JsonWriter w;
  w.beginObject();
  // NaN here and infinity below are both written as null.
  w.key("a").beginArray().integer(1).number(2.5).number(std::nan("")).boolean(true).null().endArray();
  w.key("b").beginObject().endObject();
  w.key("c").number(std::numeric_limits<double>::infinity());
  w.key("d").stringList({});
  w.endObject();
  EXPECT_EQ(w.str(), R"({"a":[1,2.5,null,true,null],"b":{},"c":null,"d":[]})");
}

TEST(JsonWriter, DocumentValuesHaveSortedKeysAndFloatNumbers) {
  auto doc = nlohmann::json::parse(R"({"z":1,"a":{"y":[1,2.50,"x"],"b":null},"m":1e21,"big":12345678901234567890})");
  JsonWriter w;
  w.value(doc);
  // Keys come out sorted. 2.50 becomes 2.5, 1e21 becomes 1e+21, and the 20-digit integer loses
  // precision to 12345678901234567000.
  EXPECT_EQ(w.str(), R"({"a":{"b":null,"y":[1,2.5,"x"]},"big":12345678901234567000,"m":1e+21,"z":1})");
}

}  // namespace
}  // namespace zl
