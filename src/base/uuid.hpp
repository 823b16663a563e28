// Run and continuation identifiers: 16 bytes, canonical text lower-case 8-4-4-4-12.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zl {

struct Uuid {
  std::array<uint8_t, 16> bytes{};

  std::string toString() const;
  bool operator==(const Uuid&) const = default;
};

// Parses the 36-character hyphenated form, the same in braces (38), after a case-insensitive
// "urn:uuid:" prefix (45), or 32 bare hexadecimal digits. Errors: "invalid UUID length: %d",
// "invalid UUID format", "invalid urn prefix: %q".
Result<Uuid> parseUuid(std::string_view s);

// As parseUuid, but also gives the bytes decoded before a bad character (the rest zero),
// which lenient readers keep.
struct UuidParse {
  Uuid value;
  std::optional<Error> error;
};
UuidParse parseUuidPartial(std::string_view s);

}  // namespace zl
