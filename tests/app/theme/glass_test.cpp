/*
 * Checks the glass look of panels at three levels: the colour test and rewrite of a single
 * rectangle, the rewriting of finished ImGui draw data, and the direct painting of a backdrop.
 * Expected colours are written premultiplied and turned into ImGui's straight-alpha form before
 * they are compared with vertices. The draw-data tests render a frame in a GuiHarness, copy what
 * they need, and then let glassify_panel_shapes change the lists in place. The last test runs the
 * same frame through both splicing paths and compares what each would draw.
 */
#include "app/theme/glass.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/kit/facade.hpp"
#include "app/support/gui_harness.hpp"
#include "app/kit/kit_test_support.hpp"
#include "core/random.hpp"

namespace orbel::app::theme {
namespace {

// A 100 by 50 rectangle whose top corners have different radii, 6 on the left and 4 on the right,
// so that swapping them would shift the ends of the highlight line.
GlassRect panel(Premultiplied fill) { return GlassRect{ImRect(10, 20, 110, 70), 6.0f, 4.0f, fill, false, false}; }

TEST(Glass, PredicateAcceptsThePanelFillFadedAndNothingElse) {
  struct Case {
    GlassRect shape;
    bool glass;
  };
  // This and the next shape carry the exact panel fill that the first case accepts, so only the
  // flag can be the reason for their rejection.
  GlassRect stroked = panel({15, 15, 16, 189});
  stroked.stroked = true;
  GlassRect textured = panel({15, 15, 16, 189});
  textured.textured = true;
  // A fade scales all four channels together: alpha 95 is 95/189 = 0.503 of the panel, which takes
  // 15 to 7.5, stored as 8. Colour channels may miss the scaled value by 1 for rounding, but alpha
  // may not exceed 189 or fall below 32.
  Case const cases[] = {
      {panel({15, 15, 16, 189}), true},
      {panel({8, 8, 8, 95}), true},    // faded to one half
      {panel({3, 3, 3, 32}), true},    // the faintest fade still recognised
      {panel({3, 3, 3, 31}), false},   // below it
      {panel({16, 15, 16, 189}), true},  // one channel off by 1
      {panel({15, 15, 18, 189}), false},  // off by 2
      {panel({17, 15, 16, 189}), false},
      {panel({15, 15, 16, 190}), false},  // more opaque than the panel colour
      {stroked, false},
      {textured, false},
  };
  for (auto const& c : cases)
    EXPECT_EQ(glass_fade(c.shape).has_value(), c.glass)
        << int(c.shape.fill.r) << "," << int(c.shape.fill.g) << "," << int(c.shape.fill.b) << ","
        << int(c.shape.fill.a) << " stroked " << c.shape.stroked << " textured " << c.shape.textured;
}

TEST(Glass, RewriteWithAndWithoutTheTexture) {
  ImRect const screen(0, 0, 200, 100);
  struct Case {
    Premultiplied fill;
    Premultiplied opaque;  // the no-texture fill
    std::uint8_t tint;
    std::uint8_t line;
  };
  // The second row is the first at fade 95/189 = 0.503: opaque 255 becomes 128, 20 becomes 10, 22
  // becomes 11, and the line's 13 becomes 6.5, stored as 7.
  Case const cases[] = {
      {{15, 15, 16, 189}, {20, 20, 22, 255}, 255, 13},
      {{8, 8, 8, 95}, {10, 10, 11, 128}, 128, 7},
  };
  for (auto const& c : cases) {
    auto const plain = rewrite_glass(panel(c.fill), false, screen);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->fill, c.opaque) << int(c.fill.a);
    EXPECT_FALSE(plain->under.has_value());
    EXPECT_FALSE(plain->top_line.has_value());

    auto const glass = rewrite_glass(panel(c.fill), true, screen);
    ASSERT_TRUE(glass.has_value());
    EXPECT_EQ(glass->fill, c.fill);  // the rectangle itself is unchanged, on top
    ASSERT_TRUE(glass->under.has_value());
    EXPECT_EQ(glass->under->tint, c.tint);
    // Texture coordinates are the rectangle's corners divided by the screen size: 10/200 = 0.05,
    // 20/100 = 0.2, 110/200 = 0.55 and 70/100 = 0.7.
    EXPECT_FLOAT_EQ(glass->under->uv_min.x, 0.05f);
    EXPECT_FLOAT_EQ(glass->under->uv_min.y, 0.2f);
    EXPECT_FLOAT_EQ(glass->under->uv_max.x, 0.55f);
    EXPECT_FLOAT_EQ(glass->under->uv_max.y, 0.7f);
    ASSERT_TRUE(glass->top_line.has_value());
    EXPECT_EQ(glass->top_line->colour, (Premultiplied{c.line, c.line, c.line, c.line}));
    // From left + top-left radius to right - top-right radius, half a point down.
    EXPECT_FLOAT_EQ(glass->top_line->from.x, 16.0f);
    EXPECT_FLOAT_EQ(glass->top_line->to.x, 106.0f);
    EXPECT_FLOAT_EQ(glass->top_line->from.y, 20.5f);
    EXPECT_FLOAT_EQ(glass->top_line->to.y, 20.5f);
  }
  // Having a texture does not widen what is recognised: a fill one alpha step below the limit gets
  // no rewrite at all.
  EXPECT_FALSE(rewrite_glass(panel({3, 3, 3, 31}), true, screen).has_value());
}

struct ListShape {
  int commands = 0;
  std::vector<ImTextureID> textures;
  std::vector<unsigned> counts;
};

// ImGui returns null for a window it has never seen, so a frame that submits `name` must have run
// first.
ImDrawList const* window_list(char const* name) { return ImGui::FindWindowByName(name)->DrawList; }

// A window in the panel colour holding a button and a line of text.
void panel_window() {
  ImGui::SetNextWindowPos(ImVec2(40, 30));
  ImGui::SetNextWindowSize(ImVec2(300, 200));
  ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  ImGui::TextUnformatted("hello");
  ImGui::Button("press");
  end_window();
}

// One frame of the panel window, its background in the panel colour, rounded.
ImDrawList const& panel_frame(test::GuiHarness& gui) {
  // The style has to be set before the frame, because ImGui reads it while it emits the window
  // background. The returned list belongs to the ImGui context: it is valid only while `gui`
  // lives, and a later rewrite of the draw data shows through the same reference.
  ImGui::GetStyle().WindowRounding = 5.0f;
  ImGui::GetStyle().Colors[ImGuiCol_WindowBg] =
      ImGui::ColorConvertU32ToFloat4(straight_from_premultiplied(15, 15, 16, 189));
  gui.frame(panel_window);
  return *window_list("panel");
}

TEST(Glass, DrawDataRecolouredWithoutTheTexture) {
  test::GuiHarness gui;
  ImDrawList const& list = panel_frame(gui);
  // Copies are needed because the rewrite works on the very list that `list` refers to.
  std::vector<ImDrawVert> const before(list.VtxBuffer.begin(), list.VtxBuffer.end());
  std::vector<ImDrawIdx> const idx_before(list.IdxBuffer.begin(), list.IdxBuffer.end());
  glassify_panel_shapes(*gui.draw_data(), std::nullopt, ImRect(0, 0, 1632, 918));
  ASSERT_EQ(list.VtxBuffer.Size, static_cast<int>(before.size()));
  EXPECT_EQ(std::vector<ImDrawIdx>(list.IdxBuffer.begin(), list.IdxBuffer.end()), idx_before);
  ImU32 const panel_col = straight_from_premultiplied(15, 15, 16, 189);
  ImU32 const opaque = straight_from_premultiplied(20, 20, 22, 255);
  int recoloured = 0, kept = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i].col == panel_col) {
      EXPECT_EQ(list.VtxBuffer[static_cast<int>(i)].col, opaque) << i;
      ++recoloured;
    } else if ((before[i].col & IM_COL32_A_MASK) != 0) {
      EXPECT_EQ(list.VtxBuffer[static_cast<int>(i)].col, before[i].col) << i;
      ++kept;
    }
  }
  // Without these two counts the loop would also pass on a frame that held no panel, or nothing
  // but the panel.
  EXPECT_GT(recoloured, 0);
  EXPECT_GT(kept, 0);
}

