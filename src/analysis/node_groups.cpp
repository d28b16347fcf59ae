// Integer-valued properties become groups through one sort and one in-place
// de-duplication of their distinct values, then a binary search per node:
// O(n log n) with no hash table. Conversions run as parallel maps.

#include "analysis/node_groups.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "analysis/result_store.hpp"
#include "core/numeric.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"
#include "store/dataset.hpp"
#include "store/props.hpp"

namespace orbel::analysis {
namespace {

// Passed as the grain to the parallel loops here. Each iteration writes only its own slot v, so
// how the range is split cannot change the result.
constexpr std::size_t kNodeGrain = 16384;

// Ids that have no label read as no group.
void drop_unlabelled(std::vector<std::uint32_t>& group, std::size_t label_count) {
  // kNoGroup is the largest 32-bit value, so entries that already hold it stay as they are. With
  // no labels at all every node ends up without a group.
  core::parallel_for(0, group.size(), kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      if (group[v] >= label_count) group[v] = kNoGroup;
    }
  });
}

// A field with category names keeps its stored codes as group ids. Otherwise the ids are ranks
// among the distinct values: 7, -2, NaN, 7 gives distinct {-2, 7}, groups 1, 0, none, 1 and labels
// "-2", "7".
core::Result<NodeGroups> from_property(store::Dataset const& dataset, std::size_t field, std::string_view name) {
  auto const& table = dataset.node_props();
  auto const kind = table.fields()[field].type.kind;
  using store::PropKind;
  // The ranking below casts to whole numbers, so a fractional property would have 1.2 and 1.7
  // merged into one group; other kinds are refused instead.
  if (kind != PropKind::Bool && kind != PropKind::I64 && kind != PropKind::U64 && kind != PropKind::Categorical) {
    return std::unexpected(core::CoreError::validation(
        fmt::format("`{}` is not categorical; group by a categorical property or a partition", name)));
  }
  ORBEL_TRY(auto values, store::property_column_f64(table, field));
  // Nodes past the end of a shorter column read as NaN and so get no group, which keeps one entry
  // per dataset node.
  values.resize(dataset.node_count(), std::nan(""));
  NodeGroups out;
  if (auto const* names = table.categories(field)) {
    out.group = group_ids_from_f64(values);
    out.labels = *names;
    drop_unlabelled(out.group, out.labels.size());
    return out;
  }
  std::vector<std::int64_t> distinct;
  for (double x : values) {
    if (!std::isnan(x)) distinct.push_back(core::saturating_cast<std::int64_t>(x));
  }
  std::sort(distinct.begin(), distinct.end());
  // unique only removes neighbouring duplicates, so the sort must come first; the binary search
  // below relies on the same order.
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  out.group.resize(values.size());
  core::parallel_for(0, values.size(), kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      if (std::isnan(values[v])) {
        out.group[v] = kNoGroup;
        continue;
      }
      // The cast matches the one used to fill `distinct`, so the search always lands on an equal
      // value and its position is the group id.
      auto it = std::lower_bound(distinct.begin(), distinct.end(), core::saturating_cast<std::int64_t>(values[v]));
      out.group[v] = static_cast<std::uint32_t>(it - distinct.begin());
    }
  });
  // Labels follow the order of `distinct`, which puts the label of group g at position g.
  for (std::int64_t d : distinct) out.labels.push_back(fmt::format("{}", d));
  return out;
}

