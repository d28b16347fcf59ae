// ImVec2 arithmetic for this file.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/kit/facade.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "app/shell/panels.hpp"
#include "core/grapheme.hpp"
#include "core/numeric.hpp"

namespace orbel::app {

namespace {

// What the kit keeps beside one ImGui context; dropped when the context shuts down.
struct KitContextData {
  std::unordered_map<ImGuiID, std::any> records;
  ImFont* fonts[theme::kFamilyCount] = {};
  std::vector<PaintedText> texts;
  int texts_frame = -1;
};

std::map<ImGuiContext*, KitContextData>& all_data() {
  static std::map<ImGuiContext*, KitContextData> data;
  return data;
}

KitContextData& data() {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  auto& all = all_data();
  auto it = all.find(ctx);
  if (it == all.end()) {
    it = all.emplace(ctx, KitContextData{}).first;
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Callback = [](ImGuiContext* c, ImGuiContextHook*) { all_data().erase(c); };
    ImGui::AddContextHook(ctx, &hook);
  }
  return it->second;
}

std::vector<PaintedText>& frame_texts() {
  KitContextData& d = data();
  if (d.texts_frame != ImGui::GetFrameCount()) {
    d.texts.clear();
    d.texts_frame = ImGui::GetFrameCount();
  }
  return d.texts;
}

ImU32 faded(ImU32 colour) { return ImGui::GetColorU32(colour); }

}  // namespace

ImU32 straight_from_premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  if (a == 0) return 0;
  auto un = [a](std::uint8_t c) {
    return static_cast<std::uint8_t>(std::min(255, (c * 255 + a / 2) / a));
  };
  return IM_COL32(un(r), un(g), un(b), a);
}

std::uint8_t channel_byte(float v) {
  if (std::isnan(v)) return 0;
  return core::saturating_round<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f);
}

ImFont* family_font(FontFamily family) {
  ImFont* f = data().fonts[static_cast<int>(family)];
  return f ? f : ImGui::GetIO().Fonts->Fonts[0];
}

void install_family_font(FontFamily family, ImFont* font) { data().fonts[static_cast<int>(family)] = font; }

