/*
 * Fills one record with names, limits and flags that tell an agent what it can ask for. Nothing is
 * probed at run time, so the answer does not depend on the machine or the session. Lists taken
 * from the json descriptions follow changes there by themselves, while the literal lists, limits
 * and flags must be kept in step by hand.
 */
#include "control_api/features.hpp"

#include <span>
#include <string_view>

#include "control_api/query_args.hpp"
#include "control_api/scope_args.hpp"
#include "control_api/view_args.hpp"

namespace orbel::control_api {

namespace {

// Copies the views into owned strings, since the record stores std::string.
std::vector<std::string> texts(std::span<const std::string_view> names) {
  return {names.begin(), names.end()};
}

}  // namespace

Features advertised_features() {
  Features f;
  // These four lists keep the order of the descriptions, so reordering one there also changes the
  // advertised order.
  f.scope_sources = texts(json::Describe<ScopeSource>::tagged.names);
  f.query_variants = texts(json::Describe<Query>::tagged.names);
  f.view_patch_fields = texts(json::Describe<ViewPatch>::record.names);
  f.frame_targets = texts(json::Describe<FrameTarget>::tagged.names);
  // The names the colour and size patches may carry ("linear" is accepted
  // for "lin" without being advertised).
  f.palettes = {"ember", "ice", "ash", "viridis", "plasma", "magma", "inferno", "categorical", "stellar"};
  f.scales = {"auto", "lin", "log", "sqrt", "quantile"};
  f.preview.max_longest_side_px = 1280;
  f.preview.max_inline_png_bytes = 2097152;  // 2 MiB
  f.preview.includes = {"nodes and edges as the canvas draws them (style, mapping, filters, marks)",
                        "camera at the requested revision, fitted to the output aspect"};
  f.preview.omits = {"labels and other overlays painted by the user-interface toolkit (the legend is returned as text)",
                     "focus/path highlight overlay edges", "panels, lens, charts and community overlays"};
  f.undo = true;
  f.layouts_runnable = false;
  f.compositions = false;
  f.exports = false;
  f.scripts = false;
  return f;
}

}  // namespace orbel::control_api
