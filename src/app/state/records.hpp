#pragma once
// The workspace's record types, as plain data. Their operations come with the
// features that use them.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/bitset.hpp"
#include "control/view_origins.hpp"
#include "render/scene.hpp"
#include "render/style.hpp"
#include "render/view.hpp"
#include "script/command.hpp"
#include "store/layout/meta.hpp"

namespace orbel::app {

enum class FocusDir : std::uint8_t { Out, In, Both };

// The kind and parameters of the active focus.
struct FocusQuery {
  enum class Kind : std::uint8_t { Neighborhood, Path, Doi, Reach };
  Kind kind = Kind::Neighborhood;
  std::uint32_t seed = 0;  // Neighborhood, Doi, Reach; Path: from
  std::uint32_t to = 0;    // Path
  FocusDir dir = FocusDir::Both;
  std::uint32_t hops = 1;
  std::uint32_t keep = 0;  // Doi
  std::vector<std::uint32_t> expanded;  // Doi
  bool forward = true;  // Reach
  bool operator==(FocusQuery const&) const = default;
};

// A focus result: the nodes with their values (hop distance, path step,
// or arrival band by the query's kind), and the edges drawn highlighted.
struct Focus {
  FocusQuery query;
  std::vector<std::pair<std::uint32_t, float>> nodes;
  std::vector<std::uint32_t> edges;
  // Degree of interest only, parallel to `nodes`: neighbours left out.
  std::vector<std::uint64_t> badges;
  std::string summary;
  bool truncated = false;  // a cap cut the result
};

// One step that built the current node set: how the nodes its source names
// combine with the set so far.
struct NodeSetStep {
  using Op = script::SetOp;
  Op op = Op::Replace;
  script::SetSource source;
  bool operator==(NodeSetStep const&) const = default;
};

// Where a node set's members come from.
struct NodeSource {
  enum class Kind : std::uint8_t { Selection, Search, Focus, Filter, Community, Mark };
  Kind kind = Kind::Selection;
  std::string detail;
  bool operator==(NodeSource const&) const = default;
};

struct NodeSetRecord {
  std::string name;
  std::vector<NodeSetStep> steps;
  std::shared_ptr<analysis::BitSet const> bits;
};

// A meta-node layer: a named group of nodes drawn as one disc at the mean of
// its members' positions, its radius their root-mean-square distance from it
// (world units).
struct MetaNode {
  std::string name;
  std::shared_ptr<analysis::BitSet const> members;
  std::uint64_t count = 0;  // members
  std::array<float, 2> centre{};
  float radius = 0;
  std::array<float, 4> color{1, 1, 1, 1};
  bool collapsed = false;
  std::vector<NodeSetStep> steps;  // how the members were chosen
};

// The restorable parameters of a view (undo entries).
struct Snapshot {
  std::optional<std::string> layout;
  render::Camera camera;
  render::Style style;
  std::vector<render::Predicate> filters;
  render::EdgeView edges;
  std::vector<NodeSetStep> set_ops;
  // Each layer's name and the steps that chose its members.
  std::vector<std::pair<std::string, std::vector<NodeSetStep>>> groups;
  std::string search;
  std::optional<std::pair<std::uint8_t, std::uint32_t>> selection;
  std::optional<FocusQuery> focus;
  // What the view's things were made from travels with the view, so that an
  // undo gives a mark back with it; it is no difference between two views
  // (a view read from a file has none).
  struct Origins {
    control::ViewOrigins value;
    bool operator==(Origins const&) const { return true; }
  };
  Origins origins;
  // Field by field, stopping at the first difference; NaN never equal.
  bool operator==(Snapshot const&) const = default;
};

// The shortest-path answer kept for the path panel: the path's nodes (empty
// without a path), the visited count when the search ran over its budget.
struct PathOverlay {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  std::vector<std::uint32_t> nodes;
  std::vector<std::uint32_t> edges;  // edges[i] joins nodes[i] and nodes[i + 1]
  bool found = false;
  std::optional<std::uint64_t> over_budget_visited;
};

// A recently shown layout kept for instant switching: the slot, its stamp
// when shown, the scene built for it and its metadata.
struct LayoutCacheEntry {
  std::string slot;
  double wall_seconds = 0.0;
  std::shared_ptr<render::Scene const> scene;
  store::LayoutMeta meta;
};

// Selection of a node, an edge or a group, with its index.
struct Selection {
  enum class Kind : std::uint8_t { Node = 0, Edge = 1, Group = 2 };
  Kind kind = Kind::Node;
  std::uint32_t index = 0;
  bool operator==(Selection const&) const = default;
};

}  // namespace orbel::app
