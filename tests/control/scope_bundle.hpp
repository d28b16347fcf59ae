/*
 * Turns a plain description of a graph into a dataset on disk, then opens it again for the test.
 * Node rows go in first, then edge rows, while the edge endpoints are gathered on the side and
 * handed over only when the build is finished. A failed step is reported as a test expectation,
 * and a failure to start the build or to reopen the result gives a null handle, so callers assert
 * on the handle before they use it.
 */
#pragma once
// Small bundles for the scope and job tests, built in a temporary folder:
// nodes named by text IDs, each edge with an optional type, weight and time,
// and each role declared only when asked for.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/budget.hpp"
#include "store/builder.hpp"
#include "store/bundle_fixture.hpp"
#include "store/dataset.hpp"

namespace orbel::control::testing {

namespace fs = std::filesystem;

using TempFolder = store::testing::ScratchDir;

struct BundleEdge {
  std::uint32_t s = 0, d = 0;
  std::string type = "a";
  float weight = 1;
  std::int64_t at = 0;
};

struct BundleSpec {
  std::uint32_t nodes = 0;  // IDs "n0", "n1", ...
  std::vector<BundleEdge> edges;
  bool directed = true;
  bool typed = false, weighted = false, timed = false;
};

inline store::DatasetHandle build_bundle(fs::path const& dest, BundleSpec const& g) {
  using namespace store;
  auto field = [](std::string name, PropType type) { return FieldDef{std::move(name), std::move(type), true}; };
  EntitySchema nodes;
  EntitySchema edges;
  // The three columns are written for every graph; the flags decide only whether a role points at
  // them, so a bundle can hold times and still declare no time role.
  edges.fields = {field("kind", PropType::of(PropKind::Utf8)), field("w", PropType::of(PropKind::F64)),
                  field("at", PropType::timestamp("us"))};
  auto b = new_dataset_builder(dest, "scoped", g.directed, nodes, edges, true);
  EXPECT_TRUE(b) << b.error().display();
  if (!b) return nullptr;
  EdgeRoles roles;
  if (g.typed) roles.type = "kind";
  if (g.weighted) roles.weight = WeightDecl{"w", WeightKind::Strength};
  if (g.timed) roles.time = TimeDecl{"at", {}, TimeSemantics::Event};
  if (!roles.empty()) {
    EXPECT_TRUE(declare_edge_roles(*b, roles));
  }
  for (std::uint32_t i = 0; i < g.nodes; ++i) {
    std::string id = "n" + std::to_string(i);
    EXPECT_TRUE(push_node_row(*b, IdRef{std::string_view(id)}, {}));
  }
  // Entry i of both lists belongs to the i-th edge row pushed, so rows and endpoints must be
  // appended in step.
  std::vector<std::uint32_t> src, dst;
  for (auto const& e : g.edges) {
    std::vector<PropValue> cells{PropValue::Str{e.type}, PropValue::F64{e.weight}, PropValue::I64{e.at}};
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

}  // namespace orbel::control::testing
