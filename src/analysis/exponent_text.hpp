#pragma once
// Numbers in exponent notation for progress lines and explanations, written
// the short way: "4.150e-7", "2.35e9", "1e10" (no "+", no zero padding of the
// exponent), with a fixed number of decimals in the mantissa.

#include <string>

namespace orbel::analysis {

// "nan", "inf" and "-inf" for the non-finite values.
std::string exponent_text(double value, int decimals);

}  // namespace orbel::analysis
