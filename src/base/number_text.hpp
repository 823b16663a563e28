// Text forms of numbers: shortest round-trip digits, written the way JavaScript and Go's
// fmt verbs write them. Non-finite values get Go's spellings.
#pragma once

#include <cstdint>
#include <string>

namespace zl {

// Shortest form as JavaScript's Number#toString writes it (fixed notation, exponent only
// below 1e-6 or from 1e21). Used for JSON output; the caller handles non-finite values.
std::string formatJsNumber(double v);

// Go's "%v" of a float64: shortest digits, exponent form ("1e-05", "1.234567e+06") when the
// decimal exponent is below -4 or at least 6; NaN, +Inf, -Inf.
std::string formatGoFloat(double v);

// Go's "%.<prec>f": fixed point, rounded; NaN, +Inf, -Inf for non-finite values.
std::string formatFixed(double v, int prec);

// Go's strconv.ParseInt(s, 0, bits): optional sign, base prefixes 0x 0o 0b or a leading 0
// for octal, underscores between digits when a prefix is used. Sets *rangeError on overflow.
bool parseGoInt(const std::string& s, int bits, int64_t* out, bool* rangeError);

// Value of a hexadecimal digit of either case, or -1.
int hexDigitValue(char c);

// strconv.ParseInt(s, 10, 64): optional sign and decimal digits only.
bool parseDecimalInt(const std::string& s, int64_t* out);

}  // namespace zl
