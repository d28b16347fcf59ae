#pragma once
// A small laid-out bundle for drawing tests: nodes n0, n1, ... with a
// categorical `party` property, the given edges, and the positions stored as
// the active layout slot "imported"; plus a stored partition result.

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "render/property_bundle.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"
#include "store/small_bundle.hpp"

namespace orbel::cli::testing {

struct DrawFixture {
  std::string name = "test";
  std::vector<std::string> party;  // one per node
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  std::vector<std::array<float, 2>> positions;  // empty: no layout
  std::vector<std::string> label;  // when given, one per node: a text `name` column, the label field
  bool numeric_ids = false;        // IDs 100, 101, ... instead of n0, n1, ...
  std::vector<std::string> ids;    // when given, one text ID per node instead of n0, n1, ...
  bool directed = false;
};

inline std::filesystem::path build_draw_bundle(std::filesystem::path const& dest, DrawFixture const& f) {
  using store::PropKind;
  using store::PropType;
  using store::PropValue;
  std::vector<store::FieldDef> fields{store::testing::field("party", PropType::of(PropKind::Categorical))};
  if (!f.label.empty()) fields.push_back(store::testing::field("name", PropType::of(PropKind::Utf8)));
  auto nodes = store::testing::schema(f.numeric_ids ? store::IdType::U64 : store::IdType::Utf8, std::move(fields));
  if (!f.label.empty()) nodes.label_field = "name";
  auto b = store::new_dataset_builder(dest, f.name, f.directed, nodes, store::testing::schema(store::IdType::Utf8), true);
  EXPECT_TRUE(b) << b.error().display();
  for (std::size_t i = 0; i < f.party.size(); ++i) {
    std::string const id = f.ids.empty() ? "n" + std::to_string(i) : f.ids[i];
    std::vector<PropValue> cells{PropValue(PropValue::Str{f.party[i]})};
    if (!f.label.empty()) cells.emplace_back(PropValue::Str{f.label[i]});
    auto row = store::push_node_row(
        *b, f.numeric_ids ? store::IdRef{std::uint64_t{100 + i}} : store::IdRef{std::string_view(id)}, cells);
    EXPECT_TRUE(row) << row.error().display();
  }
  std::vector<std::uint32_t> src, dst;
  for (auto [s, d] : f.edges) {
    EXPECT_TRUE(store::push_edge_row(*b, std::nullopt, {}));
    src.push_back(s);
    dst.push_back(d);
  }
  auto root = store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{},
                                          store::testing::roomy_budget());
  EXPECT_TRUE(root) << root.error().display();
  if (!f.positions.empty()) {
    auto ds = store::open_dataset(*root);
    EXPECT_TRUE(ds) << ds.error().display();
    // The importer refuses non-finite coordinates; they are put back into
    // the slot after it, as a layout run may leave them.
    auto finite = f.positions;
    for (auto& p : finite)
      for (auto& c : p)
        if (!std::isfinite(c)) c = 0;
    auto slot = store::import_layout_positions(**ds, finite, "imported", "test");
    EXPECT_TRUE(slot) << slot.error().display();
    slot->positions = f.positions;
    EXPECT_TRUE(store::save_layout_slot(**ds, *slot));
    EXPECT_TRUE(store::set_active_slot(**ds, "imported"));
  }
  return *root;
}

// A partition result named `name` (e.g. "leiden") with these labels.
inline void store_partition(std::filesystem::path const& root, std::string const& name,
                            std::vector<std::uint32_t> labels) {
  namespace ck = analysis::column_kind;
  auto ds = render::testing::open_bundle(root);
  ASSERT_TRUE(ds);
  std::uint32_t const count = labels.empty() ? 0 : *std::max_element(labels.begin(), labels.end()) + 1;
  render::testing::store_result(*ds, name, name, "community", analysis::ColumnEntity::Node, ck::Partition{count, 0},
                                std::move(labels));
}

}  // namespace orbel::cli::testing