ImVec2 measure_text(std::string_view text, float size, FontFamily family) {
  return family_font(family)->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

std::vector<PaintedText> const& painted_kit_texts() { return frame_texts(); }

Painter::Painter(ImDrawList* list, ImRect clip) : list_(list), clip_(clip) {}

Painter Painter::current() {
  ImDrawList* list = ImGui::GetWindowDrawList();
  return Painter(list, ImRect(list->GetClipRectMin(), list->GetClipRectMax()));
}

Painter Painter::clipped(ImRect rect) const {
  ImRect c = clip_;
  c.ClipWithFull(rect);
  return Painter(list_, c);
}

bool Painter::visible(ImRect rect) const {
  return ImGui::GetStyle().Alpha > 0.0f && clip_.Overlaps(rect);
}

float Painter::pixels_per_point() const { return ImGui::GetIO().DisplayFramebufferScale.x; }

namespace {
// Sets the painter's clip rectangle around one shape; most painters share the
// list's own, so nothing is pushed then.
struct ClipScope {
  ImDrawList* list;
  bool pushed;
  ClipScope(ImDrawList* l, ImRect c) : list(l) {
    ImVec4 const& cur = list->_CmdHeader.ClipRect;
    pushed = cur.x != c.Min.x || cur.y != c.Min.y || cur.z != c.Max.x || cur.w != c.Max.y;
    if (pushed) list->PushClipRect(c.Min, c.Max, false);
  }
  ~ClipScope() {
    if (pushed) list->PopClipRect();
  }
  ClipScope(ClipScope const&) = delete;
  ClipScope& operator=(ClipScope const&) = delete;
};
}  // namespace

void Painter::rect_filled(ImRect rect, float radius, ImU32 colour) const {
  ClipScope scope(list_, clip_);
  list_->AddRectFilled(rect.Min, rect.Max, faded(colour), radius);
}

void Painter::rect_stroke(ImRect rect, float radius, float width, ImU32 colour, StrokeSide side) const {
  // The toolkit strokes centred on the outline; move the outline by half the width.
  float const shift = side == StrokeSide::Inside ? -width * 0.5f : side == StrokeSide::Outside ? width * 0.5f : 0.0f;
  rect.Expand(shift);
  radius = std::max(0.0f, radius + shift);
  ClipScope scope(list_, clip_);
  list_->AddRect(rect.Min, rect.Max, faded(colour), radius, 0, width);
}

void Painter::circle_filled(ImVec2 centre, float radius, ImU32 colour) const {
  ClipScope scope(list_, clip_);
  list_->AddCircleFilled(centre, radius, faded(colour));
}

void Painter::circle_stroke(ImVec2 centre, float radius, float width, ImU32 colour) const {
  ClipScope scope(list_, clip_);
  list_->AddCircle(centre, radius, faded(colour), 0, width);
}

void Painter::line(ImVec2 a, ImVec2 b, float width, ImU32 colour) const {
  // AddLine would move the segment by half a pixel; shapes here sit exactly where given.
  ImVec2 const points[2] = {a, b};
  ClipScope scope(list_, clip_);
  list_->AddPolyline(points, 2, faded(colour), ImDrawFlags_None, width);
}

void Painter::polyline(std::span<ImVec2 const> points, float width, ImU32 colour, bool closed) const {
  if (points.size() < 2) return;
  ClipScope scope(list_, clip_);
  list_->AddPolyline(points.data(), static_cast<int>(points.size()), faded(colour),
                     closed ? ImDrawFlags_Closed : ImDrawFlags_None, width);
}

void Painter::dashed_polyline(std::span<ImVec2 const> points, float dash, float gap, float width,
                              ImU32 colour) const {
  if (points.size() < 2 || !(dash > 0.0f) || !(gap >= 0.0f)) return;
  ImU32 const c = faded(colour);
  ClipScope scope(list_, clip_);
  bool drawing = true;
  float left = dash;  // length left in the current dash or gap
  std::vector<ImVec2> run{points[0]};
  for (std::size_t i = 1; i < points.size(); ++i) {
    ImVec2 a = points[i - 1];
    ImVec2 const b = points[i];
    float seg = std::hypot(b.x - a.x, b.y - a.y);
    while (seg > 0.0f) {
      float const step = std::min(seg, left);
      float const f = step / seg;
      ImVec2 const p(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f);
      if (drawing) run.push_back(p);
      seg -= step;
      left -= step;
      a = p;
      if (left <= 0.0f) {
        if (drawing && run.size() >= 2) list_->AddPolyline(run.data(), static_cast<int>(run.size()), c, 0, width);
        drawing = !drawing;
        left = drawing ? dash : gap;
        run.assign(1, p);
      }
    }
  }
  if (drawing && run.size() >= 2) list_->AddPolyline(run.data(), static_cast<int>(run.size()), c, 0, width);
}

void Painter::convex_filled(std::span<ImVec2 const> points, ImU32 colour) const {
  if (points.size() < 3) return;
  ClipScope scope(list_, clip_);
  list_->AddConvexPolyFilled(points.data(), static_cast<int>(points.size()), faded(colour));
}

void Painter::mesh(std::span<ImVec2 const> positions, std::span<ImU32 const> colours,
                   std::span<std::uint32_t const> indices) const {
  std::size_t const n = std::min(positions.size(), colours.size());
  if (n == 0 || indices.size() < 3) return;
  std::size_t const m = indices.size() / 3 * 3;
  for (std::size_t i = 0; i < m; ++i)
    if (indices[i] >= n) return;  // a bad index draws nothing rather than garbage
  ClipScope scope(list_, clip_);
  list_->PrimReserve(static_cast<int>(m), static_cast<int>(n));
  ImVec2 const uv = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
  ImDrawIdx const base = static_cast<ImDrawIdx>(list_->_VtxCurrentIdx);
  for (std::size_t i = 0; i < n; ++i) list_->PrimWriteVtx(positions[i], uv, faded(colours[i]));
  for (std::size_t i = 0; i < m; ++i) list_->PrimWriteIdx(static_cast<ImDrawIdx>(base + indices[i]));
}

void Painter::text(ImVec2 pos, std::string_view text, float size, ImU32 colour, FontFamily family) const {
  if (text.empty()) return;
  ImFont* font = family_font(family);
  ImVec2 const extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  frame_texts().push_back({std::string(text), ImRect(pos, pos + extent), colour, size, family});
  ImVec4 const c4(clip_.Min.x, clip_.Min.y, clip_.Max.x, clip_.Max.y);
  list_->AddText(font, size, pos, faded(colour), text.data(), text.data() + text.size(), 0.0f, &c4);
}

void Painter::text_ellipsis(ImVec2 pos, float max_x, std::string_view text, float size, ImU32 colour,
                            FontFamily family) const {
  if (text.empty()) return;
  ImFont* font = family_font(family);
  ImVec2 const extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  if (pos.x + extent.x <= max_x) {
    this->text(pos, text, size, colour, family);
    return;
  }
  // Cut after whole characters (grapheme clusters: a letter with its marks,
  // a Hangul syllable, an emoji sequence) so that the text and "…" end
  // before max_x.
  std::string_view constexpr ellipsis = "\xE2\x80\xA6";
  float const room = max_x - pos.x - measure_text(ellipsis, size, family).x;
  std::size_t cut = 0;
  for (std::size_t const end : core::cut_points(text)) {
    if (font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + end).x > room) break;
    cut = end;
  }
  std::string shown(text.substr(0, cut));
  shown += ellipsis;
  this->text(pos, shown, size, colour, family);
}

