// Percent-decoding and the standard escaping the router compares the client's path with.
#include <gtest/gtest.h>

#include "base/url.hpp"

namespace zl {
namespace {

TEST(Url, PathUnescape) {
  struct Case {
    std::string in;
    std::optional<std::string> out;  // nullopt: fails
  };
  const std::vector<Case> cases = {
      {"train%2Floss", "train/loss"}, {"a+b", "a+b"},  {"%41%62", "Ab"},   {"%e2%82%AC", "\xe2\x82\xac"},
      {"p%q", std::nullopt},          {"%", std::nullopt}, {"%4", std::nullopt}, {"%zz", std::nullopt},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto r = pathUnescape(c.in);
    EXPECT_EQ(r ? std::optional<std::string>(*r) : std::nullopt, c.out) << c.in;
  }
  EXPECT_EQ(pathUnescape("a%zzb").error().message(), "invalid URL escape \"%zz\"");
}

TEST(Url, EscapePathKeepsWhatAPathMayHold) {
  EXPECT_EQ(escapePath("/runs/x/metrics/train/loss"), "/runs/x/metrics/train/loss");
  EXPECT_EQ(escapePath("/a b?c%d#e"), "/a%20b%3Fc%25d%23e");
  EXPECT_EQ(escapePath("/-_.~$&+,:;=@"), "/-_.~$&+,:;=@");
  EXPECT_EQ(escapePath("/\xc3\xa9"), "/%C3%A9");
}

TEST(Url, ParseQuery) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(parseQuery("a=1&b=x+y&a=2"), (Pairs{{"a", "1"}, {"b", "x y"}, {"a", "2"}}));
  EXPECT_EQ(parseQuery("flag&=v&k=a=b&&"), (Pairs{{"flag", ""}, {"", "v"}, {"k", "a=b"}}));
  // A pair with ";" or a bad escape is dropped; the others stay.
  EXPECT_EQ(parseQuery("a=1;b=2&c=%zz&d=%41"), (Pairs{{"d", "A"}}));
}

}  // namespace
}  // namespace zl
