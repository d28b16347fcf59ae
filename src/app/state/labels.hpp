#pragma once
// Label refresh: which nodes may show a label now, and asking the label
// worker for those whose labels are neither known nor already asked for.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analysis/bitset.hpp"
#include "render/columns.hpp"
#include "render/scene.hpp"
#include "render/view.hpp"

namespace orbel::app {

class AppState;

inline constexpr std::size_t kLabelRequestLimit = 4000;  // nodes per request
inline constexpr std::size_t kLabelFocusLimit = 200;
inline constexpr std::size_t kLabelSearchLimit = 200;
inline constexpr std::size_t kLabelMarkLimit = 1000;

// Where label candidates come from, in the order they are gathered.
struct LabelSources {
  std::span<std::uint32_t const> packet_nodes;
  std::optional<std::uint32_t> selected_node;
  std::span<std::pair<std::uint32_t, float> const> focus_nodes;  // the first kLabelFocusLimit count
  std::span<std::uint32_t const> search_hits;                    // the first kLabelSearchLimit count
  std::span<std::uint32_t const> marks_in_view;
};

// The candidates in gathering order without the known and the pending ones
// (duplicates kept), at most kLabelRequestLimit.
std::vector<std::uint32_t> label_request_nodes(LabelSources const& sources,
                                               std::map<std::uint32_t, std::optional<std::string>> const& known,
                                               std::unordered_set<std::uint32_t> const& pending);

// The world rectangle (x0, y0, x1, y1) the canvas shows.
std::array<float, 4> label_view_rect(render::Camera const& camera, std::array<float, 2> canvas_size,
                                     std::array<float, 2> canvas_offset);

// Nodes of the mapping's marked-node list whose mark has labels on, that pass
// the display mask (when given) and lie inside `view` (bounds inclusive), in
// list order, at most kLabelMarkLimit.
std::vector<std::uint32_t> labelled_marks_in_view(render::StyleMapping const& mapping,
                                                  render::Positions const& positions,
                                                  analysis::BitSet const* node_mask, std::array<float, 4> view);

// What the last refresh of a workspace scanned. Between two refreshes the
// known labels and the pending requests only grow (answers move nodes from
// one to the other; `labels` is emptied only together with a label-field
// change), so a candidate found known or asked for once stays so, and the
// next refresh may start each unchanged source after the leading candidates
// it already passed. This keeps a refresh with an unchanged view free of a
// scan over every packet node. Any change of a source restarts that source;
// a new dataset, a new label field or fewer known labels restart them all.
struct LabelScan {
  // A shared value by its control block and address, without keeping it alive.
  struct Identity {
    std::weak_ptr<void const> owner;
    void const* address = nullptr;
    template <class T>
    bool same(std::shared_ptr<T> const& p) const {
      return address == static_cast<void const*>(p.get()) && !owner.owner_before(p) && !p.owner_before(owner);
    }
    template <class T>
    void set(std::shared_ptr<T> const& p) {
      owner = p;
      address = p.get();
    }
  };

  Identity dataset;
  std::string field;
  std::size_t known_count = 0;  // labels known after the last refresh
  Identity packet;
  // The marks in view and what they were found from.
  bool marks_found = false;
  Identity style_columns, positions, node_mask;
  std::array<float, 4> view{};
  std::vector<std::uint32_t> marks;
  // Copies of the short sources as last scanned (focus and hits cut to
  // their limits).
  std::optional<std::uint32_t> selected;
  std::vector<std::uint32_t> focus, hits;
  // Per source, in gathering order (packet, selected, focus, hits, marks):
  // how many leading candidates are known or asked for.
  std::array<std::size_t, 5> passed{};
};

// Asks the label worker for the labels the view may show; nothing without a
// dataset, without a label field or with one the dataset's nodes lack.
void request_labels(AppState& state);

}  // namespace orbel::app