float Painter::text_wrapped(ImVec2 pos, float wrap_width, std::string_view text, float size, ImU32 colour,
                            FontFamily family) const {
  if (text.empty()) return 0.0f;
  ImFont* font = family_font(family);
  ImVec2 const extent =
      font->CalcTextSizeA(size, FLT_MAX, wrap_width, text.data(), text.data() + text.size());
  frame_texts().push_back({std::string(text), ImRect(pos, pos + extent), colour, size, family});
  ImVec4 const c4(clip_.Min.x, clip_.Min.y, clip_.Max.x, clip_.Max.y);
  list_->AddText(font, size, pos, faded(colour), text.data(), text.data() + text.size(), wrap_width, &c4);
  return extent.y;
}

namespace {
bool named_key_pressed(ImGuiKey key) {
  int const code = ImGui::GetKeyIndex(key);
  return code >= 0 && ImGui::IsKeyPressed(code, false);
}
}  // namespace

void paint_focus_ring(ImRect rect) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  rect.Expand(kFocusRingGap);
  ImRect ring = rect;
  ring.Expand(kFocusRingWidth);
  // The ring lies outside the control, which may fill its window to the
  // edge (a button in a slot of its own size): it may reach past the
  // window's clip rectangle by its own width, never past the parent's.
  ImRect clip = window->ClipRect;
  clip.Expand(kFocusRingGap + kFocusRingWidth);
  if (window->ParentWindow) clip.ClipWithFull(window->ParentWindow->ClipRect);
  clip.ClipWithFull(ring);
  if (clip.GetWidth() <= 0.0f || clip.GetHeight() <= 0.0f) return;
  Painter(window->DrawList, clip).rect_stroke(rect, kFocusRingRadius, kFocusRingWidth, kFocusRing, StrokeSide::Outside);
}

bool region_enabled() { return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0; }

