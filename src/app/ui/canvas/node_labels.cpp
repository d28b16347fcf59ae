/*
 * Chooses which nodes get a label chip this frame, finds each chip a free place and paints it.
 * Candidates are gathered in order of importance, and each passes the same steps: not met before,
 * in view, text cached, place found. Order decides the outcome, because an earlier chip takes
 * space from later ones and every placed chip counts towards the budget that stops the unforced
 * candidates. The placer, the bits of nodes met and the text buffer are reused between frames, so
 * the first two are reset before any label is tried.
 */
#include "app/ui/canvas/node_labels.hpp"

#include <algorithm>
#include <cmath>

#include "app/kit/facade.hpp"
#include "app/shell/frame_rules.hpp"
#include "app/state/app_state.hpp"
#include "app/state/labels.hpp"
#include "app/state/picking.hpp"
#include "app/ui/canvas/camera.hpp"
#include "app/ui/canvas/canvas_input.hpp"
#include "core/unicode_space.hpp"
#include "render/columns.hpp"

namespace orbel::app::ui {
namespace {

constexpr ImU32 kChipText = kit_hex(0xededed);
constexpr ImU32 kDotWithoutStyle = kit_hex(0xa0a0a0);
// The horizontal padding covers the dot and the gaps: text starts 15 points from the chip's left
// edge, which leaves 5 points after it.
constexpr float kChipPadX = 20.0f, kChipPadY = 6.0f;

LabelRect as_label(ImRect r) { return {r.Min.x, r.Min.y, r.Max.x, r.Max.y}; }

// One bit per node, for the first-occurrence rule.
class NodeBits {
 public:
  // n bits, all clear; the storage is kept from call to call.
  void reset(std::size_t n) { words_.assign((n + 63) / 64, 0); }
  // Whether `v` was seen before; marks it seen. Nodes past the end count as
  // seen, so they are never labelled.
  bool test_and_set(std::uint32_t v) {
    std::size_t const w = v / 64;
    if (w >= words_.size()) return true;
    std::uint64_t const bit = std::uint64_t{1} << (v % 64);
    bool const seen = (words_[w] & bit) != 0;
    words_[w] |= bit;
    return seen;
  }

 private:
  std::vector<std::uint64_t> words_;
};

}  // namespace

// Example: 1200 by 800 points is an area of 960,000, dense above 1,600 visible nodes. With 2,000
// visible the budget is 960,000 / 40,000 = 24; with 1,000 it is floor(68.57) = 68.
std::size_t label_budget(float width, float height, std::uint64_t visible_nodes) {
  double const area = static_cast<double>(width) * static_cast<double>(height);
  bool const dense = static_cast<double>(visible_nodes) > area / 600.0;
  double const k = dense ? 40'000.0 : 14'000.0;
  double const q = std::floor(area / k);
  // A quotient that is not finite becomes 0 and so ends at the minimum of 8; converting NaN to an
  // integer would be undefined.
  return static_cast<std::size_t>(std::clamp(std::isfinite(q) ? q : 0.0, 8.0, 1000.0));
}

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// The byte offset after the first kChipTextLimit - 1 code points when the
// label is cut, else npos (shown whole).
std::size_t chip_cut(std::string_view label) {
  // Every code point takes at least one byte.
  if (label.size() <= kChipTextLimit) return std::string_view::npos;
  // The cut is noted after code point 31 but used only once a 33rd is met, so a label of exactly
  // 32 stays whole. Forty ASCII letters give a cut at byte 31, and with the ellipsis the chip
  // again shows 32 code points.
  std::size_t cut = 0;
  std::size_t i = 0, count = 0;
  while (i < label.size()) {
    char32_t cp = 0;
    // Advancing by at least one byte ends the loop even if the decoder reports a length of zero.
    i += std::max<std::size_t>(core::decode_utf8_at(label, i, cp), 1);
    ++count;
    if (count == kChipTextLimit - 1) cut = i;
    if (count > kChipTextLimit) return cut;
  }
  return std::string_view::npos;
}

// chip_text without a copy when the label is shown whole; a cut label is
// built in `scratch`.
std::string_view chip_view(std::string_view label, std::string& scratch) {
  // The result points into either the label or the scratch string, so it holds only until that one
  // changes.
  std::size_t const cut = chip_cut(label);
  if (cut == std::string_view::npos) return label;
  scratch.assign(label.substr(0, cut));
  scratch.append(kEllipsis);
  return scratch;
}

}  // namespace

