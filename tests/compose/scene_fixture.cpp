/*
 * Writes a small bundle to disk from a GraphSpec, opens it, and prepares scenes from it for the
 * tests. The constructor runs build, which declares the fields, pushes node rows and then edge
 * rows, finishes and opens the dataset, and saves a layout slot when positions are asked for.
 * composition() and prepare_ok() both work on that opened dataset, so they need a build that
 * reached the opening step. The optional columns hang on whether a vector is empty, and the same
 * test decides schema, role and cells, so these places must change together.
 */
#include "scene_fixture.hpp"

// GCC 12 reports the text alternative of the builder's property cells as
// possibly uninitialised once the rows are built here; it is not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>

#include "compose/fingerprints.hpp"
#include "store/layout/slots.hpp"
#include "store/manifest.hpp"
#include "store/small_bundle.hpp"

namespace orbel::compose::testing {

// A failed assertion returns from build alone. The constructor still completes, with `dataset`
// unset if the opening was not reached.
SceneBundle::SceneBundle(GraphSpec const& spec) { build(spec); }

void SceneBundle::build(GraphSpec const& spec) {
  using store::PropValue;
  // Cells carry no field names, so the order here, kind before t0, must match the order in which
  // the edge loop pushes them.
  std::vector<store::FieldDef> edge_fields;
  if (!spec.kinds.empty()) edge_fields.push_back(store::testing::field("kind", store::PropType::of(store::PropKind::Utf8)));
  if (!spec.starts.empty()) edge_fields.push_back(store::testing::field("t0", store::PropType::timestamp("us")));
  std::vector<store::FieldDef> node_fields;
  if (!spec.labels.empty())
    node_fields.push_back(store::testing::field("name", store::PropType::of(store::PropKind::Utf8)));
  auto b = store::new_dataset_builder(dir / "bundle", "scene", spec.directed,
                                      store::testing::schema(store::IdType::Utf8, node_fields),
                                      store::testing::schema(store::IdType::Utf8, edge_fields), true);
  ASSERT_TRUE(b) << b.error().display();
  store::EdgeRoles roles;
  if (!spec.kinds.empty()) roles.type = "kind";
  if (!spec.starts.empty()) roles.time = store::TimeDecl{"t0", std::nullopt};
  ASSERT_TRUE(store::declare_edge_roles(*b, roles));
  for (std::uint32_t i = 0; i < spec.nodes; ++i) {
    // Given `ids` are indexed without a check, so the list needs at least `nodes` entries; the
    // same goes for `labels`.
    const std::string id = spec.ids.empty() ? "n" + std::to_string(i) : spec.ids[i];
    std::vector<PropValue> cells;
    if (!spec.labels.empty()) cells.push_back(PropValue::Str{spec.labels[i]});
    ASSERT_TRUE(store::push_node_row(*b, store::IdRef{std::string_view(id)}, cells));
  }
  std::vector<std::uint32_t> src, dst;
  for (std::size_t e = 0; e < spec.edges.size(); ++e) {
    std::vector<PropValue> cells;
    if (!spec.kinds.empty()) cells.push_back(PropValue::Str{spec.kinds[e]});
    if (!spec.starts.empty()) cells.push_back(PropValue::I64{spec.starts[e]});
    ASSERT_TRUE(store::push_edge_row(*b, std::nullopt, cells));
    src.push_back(spec.edges[e].first);
    dst.push_back(spec.edges[e].second);
  }
  auto root = store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{},
                                          store::testing::roomy_budget());
  ASSERT_TRUE(root) << root.error().display();
  auto ds = store::open_dataset(*root);
  ASSERT_TRUE(ds) << ds.error().display();
  dataset = *ds;
  if (!spec.positions) return;
  std::vector<std::array<float, 2>> positions = *spec.positions;
  // An engaged but empty list asks for the default grid: nodes 0 to 4 land at (0,0), (1,1), (2,2),
  // (3,0) and (4,1).
  if (positions.empty())
    for (std::uint32_t i = 0; i < spec.nodes; ++i)
      positions.push_back({static_cast<float>(i), static_cast<float>(i % 3)});
  auto slot = store::import_layout_positions(*dataset, std::move(positions), "main", "test");
  ASSERT_TRUE(slot) << slot.error().display();
  ASSERT_TRUE(store::save_layout_slot(*dataset, *slot));
}

Composition SceneBundle::composition() const {
  Composition c;
  c.schema = 1;
  c.name = "c";
  c.dataset_id = dataset->manifest().dataset_id;
  c.layout = "main";
  c.style = render::default_style();
  refresh_fingerprints(c, *dataset);
  return c;
}

render::Mark mark_of_nodes(std::string name, std::vector<std::uint32_t> const& nodes, float size) {
  std::vector<std::string> ids;
  // These IDs match the default numbering, so a graph with its own `ids` needs the same spelling
  // for the mark to find its nodes.
  for (std::uint32_t v : nodes) ids.push_back("n" + std::to_string(v));
  render::Mark m;
  m.name = std::move(name);
  m.size = size;
  m.nodes = render::make_members(std::move(ids));
  return m;
}

PreparedSceneHandle prepare_ok(SceneBundle const& b, Composition const& c, std::vector<std::string>* stages) {
  auto r = prepare_scene(b.dataset, c, nullptr, [&](std::string_view s) {
    if (stages) stages->emplace_back(s);
  });
  EXPECT_TRUE(r) << r.error().display();
  // EXPECT lets the function go on after an error, so a failed preparation yields a null handle
  // that callers must expect.
  return r ? *r : nullptr;
}

}  // namespace orbel::compose::testing
