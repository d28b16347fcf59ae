// The number rule of query cells, the untagged cell codec and the status
// texts of stored results.

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "control_api/work_answers.hpp"

namespace orbel::control_api {

// Values that JSON cannot hold as a number become the empty cell, so NaN and both infinities read
// as null. Fractions such as 2.5 stay numbers, and the size check applies only to whole values.
Cell number_cell(double v) {
  if (!std::isfinite(v)) return Cell{};
  if (std::trunc(v) != v) return Cell{v};
  // The fixed format spells out every digit with no exponent, so 1e20 becomes the text
  // "100000000000000000000".
  if (std::fabs(v) > static_cast<double>(kMaxExactJsonInteger)) return Cell{fmt::format("{:.0f}", v)};
  return Cell{v};
}

// Compares against both bounds instead of taking an absolute value, which would overflow for the
// smallest int64.
Cell number_cell(std::int64_t v) {
  constexpr auto kMax = static_cast<std::int64_t>(kMaxExactJsonInteger);
  if (v > kMax || v < -kMax) return Cell{std::to_string(v)};
  return Cell{static_cast<double>(v)};
}

// The check runs on the integer, before the conversion to double could round it.
Cell number_cell(std::uint64_t v) {
  if (v > kMaxExactJsonInteger) return Cell{std::to_string(v)};
  return Cell{static_cast<double>(v)};
}

// There is no catch-all overload, so a new alternative in ResultStatus fails to compile until it
// gets a text here. The returned views point at string literals and stay valid for the whole run.
std::string_view result_info_status(const analysis::ResultStatus& status) {
  struct Visitor {
    std::string_view operator()(const analysis::result_status::Completed&) const { return "completed"; }
    std::string_view operator()(const analysis::result_status::NotConverged&) const { return "not_converged"; }
    std::string_view operator()(const analysis::result_status::Partial&) const { return "partial"; }
  };
  return std::visit(Visitor{}, status);
}

}  // namespace orbel::control_api

namespace orbel::json {

using control_api::Cell;

// The JSON kind alone picks the alternative. An integer that number_cell turned into text
// therefore comes back as a text cell, not as a number.
Result<Cell> Codec<Cell>::read(Reader& r) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(std::move(kind).error());
  switch (*kind) {
    case Reader::Kind::Null: {
      auto n = r.read_null();
      if (!n) return std::unexpected(std::move(n).error());
      return Cell{};
    }
    case Reader::Kind::Bool: {
      auto b = r.read_bool();
      if (!b) return std::unexpected(std::move(b).error());
      return Cell{*b};
    }
    case Reader::Kind::Number: {
      auto f = r.read_f64();
      if (!f) return std::unexpected(std::move(f).error());
      return Cell{*f};
    }
    case Reader::Kind::String: {
      auto s = r.read_string();
      if (!s) return std::unexpected(std::move(s).error());
      return Cell{std::string(*s)};
    }
    default: return std::unexpected(r.invalid_type_next("a null, boolean, number or string"));
  }
}

// Same mapping as the Reader overload, for a value already parsed; the route goes into the nested
// number read as well as the type error.
Result<Cell> Codec<Cell>::read(const Value& v, const ValueRoute& route) {
  if (v.is_null()) return Cell{};
  if (auto* b = v.as_bool()) return Cell{*b};
  if (v.is_number()) {
    auto f = Codec<double>::read(v, route);
    if (!f) return std::unexpected(std::move(f).error());
    return Cell{*f};
  }
  if (auto* s = v.as_string()) return Cell{*s};
  // Arrays and objects end up here.
  return std::unexpected(value_invalid_type(v, "a null, boolean, number or string", route));
}

void Codec<Cell>::write(Writer& w, const Cell& c) {
  // The case numbers are positions in the Cell variant: null, bool, double, text. Reordering its
  // alternatives means changing this switch and the one in build together, or std::get throws.
  switch (c.index()) {
    case 0: w.null(); break;
    case 1: w.boolean(std::get<bool>(c)); break;
    case 2: w.f64(std::get<double>(c)); break;  // not finite: null
    default: w.string(std::get<std::string>(c)); break;
  }
}

Value Codec<Cell>::build(const Cell& c) {
  switch (c.index()) {
    case 0: return Value();
    case 1: return Value(std::get<bool>(c));
    case 2: return Value(std::get<double>(c));  // not finite: null
    default: return Value(std::get<std::string>(c));
  }
}

}  // namespace orbel::json
