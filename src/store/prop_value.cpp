/*
 * Renders a property cell as message text by visiting its variant, sending floats through a
 * formatter that picks positional or exponent form and strings through an escaper that keeps the
 * result on one line.
 */
#include "store/prop_value.hpp"

#include <cmath>

#include <fmt/format.h>

#include "store/detail/shortest_float.hpp"

namespace orbel::store {

std::string float_debug_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  auto d = detail::shortest_digits(value);
  double mag = std::fabs(value);
  // Zero is excluded from the small-magnitude test, so it takes the positional path.
  if (mag >= 1e16 || (mag > 0 && mag < 1e-4)) {
    std::string out = d.negative ? "-" : "";
    out += d.digits[0];
    if (d.digits.size() > 1) {
      out += '.';
      // Copies from index 1 to the end: digits "15" with exponent -5 become "1.5e-5".
      out.append(d.digits, 1);
    }
    return out + "e" + std::to_string(d.exponent);
  }
  auto out = detail::positional_text(d);
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

namespace {

std::string quoted(std::string const& s) {
  std::string out = "\"";
  // Unsigned, because with a signed char the bytes of multi-byte UTF-8 text would be negative,
  // pass the `< 0x20` test and be escaped.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

std::string PropValue::debug_text() const {
  // There is no catch-all overload, so a new variant alternative fails to compile until it gets
  // its text here.
  struct Visit {
    std::string operator()(Null) const { return "Null"; }
    std::string operator()(Bool v) const { return v.value ? "Bool(true)" : "Bool(false)"; }
    std::string operator()(I64 v) const { return fmt::format("I64({})", v.value); }
    std::string operator()(U64 v) const { return fmt::format("U64({})", v.value); }
    std::string operator()(F64 v) const { return "F64(" + float_debug_text(v.value) + ")"; }
    std::string operator()(Str const& v) const { return "Str(" + quoted(v.value) + ")"; }
  };
  return std::visit(Visit{}, v_);
}

}  // namespace orbel::store
