#pragma once
// Classification of a mapping's per-node values: class breaks by equal
// interval, quantile, Jenks natural breaks or custom breaks; the scale an Auto
// mapping takes; the percentile table of a Quantile mapping; a value's
// position on a scale; the names of the class methods; and the explanation line
// and the Other row's label of a category mapping.
//
// Values that are NaN or infinite count as missing and are skipped everywhere.
// Statistics other than Jenks read a strided sample of at most about two
// million values; Jenks reads every value, in parallel, through a 512-bin
// histogram, and gives the same breaks for any thread count.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/style.hpp"

namespace orbel::render {

// Arrays of at least this many values are sampled, and say so.
inline constexpr std::size_t kSampleFrom = 2'000'000;

// The scale's transform of one value: Log ln x (NaN for x <= 0), Sqrt sqrt x,
// the others x unchanged; and its inverse.
double scale_forward(ScaleKind kind, double x);
double scale_inverse(ScaleKind kind, double x);

// The finite values at indices 0, s, 2s, ... with s = max(1, n / 1,000,000).
std::vector<double> value_sample(std::span<double const> values);

// Ascending breaks without equal neighbours; empty means a single class. The
// computed methods aim at clamp(count, 2, 12) classes.
std::vector<double> class_breaks(std::span<double const> values, ScaleKind scale, std::pair<double, double> domain,
                                 Classes const& classes);

// Linear, Log or Sqrt, from the spread of the sampled values.
ScaleKind suggest_scale(std::span<double const> values);

struct QuantileTable {
  std::vector<double> points;  // 101 ascending points, or 0.0 and 1.0 when nothing was finite
  bool sampled = false;
};
QuantileTable quantile_table(std::span<double const> values);

// Where x falls on the scale, 0 at lo and 1 at hi; none where the scale is
// undefined for x or the domain. `points` is a Quantile mapping's table (empty
// when there is none); a Quantile position is not clamped.
std::optional<float> scale_position(ScaleKind kind, std::pair<double, double> domain,
                                    std::span<double const> points, double x);

// "equal-interval", "quantile", "jenks", "custom": exact and case-sensitive.
std::optional<ClassMethod> parse_class_method(std::string_view text);
std::string_view class_method_name(ClassMethod method);

// Class settings from a command: none for an unknown method; the count
// clamped to 2 ... 12.
std::optional<Classes> classes_from_command(std::string_view method, std::uint32_t count, std::vector<double> breaks);

struct ClassesRecord {
  std::string method;
  std::uint32_t count = 0;
  std::vector<double> breaks;  // empty unless the method is custom
  bool operator==(ClassesRecord const&) const = default;
};
ClassesRecord classes_record(Classes const& classes);

// "Other (4 categories)", "Other (1 community)": the legend row of the
// categories grouped as Other.
std::string other_categories_label(bool communities, std::uint64_t grouped);

// "12 categories: 8 in colour (largest first), 4 grouped as Other", with the
// community wording and its minimum-size note for a community mapping.
std::string category_legend_text(bool communities, std::uint64_t min_size, std::uint64_t count, std::uint64_t shown,
                                 std::uint64_t grouped);

}  // namespace orbel::render
