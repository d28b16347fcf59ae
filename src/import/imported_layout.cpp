/*
 * Checks the coordinates of a graph file and, if they make a usable layout, saves them in the
 * bundle under the imported slot. Each way out sets exactly one of slot and note, so the caller
 * learns either where the layout is or why there is none.
 */
#include "import/imported_layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "core/count_text.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"

namespace orbel::import {

ImportedLayoutOutcome store_imported_layout(std::filesystem::path const& bundle,
                                            std::span<const NodePosition> positions, std::string_view source_name) {
  ImportedLayoutOutcome out;
  // An infinite coordinate counts as missing too, and a single such node rejects the whole layout.
  const auto missing = std::count_if(positions.begin(), positions.end(), [](NodePosition const& p) {
    return !std::isfinite(p.x) || !std::isfinite(p.y);
  });
  if (missing > 0) {
    out.note = fmt::format("{} no position, so the positions were not stored as a layout",
                           core::count_text(missing, "node has", "nodes have"));
    return out;
  }
  // A single node has no extent by nature, so it is exempt from this test.
  if (positions.size() > 1) {
    float min_x = positions[0].x, max_x = min_x, min_y = positions[0].y, max_y = min_y;
    for (auto const& p : positions) {
      min_x = std::min(min_x, p.x);
      max_x = std::max(max_x, p.x);
      min_y = std::min(min_y, p.y);
      max_y = std::max(max_y, p.y);
    }
    // Both extents must be zero to reject: nodes on a vertical line, with extents 0 and 5, still
    // pass.
    if (max_x - min_x <= 0 && max_y - min_y <= 0) {
      out.note = "every node has the same position, so it was not stored as a layout";
      return out;
    }
  }
  // The lambda joins the open, the import and the save into one status, so a failure in any of
  // them becomes the one note below.
  auto stored = [&]() -> core::Status {
    auto dataset = store::open_dataset(bundle);
    if (!dataset) return std::unexpected(dataset.error());
    std::vector<std::array<float, 2>> xy;
    xy.reserve(positions.size());
    for (auto const& p : positions) xy.push_back({p.x, p.y});
    auto layout = store::import_layout_positions(**dataset, std::move(xy), kImportedLayoutSlot, source_name);
    if (!layout) return std::unexpected(layout.error());
    return store::save_layout_slot(**dataset, *layout);
  }();
  if (!stored) {
    out.note = fmt::format("positions not stored: {}", stored.error().display());
    return out;
  }
  out.slot = std::string(kImportedLayoutSlot);
  return out;
}

}  // namespace orbel::import