std::string chip_text(std::string_view label) {
  std::string scratch;
  // The copy is needed: a cut label's view points into the local scratch string.
  return std::string(chip_view(label, scratch));
}

LabelCandidates label_candidates_of(LabelCandidateSources const& s) {
  LabelCandidates out;
  auto first = [](auto span) { return span.first(std::min(span.size(), kForcedLabelsPerSource)); };
  out.forced.reserve(1 + 4 * kForcedLabelsPerSource);
  if (s.selected) out.forced.push_back(*s.selected);
  for (auto const& [v, value] : first(s.focus)) out.forced.push_back(v);
  for (auto v : first(s.search_hits)) out.forced.push_back(v);
  for (auto v : first(s.marked)) out.forced.push_back(v);
  // The forced nodes are copied, but this is a view of the caller's packet, which must outlive the
  // result.
  if (s.visible_nodes <= kLabelledPacketLimit) out.unforced = s.packet;
  return out;
}

ChipPlacer::ChipPlacer(ImRect canvas) : canvas_(canvas) {}

void ChipPlacer::reset(ImRect canvas) {
  canvas_ = canvas;
  grid_.clear();
  placed_.clear();
}

bool ChipPlacer::free(LabelRect const& r) const {
  // Only the cells the rectangle spans are searched, both end cells included, so the cost follows
  // the chip's size and not the number of chips placed.
  std::int32_t const x0 = label_cell_of(r.left), x1 = label_cell_of(r.right);
  std::int32_t const y0 = label_cell_of(r.top), y1 = label_cell_of(r.bottom);
  for (std::int32_t y = y0; y <= y1; ++y)
    for (std::int32_t x = x0; x <= x1; ++x)
      if (label_cell_overlaps(grid_, placed_, x, y, r)) return false;
  return true;
}

// Example: a node at (100, 100), off 8 and size 60 by 20 is tried at x 108 to 168, then x 32 to
// 92, both at y 90 to 110, then at y 108 to 128 and y 72 to 92, both at x 70 to 130. When every
// trial fails nothing is recorded.
std::optional<ImRect> ChipPlacer::place(ImVec2 p, float off, ImVec2 size) {
  ImVec2 const half(size.x * 0.5f, size.y * 0.5f);
  ImRect const trials[] = {
      ImRect(ImVec2(p.x + off, p.y - half.y), ImVec2(p.x + off + size.x, p.y + half.y)),  // right
      ImRect(ImVec2(p.x - off - size.x, p.y - half.y), ImVec2(p.x - off, p.y + half.y)),  // left
      ImRect(ImVec2(p.x - half.x, p.y + off), ImVec2(p.x + half.x, p.y + off + size.y)),  // below
      ImRect(ImVec2(p.x - half.x, p.y - off - size.y), ImVec2(p.x + half.x, p.y - off)),  // above
  };
  for (ImRect const& t : trials) {
    // Written so that NaN coordinates fail.
    if (!(t.Min.x >= canvas_.Min.x && t.Min.y >= canvas_.Min.y && t.Max.x <= canvas_.Max.x &&
          t.Max.y <= canvas_.Max.y))
      continue;
    LabelRect const r = as_label(t);
    if (!free(r)) continue;
    // The index is taken before the push, so that the grid entry names this chip's position in
    // placed_.
    auto const index = static_cast<std::uint32_t>(placed_.size());
    placed_.push_back(r);
    // The grid entry is one point larger on each side, so cells just past the chip's edge list it
    // too; placed_ keeps the true rectangle.
    grid_.insert(LabelRect{r.left - 1.0f, r.top - 1.0f, r.right + 1.0f, r.bottom + 1.0f}, index);
    return t;
  }
  return std::nullopt;
}

