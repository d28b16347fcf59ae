#pragma once
// The inspector's bodies for a selected node: "Properties" (degrees, the
// node's property values and its value in every loaded analysis result),
// "Neighbours" (one page of neighbours with the direction and the pager) and
// "Similar and suggested". Clicks store an operation in the inspector's
// deferred slot; nothing changes the state while a body is drawn.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/neighbour_rows.hpp"
#include "analysis/result_store.hpp"
#include "app/kit/facade.hpp"
#include "app/ui/deferred_op.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::app {
class AppState;
struct Workspace;
}  // namespace orbel::app

namespace orbel::app::ui {

// What every inspector body sets while it draws: 6 points between rows and
// 0.38 of the opacity while the section is disabled. `tight()` then lets the
// rows touch.
class InspectorBodyScope {
 public:
  explicit InspectorBodyScope(bool enabled);
  ~InspectorBodyScope();
  InspectorBodyScope(InspectorBodyScope const&) = delete;
  InspectorBodyScope& operator=(InspectorBodyScope const&) = delete;
  void tight();

 private:
  int pushed_ = 0;
};

// A full-width clickable row 24 points high, white at alpha 13 while hovered
// (radius 3); `inner` is the row inset 6 points left and right.
struct InspectorRow {
  Response response;
  ImRect inner;
};
InspectorRow inspector_row(ImGuiID id);

// The node's property rows, read from the bundle once per (dataset, node):
// the shards are decoded from disk, so the rows are kept until the selection
// or the dataset changes. `reads` counts the reads done.
struct NodePropertiesMemo {
  store::Dataset const* dataset = nullptr;
  std::filesystem::path dataset_root;
  std::uint32_t node = 0;
  bool filled = false;
  std::vector<std::pair<std::string, std::string>> rows;  // (column, text) or ("Properties", error)
  std::vector<std::string> results;  // the result names the labels were marked against
  std::uint64_t reads = 0;
};

// The node's degree in compressed rows: the next node's offset minus its own.
std::uint64_t node_out_degree(store::Dataset const& dataset, std::uint32_t node);
std::uint64_t node_in_degree(store::Dataset const& dataset, std::uint32_t node);
// Both rows together: what an undirected dataset shows as the one degree.
std::uint64_t node_degree(store::Dataset const& dataset, std::uint32_t node);

// (key, value, description) of the node's values in the loaded results: node
// columns only; the key is the result's name with at most one node column,
// else "result/column".
struct ResultValueRow {
  std::string key, value, description;
  bool operator==(ResultValueRow const&) const = default;
};
// A value that names another node (analysis/node_row_columns.hpp) is shown by
// `node_name` of that row when given.
std::vector<ResultValueRow> node_result_rows(std::span<analysis::LoadedColumns const> results, std::uint32_t node,
                                             std::function<std::string(std::uint32_t)> const& node_name = {});

void node_properties_section(bool enabled, store::Dataset const& dataset,
                             std::span<analysis::LoadedColumns const> results, std::uint32_t node,
                             NodePropertiesMemo& memo);

// The page the inspector shows: at most 25 entries from `offset` in the
// direction (0 outgoing, 1 incoming).
core::Result<analysis::NeighbourPage> inspector_neighbour_page(store::Dataset const& dataset, std::uint32_t node,
                                                               std::uint8_t direction, std::uint64_t offset);
// "{first}–{last} of {total}", the total grouped.
std::string neighbour_range_text(analysis::NeighbourPage const& page);

// `workspace` gives the labels and the edge IDs; `direction` and `offset` are
// the state's and are changed in place (a change of direction goes back to
// the first page). A row click stores select_node_and_centre.
void node_neighbours_section(bool enabled, std::optional<Workspace> const& workspace,
                             analysis::NeighbourPage const& page, std::uint8_t& direction, std::uint64_t& offset,
                             DeferredOp& op);

void node_similar_section(bool enabled, AppState const& state, std::uint32_t node, DeferredOp& op);

}  // namespace orbel::app::ui