Response interact(ImRect rect, Sense sense, ImGuiID id) {
  Response r;
  r.id = id;
  r.rect = rect;
  ImGuiContext& g = *GImGui;
  // Whatever can be clicked is a stop of the Tab key's focus cycle.
  ImGuiItemFlags const stop = sense == Sense::Click || sense == Sense::Drag ? ImGuiItemFlags_Inputable : 0;
  if (!ImGui::ItemAdd(rect, id, nullptr, stop)) return r;
  // A control the Tab key reached holds a keyboard focus, as one reached by
  // the arrow keys does: the next Tab goes on from it and Space acts on it.
  if (stop && ((g.LastItemData.StatusFlags & ImGuiItemStatusFlags_FocusedByTabbing) || g.NavActivateInputId == id)) {
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
  }
  // The toolkit starts a Tab from the first control unless an edit is
  // active; from a focused control the Tab goes on to the next one (and
  // from the last back to the first).
  if (stop && g.NavMoveSubmitted && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) && g.NavTabbingDir == 0 &&
      !g.IO.KeyShift && g.NavId == id && g.NavWindow == g.CurrentWindow && !g.NavDisableHighlight) {
    g.NavTabbingDir = +1;
    g.NavTabbingCounter = 1;
    g.NavMoveScoringItems = true;
    g.NavAnyRequest = true;
  }
  bool const enabled = region_enabled();
  if (sense == Sense::None) {
    r.hovered = enabled && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                ImGui::IsMouseHoveringRect(rect.Min, rect.Max);
    return r;
  }
  if (sense == Sense::Hover) {
    r.hovered = enabled && ImGui::ItemHoverable(rect, id);
    return r;
  }
  bool const was_active = g.ActiveId == id;
  // The toolkit lets go of an active control that no frame marks alive; a
  // control added with the Tab key's flag is not marked by the toolkit, so
  // a press held longer than a frame would be dropped before its release.
  if (was_active) ImGui::KeepAliveID(id);
  bool hovered = false, held = false;
  r.clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held, ImGuiButtonFlags_MouseButtonLeft);
  r.hovered = hovered && enabled;
  r.held = held;
  r.has_focus = g.NavId == id && g.NavWindow == g.CurrentWindow;
  // Space or Return activates the control the keyboard focused, as a click
  // would (a mouse click also moves the focus, but hides it, and then the
  // keys leave that control alone); nothing happens while an edit or a drag
  // holds the input.
  if (r.has_focus && enabled && g.ActiveId == 0 && !r.clicked && !g.NavDisableHighlight &&
      (named_key_pressed(ImGuiKey_Space) || named_key_pressed(ImGuiKey_Enter) ||
       named_key_pressed(ImGuiKey_KeyPadEnter)))
    r.clicked = true;
  if (r.has_focus && !g.NavDisableHighlight) paint_focus_ring(rect);
  if (sense == Sense::Drag) {
    r.drag_started = held && !was_active;
    r.dragged = held && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f);
    r.drag_stopped = was_active && g.ActiveId != id;
  }
  return r;
}

Response allocate(ImVec2 size, Sense sense, ImGuiID id) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImRect const rect(window->DC.CursorPos, window->DC.CursorPos + size);
  ImGui::ItemSize(size);
  return interact(rect, sense, id);
}

ImGuiID stable_control_id(ImGuiID seed) {
  struct Seen {
    ImGuiContext* context = nullptr;
    int frame = -1;
    std::unordered_map<ImGuiID, int> count;
  };
  static Seen seen;
  ImGuiContext* const context = ImGui::GetCurrentContext();
  if (seen.context != context || seen.frame != ImGui::GetFrameCount()) {
    seen.context = context;
    seen.frame = ImGui::GetFrameCount();
    seen.count.clear();
  }
  // The seed hashed with the window, so that the order counts per window.
  ImGuiID const key = ImHashData(&seed, sizeof seed, ImGui::GetCurrentWindow()->ID);
  int const nth = seen.count[key]++;
  return nth == 0 ? seed : ImHashData(&nth, sizeof nth, seed);
}

Response allocate(ImVec2 size, Sense sense, std::string_view label) {
  // An empty label would hash to the window's own id.
  if (label.empty()) label = "##kit-empty";
  return allocate(size, sense, ImGui::GetID(label.data(), label.data() + label.size()));
}

void on_hover_text(Response const& response, std::string_view text) {
  if (!response.hovered || text.empty()) return;
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::EndTooltip();
}

ImGuiID kit_id(std::string_view salt, std::uint64_t index) {
  ImGuiID const seed = ImHashStr(salt.data(), salt.size(), 0);
  return ImHashData(&index, sizeof index, seed);
}

ImGuiStorage& kit_memory() { return context_memory(); }

std::any& kit_record_slot(ImGuiID id) { return data().records[id]; }

float animate_bool(ImGuiID id, bool target) {
  ImGuiStorage& mem = kit_memory();
  float* t = mem.GetFloatRef(id, target ? 1.0f : 0.0f);
  float const step = ImGui::GetIO().DeltaTime / kAnimationSeconds;
  *t = target ? std::min(1.0f, *t + step) : std::max(0.0f, *t - step);
  return *t;
}

}  // namespace orbel::app
