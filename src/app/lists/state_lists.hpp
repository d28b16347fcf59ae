#pragma once
// Lists the central state, the agent answers and the background jobs build:
// per-node columns, offered samples, search columns, stored results,
// stored layouts, filter lines, marks, arrangement labels and
// colours, export cells and manifest declarations.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/lists/panel_orders.hpp"
#include "app/lists/view_lists.hpp"
#include "core/error.hpp"
#include "core/json/value.hpp"
#include "render/view.hpp"

namespace orbel::app::lists {

using Rgba = std::array<std::uint8_t, 4>;
inline constexpr Rgba kNeutralGrey{153, 153, 153, 255};
inline constexpr Rgba kGroupGrey{92, 94, 105, 153};

// Out-degree + in-degree per node as f32, from the n + 1 out and in offsets
// (the node count is the out array's); built on the shared pool.
std::vector<float> node_total_degrees(std::span<std::uint64_t const> out, std::span<std::uint64_t const> in);

// The samples the start sheet offers, by bundle file name.
std::vector<std::string> offered_samples(std::span<std::string const> sample_files, bool has_channel_network,
                                         bool has_night_sky, bool has_social_media);

// Every name that `load` loads, in the given order; failures are left out
// without a message (the state's stored results and the exported results).
template <class Load>
auto collect_result_entries(std::span<std::string const> names, Load&& load)
    -> std::vector<typename std::invoke_result_t<Load&, std::string_view>::value_type> {
  std::vector<typename std::invoke_result_t<Load&, std::string_view>::value_type> kept;
  for (auto const& name : names) {
    auto loaded = load(std::string_view(name));
    if (loaded) kept.push_back(std::move(*loaded));
  }
  return kept;
}

// The value of "seed" in a slot's parameters when it is a non-negative integer.
std::optional<std::uint64_t> layout_seed(json::Value const& params);
struct LayoutFlags {
  bool active = false;
  bool shown = false;
  bool operator==(LayoutFlags const&) const = default;
};
LayoutFlags layout_flags(std::string_view slot, std::optional<std::string_view> active_slot,
                         std::optional<std::string_view> shown_layout);

struct ConditionText {
  std::string field;
  std::string op;
  std::string value;
  bool operator==(ConditionText const&) const = default;
};
std::string_view operator_text(render::PredicateOp op);
std::string field_text(render::Field const& field);
std::vector<ConditionText> filter_conditions(std::span<render::Predicate const> predicates);
std::string condition_line(ConditionText const& condition);

// Indices of the marks whose member IDs hold `node_id` (byte for byte).
std::vector<std::size_t> marks_containing(std::span<std::vector<std::string> const> mark_members,
                                          std::string_view node_id);

// Meta-node labels: the grouping's name for an id below the name count,
// otherwise "#{id}".
std::vector<std::string> meta_node_labels(std::span<std::uint32_t const> group_ids, std::span<std::string const> names);
// Meta-node colours: the table's entry for the id, the group grey without
// one, the neutral grey for every node without a table.
std::vector<Rgba> meta_node_colors(std::span<std::uint32_t const> group_ids,
                                   std::optional<std::span<std::optional<Rgba> const>> table);
// Channels clamped to 0..1, x 255, nearest (halves away from zero), NaN 0.
Rgba color_bytes(std::array<float, 4> rgba);

// One CSV cell: quoted (inner quotes doubled) when it is exactly \N or holds a
// comma, quote, CR or LF; otherwise unchanged.
std::string csv_cell(std::string_view cell);
std::vector<std::string> csv_cells(std::span<std::string const> cells);

// The manifest declaration of one property: {"type": ...} plus "unit" and "tz"
// (null without one) for timestamps.
json::Value manifest_property_type(store::PropType const& type);
std::vector<std::pair<std::string, json::Value>> manifest_properties(std::span<PropDecl const> decls);

}  // namespace orbel::app::lists
