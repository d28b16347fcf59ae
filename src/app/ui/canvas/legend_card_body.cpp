/*
 * Draws the legend card from top to bottom out of two sources: the resolved legend says what to
 * show, and the view's colour settings say which rows carry an override. Class rows and the ramp
 * exclude each other, while category rows are decided separately. Swatch picks become commands
 * appended to the caller's list, so the colours drawn in this pass stay as they were resolved.
 * Everything is laid out inside a width imposed by moving the window's right edge for the duration
 * of the body.
 */
#include "app/ui/canvas/legend_card_body.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>

#include "app/kit/facade.hpp"
#include "app/kit/legend_row.hpp"
#include "app/kit/numbers.hpp"
#include "app/marks/marks_panel.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/side_tabs/colour_controls.hpp"
#include "app/ui/display_text.hpp"
#include "app/ui/canvas/legend_pieces.hpp"
#include "app/kit/text_looks.hpp"
#include "viewmodel/field_label.hpp"

namespace orbel::app::ui {
namespace {

constexpr ImU32 kNoteColour = kit_hex(0xf09a40);

// Runs `draw` with the window's content region ending `width` right of the
// cursor, so the rows that take the width available take exactly that.
template <class F>
void within_width(float width, F&& draw) {
  // Both right edges are saved and put back, because later items in the same window read them. The
  // restore follows the call, so an early return inside `draw`, which legend_card_body uses, still
  // reaches it.
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  float const content = w->ContentRegionRect.Max.x, work = w->WorkRect.Max.x;
  float const right = w->DC.CursorPos.x + width;
  w->ContentRegionRect.Max.x = right;
  w->WorkRect.Max.x = right;
  draw();
  w->ContentRegionRect.Max.x = content;
  w->WorkRect.Max.x = work;
}

// Drops the alpha of the class colour, so a translucent class still gets a solid swatch.
ImU32 opaque_bytes(render::Rgba const& c) {
  return kit_rgba(channel_byte(c[0]), channel_byte(c[1]), channel_byte(c[2]));
}

void class_legend(render::Legend const& legend, render::ColorMap const& colour,
                  std::vector<script::ScriptCommand>& commands) {
  std::optional<render::ClassMethod> method;
  if (colour.classes) method = colour.classes->method;
  small_grey_label(fmt::format("{} \u00b7 {} classes", class_method_name(method), legend.classes.size()));
  // Starting at 1 keeps the division below defined when every class is empty. Bars are relative to
  // the fullest class: counts of 50 and 200 give 0.25 and 1.
  std::uint64_t largest = 1;
  for (auto const& c : legend.classes) largest = std::max(largest, c.count);
  for (std::size_t i = 0; i < legend.classes.size(); ++i) {
    render::ClassEntry const& c = legend.classes[i];
    auto const index = static_cast<std::uint32_t>(i);
    // Overrides are keyed by the index from 0, while the command built from the same index numbers
    // classes from 1.
    Editability const editability = colour.class_colors.contains(index) ? Editability::Override : Editability::Palette;
    auto const row = legend_row(
        fmt::format("{} \u2013 {}", format_compact_number(c.lo), format_compact_number(c.hi)), opaque_bytes(c.color),
        c.count, static_cast<float>(static_cast<double>(c.count) / static_cast<double>(largest)),
        kit_id("legend-class", i), editability);
    if (auto command = class_colour_command(index, row.pick)) commands.push_back(std::move(*command));
  }
}

void continuous_legend(render::StyleMapping const& resolved, std::string_view title) {
  render::Legend const& legend = resolved.legend;
  small_grey_label(fmt::format("{} scale", title));
  std::vector<Rgb> stops;
  stops.reserve(resolved.palette.size());
  for (auto const& e : resolved.palette) stops.push_back(Rgb{e[0], e[1], e[2]});
  float const width = std::max(ImGui::GetContentRegionAvail().x - 4.0f, 1.0f);
  Response const ramp = colour_ramp(stops, width, 8.0f);
  // Dereferenced without a check: legend_card_body calls this only when the domain is set.
  auto const [lo, hi] = *legend.domain;
  // Stays empty when the legend has no quantiles.
  std::span<double const> sample;
  if (legend.quantiles) sample = *legend.quantiles;
  // Read once, so the three tick labels share a line; they are painted directly and do not move
  // the layout cursor.
  float const top = ImGui::GetCursorScreenPos().y;
  float line = 0.0f;
  Painter const painter = Painter::current();
  constexpr std::array<float, 3> kAt{0.0f, 0.5f, 1.0f};
  for (float const t : kAt) {
    std::string const text = format_compact_number(scale_value_at(legend.scale, sample, lo, hi, t));
    ImVec2 const size = measure_text(text, 10.5f);
    line = std::max(line, size.y);
    // Taking off t times the text width aligns the first label left, centres the middle one and
    // aligns the last one right, so none sticks out past the ramp's ends. On a ramp 228 wide,
    // labels 30 wide start at 0, 99 and 198.
    float const x = ramp.rect.Min.x + t * ramp.rect.GetWidth() - t * size.x;
    painter.text(ImVec2(x, top), text, 10.5f, theme::kHint);
  }
  // Reserves the height of the tallest tick label, which the painter calls left out of the layout.
  ImGui::Dummy(ImVec2(width, line));
}

void category_legend(render::StyleMapping const& resolved, render::ColorMap const& colour, float canvas_height,
                     std::vector<script::ScriptCommand>& commands) {
  render::Legend const& legend = resolved.legend;
  std::vector<LegendCategory> categories;
  categories.reserve(legend.categories.size());
  std::uint64_t total = 0, largest = 0;
  for (auto const& c : legend.categories) {
    categories.push_back({c.label, render::Rgb{c.color[0], c.color[1], c.color[2]}, c.count});
    total += c.count;
    largest = std::max(largest, c.count);
  }
  // The same row step the clipper in legend_category_rows uses; the two must change together, or
  // the child's height no longer fits its rows.
  float const row = 22.0f + ImGui::GetStyle().ItemSpacing.y;
  // The last row has no spacing after it. With a spacing of 4, 5 rows need 126 points and 20 rows
  // need 516; on a canvas 600 high the limit is 192, so the first list fits and the second
  // scrolls. The caller skips an empty list, which would make this negative.
  float const rows = row * static_cast<float>(categories.size()) - ImGui::GetStyle().ItemSpacing.y;
  float const height = std::min(rows, legend_rows_height(canvas_height));
  ImGui::BeginChild("legend-categories", ImVec2(kLegendCardWidth, height), false, ImGuiWindowFlags_NoBackground);
  // Both counts are raised to at least 1, as they are used as divisors.
  legend_category_rows(categories, legend.category_codes, colour.category_colors, std::max<std::uint64_t>(largest, 1),
                       std::max<std::uint64_t>(total, 1), commands);
  ImGui::EndChild();
}

}  // namespace

std::string_view class_method_name(std::optional<render::ClassMethod> method) {
  if (!method) return "Continuous";
  switch (*method) {
    case render::ClassMethod::EqualInterval: return "Equal interval";
    case render::ClassMethod::Quantile: return "Quantile";
    case render::ClassMethod::Jenks: return "Jenks natural breaks";
    case render::ClassMethod::Custom: return "Custom breaks";
  }
  // Reached only by a value that matches none of the enumerators.
  return "Continuous";
}

std::optional<script::ScriptCommand> class_colour_command(std::uint32_t index, SwatchPick const& pick) {
  std::uint32_t const number = index + 1;
  switch (pick.kind) {
    case SwatchPick::Kind::Picked: return script::ClassColorCommand{number, colour_text(pick.colour)};
    case SwatchPick::Kind::Reset: return script::ClassColorCommand{number, std::nullopt};
    case SwatchPick::Kind::None: break;
  }
  return std::nullopt;
}

void legend_card_body(LegendCardFlags flags, render::StyleMapping const& resolved, Workspace const& view, ImRect canvas,
                      std::vector<script::ScriptCommand>& commands) {
  render::Legend const& legend = resolved.legend;
  render::ColorMap const& colour = view.style.color;
  // The field's own label, as every other surface names it; a colouring by
  // no field keeps the mapping's word.
  std::string const title = colour.source.kind == render::MappingSource::Kind::None
                                ? legend.title
                                : viewmodel::field_label(viewmodel::field_key(colour.source), view.stored_results);
  // The early returns below leave only the lambda, so EndGroup() still runs and the group stays
  // balanced.
  ImGui::BeginGroup();
  within_width(kLegendCardWidth, [&] {
    ImVec2 const at = ImGui::GetCursorScreenPos();
    ImRect const header(at, ImVec2(at.x + kLegendCardWidth, at.y + 24.0f));
    LegendHeaderInputs const inputs{flags.colour_legend, title, legend.notes, legend.population, legend.nulls,
                                    legend.aggregate_rule};
    legend_header(header, inputs);
    // The header places its parts at absolute positions; this moves the layout past its row.
    ImGui::Dummy(header.GetSize());
    // `flags` was filled before the header ran, so a click on the collapse button takes effect
    // once the caller passes new flags.
    if (!flags.expanded) return;

    if (flags.marks) {
      marks::legend_marks(legend.marks, commands);
      // With marks but no colouring to explain, the marks are the whole body, and the
      // approximation note is left out as well.
      if (!flags.colour_legend) return;
      ImGui::Dummy(ImVec2(0.0f, 4.0f));
    }
    // Class rows win over the ramp even when the legend also has a domain.
    if (!legend.classes.empty()) {
      class_legend(legend, colour, commands);
    } else if (legend.domain && legend.scale != "categorical" && !legend.scale.empty()) {
      continuous_legend(resolved, title);
    }
    if (!legend.categories.empty()) category_legend(resolved, colour, canvas.GetHeight(), commands);
    if (legend.approximate)
      styled_label(fmt::format("Approximate: {}", *legend.approximate), 11.0f, kNoteColour, FontFamily::Proportional,
                   0.0f);
  });
  ImGui::EndGroup();
}

}  // namespace orbel::app::ui
