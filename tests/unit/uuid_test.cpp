/*
 * Checks parseUuid, which accepts several textual forms and always prints them back in lowercase
 * hyphenated form. It also checks the exact error messages. parseUuidPartial returns whatever
 * bytes it decoded together with an error.
 */
#include <gtest/gtest.h>

#include "base/uuid.hpp"

namespace zl {
namespace {

TEST(Uuid, AcceptedForms) {
  const std::string canonical = "6f1c2a9e-1b2c-4d5e-8f90-123456789abc";
  // The accepted forms are uppercase, braced, a urn:uuid prefix in either case, and 32 bare hex
  // digits.
  for (const std::string& in : {canonical, std::string("6F1C2A9E-1B2C-4D5E-8F90-123456789ABC"),
                               "{" + canonical + "}", "urn:uuid:" + canonical, "URN:UUID:" + canonical,
                               std::string("6f1c2a9e1b2c4d5e8f90123456789abc")}) {
    auto u = parseUuid(in);
    ASSERT_TRUE(u) << in << ": " << u.error().message();
    EXPECT_EQ(u->toString(), canonical) << in;
  }
}

TEST(Uuid, Errors) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"", "invalid UUID length: 0"},
      {"abc", "invalid UUID length: 3"},
      {"6f1c2a9e-1b2c-4d5e-8f90-123456789abcd", "invalid UUID length: 37"},
      {"6f1c2a9e_1b2c-4d5e-8f90-123456789abc", "invalid UUID format"},
      {"6f1c2a9e-1b2c-4d5e-8f90-123456789abg", "invalid UUID format"},
      {"6f1c2a9e1b2c4d5e8f90123456789abz", "invalid UUID format"},
      {"urn:uxid:6f1c2a9e-1b2c-4d5e-8f90-123456789abc", "invalid urn prefix: \"urn:uxid:\""},
  };
  // Length is checked before characters, so the 37-character input reports its length rather than
  // its bad format.
  for (const auto& c : cases) {
    auto u = parseUuid(c.in);
    ASSERT_FALSE(u) << c.in;
    EXPECT_EQ(u.error().message(), c.want) << c.in;
  }
}

TEST(Uuid, PartialParseKeepsBytesBeforeTheBadCharacter) {
  // The pairs 12, 34 and 56 decode, but 7x fails, so that byte and all later bytes stay zero;
  // input that is too short yields an all-zero Uuid.
  auto p = parseUuidPartial("6f1c2a9e-1b2c-4d5e-8f90-1234567x9abc");
  ASSERT_TRUE(p.error);
  EXPECT_EQ(p.value.toString(), "6f1c2a9e-1b2c-4d5e-8f90-123456000000");
  EXPECT_EQ(parseUuidPartial("short").value, Uuid{});
}

}  // namespace
}  // namespace zl