TEST(Glass, DrawDataSplicedWithTheTexture) {
  test::GuiHarness gui;
  ImDrawList const& list = panel_frame(gui);
  ImTextureID const atlas = ImGui::GetIO().Fonts->TexID;
  // An arbitrary handle that is only compared, never drawn from; it has to differ from the font
  // atlas.
  auto const glass_tex = reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(77));
  ImU32 const panel_col = straight_from_premultiplied(15, 15, 16, 189);
  // The original primitives as colour sequences, to check order and counts.
  std::vector<ImU32> const before_cols = [&] {
    std::vector<ImU32> v;
    for (auto const& x : list.VtxBuffer) v.push_back(x.col);
    return v;
  }();
  int const before_vtx = list.VtxBuffer.Size;
  glassify_panel_shapes(*gui.draw_data(), glass_tex, ImRect(0, 0, 1632, 918));

  // The first command draws the textured copy, the next the panel and what follows.
  ASSERT_GE(list.CmdBuffer.Size, 2);
  EXPECT_EQ(list.CmdBuffer[0].TextureId, glass_tex);
  EXPECT_EQ(list.CmdBuffer[1].TextureId, atlas);
  ImDrawCmd const& under = list.CmdBuffer[0];
  // An index is relative to its command's VtxOffset, so both are added to reach the vertex. Each
  // vertex must sample the point of the texture that lies under it on screen, hence position
  // divided by screen size.
  for (unsigned i = under.IdxOffset; i < under.IdxOffset + under.ElemCount; ++i) {
    ImDrawVert const& v = list.VtxBuffer[static_cast<int>(under.VtxOffset + list.IdxBuffer[static_cast<int>(i)])];
    EXPECT_NEAR(v.uv.x, v.pos.x / 1632.0f, 1e-5f);
    EXPECT_NEAR(v.uv.y, v.pos.y / 918.0f, 1e-5f);
    // At full fade the tint is 255, so visible vertices of the copy are plain white; the
    // transparent edge vertices are not checked.
    if ((v.col & IM_COL32_A_MASK) != 0) {
      EXPECT_EQ(v.col, IM_COL32(255, 255, 255, 255));
    }
  }
  // Counts the panel's solid vertices and its transparent edge vertices, which have the same
  // colour with alpha cleared. The textured copy duplicates both kinds.
  int const copy_vtx = static_cast<int>(std::count_if(before_cols.begin(), before_cols.end(), [&](ImU32 c) {
    return c == panel_col || c == (panel_col & ~IM_COL32_A_MASK);
  }));
  // Textured copy and a 4-vertex highlight line added; the rest unchanged in order.
  EXPECT_EQ(list.VtxBuffer.Size, before_vtx + copy_vtx + 4);
  std::vector<ImU32> after_cols;
  // The textured copy fills the first `copy_vtx` slots, so skipping them leaves the panel, the
  // highlight line and then the rest of the original list.
  for (int i = copy_vtx; i < list.VtxBuffer.Size; ++i) after_cols.push_back(list.VtxBuffer[i].col);
  ImU32 const line = straight_from_premultiplied(13, 13, 13, 13);
  // Remove the line's four vertices: the remaining sequence is the original one.
  auto it = std::search_n(after_cols.begin(), after_cols.end(), 4, line);
  ASSERT_NE(it, after_cols.end());
  EXPECT_EQ(it - after_cols.begin(), copy_vtx);  // right after the panel itself
  after_cols.erase(it, it + 4);
  EXPECT_EQ(after_cols, before_cols);
  // Renderers size their vertex buffer from this total, so it has to be brought up to date after
  // vertices are added.
  EXPECT_EQ(gui.draw_data()->TotalVtxCount, [&] {
    int n = 0;
    for (int i = 0; i < gui.draw_data()->CmdListsCount; ++i) n += gui.draw_data()->CmdLists[i]->VtxBuffer.Size;
    return n;
  }());
}

