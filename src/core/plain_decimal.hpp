#pragma once
// Numbers as the shortest decimal that reads back to the same value, written
// without an exponent: "1", "0.5", "100000000000000000000" for 1e20f.

#include <string>

namespace orbel::core {

// "NaN", "inf" and "-inf" for the non-finite values.
std::string plain_decimal(float value);
std::string plain_decimal(double value);

// The same text appended to `out`, without a temporary string (the form for
// per-row writers).
void append_plain_decimal(std::string& out, float value);
void append_plain_decimal(std::string& out, double value);

}  // namespace orbel::core
