/*
 * Draws the axis, legend and busy rows of the charts by splitting one line into pieces of fixed
 * and remaining width. Both scale types, the byte and the log flag, run through the same
 * templates, so a row looks alike whichever a chart keeps. Widgets that fill the space available
 * are held to their share by narrowing the window's content edges for the length of one call.
 * Picks and switches are written straight into the caller's variables.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/ui/side_tabs/chart_rows.hpp"

#include <algorithm>
#include <vector>

#include "app/kit/icons.hpp"
#include "app/kit/widgets.hpp"
#include "app/kit/pickers.hpp"
#include "app/kit/segmented_control.hpp"
#include "app/ui/menus/shortcut_rows.hpp"
#include "app/kit/text_looks.hpp"
#include "viewmodel/field_label.hpp"

namespace orbel::app::ui {
namespace {

constexpr float kRowHeight = 24.0f;
constexpr float kScaleWidth = 96.0f;

// Runs `draw` with the window's content region ending `width` right of the
// cursor, so widgets that size themselves to the space available take
// exactly that width. The window's own edges are put back afterwards.
template <class F>
decltype(auto) within_width(float width, F&& draw) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  float const content = w->ContentRegionRect.Max.x;
  float const work = w->WorkRect.Max.x;
  // A negative width is taken as zero, which puts the edge at the cursor and never left of it.
  float const right = w->DC.CursorPos.x + std::max(width, 0.0f);
  w->ContentRegionRect.Max.x = right;
  w->WorkRect.Max.x = right;
  // The destructor puts the edges back once the call's result is made, also when the call throws;
  // later widgets would otherwise size themselves to the narrowed edge.
  struct Restore {
    ImGuiWindow* w;
    float content, work;
    ~Restore() {
      w->ContentRegionRect.Max.x = content;
      w->WorkRect.Max.x = work;
    }
  } const restore{w, content, work};
  return std::forward<F>(draw)();
}

template <class V>
Response scale_switch(V& bound) {
  std::array<SegmentOption<V>, kAxisScaleChoices.size()> options;
  for (std::size_t i = 0; i < options.size(); ++i) {
    auto const& c = kAxisScaleChoices[i];
    // The cast lets one table serve both types: 0 and 1 stay as they are in a byte and become
    // false and true in a flag.
    options[i] = {c.label, static_cast<V>(c.value), c.tooltip};
  }
  return segmented_control(bound, std::span<SegmentOption<V> const>(options));
}

template <class V>
void axis_row(std::optional<std::string_view> letter, std::string_view combo_id, std::span<std::string const> fields,
              std::string& selected, V& scale) {
  if (letter) {
    Response const slot = allocate(ImVec2(12.0f, kRowHeight), Sense::Hover, "##axis-letter");
    float const h = measure_text(*letter, 11.0f).y;
    Painter::current().text(ImVec2(slot.rect.Min.x, slot.rect.GetCenter().y - h * 0.5f), *letter, 11.0f,
                            theme::kHint);
    ImGui::SameLine();
  }
  float const gap = ImGui::GetStyle().ItemSpacing.x;
  // With 300 available and an item gap of 8, the combo gets 300 - 96 - 8 = 196; a panel too narrow
  // for both still leaves it 1. The letter must be placed before this, since the space is measured
  // from the cursor.
  float const combo_width = std::max(ImGui::GetContentRegionAvail().x - kScaleWidth - gap, 1.0f);
  within_width(combo_width, [&] { chart_field_combo(combo_id, fields, selected); });
  ImGui::SameLine();
  within_width(kScaleWidth, [&] { scale_switch(scale); });
}

void legend_swatch(ImU32 colour) {
  Response const slot = allocate(ImVec2(8.0f, kRowHeight), Sense::Hover, "##legend-swatch");
  ImVec2 const c = slot.rect.GetCenter();
  Painter::current().rect_filled(ImRect(c - ImVec2(4.0f, 4.0f), c + ImVec2(4.0f, 4.0f)), 2.0f, colour);
}

// A small grey label centred on the 24-high legend row.
void legend_label(std::string_view text) {
  ImVec2 const size = measure_text(text, 11.0f);
  Response const r = allocate(ImVec2(size.x, kRowHeight), Sense::Hover, text);
  Painter::current().text(ImVec2(r.rect.Min.x, r.rect.GetCenter().y - size.y * 0.5f), text, 11.0f, theme::kHint);
}

}  // namespace

Response axis_scale_control(std::uint8_t& scale) { return scale_switch(scale); }
Response axis_scale_control(bool& log) { return scale_switch(log); }

bool chart_field_combo(std::string_view combo_id, std::span<std::string const> fields, std::string& selected) {
  // The results on offer are the ones a property's word is told apart from.
  std::vector<std::string> results;
  // A result name such as "rank/score" gives "rank", the part before the first slash; a name
  // without a slash is taken whole. A result with several columns is listed once for each.
  for (auto const& key : fields)
    if (auto const k = viewmodel::field_key(key); k.kind == viewmodel::FieldKey::Kind::Result)
      results.push_back(k.name.substr(0, k.name.find('/')));
  std::vector<std::string> labels;
  labels.reserve(fields.size());
  for (auto const& key : fields) labels.push_back(viewmodel::field_label(viewmodel::field_key(key), results));
  std::string const shown =
      selected.empty() ? std::string("\u2014") : viewmodel::field_label(viewmodel::field_key(selected), results);
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
  return labelled_text_combo(combo_id, fields, labels, shown, selected);
}

void chart_axis_row(std::optional<std::string_view> letter, std::string_view combo_id,
                    std::span<std::string const> fields, std::string& selected, std::uint8_t& scale) {
  axis_row(letter, combo_id, fields, selected, scale);
}

void chart_axis_row(std::optional<std::string_view> letter, std::string_view combo_id,
                    std::span<std::string const> fields, std::string& selected, bool& log) {
  axis_row(letter, combo_id, fields, selected, log);
}

Response charts_info_tip() {
  Response const r = icon_widget(IconKind::Info, theme::kHint, 14.0f);
  on_hover_text(r, format_shortcut(kChartHelpText).view());
  return r;
}

void chart_legend_row() {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, ImGui::GetStyle().ItemSpacing.y));
  legend_swatch(kChartNodesColour);
  ImGui::SameLine();
  legend_label("Nodes");
  // The pushed spacing sets 6 between a swatch and its label; the pairs stand 12 apart, so that
  // each swatch reads as belonging to the label after it.
  ImGui::SameLine(0.0f, 6.0f + 6.0f);
  legend_swatch(kChartNodeSetColour);
  ImGui::SameLine();
  legend_label("Node set");
  ImGui::SameLine(0.0f, 6.0f + 6.0f);
  charts_info_tip();
  ImGui::PopStyleVar();
}

void binning_row() {
  kit_spinner(12.0f);
  ImGui::SameLine();
  small_grey_label("Binning\u2026");
}

}  // namespace orbel::app::ui
