/*
 * Edits a layout request in place, one immediate-mode row per parameter. Choosing an algorithm
 * replaces its parameter block with defaults, and the matching controls are then drawn for
 * whichever block the request holds. Optional parts and values shown in another form go through
 * held copies, which are written back only when their row reports a change. Nothing is computed
 * here: the Compute button copies the finished request into the pending one.
 */
#include "app/ui/side_tabs/layout_compute_section.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdint>

#include "app/kit/widgets.hpp"
#include "app/kit/option_pickers.hpp"
#include "app/kit/row_layout.hpp"
#include "app/kit/segmented_control.hpp"
#include "app/kit/slider_row.hpp"
#include "app/kit/text_looks.hpp"
#include "app/kit/toggle_row.hpp"

namespace orbel::app::ui {
namespace {

constexpr float kRowSpacing = 6.0f;

void tooltip(Response const& r, std::string_view text) { on_hover_text(r, text); }

// A text field across the available width with a grey hint.
void wide_text_field(char const* id, char const* hint, std::string& text, std::string_view tip) {
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
  string_input(id, hint, text);
  // IsItemHovered refers to the last item, so this has to follow the input directly.
  if (!tip.empty() && ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    // A string_view need not end in a null character, so the end pointer is passed along.
    ImGui::TextUnformatted(tip.data(), tip.data() + tip.size());
    ImGui::EndTooltip();
  }
}

// The two exaggeration rows show only while p.ne is set; their values stay in the parameters when
// the rows are hidden.
void snap_controls(store::SnapParams& p) {
  if (p.ne) {
    tooltip(slider_row("Exaggeration", p.exaggeration, 1.0, 50.0, kRowTimes), "early exaggeration");
    // The share is stored as a fraction and shown in percent: 0.25 appears as 25, and moving the
    // slider to 40 stores 0.4. Writing back only on a change keeps the stored value free of
    // rounding from the two conversions.
    double& percent = held_copy("exaggeration-share", p.exaggeration_share * 100.0);
    Response const share = slider_row("Exaggerated", percent, 0.0, 100.0, kRowPercent);
    if (share.changed) p.exaggeration_share = percent / 100.0;
    tooltip(share, "share of the epochs with early exaggeration");
  }
  tooltip(slider_row("Epochs", p.epochs, std::uint32_t{0}, std::uint32_t{2000}, kRowAutoForZero),
          "auto: 1000, fewer above 2M edges (at least 200)");
  Response const negatives = slider_row("Negatives", p.negatives, std::uint32_t{1}, std::uint32_t{20}, kRowCount);
  // Holds the count at 1 or more whatever the row delivers.
  if (negatives.changed) p.negatives = std::max<std::uint32_t>(p.negatives, 1);
  tooltip(negatives, "negative samples per edge");

  muted_label("Start from");
  using Kind = store::SnapInit::Kind;
  // The control edits a copy of the kind, since a new kind has to replace the whole init value,
  // including the pivot count that belonged to the old one.
  Kind& start = held_copy("start-from", p.init.kind);
  if (segmented_control(
          start, {SegmentOption<Kind>{"PivotMDS", Kind::Pmds, {}}, SegmentOption<Kind>{"Random", Kind::Random, {}}})
          .changed) {
    // Only a change of kind gets here, so a pmds start keeps its pivot count
    // while "PivotMDS" is clicked again.
    p.init = store::SnapInit{start, std::nullopt};
  }
  tooltip(toggle_row(p.deterministic, "Reproducible"), "single-threaded, slow");
}

// Edits the partition name and the switch directly in the parameters. Only the radius role needs a
// translation, because it is optional and the control needs a plain value for "Off".
void community_controls(store::CommunityParams& p) {
  muted_label("Communities from");
  wide_text_field("##partition", "leiden", p.partition, "a partition result (e.g. `leiden`) or categorical property");
  tooltip(toggle_row(p.hyperbolic, "Hyperbolic focus + context"), "outer communities shrink");
  muted_label("Radius by role");
  // 0: none, else the role's number + 1.
  std::uint8_t& radial =
      held_copy("radial", static_cast<std::uint8_t>(p.radial ? static_cast<std::uint8_t>(*p.radial) + 1 : 0));
  if (segmented_control(
          radial,
          {SegmentOption<std::uint8_t>{"Off", 0, {}},
           SegmentOption<std::uint8_t>{"Out-share", 1, "sources on each community's rim, sinks at its centre"},
           SegmentOption<std::uint8_t>{"Depth", 2, "upstream (condensation depth) on the rim; needs `condensation`"}})
          .changed) {
    // Undoes the shift by one: choosing "Depth" gives 2 and stores role 1, while 0 empties the
    // optional. The segment values therefore have to follow the order of the RadialRole
    // enumerators.
    if (radial == 0)
      p.radial.reset();
    else
      p.radial = static_cast<store::RadialRole>(radial - 1);
  }
}

void multilevel_controls(store::MultilevelParams& p) {
  muted_label("Repulsion");
  using store::Repulsion;
  ImGui::PushID("repulsion");
  segmented_control(
      p.force.repulsion,
      {SegmentOption<Repulsion>{"Unit", Repulsion::Unit, "every node repels equally (GPU)"},
       SegmentOption<Repulsion>{"By degree", Repulsion::Linear,
                                "(deg u + deg v) / (2 \u00b7 mean degree), as in SNAP-tFDP: hubs push harder (CPU)"},
       SegmentOption<Repulsion>{"ForceAtlas2", Repulsion::Fa2,
                                "(deg u + 1)(deg v + 1): strong hub separation, can blur boundaries (CPU)"}});
  ImGui::PopID();
  // Any non-zero skip_finest shows as on. It is rewritten to 1 or 0 only when the switch is used.
  bool& quick = held_copy("quick-placement", p.schedule.skip_finest != 0);
  Response const r = toggle_row(quick, "Quick placement");
  if (r.changed) p.schedule.skip_finest = quick ? 1 : 0;
  tooltip(r, "the finest level is inherited rather than solved");
}

// Takes the first match in schema order. Without a categorical field the name is empty, and the
// user has to type one.
std::string first_categorical(std::span<store::FieldDef const> schema) {
  for (auto const& f : schema)
    if (f.type.kind == store::PropKind::Categorical) return f.name;
  return {};
}

}  // namespace

void layout_compute_section(bool /*enabled*/, std::span<store::FieldDef const> schema,
                            std::optional<std::string> const& current_slot, store::LayoutParams& request, bool& use_gpu,
                            std::optional<store::LayoutParams>& pending) {
  // Applies to all rows below and is undone by the PopStyleVar at the end; a return added in
  // between would leave the style stack unbalanced.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, kRowSpacing));
  muted_label("Algorithm");
  auto index = static_cast<std::uint8_t>(request.algorithm.kind());
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
  // Only indexes 0 to 3 can be turned into default parameters; 4, imported positions, leaves the
  // request as it was. A new choice discards the tuned values of the previous algorithm.
  if (layout_algorithm_combo("layout-algo", index).changed && index <= 3)
    request.algorithm = store::default_algorithm_params(static_cast<store::AlgorithmId>(index));
  // Read again from the request, so the description belongs to the algorithm actually held, even
  // when the choice above was not taken. The array access is unchecked, so every kind needs an
  // entry in the table.
  index = static_cast<std::uint8_t>(request.algorithm.kind());
  small_grey_label_wrapped(algorithm_descriptions[index]);

  // The pointers lead into the request itself, so the controls edit it directly. An algorithm that
  // matches none of the three gets no controls of its own.
  if (auto* snap = request.algorithm.as_snap())
    snap_controls(*snap);
  else if (auto* community = request.algorithm.as_community())
    community_controls(*community);
  else if (auto* multilevel = request.algorithm.as_multilevel())
    multilevel_controls(*multilevel);

  // The rows' own spacing stands for the separator's: the line sits about
  // 5 points below the controls, the next row about 5 below it.
  paint_margin_hairline(ImGui::GetCursorScreenPos().y - 1.0f);
  // An empty item still advances the cursor by the item spacing, which makes room for the line.
  ImGui::Dummy(ImVec2(0.0f, 0.0f));

  tooltip(toggle_row(request.fringe.strip_leaves, "Leaves as discs by their hub"),
          "degree-1 nodes leave the force simulation and are placed as sunflower discs beside their hub (stored "
          "as a separate `+leaves` layout)");
  toggle_row(request.fringe.strip_connectors, "Identical-neighbour groups at their centre");

  // The switch mirrors whether the optional holds a value. Switching off drops the property and
  // the strength, so switching on again starts from the first categorical field and 0.5.
  bool& regions = held_copy("category-regions", request.category_anchor.has_value());
  Response const regions_row = toggle_row(regions, "Category regions");
  tooltip(regions_row, "move each category of a property towards its own region");
  if (regions_row.changed) {
    if (regions)
      request.category_anchor = store::CategoryAnchor{first_categorical(schema), 0.5f};
    else
      request.category_anchor.reset();
  }
  // Tested after the toggle was handled, so the two rows appear or vanish in the same frame as the
  // click.
  if (request.category_anchor) {
    wide_text_field("##category-property", "categorical property", request.category_anchor->property, {});
    slider_row("Strength", request.category_anchor->strength, 0.0f, 1.0f, kRowTwoDecimals);
  }

  // Rebuilt from the request like the switch above, so the request remains the one place that
  // records whether an anchor is set.
  bool& stay = held_copy("stay-close", request.anchor.has_value());
  Response const stay_row = toggle_row(stay, "Stay close to the current layout");
  tooltip(stay_row,
          "start from the layout on screen (SNAP-tFDP, graph NE) and align the result onto it, so the map does not "
          "move");
  if (stay_row.changed) {
    // Without a layout on screen there is nothing to stay close to: the
    // switch shows off again on the next frame.
    if (stay && current_slot)
      request.anchor = store::AnchorParams{std::nullopt, *current_slot, 0.8};
    else
      request.anchor.reset();
  }

  // Kept outside the request, so the copy made by the Compute button does not carry it.
  toggle_row(use_gpu, "Use the GPU");

  std::string const text = "Compute " + std::string(store::algorithm_display_name(request.algorithm.id()));
  // Copies the whole request: later edits do not reach the pending one, and another click before
  // it is picked up replaces it.
  if (kit_button({text, false, true, ButtonStyle::Primary, IconKind::Play}).clicked) pending = request;
  small_grey_label_wrapped(
      "Each algorithm keeps its own saved layout; computing replaces only that one. Refinement pauses while you "
      "navigate; the current layout stays visible until the new one is ready.");
  ImGui::PopStyleVar();
}

}  // namespace orbel::app::ui
