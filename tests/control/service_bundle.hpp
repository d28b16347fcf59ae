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
#include <vector>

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
  LayoutResult layout;
  layout.positions = {{0, 0}, {10, 0}, {5, 8}, {20, 20}, {30, 20}, {25, 28}};
  layout.status.assign(6, 0);
  layout.meta.name = "main";
  layout.meta.algorithm = "test layout";
  layout.meta.algorithm_id = AlgorithmId::GraphNe;
  layout.meta.slot = "main";
  layout.meta.dataset_id = ds->manifest().dataset_id;
  layout.meta.bounds = layout_bounds(layout.positions);
  layout.meta.wall_seconds = 0.25;
  json::Object params;
  params.set("seed", std::uint64_t{7});
  layout.meta.params = json::Value(std::move(params));
  ORBEL_TRY_VOID(save_layout_slot(*ds, layout));
  ORBEL_TRY_VOID(set_active_slot(*ds, "main"));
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