TEST(Glass, BackdropPaintsInOrderWithAndWithoutTexture) {
  test::GuiHarness gui;
  ImRect const r(100, 100, 300, 200);
  struct Case {
    bool texture;
    bool shadow;
  };
  // One harness serves all three cases, so the texture is set in each frame; the last case must
  // clear the handle that the second one left.
  for (Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
    std::vector<ImDrawCmd> cmds;
    std::vector<test::Vertex> verts;
    gui.frame([&] {
      set_glass_texture(c.texture ? std::optional<ImTextureID>(reinterpret_cast<ImTextureID>(std::intptr_t{9}))
                                  : std::nullopt);
      test::in_window([&] {
        ImDrawList* list = ImGui::GetWindowDrawList();
        int const cmd_before = list->CmdBuffer.Size;
        verts = test::added_vertices([&] {
          paint_glass_backdrop(Painter::current(), r, 6.0f,
                               c.shadow ? std::optional<Shadow>(Shadow{}) : std::nullopt, true);
        });
        // Starts at the command already open before painting, because new shapes with the same
        // texture and clip extend that command instead of adding one.
        for (int i = cmd_before - 1; i < list->CmdBuffer.Size; ++i) cmds.push_back(list->CmdBuffer[i]);
      });
    });
    SCOPED_TRACE(testing::Message() << "texture " << c.texture << " shadow " << c.shadow);
    ImU32 const fill = c.texture ? straight_from_premultiplied(12, 12, 13, 136) : kOpaquePanel;
    ImU32 const outline = straight_from_premultiplied(13, 13, 13, 13);
    ImU32 const top = straight_from_premultiplied(15, 15, 15, 15);
    // Gives the lowest index of a vertex in that colour, or -1. Comparing these indices shows the
    // order in which the fill, the outline and the top line were emitted.
    auto first_of = [&](ImU32 col) {
      for (std::size_t i = 0; i < verts.size(); ++i)
        if (verts[i].col == col) return static_cast<int>(i);
      return -1;
    };
    int const f = first_of(fill), o = first_of(outline), t = first_of(top);
    ASSERT_GE(f, 0);
    ASSERT_GE(o, 0);
    ASSERT_GE(t, 0);
    EXPECT_LT(f, o);
    EXPECT_LT(o, t);
    // The highlight runs from left + 6 to right - 6 half a point below the top.
    float lo = FLT_MAX, hi = -FLT_MAX;
    for (auto const& v : verts)
      if (v.col == top) lo = std::min(lo, v.pos.x), hi = std::max(hi, v.pos.x);
    EXPECT_NEAR(lo, 106.0f, 0.51f);
    EXPECT_NEAR(hi, 294.0f, 0.51f);
    bool textured = false;
    for (auto const& cmd : cmds) textured = textured || cmd.TextureId == reinterpret_cast<ImTextureID>(std::intptr_t{9});
    EXPECT_EQ(textured, c.texture);
    // A shadow vertex is black with some alpha: its colour bits are zero but the whole value is
    // not.
    bool shadow_first = !verts.empty() && (verts.front().col & 0x00ffffffu) == 0 && verts.front().col != 0;
    if (c.shadow) {
      EXPECT_TRUE(shadow_first);
    } else if (!c.texture) {
      EXPECT_EQ(verts.front().col, fill);
    }
  }
}

