/*
 * Draws the source picker and then the rows that fit the source: a plain node colour, the category
 * rows or the numeric rows. The choice between the last two comes from the style job's resolution,
 * so without one the numeric rows are shown. Edits take two ways out: changes to the mapping are
 * made in place and raise the restyle flag, while the node colour and the resets of picked colours
 * are appended as commands. The flag is only raised here and never lowered, so the caller has to
 * start it as false.
 */
#include "app/ui/side_tabs/colour_section.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "app/kit/widgets.hpp"
#include "app/lists/panel_lists.hpp"
#include "app/scale_editor/editor.hpp"
#include "app/ui/side_tabs/colour_controls.hpp"
#include "app/ui/display_text.hpp"
#include "app/kit/pickers.hpp"
#include "app/kit/row_layout.hpp"
#include "app/kit/segmented_control.hpp"
#include "app/kit/slider_row.hpp"
#include "app/kit/text_looks.hpp"
#include "app/kit/toggle_row.hpp"

namespace orbel::app::ui {
namespace {

using render::ClassMethod;
using render::ScaleKind;

// The picker's key of a source: the source kind's code, and the name for the
// two kinds that carry one (a property, an analysis column).
ChoiceKey source_key(render::MappingSource const& source) {
  return ChoiceKey{static_cast<std::uint8_t>(source.kind), source.name};
}

// The categories a categorical colouring starts from when "largest in view"
// is switched on, whatever it was before.
constexpr std::uint32_t kDefaultTopK = 8;

// Quantile has to stay last: transform_row leaves it out by taking the first four entries.
constexpr SegmentOption<ScaleKind> kTransforms[] = {
    {"Auto", ScaleKind::Auto, "log for heavy-tailed values, sqrt for skewed ones"},
    {"Linear", ScaleKind::Linear, {}},
    {"Log", ScaleKind::Log, {}},
    {"Sqrt", ScaleKind::Sqrt, {}},
    {"Quantile", ScaleKind::Quantile, "position = rank among the values"},
};

constexpr SegmentOption<render::GroupRule> kGroupRules[] = {
    {"Mean", render::GroupRule::Mean, "overview group colour = mean of its members' scaled values"},
    {"Max", render::GroupRule::Max,
     "overview group colour = its most extreme member: hubs and outliers stay visible when zoomed out"},
};

constexpr std::string_view kCvdTip = "show colours as with this colour-vision deficiency";
constexpr SegmentOption<std::optional<render::Cvd>> kCvdOptions[] = {
    {"Normal", std::nullopt, {}},
    {"Protan", render::Cvd::Protan, kCvdTip},
    {"Deutan", render::Cvd::Deutan, kCvdTip},
    {"Tritan", render::Cvd::Tritan, kCvdTip},
};

// The hint and, with n > 0, the reset button; true when it was clicked.
bool picked_note_button(std::string_view noun, std::size_t n) {
  small_grey_label_wrapped(fmt::format("Click a {}'s swatch in the legend to give it a colour of its own.", noun));
  if (n == 0) return false;
  KitButton const button{fmt::format("Reset {} picked colour{}", noun, n == 1 ? "" : "s"), true, false,
                         ButtonStyle::Quiet, std::nullopt};
  return kit_button(button).clicked;
}

void categorical_rows(render::ColorMap& map, bool& restyle, std::vector<script::ScriptCommand>& actions) {
  bool& largest = held_copy("largest-in-view", map.top_k.has_value());
  Response const r = toggle_row(largest, "Colour only the largest in view");
  on_hover_text(r,
                "the k largest categories or communities in view get colour-vision-safe colours, the rest grey; "
                "re-ranked as you move");
  // Switching on starts at 8, inside the slider's 4 to 12; switching off drops the count, so a
  // number chosen earlier does not come back.
  if (r.changed) {
    map.top_k = largest ? std::optional<std::uint32_t>(kDefaultTopK) : std::nullopt;
    restyle = true;
  }
  if (map.top_k) {
    if (slider_row<std::uint32_t>("Categories", *map.top_k, 4, 12, kRowCount).changed) restyle = true;
  }
  picked_colours_note("category", map.category_colors, actions);
}

void transform_row(render::ColorMap& map, bool& restyle) {
  std::span<SegmentOption<ScaleKind> const> options(kTransforms);
  if (map.classes) {
    ClassMethod const method = map.classes->method;
    // Quantile and custom classes offer no transform at all; the stored scale is left as it is and
    // shows again under another class method.
    if (method == ClassMethod::Quantile || method == ClassMethod::Custom) return;
    // Equal-interval and Jenks classes already cut the values themselves; a
    // rank transform under them is dropped quietly (the next style job takes
    // the stored scale as it is).
    if (map.scale == ScaleKind::Quantile) map.scale = ScaleKind::Auto;
    options = options.first(4);
  }
  muted_label("Transform");
  if (segmented_control(map.scale, options).changed) restyle = true;
}

void numeric_rows(render::ColorMap& map, render::StyleMapping const* resolution, bool& restyle,
                  std::vector<script::ScriptCommand>& actions) {
  muted_label("Color scale");
  if (scale_editor::colour_scale_button(map, resolution)) restyle = true;
  transform_row(map, restyle);
  muted_label("Overview groups");
  if (segmented_control(map.group_rule, std::span<SegmentOption<render::GroupRule> const>(kGroupRules)).changed) {
    restyle = true;
  }
  muted_label("Palette");
  // Until a resolution has landed the palette row gets false and 0, even when the mapping asks for
  // classes; after that the count is that of the legend, cut at 256.
  bool const classed = map.classes.has_value() && resolution != nullptr;
  // The classes in effect are the resolution's, which may differ from the
  // requested count (fewer distinct values than classes).
  int const classes =
      resolution != nullptr ? static_cast<int>(std::min<std::size_t>(resolution->legend.classes.size(), 256)) : 0;
  if (palette_picker_row(map.palette, classed, classes)) restyle = true;
  if (map.classes) picked_colours_note("class", map.class_colors, actions);
}

}  // namespace

bool mapping_source_picker(std::string_view id, std::span<MappingSourceChoice const> choices,
                           render::MappingSource& source) {
  std::vector<KeyedChoice> keyed;
  keyed.reserve(choices.size());
  for (auto const& [label, s] : choices) keyed.push_back({label, source_key(s)});
  // The combo works on keys, so the source goes in as a key and the pick is looked up again among
  // the choices. A source missing from the choices keeps its value until the user picks another.
  ChoiceKey key = source_key(source);
  if (!keyed_choice_combo(id, keyed, key)) return false;
  for (auto const& [label, s] : choices) {
    // The first choice with the picked key wins. Picking the current source again reports no
    // change, which spares a style job and keeps custom breaks.
    if (source_key(s) == key) {
      if (s == source) return false;
      source = s;
      return true;
    }
  }
  return false;
}

void picked_colours_note(std::string_view noun, std::map<std::string, render::Rgb> const& picked,
                         std::vector<script::ScriptCommand>& actions) {
  if (!picked_note_button(noun, picked.size())) return;
  std::vector<std::string> names;
  names.reserve(picked.size());
  // The map is sorted by text, so "10" comes before "9".
  for (auto const& entry : picked) names.push_back(entry.first);
  lists::append_category_resets(actions, std::move(names));
}

void picked_colours_note(std::string_view noun, std::map<std::uint32_t, render::Rgb> const& picked,
                         std::vector<script::ScriptCommand>& actions) {
  if (!picked_note_button(noun, picked.size())) return;
  std::vector<std::uint32_t> classes;
  classes.reserve(picked.size());
  // Here the keys are numbers, so class 9 comes before class 10.
  for (auto const& entry : picked) classes.push_back(entry.first);
  lists::append_class_resets(actions, std::move(classes));
}

void colour_section(ColourSectionInputs const& in, render::ColorMap& map, bool& restyle,
                   std::vector<script::ScriptCommand>& actions) {
  muted_label("Color based on");
  // The picker comes first because the rows below depend on the source. In the frame of a change
  // they already see the new source, but the resolution may still be that of the old one until the
  // style job lands.
  if (mapping_source_picker("color-src", in.sources, map.source)) {
    restyle = true;
    // Custom breaks belong to the old source's values; the count carries over.
    if (map.classes && map.classes->method == ClassMethod::Custom) {
      // Only custom classes are converted; for the other methods a change of source leaves the
      // class settings as they are.
      map.classes->method = ClassMethod::Quantile;
      map.classes->breaks.clear();
    }
  }
  if (map.source.kind == render::MappingSource::Kind::None) {
    // The single colour is a view command and not a mapping edit, so restyle stays as it was.
    node_colour_control(Rgb{in.node_color[0], in.node_color[1], in.node_color[2]}, actions);
  } else if (in.resolution != nullptr && in.resolution->categorical) {
    categorical_rows(map, restyle, actions);
  } else {
    numeric_rows(map, in.resolution, restyle, actions);
  }
  // Drawn after the branches, so it is offered whatever the source is.
  muted_label("Simulate colour vision");
  if (segmented_control(map.cvd_sim, std::span<SegmentOption<std::optional<render::Cvd>> const>(kCvdOptions)).changed) {
    restyle = true;
  }
}

}  // namespace orbel::app::ui
