/*
 * Draws the controls of the style sections on top of the `render::Style` they are given, so most
 * edits are in place when a call returns. Two paths differ: a changed size source or scale also
 * raises `restyle`, and the edge colour leaves as script commands in `actions`. `directed` selects
 * wording and decides which edge switches can be used, and `categorical` does the latter for the
 * community switches; neither alters a stored value. The lens section passes the application state
 * on to the views code.
 */
#include "app/ui/side_tabs/style_sections.hpp"

#include <imgui.h>

#include <string_view>

#include "app/kit/facade.hpp"
#include "app/ui/side_tabs/colour_controls.hpp"
#include "app/kit/segmented_control.hpp"
#include "app/kit/slider_row.hpp"
#include "app/kit/text_looks.hpp"
#include "app/kit/toggle_row.hpp"
#include "app/views/lens.hpp"

namespace orbel::app::ui {
namespace {

constexpr SegmentOption<render::ScaleKind> kSizeScales[] = {
    {"Auto", render::ScaleKind::Auto, {}},
    {"Linear", render::ScaleKind::Linear, {}},
    {"Log", render::ScaleKind::Log, {}},
    {"Sqrt", render::ScaleKind::Sqrt, {}},
};

// The undirected list below copies entries 0 and 1 by position, so reordering these entries
// changes that list too.
constexpr SegmentOption<render::EdgeNorm> kInkRules[] = {
    {"Equal", render::EdgeNorm::None, "every edge drawn with the same ink"},
    {"\u00f7 length", render::EdgeNorm::Length, "long edges fade, so they do not dominate the drawing (DenseLines)"},
    {"\u00f7 out-degree", render::EdgeNorm::OutDegree,
     "each source's edges share one unit of ink, so hub fans do not dominate"},
};
// An undirected edge has no source: the canvas divides it by the degree of
// its busier end, and the control says so.
constexpr SegmentOption<render::EdgeNorm> kUndirectedInkRules[] = {
    kInkRules[0],
    kInkRules[1],
    {"\u00f7 degree", render::EdgeNorm::OutDegree,
     "each node's edges share one unit of ink, an edge taking the share of its busier end, so hub fans do not "
     "dominate"},
};

// A slider row whose whole row shows `tip` while the pointer rests on it.
void slider_row_with_tip(std::string_view label, float& value, float min, float max, RowFormat format,
                         std::string_view tip) {
  // The group turns the row's separate widgets into one item, so the hover query after `EndGroup`
  // covers the whole row. The `Response` is then filled by hand with just the field the hover text
  // needs.
  ImGui::BeginGroup();
  slider_row(label, value, min, max, format);
  ImGui::EndGroup();
  Response row;
  row.hovered = ImGui::IsItemHovered();
  on_hover_text(row, tip);
}

// `toggle_row` already answers with a `Response`, so no group is needed here.
void toggle_row_with_tip(bool& value, std::string_view label, std::string_view tip) {
  on_hover_text(toggle_row(value, label), tip);
}

}  // namespace

void size_section(std::span<MappingSourceChoice const> sources, render::Style& style, bool& restyle) {
  muted_label("Size based on");
  // `restyle` is only raised here and never lowered, so a request set earlier in the frame
  // survives; clearing it is up to the caller.
  if (mapping_source_picker("size-src", sources, style.size.source)) restyle = true;
  muted_label("Scale");
  if (segmented_control(style.size.scale, std::span<SegmentOption<render::ScaleKind> const>(kSizeScales)).changed) {
    restyle = true;
  }
  // The two sliders do not limit each other: a base of 16 can stand beside a largest diameter of
  // 4.
  slider_row_with_tip("Node size", style.base_node_px, 1.0f, 16.0f, kRowPixelsOneDecimal,
                      "base diameter; sparse views draw nodes up to 2.5\u00d7 larger");
  slider_row_with_tip("Largest", style.size.max_px, 4.0f, 48.0f, kRowPixels, "diameter of the largest mapped node");
}

void edges_section(render::Style& style, std::vector<script::ScriptCommand>& actions, bool directed) {
  muted_label("Colour");
  // Without a single colour the control shows no swatch, so its colour is unused.
  render::Rgb const single = style.edge_color.value_or(render::Rgb{});
  // The control receives a copy of the colour, so `style.edge_color` is only read here and a new
  // choice travels through `actions`. Whether the optional holds a value decides which of the two
  // rules is shown as current.
  edge_colour_control(style.edge_color ? kEdgeColourSingle : kEdgeColourFromNodes, Rgb{single[0], single[1], single[2]},
                      actions);
  // Width and opacity are written straight into the style. The opacity slider ends at 0.02, so
  // edges cannot be dragged to fully transparent.
  slider_row("Width", style.edge_px, 0.5f, 4.0f, kRowPixelsOneDecimal);
  slider_row("Opacity", style.edge_alpha, 0.02f, 1.0f, kRowPercentOfOne);
  if (directed) {
    toggle_row(style.show_arrows, "Arrowheads (directed)");
  } else {
    // Undirected edges draw no arrowheads whatever the style says; the switch
    // shows that, and the style keeps its value for a directed dataset.
    bool off = false;
    ImGui::BeginDisabled();
    toggle_row(off, "Arrowheads (directed)");
    ImGui::EndDisabled();
  }
  if (directed) {
    toggle_row(style.taper, "Taper towards the target");
  } else {
    // As the arrowheads: an undirected edge has no target, and the style
    // keeps its value for a directed dataset.
    bool off = false;
    ImGui::BeginDisabled();
    toggle_row(off, "Taper towards the target");
    ImGui::EndDisabled();
  }
  muted_label("Ink per edge");
  // Both arrays need the same number of entries: the conditional then yields an array whose length
  // the span can take, whereas differing lengths would decay to pointers and fail to compile. Both
  // lists offer the same three enum values, so a stored rule stays selectable when the dataset's
  // direction changes.
  segmented_control(style.edge_norm,
                    std::span<SegmentOption<render::EdgeNorm> const>(directed ? kInkRules : kUndirectedInkRules));
  toggle_row_with_tip(style.crossing_dim, "Fade only crossed edges",
                      "with a highlight, fade only the edges it crosses");
}

// Only a fixed note: it takes no style and changes nothing.
void labels_section() {
  small_grey_label_wrapped(
      "The selection, focus and search hits first, then the highest-degree nodes in view, as space allows.");
}

void communities_section(render::Style& style, bool categorical, bool directed) {
  if (!categorical) {
    small_grey_label_wrapped(
        "Colour by a partition or a categorical column to draw regions, the meta-graph and blends.");
  }
  // Unlike the disabled arrowhead switch, which shows a local `false`, these switches are bound to
  // the real fields, so the stored choices remain visible while they cannot be changed.
  ImGui::BeginDisabled(!categorical);
  toggle_row_with_tip(style.contours, "Regions",
                      "outline, tint and label where each category or community dominates the view");
  toggle_row_with_tip(style.meta_graph, "Meta-graph",
                      directed ? "once communities are small on screen, draw one disc per community and their "
                                 "connections (arrows: net direction)"
                               : "once communities are small on screen, draw one disc per community and their "
                                 "connections (undirected: width by edges between, no arrows)");
  toggle_row_with_tip(style.composite, "Composite colour",
                      "mix every category's colour by its local share (OKLab), so mixed areas show as blends");
  // Stays usable while "Meta-graph" is off, although its hint speaks of meta-graph connections;
  // the four switches are stored independently of one another.
  toggle_row_with_tip(style.bundle, "Bundled connections",
                      directed ? "route meta-graph connections through their super-communities, directions in "
                                 "separate lanes"
                               : "route meta-graph connections through their super-communities");
  ImGui::EndDisabled();
}

// Takes the whole application state because the lens controls are drawn by the views code and not
// from a `render::Style`.
void lens_section(AppState& state) { views::draw_lens_settings(state); }

}  // namespace orbel::app::ui
