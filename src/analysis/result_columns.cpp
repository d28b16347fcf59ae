// Conversions of stored result columns and the number text shown to users.

#include "analysis/result_columns.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/pool.hpp"

namespace orbel::analysis {

// Turns result columns, in memory or mapped from a bundle, into u32 labels, doubles or display
// text. The label path loads one column, refuses it by entity and kind, then narrows its values to
// 32 bits. The text path reads a single element as a double and chooses the wording by the array's
// element type first and the column kind second.
core::Result<std::vector<std::uint32_t>> load_partition_labels(store::Dataset const& dataset,
                                                               std::string_view reference, std::string_view shown) {
  // "wcc/component" gives both parts; a bare "wcc" leaves the column empty, and the loader then
  // takes the result's first column.
  auto const [name, column_name] = split_at_slash(reference);
  auto column = load_result_column(dataset, name, column_name);
  if (!column) return std::unexpected(column.error());
  auto not_a_partition = [&] {
    return std::unexpected(core::CoreError::validation(fmt::format("`{}` is not a partition", shown)));
  };
  // Kind is tested before conversion because a numeric u32 column would convert without complaint.
  if (column->column.entity != ColumnEntity::Node || std::holds_alternative<column_kind::Numeric>(column->column.kind))
    return not_a_partition();
  auto labels = column_values_to_u32(std::move(column->values));
  if (!labels) return not_a_partition();
  return std::move(*labels);
}

std::optional<std::vector<std::uint32_t>> column_values_to_u32(ColumnValues const& values) {
  if (auto* v = std::get_if<std::vector<std::uint8_t>>(&values)) return std::vector<std::uint32_t>(v->begin(), v->end());
  if (auto* v = std::get_if<std::vector<std::uint32_t>>(&values)) return *v;
  if (auto* v = std::get_if<std::vector<std::uint64_t>>(&values)) {
    std::vector<std::uint32_t> out(v->size());
    // Clamped before the cast so that a large id can't wrap: 4294967296 becomes 4294967295, not 0.
    for (std::size_t i = 0; i < v->size(); ++i)
      out[i] = static_cast<std::uint32_t>(std::min<std::uint64_t>((*v)[i], std::numeric_limits<std::uint32_t>::max()));
    return out;
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint32_t>> column_values_to_u32(ColumnValues&& values) {
  if (auto* v = std::get_if<std::vector<std::uint32_t>>(&values)) return std::move(*v);
  return column_values_to_u32(std::as_const(values));
}

std::vector<double> column_values_to_f64(ColumnValues const& values) {
  return std::visit(
      [](auto const& v) {
        std::vector<double> out(v.size());
        // `out` has its full size before the loop, so chunks fill their own slots without locking.
        core::parallel_for(0, v.size(), 1 << 16, [&](std::size_t lo, std::size_t hi) {
          for (std::size_t i = lo; i < hi; ++i) out[i] = static_cast<double>(v[i]);
        });
        return out;
      },
      values);
}

namespace {

__extension__ using Int128 = __int128;
__extension__ using UInt128 = unsigned __int128;

// `f` is instantiated for every element type and must return the same type for each, as std::visit
// requires.
template <class F>
auto visit_element(LoadedColumn const& column, std::uint64_t index, F&& f) {
  return std::visit(
      [&](auto const& a) {
        auto v = a.values();
        // An index past the end is a caller's programming error.
        if (index >= v.size()) std::abort();
        return f(v[index]);
      },
      column.values);
}

std::string int128_text(Int128 v) {
  if (v == 0) return "0";
  bool negative = v < 0;
  // Adding 1 before negating keeps the lowest value in range, as it has no positive counterpart:
  // -5 goes to -4, 4, then 5.
  UInt128 m = negative ? static_cast<UInt128>(-(v + 1)) + 1 : static_cast<UInt128>(v);
  std::string digits;
  while (m) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  }
  return negative ? "-" + digits : digits;
}

// Truncation toward zero, saturating at the type's bounds; NaN gives 0.
Int128 to_int128(double v) {
  if (std::isnan(v)) return 0;
  constexpr double kLimit = 170141183460469231731687303715884105728.0;  // 2^127
  // The bounds are tested before the cast, since converting an out-of-range double to an integer
  // is undefined.
  if (v >= kLimit) return static_cast<Int128>(~static_cast<UInt128>(0) >> 1);
  if (v <= -kLimit) return -static_cast<Int128>(~static_cast<UInt128>(0) >> 1) - 1;
  return static_cast<Int128>(v);
}

// Negatives and NaN become 0, and 2^64 or more the maximum, so the cast stays in range.
std::uint64_t to_index(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

// Drops trailing zeros after a decimal point, then the point itself.
void trim_fraction(std::string& s) {
  // Without this exit "100" would shrink to "1".
  if (s.find('.') == std::string::npos) return;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
}

}  // namespace

double stored_column_value_f64(LoadedColumn const& column, std::uint64_t index) {
  return visit_element(column, index, [](auto x) { return static_cast<double>(x); });
}

std::string format_column_value(LoadedColumn const& column, std::uint64_t index, ColumnKind const& kind) {
  bool const is_float = std::holds_alternative<store::MappedArray<float>>(column.values) ||
                        std::holds_alternative<store::MappedArray<double>>(column.values);
  double const v = stored_column_value_f64(column, index);
  // Float columns leave here whatever their kind, so the cases below see integers only.
  if (is_float) return format_result_number(v);
  if (auto* cat = std::get_if<column_kind::Categorical>(&kind)) {
    auto i = to_index(v);
    return i < cat->names.size() ? cat->names[i] : std::string("\u2205");
  }
  if (std::holds_alternative<column_kind::Mask>(kind)) return v != 0 ? "yes" : "no";
  return int128_text(to_int128(v));
}

std::string format_result_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  double const magnitude = std::fabs(value);
  // Whole values print in full, even past six digits: 1234567 stays "1234567".
  if (value == std::trunc(value) && magnitude < 1e15) return fmt::format("{}", static_cast<std::int64_t>(value));
  if (magnitude >= 1e-4 && magnitude < 1e7) {
    // 123.4567 has floor(log10) 2, hence 3 decimals and "123.457"; for 1234567.8 the count would
    // be -1, so it is held at 0.
    int const decimals = std::max(0, 5 - static_cast<int>(std::floor(std::log10(magnitude))));
    std::string s = fmt::format("{:.{}f}", value, decimals);
    trim_fraction(s);
    return s;
  }
  std::string s = fmt::format("{:.5e}", value);
  auto e = s.find('e');
  // Split off first because trimming works from the end of the text: "2.50000e-05" ends as
  // "2.5e-5".
  std::string mantissa = s.substr(0, e);
  trim_fraction(mantissa);
  // Parsing the exponent drops its plus sign and leading zero: "+07" becomes 7.
  int const exponent = std::atoi(s.c_str() + e + 1);
  return fmt::format("{}e{}", mantissa, exponent);
}

}  // namespace orbel::analysis
