#pragma once
// Small display texts shared by the panels: a node's label, a point in time,
// a JSON value in a result table, the value at a fraction of a scale and the
// text a keyed chooser shows for its current key.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace orbel::app {
struct Workspace;
}
namespace orbel::store {
class Dataset;
enum class PropertyEntity : std::uint8_t;
}

namespace orbel::app::ui {

// The node's external ID, followed by " — label" when the label cache holds a
// non-empty label for it. Without a dataset, or for an index beyond its
// nodes, the index in decimal.
std::string node_label(std::optional<Workspace> const& workspace, std::uint32_t node);

// The time rounded down to its second: the date alone at midnight UTC
// ("2024-05-01"), else "2024-05-01 12:30:00 UTC".
std::string format_time_for_display(std::int64_t micros);

// An instant (whole seconds since 1970 UTC, rounded down, and the
// nanoseconds within) in a zone named as a timestamp column names it (none:
// UTC): "2023-04-17 15:00:00.123 CEST" with `digits` digits of the second
// when it has a part below the second. With `dates` (a column of whole UTC
// days) a whole day in UTC is its date alone. A zone the system does not
// know shows the time in UTC.
std::string format_time_in_zone(std::int64_t seconds, std::uint32_t nanos, int digits,
                                std::optional<std::string> const& zone, bool dates = false);

// A property cell's text as the panels show it: the integer of a timestamp
// column as its time in the column's unit, to its precision and in its zone
// (format_time_in_zone), as dates only where no value of the column has a
// time of day (time_columns.hpp), so that a column reads in one form; any
// other cell unchanged.
std::string property_cell_for_display(store::Dataset const& dataset, store::PropertyEntity entity,
                                      std::string_view field, std::string text);

// Unsigned integers with thin-space digit groups; negative integers and
// floats as compact numbers; strings bare; arrays as their first six items
// (then " … (n values)" from seven on); anything else as compact JSON.
std::string format_json_cell(json::Value const& value);

// The value at fraction t of the domain lo..hi of a scale named "Linear",
// "Sqrt", "Log" or "Quantile"; a Quantile scale reads the sorted sample, a Log
// scale starting at or below 0 and a Quantile scale without a usable sample
// are linear.
double scale_value_at(std::string_view scale, std::span<double const> sample, double lo, double hi, double t);

// The key of a keyed choice: kinds 1 and 2 carry a name that takes part in
// equality; the others compare by kind alone.
struct ChoiceKey {
  std::uint8_t kind = 0;
  std::string name;
  bool operator==(ChoiceKey const& other) const;
};

struct KeyedChoice {
  std::string label;
  ChoiceKey key;
};

// The label of the first choice whose key equals `current`, or "?".
std::string_view keyed_choice_text(std::span<KeyedChoice const> choices, ChoiceKey const& current);

}  // namespace orbel::app::ui