namespace splice {

// What a renderer draws from a list: per command its texture, clip and
// callback, per index the vertex it addresses.
struct Drawn {
  ImTextureID texture;
  ImVec4 clip;
  ImDrawCallback callback;
  ImDrawVert vertex;
  bool operator==(Drawn const& o) const {
    return texture == o.texture && clip.x == o.clip.x && clip.y == o.clip.y && clip.z == o.clip.z &&
           clip.w == o.clip.w && callback == o.callback && vertex.pos.x == o.vertex.pos.x &&
           vertex.pos.y == o.vertex.pos.y && vertex.uv.x == o.vertex.uv.x && vertex.uv.y == o.vertex.uv.y &&
           vertex.col == o.vertex.col;
  }
};

// Replaces each index by the vertex it addresses, so two lists compare equal even if their
// vertices are stored in a different order, use other offsets, or have one command cut into two
// with the same texture and clip.
std::vector<Drawn> drawn(ImDrawList const& list) {
  std::vector<Drawn> out;
  for (ImDrawCmd const& c : list.CmdBuffer) {
    if (c.UserCallback) {
      out.push_back({c.TextureId, c.ClipRect, c.UserCallback, {}});
      continue;
    }
    for (unsigned i = c.IdxOffset; i < c.IdxOffset + c.ElemCount / 3 * 3; ++i)
      out.push_back({c.TextureId, c.ClipRect, nullptr,
                     list.VtxBuffer[static_cast<int>(c.VtxOffset + list.IdxBuffer[static_cast<int>(i)])]});
  }
  return out;
}

// Does nothing because only its address matters: it shows that the callback kept its place among
// the draws.
void marker(ImDrawList const*, ImDrawCmd const*) {}

// A varied frame: glass panels at several fades and radii among other
// shapes, text, windows with glass backgrounds, split channels drawn out of
// vertex order, a callback, and (when `big`) a list past 65,535 vertices.
void varied_frame(std::uint64_t seed, bool big) {
  // The seed fixes the whole frame, so a failing seed can be run again.
  core::Xoshiro256 rng(seed);
  auto unit = [&] { return static_cast<float>(rng.unit()); };
  auto glass = [&] {
    // The fade starts at 0.17 because 189 * 0.17 = 32.1 rounds to 32, the faintest alpha still
    // recognised as glass.
    double const k = 0.17 + 0.83 * rng.unit();
    auto ch = [&](double v) { return static_cast<std::uint8_t>(std::lround(v * k)); };
    return straight_from_premultiplied(ch(15), ch(15), ch(16), ch(189));
  };
  ImDrawList* bg = ImGui::GetBackgroundDrawList();
  // On about half the seeds fills have no transparent edge vertices, so the same shape has a
  // different vertex layout.
  if (rng.unit() < 0.5) bg->Flags &= ~ImDrawListFlags_AntiAliasedFill;
  int const shapes = big ? 4000 : 60 + static_cast<int>(rng.unit() * 200);
  for (int i = 0; i < shapes; ++i) {
    ImVec2 const a(unit() * 1500, unit() * 800), b(a.x + 4 + unit() * 200, a.y + 4 + unit() * 100);
    float const radius = rng.unit() < 0.3 ? 0.0f : unit() * 10;
    switch (static_cast<int>(rng.unit() * 7)) {
      case 0:
      case 1: bg->AddRectFilled(a, b, glass(), radius); break;
      case 2: bg->AddRectFilled(a, b, IM_COL32(200, 80, 40, 120), radius); break;
      case 3: bg->AddLine(a, b, glass(), 1.0f + unit() * 3); break;
      case 4: bg->AddText(a, IM_COL32_WHITE, "glass 1 234"); break;
      // In a big frame circles get 40 segments and an opaque colour that is not glass, which adds
      // many vertices that the rewrite must carry along unchanged.
      case 5: bg->AddCircleFilled(a, 3 + unit() * 30, big ? IM_COL32(9, 9, 9, 255) : glass(), big ? 40 : 0); break;
      // The upper right corner is white and the others have separately drawn fades, so a single
      // rectangle mixes glass colours with another colour.
      default: bg->AddRectFilledMultiColor(a, b, glass(), IM_COL32_WHITE, glass(), glass()); break;
    }
    // Placed halfway so that glass shapes can lie on both sides of a command that has no indices.
    if (i == shapes / 2) bg->AddCallback(marker, nullptr);
  }
  ImGui::GetStyle().Colors[ImGuiCol_WindowBg] = ImGui::ColorConvertU32ToFloat4(glass());
  ImGui::GetStyle().Colors[ImGuiCol_ChildBg] = ImGui::ColorConvertU32ToFloat4(glass());
  ImGui::GetStyle().WindowRounding = rng.unit() < 0.5 ? 0.0f : 6.0f;
  for (int w = 0; w < 3; ++w) {
    ImGui::SetNextWindowPos(ImVec2(50.0f + 400.0f * static_cast<float>(w), 100));
    ImGui::SetNextWindowSize(ImVec2(350, 300));
    ImGui::Begin(fmt::format("w{}", w).c_str(), nullptr, ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextUnformatted("text");
    ImGui::Button("button");
    ImGui::BeginChild("child", ImVec2(200, 80));
    ImGui::TextUnformatted("inside");
    ImGui::EndChild();
    // Channels: the later-drawn glass rectangle's vertices come first.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 const p = ImGui::GetCursorScreenPos();
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    // With its own clip, the rectangle drawn last gets a command of its own.
    if (w == 1) dl->PushClipRect(p, ImVec2(p.x + 60, p.y + 30), true);
    dl->AddRectFilled(p, ImVec2(p.x + 80, p.y + 40), glass(), 4.0f);
    if (w == 1) dl->PopClipRect();
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(ImVec2(p.x + 100, p.y), ImVec2(p.x + 180, p.y + 40), glass(), 4.0f);
    // Merging puts channel 0's indices before channel 1's but leaves the vertices where they are,
    // so draw order and vertex order now disagree.
    dl->ChannelsMerge();
    ImGui::End();
  }
}

}  // namespace splice

// With a renderer that takes vertex offsets the copies are appended and the
// commands cut, leaving the list's own vertices where they were; what the
// renderer draws (textures, clips, callbacks and every index's vertex, in
// order) is the same as from the general writer's rebuilt list.
TEST(Glass, AppendedCopiesDrawWhatTheWriterDraws) {
  auto const glass_tex = reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(77));
  ImRect const screen(0, 0, 1632, 918);
  for (std::uint64_t seed = 1; seed <= 24; ++seed) {
    test::GuiHarness gui;
    ImGuiIO& io = ImGui::GetIO();
    // Must be set before the frame: with 16-bit indices, ImGui needs vertex offsets to build a
    // list past 65,535 vertices.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    // Seeds 8, 16 and 24 build the big frame.
    bool const big = seed % 8 == 0;
    gui.frame([&] { splice::varied_frame(seed, big); });
    ImDrawData const& data = *gui.draw_data();
    std::vector<ImDrawList*> general, offsets;
    for (int i = 0; i < data.CmdListsCount; ++i) {
      // Each path gets its own deep copy, and the frame's lists stay untouched as the reference
      // for `before`. The clones belong to this test and are deleted at the end of each seed.
      general.push_back(data.CmdLists[i]->CloneOutput());
      offsets.push_back(data.CmdLists[i]->CloneOutput());
    }
    auto run = [&](std::vector<ImDrawList*>& lists, bool with_offsets) {
      // Copies only the outer structure, then points it at the clones, so the rewrite changes
      // those and not the frame. The backend flag set just before the call decides which path it
      // takes.
      ImDrawData d = data;
      d.CmdLists = lists.data();
      if (with_offsets) io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
      else io.BackendFlags &= ~ImGuiBackendFlags_RendererHasVtxOffset;
      glassify_panel_shapes(d, glass_tex, screen);
      return d.TotalVtxCount;
    };
    int const total_general = run(general, false);
    int const total_offsets = run(offsets, true);
    EXPECT_EQ(total_offsets, total_general) << seed;
    bool spliced = false, past_small = false;
    for (std::size_t i = 0; i < general.size(); ++i) {
      ImDrawList const& before = *data.CmdLists[i];
      EXPECT_EQ(offsets[i]->VtxBuffer.Size, general[i]->VtxBuffer.Size) << "seed " << seed << " list " << i;
      // The lists are compared as a plain condition, so a failure prints the seed and list number
      // and not thousands of vertices.
      EXPECT_TRUE(splice::drawn(*offsets[i]) == splice::drawn(*general[i])) << "seed " << seed << " list " << i;
      bool glass = false;
      for (ImDrawCmd const& c : general[i]->CmdBuffer) glass = glass || c.TextureId == glass_tex;
      // The appending path keeps every vertex of the list in its place; the
      // background list, drawn without split channels, takes it.
      bool kept = offsets[i]->VtxBuffer.Size >= before.VtxBuffer.Size;
      for (int v = 0; kept && v < before.VtxBuffer.Size; ++v)
        kept = std::memcmp(&offsets[i]->VtxBuffer[v], &before.VtxBuffer[v], sizeof(ImDrawVert)) == 0;
      // ImGui places the background list ahead of the windows' lists, so index 0 is the one with
      // the random shapes.
      if (i == 0) {
        EXPECT_TRUE(glass && kept) << "seed " << seed;
      }
      spliced = spliced || glass;
      past_small = past_small || general[i]->VtxBuffer.Size > 65535;
    }
    // Guards against an empty comparison: each seed must have produced some glass, and each big
    // seed a rewritten list too long for 16-bit indices alone.
    EXPECT_TRUE(spliced) << seed;
    if (big) {
      EXPECT_TRUE(past_small) << seed;
    }
    for (ImDrawList* l : general) IM_DELETE(l);
    for (ImDrawList* l : offsets) IM_DELETE(l);
  }
}

}  // namespace
}  // namespace orbel::app::theme