void node_labels(AppState const& state, ImDrawList* list, ImRect rect) {
  if (!state.workspace) return;
  Workspace const& ws = *state.workspace;
  if (!ws.dataset || !ws.style.show_labels || !ws.packet_summary || !ws.packet || !ws.scene || !ws.scene->positions)
    return;
  render::Positions const& positions = *ws.scene->positions;
  float const ppp = state.pixels_per_point;
  render::Camera const& camera = ws.camera;
  // The zoom is a divisor below; written so that NaN is turned away along with zero and negative
  // values.
  if (!(camera.zoom > 0) || !std::isfinite(camera.zoom)) return;

  std::optional<std::uint32_t> selected;
  if (ws.selection && ws.selection->kind == Selection::Kind::Node) selected = ws.selection->index;

  // The world rectangle in view.
  double const hx = state.canvas_size[0] / 2.0 / camera.zoom, hy = state.canvas_size[1] / 2.0 / camera.zoom;
  double const x0 = camera.center[0] - hx, x1 = camera.center[0] + hx;
  double const y0 = camera.center[1] - hy, y1 = camera.center[1] + hy;

  std::vector<std::uint32_t> marked;
  if (ws.style_columns) {
    analysis::BitSet const* mask = ws.display_filter ? ws.display_filter->node_mask.get() : nullptr;
    marked = labelled_marks_in_view(
        *ws.style_columns, positions, mask,
        {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)});
  }
  std::span<std::pair<std::uint32_t, float> const> focus;
  if (ws.focus) focus = ws.focus->nodes;
  std::uint64_t const visible = ws.packet_summary->node_count;
  auto const candidates = label_candidates_of({selected, focus, ws.search_hits, marked, ws.packet->label_ids, visible});
  std::size_t const budget = label_budget(rect.GetWidth(), rect.GetHeight(), visible);
  float const factor = node_size_factor(ws.packet_summary, ppp, ws.style.base_node_px);
  float const scale = ppp > 0 ? factor / ppp : 1.0f;
  CanvasFrame const frame = canvas_frame(state, rect.Min);

  static ImU32 const fill = straight_from_premultiplied(16, 18, 18, 200);
  static ImU32 const fill_selected = straight_from_premultiplied(16, 18, 18, 236);
  static ImU32 const outline = straight_from_premultiplied(22, 22, 22, 22);
  static ImU32 const outline_selected = straight_from_premultiplied(64, 64, 64, 64);

  // The placement's storage is kept from frame to frame (UI thread only).
  struct Scratch {
    ChipPlacer placer{ImRect()};
    NodeBits met;
    std::string text;
  };
  static Scratch scratch;
  ChipPlacer& placer = scratch.placer;
  placer.reset(rect);
  NodeBits& met = scratch.met;
  met.reset(positions.size());
  // Every chip shape is clipped to the canvas: set once here rather than
  // around each shape.
  list->PushClipRect(rect.Min, rect.Max, false);
  Painter const painter(list, rect);
  auto label = [&](std::uint32_t v) {
    // Marking comes before the other tests, so a node listed by several sources is tried once,
    // under the first of them, even if that try fails.
    if (met.test_and_set(v)) return;
    auto const [wx, wy] = positions[v];
    // A NaN position fails these comparisons and is skipped.
    if (!(wx >= x0 && wx <= x1 && wy >= y0 && wy <= y1)) return;
    auto const cached = ws.labels.find(v);
    if (cached == ws.labels.end() || !cached->second || cached->second->empty()) return;

    // With no selection the optional is empty and equals no node.
    bool const is_selected = selected == v;
    std::string_view const text = chip_view(*cached->second, scratch.text);
    float const size = is_selected ? 12.0f : 11.0f;
    FontFamily const family = is_selected ? FontFamily::Medium : FontFamily::Proportional;
    ImVec2 const extent = measure_text(text, size, family);
    float const off = node_draw_radius(ws, v, {scale, 0.0f}).radius.first * 0.5f + 3.0f;
    ImVec2 const p = world_to_screen(camera, frame, {wx, wy});
    auto const chip = placer.place(p, off, ImVec2(extent.x + kChipPadX, extent.y + kChipPadY));
    if (!chip) return;

    painter.rect_filled(*chip, 3.0f, is_selected ? fill_selected : fill);
    painter.rect_stroke(*chip, 3.0f, 1.0f, is_selected ? outline_selected : outline, StrokeSide::Centre);
    ImU32 dot = kDotWithoutStyle;
    if (ws.style_columns) {
      render::Rgba const col = render::node_color_at(*ws.style_columns, v);
      dot = kit_rgba(channel_byte(col[0]), channel_byte(col[1]), channel_byte(col[2]));
    }
    float const cy = chip->GetCenter().y;
    painter.circle_filled(ImVec2(chip->Min.x + 8.0f, cy), 3.0f, dot);
    painter.text(ImVec2(chip->Min.x + 15.0f, cy - extent.y * 0.5f), text, size, kChipText, family);
  };
  for (std::uint32_t const v : candidates.forced) label(v);
  // Only unforced candidates follow, and the count placed never falls: once
  // the budget is met, none of them can be placed.
  for (std::uint32_t const v : candidates.unforced) {
    // Forced chips count here as well: if they alone reach the budget, no unforced node is
    // labelled.
    if (placer.placed() >= budget) break;
    label(v);
  }
  list->PopClipRect();
}

}  // namespace orbel::app::ui
