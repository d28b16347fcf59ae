#pragma once
// The canvas's node labels: small chips beside their nodes. The selected,
// focused, searched and marked nodes always get a try; the other visible
// nodes only up to a budget that follows the canvas area. No two chips
// overlap: placed chips are indexed in the label grid's 64-point cells, so a
// trial place is tested only against its neighbours. Texts come only from
// the workspace's label cache; a node whose text has not arrived is skipped
// this frame. UI thread only.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/canvas/label_grid.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

inline constexpr std::size_t kForcedLabelsPerSource = 300;
// Above this many visible nodes only forced candidates are labelled.
inline constexpr std::uint64_t kLabelledPacketLimit = 60'000;
// Labels up to this many code points are shown whole.
inline constexpr std::size_t kChipTextLimit = 32;

// clamp(floor(A / K), 8, 1000) for a canvas of A square points, K 40,000
// when more than A / 600 nodes are visible (dense), else 14,000.
std::size_t label_budget(float width, float height, std::uint64_t visible_nodes);

// The label as its chip shows it: whole up to 32 code points, else its first
// 31 followed by "…".
std::string chip_text(std::string_view label);

// The candidates in the order they are tried: the selected node, the first
// 300 focus nodes, the first 300 search hits and the marked nodes (at most
// 300), all forced, that is tried whatever the budget; then the packet's
// candidates when at most 60,000 nodes are visible. Repeats are kept: the
// placement skips them.
struct LabelCandidateSources {
  std::optional<std::uint32_t> selected;
  std::span<std::pair<std::uint32_t, float> const> focus;
  std::span<std::uint32_t const> search_hits;
  std::span<std::uint32_t const> marked;
  std::span<std::uint32_t const> packet;
  std::uint64_t visible_nodes = 0;
};
struct LabelCandidates {
  std::vector<std::uint32_t> forced;
  std::span<std::uint32_t const> unforced;  // the packet's, or none
};
LabelCandidates label_candidates_of(LabelCandidateSources const& sources);

// Places chips without overlap inside the canvas rectangle (points). A chip
// is tried right of the node, left of it, below it, then above it, each
// `off` away from the node's centre; the first place wholly inside the
// canvas that meets no placed chip (touching counts) is taken.
class ChipPlacer {
 public:
  explicit ChipPlacer(ImRect canvas);
  // Starts over on `canvas`, keeping the storage of the placed chips.
  void reset(ImRect canvas);
  std::optional<ImRect> place(ImVec2 node, float off, ImVec2 size);
  std::size_t placed() const { return placed_.size(); }
  std::span<LabelRect const> chips() const { return placed_; }

 private:
  bool free(LabelRect const& r) const;

  ImRect canvas_;
  LabelGrid grid_;
  std::vector<LabelRect> placed_;
};

// Paints the chips of this frame over the canvas at `rect` (points), when a
// view with a scene and a visible packet is open and labels are shown.
void node_labels(AppState const& state, ImDrawList* list, ImRect rect);

}  // namespace orbel::app::ui
