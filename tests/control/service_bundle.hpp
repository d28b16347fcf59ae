#pragma once
// A small bundle for the control service tests and orbel-control-testhost's
// test: six nodes "a".."f" with the label column "name" and the numeric
// property "secret", typed, weighted and timed edges, and one layout slot
// "main" made active. Free of the test framework, so the benchmarks build
// the same bundle.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "analysis/result.hpp"
#include "analysis/result_store.hpp"
#include "core/budget.hpp"
#include "core/error.hpp"
#include "core/try.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"
#include "store/layout/meta.hpp"
#include "store/layout/slots.hpp"

namespace orbel::test {

// Stores `positions` as the layout slot `slot` of a graph NE "test layout"
// with `params` (a JSON object) as its recorded parameters and `lineage` as
// what it was made from, and makes it the active slot.
inline core::Status save_test_layout(store::Dataset const& ds, std::vector<std::array<float, 2>> positions,
                                     std::string const& slot, std::string_view params, double wall_seconds = 0,
                                     std::optional<std::vector<std::string>> lineage = std::vector<std::string>{}) {
  store::LayoutResult layout;
  layout.positions = std::move(positions);
  layout.status.assign(layout.positions.size(), 0);
  layout.meta.name = slot;
  layout.meta.algorithm = "test layout";
  layout.meta.algorithm_id = store::AlgorithmId::GraphNe;
  layout.meta.slot = slot;
  layout.meta.dataset_id = ds.manifest().dataset_id;
  layout.meta.bounds = store::layout_bounds(layout.positions);
  layout.meta.wall_seconds = wall_seconds;
  auto parsed = json::parse(params);
  if (!parsed) return std::unexpected(core::CoreError::message(fmt::format("layout parameters `{}` do not parse", params)));
  layout.meta.params = std::move(*parsed);
  layout.meta.lineage = std::move(lineage);
  ORBEL_TRY_VOID(store::save_layout_slot(ds, layout));
  return store::set_active_slot(ds, slot);
}

inline core::Result<store::DatasetHandle> build_service_bundle(std::filesystem::path const& dest) {
  using namespace store;
  auto field = [](std::string name, PropType type) { return FieldDef{std::move(name), std::move(type), true}; };
  EntitySchema nodes;
  nodes.fields = {field("name", PropType::of(PropKind::Utf8)), field("secret", PropType::of(PropKind::F64)),
                  field("seen", PropType::timestamp("ms", "UTC"))};
  nodes.label_field = "name";
  EntitySchema edges;
  edges.fields = {field("kind", PropType::of(PropKind::Utf8)), field("w", PropType::of(PropKind::F64)),
                  field("at", PropType::timestamp("us"))};
  ORBEL_TRY(auto b, new_dataset_builder(dest, "service", true, nodes, edges, true));
  ORBEL_TRY_VOID(declare_edge_roles(b, EdgeRoles{"kind", WeightDecl{"w", WeightKind::Similarity},
                                                 TimeDecl{"at", {}, TimeSemantics::ValidInterval}}));
  const std::vector<std::string> ids = {"a", "b", "c", "d", "e", "f"};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    std::vector<PropValue> cells{PropValue::Str{"node " + ids[i]}, PropValue::F64{double(i) * 1.5},
                                 PropValue::I64{std::int64_t(i) * 1000}};
    ORBEL_TRY_VOID(push_node_row(b, IdRef{std::string_view(ids[i])}, cells));
  }
  const std::vector<std::array<std::uint32_t, 2>> pairs = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {2, 3}};
  std::vector<std::uint32_t> src, dst;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    std::vector<PropValue> cells{PropValue::Str{i % 2 ? "x" : "y"}, PropValue::F64{1.0 + double(i)},
                                 PropValue::I64{1'700'000'000'000'000 + std::int64_t(i) * 1'000'000}};
    ORBEL_TRY_VOID(push_edge_row(b, std::nullopt, cells));
    src.push_back(pairs[i][0]);
    dst.push_back(pairs[i][1]);
  }
  ORBEL_TRY_VOID(finish_dataset_build(std::move(b), src, dst, Provenance{}, core::MemoryBudget(1ull << 32)));
  ORBEL_TRY(auto ds, open_dataset(dest));
  ORBEL_TRY_VOID(save_test_layout(*ds, {{0, 0}, {10, 0}, {5, 8}, {20, 20}, {30, 20}, {25, 28}}, "main",
                                  R"({"seed":7})", 0.25));
  return ds;
}

// A stored degree-like result of that name, with the given status.
inline core::Status save_test_result(store::Dataset const& dataset, std::string const& name,
                             analysis::ResultStatus status = analysis::result_status::Completed{}) {
  auto r = analysis::new_analysis_result("degree", "count", "out");
  r.meta.name = name;
  r.meta.dataset_id = dataset.manifest().dataset_id;
  r.meta.status = std::move(status);
  r.meta.wall_seconds = 0.5;
  r.meta.parameters = json::Value(json::Object{});
  analysis::add_result_column(r, "degree", analysis::ColumnEntity::Node, analysis::column_kind::Numeric{},
                              "out-degree", std::vector<double>(dataset.node_count(), 1.0));
  r = analysis::with_stat(std::move(r), "max", 1.0);
  return analysis::save_result(dataset, r);
}

}  // namespace orbel::test
