#pragma once
// Small bundles for scene preparation: any edges, with optional edge kinds
// and start times, a layout slot "main", and a composition of them whose
// fingerprints are current.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compose/composition_io.hpp"
#include "compose/prepare.hpp"
#include "store/bundle_fixture.hpp"
#include "store/dataset.hpp"

namespace orbel::compose::testing {

struct GraphSpec {
  std::uint32_t nodes = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  std::vector<std::string> kinds;    // per edge; empty: no type role
  std::vector<std::int64_t> starts;  // per edge, microseconds; empty: no time role
  // Per node; empty: node i at (i, i mod 3). Nothing: no layout slot.
  std::optional<std::vector<std::array<float, 2>>> positions = std::vector<std::array<float, 2>>{};
  bool directed = true;
  std::vector<std::string> ids;     // per node; empty: "n0", "n1", ...
  std::vector<std::string> labels;  // per node, a text field "name"; empty: no node fields
};

// Node IDs are "n0", "n1", ... unless the graph gives its own `ids`.
struct SceneBundle {
  store::testing::ScratchDir dir;
  store::DatasetHandle dataset;

  explicit SceneBundle(GraphSpec const& spec);
  // Layout "main", the default style, current fingerprints.
  Composition composition() const;

 private:
  void build(GraphSpec const& spec);  // a void body, for the test assertions
};

// A mark of the given nodes ("n{i}").
render::Mark mark_of_nodes(std::string name, std::vector<std::uint32_t> const& nodes, float size = 1.0f);

// Prepares with a sink that records the stages; fails the test on an error.
PreparedSceneHandle prepare_ok(SceneBundle const& b, Composition const& c,
                               std::vector<std::string>* stages = nullptr);

}  // namespace orbel::compose::testing
