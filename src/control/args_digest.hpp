#pragma once
// The digest that binds a call to its arguments: 16 lower-case hexadecimal
// digits of XXH3-64 (seed 0) over the canonical compact text of the pair
// [name, value]. Canonical: object keys in ascending byte order at every
// level, whatever order the value holds them in; the rest as the compact
// writer prints (integers in decimal, floats shortest with a fraction or an
// exponent, the few control escapes, everything else raw UTF-8).

#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace orbel::control {

// The hashed text.
std::string args_digest_text(std::string_view name, const json::Value& value);
std::string args_digest(std::string_view name, const json::Value& value);

}  // namespace orbel::control
