// The "roles" analysis: participation roles over a stored partition or a
// categorical property, with in- and out-variants on directed datasets and
// the participation over an optional second grouping.

#include <array>

#include <fmt/format.h>

#include "analysis/group_runs.hpp"
#include "analysis/node_groups.hpp"
#include "analysis/roles.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

// Resolving a grouping reads from the dataset, so a view that carries none is refused before the
// pointer is dereferenced.
core::Result<NodeGroups> groups_of(GraphView const& view, std::string_view spec) {
  if (!view.dataset) return std::unexpected(core::CoreError::unsupported("a grouping needs a dataset bundle"));
  return resolve_node_groups(*view.dataset, spec);
}

}  // namespace

// Resolves the partition once and reuses it for the combined, in and out profiles. The role comes
// from the combined profile alone; the directional and attribute columns are extra output and do
// not affect it.
core::Result<AnalysisResult> run_roles(RunContext const& ctx) {
  auto const& view = ctx.view;
  ORBEL_TRY(auto const groups, groups_of(view, param_text(ctx.params, "partition").value_or("")));
  auto const both = participation_stats(view, groups.group, Direction::Both);
  // Left non-const because the role loop reads it first and the column takes it by move
  // afterwards. The label count serves as the group count, so group ids must lie below it.
  auto z = within_group_z(both.own_group_links, groups.group, groups.labels.size());

  std::size_t const n = view.arrays.node_count;
  std::vector<std::uint8_t> roles(n);
  std::array<double, kRoleLabels.size()> counts{};
  for (std::size_t v = 0; v < n; ++v) {
    roles[v] = participation_role(z[v], both.participation[v]);
    // kNoRole is 255, past the seven counters, so nodes without a role are left out of the
    // statistics.
    if (roles[v] < counts.size()) counts[roles[v]] += 1;
  }

  bool const directed = view.arrays.directed;
  auto result = new_analysis_result("roles", "Guimerà–Amaral (2005) z–P roles",
                                    directed ? "both directions; in/out variants separately" : "undirected");
  add_result_column(result, "role", ColumnEntity::Node,
                    column_kind::Categorical{std::vector<std::string>(kRoleLabels.begin(), kRoleLabels.end())},
                    "role from within-group degree z and participation (both directions)",
                    ColumnValues(std::move(roles)));
  add_result_column(result, "z", ColumnEntity::Node, column_kind::Numeric{},
                    "within-group degree z-score (links into the own group, standardised)", ColumnValues(std::move(z)));
  add_result_column(result, "participation", ColumnEntity::Node, column_kind::Numeric{},
                    "1 − Σ (share of links to each group)²: 0 when all links stay in one group",
                    ColumnValues(both.participation));
  if (directed) {
    constexpr std::array<std::pair<Direction, std::string_view>, 2> kSides{
        {{Direction::In, "incoming links: draws from many groups"}, {Direction::Out, "outgoing links: feeds many groups"}}};
    // Each side gets its own profile, and its z-scores are standardised against the same
    // direction's counts. The profile's participation is moved out only after own_group_links has
    // been used.
    for (auto const& [direction, text] : kSides) {
      std::string_view const word = direction == Direction::In ? "in" : "out";
      auto profile = participation_stats(view, groups.group, direction);
      add_result_column(result, fmt::format("z_{}", word), ColumnEntity::Node, column_kind::Numeric{},
                        fmt::format("within-group degree z over {}", text),
                        ColumnValues(within_group_z(profile.own_group_links, groups.group, groups.labels.size())));
      add_result_column(result, fmt::format("participation_{}", word), ColumnEntity::Node, column_kind::Numeric{},
                        fmt::format("participation over {}", text), ColumnValues(std::move(profile.participation)));
    }
  }
  auto const attribute = param_text(ctx.params, "attribute").value_or("");
  if (!attribute.empty()) {
    // An attribute that cannot be resolved fails the whole run instead of just leaving the column
    // out. Only the participation is taken from this second grouping; z and role stay with the
    // partition.
    ORBEL_TRY(auto const other, groups_of(view, attribute));
    auto profile = participation_stats(view, other.group, Direction::Both);
    add_result_column(result, "attribute_participation", ColumnEntity::Node, column_kind::Numeric{},
                      fmt::format("participation over the `{}` values of neighbours", attribute),
                      ColumnValues(std::move(profile.participation)));
  }
  for (std::size_t code = 0; code < kRoleLabels.size(); ++code) {
    // The statistic's name is the label up to its first space, so "R1 ultra-peripheral" is stored
    // as "R1". Roles that no node holds are written too, with 0.
    auto const label = kRoleLabels[code];
    result = with_stat(std::move(result), label.substr(0, label.find(' ')), counts[code]);
  }
  return result;
}

}  // namespace orbel::analysis
