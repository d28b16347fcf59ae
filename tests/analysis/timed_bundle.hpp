#pragma once
// Bundles with a time role for the temporal run and the version comparison,
// built through the dataset builder: node IDs as texts or integers, each edge
// with a start time and an optional end time (microseconds; none = null).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/budget.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace orbel::analysis::testing {

struct TimedEdge {
  std::uint32_t s = 0, d = 0;
  std::optional<std::int64_t> start;
  std::optional<std::int64_t> end;
};

struct TimedGraph {
  std::vector<std::variant<std::string, std::int64_t>> nodes;
  std::vector<TimedEdge> edges;
  bool directed = true;
  bool with_end = false;  // an end-time column
  bool timed = true;      // false: no time role at all
  store::TimeSemantics semantics = store::TimeSemantics::Event;
};

inline store::DatasetHandle build_timed(std::filesystem::path const& dest, TimedGraph const& g) {
  using namespace store;
  auto field = [](std::string name, PropType type) { return FieldDef{std::move(name), std::move(type), true}; };
  EntitySchema nodes;
  nodes.id_type = !g.nodes.empty() && std::holds_alternative<std::int64_t>(g.nodes[0]) ? IdType::I64 : IdType::Utf8;
  EntitySchema edges;
  edges.fields = {field("at", PropType::timestamp("us"))};
  if (g.with_end) edges.fields.push_back(field("until", PropType::timestamp("us")));
  auto b = new_dataset_builder(dest, "timed", g.directed, nodes, edges, true);
  EXPECT_TRUE(b) << b.error().display();
  if (!b) return nullptr;
  if (g.timed) {
    std::optional<std::string> end;
    if (g.with_end) end = "until";
    EXPECT_TRUE(declare_edge_roles(*b, EdgeRoles{{}, {}, TimeDecl{"at", end, g.semantics}}));
  }
  for (auto const& id : g.nodes) {
    IdRef ref = std::holds_alternative<std::string>(id) ? IdRef{std::string_view(std::get<std::string>(id))}
                                                        : IdRef{std::get<std::int64_t>(id)};
    EXPECT_TRUE(push_node_row(*b, ref, {}));
  }
  std::vector<std::uint32_t> src, dst;
  auto cell = [](std::optional<std::int64_t> t) { return t ? PropValue(PropValue::I64{*t}) : PropValue(PropValue::Null{}); };
  for (auto const& e : g.edges) {
    std::vector<PropValue> cells{cell(e.start)};
    if (g.with_end) cells.push_back(cell(e.end));
    EXPECT_TRUE(push_edge_row(*b, std::nullopt, cells));
    src.push_back(e.s);
    dst.push_back(e.d);
  }
  auto done = finish_dataset_build(std::move(*b), src, dst, Provenance{}, core::MemoryBudget(1ull << 32));
  EXPECT_TRUE(done) << done.error().display();
  auto ds = open_dataset(dest);
  EXPECT_TRUE(ds) << ds.error().display();
  return ds ? *ds : nullptr;
}

// Three weeks over 24 nodes v0…v23, in microseconds: four 6-cliques on day 0,
// two 12-cliques on day 8, the four 6-cliques again on day 15. Each edge has
// its own time within its day.
inline TimedGraph three_weeks_of_cliques() {
  constexpr std::int64_t kDay = 86'400'000'000;
  TimedGraph g;
  for (int v = 0; v < 24; ++v) g.nodes.emplace_back("v" + std::to_string(v));
  auto clique = [&](std::uint32_t lo, std::uint32_t hi, std::int64_t day) {
    for (auto a = lo; a < hi; ++a)
      for (auto b = a + 1; b < hi; ++b) g.edges.push_back({a, b, day * kDay + a * 1000 + b, std::nullopt});
  };
  for (std::int64_t day : {0, 15})
    for (std::uint32_t lo = 0; lo < 24; lo += 6) clique(lo, lo + 6, day);
  clique(0, 12, 8);
  clique(12, 24, 8);
  return g;
}

}  // namespace orbel::analysis::testing
