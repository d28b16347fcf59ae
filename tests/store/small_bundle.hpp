#pragma once
// Bundles built through the builder for the dataset tests, and helpers that
// damage them in place.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bundle_fixture.hpp"
#include "core/budget.hpp"
#include "store/array.hpp"
#include "store/builder.hpp"
#include "store/manifest.hpp"

namespace orbel::store::testing {

inline core::MemoryBudget roomy_budget() { return core::MemoryBudget(1ull << 34); }

inline FieldDef field(std::string name, PropType type) { return FieldDef{std::move(name), std::move(type), true}; }

inline EntitySchema schema(IdType id, std::vector<FieldDef> fields = {}) {
  EntitySchema s;
  s.id_type = id;
  s.fields = std::move(fields);
  return s;
}

// A small graph built through the builder: node IDs are texts, each edge has
// an optional text ID, a "kind" text and a "w" float (NaN = null).
struct SmallGraph {
  std::vector<std::string> nodes;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  std::vector<std::string> edge_ids;  // empty: generated IDs
  std::vector<std::string> kinds;     // per edge, "" = null; empty: no type role
  std::vector<double> weights;        // per edge; empty: no weight role
  WeightKind weight_kind = WeightKind::Strength;
  bool directed = true;
};

// The worked graph of the row and projection tests: four nodes, edges
// 0->1, 0->1, 1->0, 2->2, 3->0 with kinds and weights.
inline SmallGraph worked_graph() {
  SmallGraph g;
  g.nodes = {"a", "b", "c", "d"};
  g.edges = {{0, 1}, {0, 1}, {1, 0}, {2, 2}, {3, 0}};
  g.edge_ids = {"e-a", "e-b", "e-c", "e-d", "e-e"};
  g.kinds = {"x", "y", "", "x", "y"};
  g.weights = {2.0, 5.0, std::nan(""), 1.0, 4.0};
  return g;
}

inline Result<std::filesystem::path> build_small(std::filesystem::path const& dest, SmallGraph const& g) {
  std::vector<FieldDef> edge_fields;
  if (!g.kinds.empty()) edge_fields.push_back(field("kind", PropType::of(PropKind::Utf8)));
  if (!g.weights.empty()) edge_fields.push_back(field("w", PropType::of(PropKind::F64)));
  auto b = new_dataset_builder(dest, "small", g.directed, schema(IdType::Utf8), schema(IdType::Utf8, edge_fields),
                               g.edge_ids.empty());
  if (!b) return std::unexpected(b.error());
  EdgeRoles roles;
  if (!g.kinds.empty()) roles.type = "kind";
  if (!g.weights.empty()) roles.weight = WeightDecl{"w", g.weight_kind};
  if (auto st = declare_edge_roles(*b, roles); !st) return std::unexpected(st.error());
  for (auto const& id : g.nodes) {
    if (auto r = push_node_row(*b, IdRef{std::string_view(id)}, {}); !r) return std::unexpected(r.error());
  }
  std::vector<std::uint32_t> src, dst;
  for (std::size_t e = 0; e < g.edges.size(); ++e) {
    std::vector<PropValue> cells;
    if (!g.kinds.empty()) {
      cells.push_back(g.kinds[e].empty() ? PropValue(PropValue::Null{}) : PropValue(PropValue::Str{g.kinds[e]}));
    }
    if (!g.weights.empty()) cells.push_back(PropValue::F64{g.weights[e]});
    std::optional<IdRef> id;
    if (!g.edge_ids.empty()) id = IdRef{std::string_view(g.edge_ids[e])};
    if (auto r = push_edge_row(*b, id, cells); !r) return std::unexpected(r.error());
    src.push_back(g.edges[e].first);
    dst.push_back(g.edges[e].second);
  }
  return finish_dataset_build(std::move(*b), src, dst, Provenance{}, roomy_budget());
}

// A copy of a committed bundle folder, so that each damaged case starts
// from the same files without building again.
inline std::filesystem::path copy_bundle(std::filesystem::path const& from, std::filesystem::path const& to) {
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
  return to;
}

inline Manifest read_manifest_file(std::filesystem::path const& bundle) {
  std::ifstream in(bundle / "manifest.json", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto m = read_manifest_json(text);
  if (!m) {
    ADD_FAILURE() << m.error().display();
    return {};
  }
  return *m;
}

inline void write_manifest_file(std::filesystem::path const& bundle, Manifest const& manifest) {
  auto text = manifest_json_text(manifest);
  ASSERT_TRUE(text.has_value());
  std::ofstream(bundle / "manifest.json", std::ios::binary | std::ios::trunc) << *text;
}

// Overwrites `size` bytes at `offset` of a file in place (its size unchanged).
inline void poke(std::filesystem::path const& path, std::uint64_t offset, void const* bytes, std::size_t size) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  ASSERT_TRUE(f.good()) << path;
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

// Overwrites element `index` of a typed array file in place.
template <class T>
void poke_element(std::filesystem::path const& path, std::uint64_t index, T value) {
  poke(path, kArrayHeaderBytes + index * sizeof(T), &value, sizeof value);
}

// Rewrites the header checksum of an array file to match its payload, and the
// bundle's file table entry to match, so that only the structural rules can
// notice a change.
inline void reseal_array(std::filesystem::path const& bundle, std::string const& relative,
                         bool update_file_table = true) {
  auto const path = bundle / relative;
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::uint64_t sum =
      checksum_bytes(std::as_bytes(std::span(bytes.data() + kArrayHeaderBytes, bytes.size() - kArrayHeaderBytes)));
  poke(path, 32, &sum, sizeof sum);
  if (!update_file_table) return;
  Manifest m = read_manifest_file(bundle);
  m.files[relative].checksum = sum;
  write_manifest_file(bundle, m);
}

}  // namespace orbel::store::testing