// `reference` is what gets looked up, while `spec` is the caller's full text and serves only for
// error messages.
core::Result<NodeGroups> from_stored_result(store::Dataset const& dataset, std::string_view reference,
                                            std::string_view spec) {
  auto [name, column] = split_at_slash(reference);
  ORBEL_TRY(auto loaded, load_result_column(dataset, name, column));
  auto const& meta = loaded.column;
  bool const grouping = !std::holds_alternative<column_kind::Numeric>(meta.kind);
  if (meta.entity != ColumnEntity::Node || !grouping) {
    return std::unexpected(core::CoreError::validation(fmt::format("`{}` is not a node partition or category", spec)));
  }
  NodeGroups out;
  if (auto* u8 = std::get_if<std::vector<std::uint8_t>>(&loaded.values)) {
    out.group.assign(u8->begin(), u8->end());
  } else if (auto* u32 = std::get_if<std::vector<std::uint32_t>>(&loaded.values)) {
    out.group = std::move(*u32);
  } else if (auto* u64 = std::get_if<std::vector<std::uint64_t>>(&loaded.values)) {
    out.group.resize(u64->size());
    for (std::size_t v = 0; v < u64->size(); ++v) {
      // Clamping comes before narrowing: 4294967296 would otherwise wrap to 0 and join group 0,
      // whereas here it becomes kNoGroup.
      out.group[v] = static_cast<std::uint32_t>(std::min<std::uint64_t>((*u64)[v], kNoGroup));
    }
  } else {
    return std::unexpected(core::CoreError::validation(fmt::format("`{}` has no integer codes", spec)));
  }
  if (auto const* cat = std::get_if<column_kind::Categorical>(&meta.kind)) {
    out.labels = cat->names;
  } else if (std::holds_alternative<column_kind::Mask>(meta.kind)) {
    // Mask value 0 takes "no" and 1 takes "yes"; a 2 has no label and is dropped at the end.
    out.labels = {"no", "yes"};
  } else {
    std::uint64_t groups = 0;
    for (std::uint32_t g : out.group) {
      // The count is the highest id plus one, so ids 0, 2 and 5 make six labels, empty groups
      // included. kNoGroup is skipped because it would count as a huge id.
      if (g != kNoGroup) groups = std::max<std::uint64_t>(groups, std::uint64_t{g} + 1);
    }
    // A stored maximum cannot make more groups than there are nodes.
    groups = std::min<std::uint64_t>(groups, dataset.node_count());
    for (std::uint64_t g = 0; g < groups; ++g) out.labels.push_back(fmt::format("{} #{}", meta.name, g));
  }
  // This must follow the labels, whose count is the limit. In a partition of three nodes with ids
  // 0, 1 and 9, ten groups are cut to three and the 9 becomes kNoGroup.
  drop_unlabelled(out.group, out.labels.size());
  return out;
}

}  // namespace

// Where two fields share a name, the first one is returned.
std::optional<std::size_t> find_node_field(store::Dataset const& dataset, std::string_view name) {
  auto const& fields = dataset.node_props().fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name == name) return i;
  }
  return std::nullopt;
}

std::vector<std::uint32_t> group_ids_from_f64(std::span<const double> values) {
  std::vector<std::uint32_t> out(values.size());
  core::parallel_for(0, values.size(), kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      // NaN is tested before the cast. A value of 4294967295 or more clamps to kNoGroup itself, so
      // it also reads as no group.
      out[v] = std::isnan(values[v]) ? kNoGroup : core::saturating_cast<std::uint32_t>(values[v]);
    }
  });
  return out;
}

// Only the first colon splits the text, so the rest may contain more. An unknown prefix is not an
// error: the whole text is then tried as a bare name, which lets a property called "a:b" be found.
// The two known prefixes never fall back to the other source.
core::Result<NodeGroups> resolve_node_groups(store::Dataset const& dataset, std::string_view spec) {
  if (auto colon = spec.find(':'); colon != std::string_view::npos) {
    std::string_view const prefix = spec.substr(0, colon);
    std::string_view const rest = spec.substr(colon + 1);
    if (prefix == "analysis") return from_stored_result(dataset, rest, spec);
    if (prefix == "prop") {
      auto field = find_node_field(dataset, rest);
      if (!field) return std::unexpected(core::CoreError::validation(fmt::format("no node property `{}`", rest)));
      return from_property(dataset, *field, rest);
    }
  }
  if (auto field = find_node_field(dataset, spec)) return from_property(dataset, *field, spec);
  return from_stored_result(dataset, spec, spec);
}

}  // namespace orbel::analysis
