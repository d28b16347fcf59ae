/*
 * Tests the logic around the render workspace and then the workspace as drawn. The first part
 * covers the keys that tell when a preview or a prepared scene is out of date, the zoom that fits
 * a scene, the values driven by an animation, and the path of rendered frames from the incoming
 * queue through a texture maker into the live or checked image. The second part draws the
 * workspace over a small bundle, where the first frame composes a render if a layout is chosen.
 * Frame tests count textures through their storage, so a leaked or early freed texture shows up as
 * a wrong count.
 */
#include "app/render/workspace.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/render/compositions.hpp"
#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/side_tabs/result_rows.hpp"
#include "app/ui/ui_test_support.hpp"
#include "compose/look.hpp"
#include "compose/video_job.hpp"

namespace orbel::app::render {
namespace {

using test::painted;

// Both sides of a key comparison start from this value, so a difference in the keys can come only
// from the change under test.
viewmodel::Composition base() {
  viewmodel::Composition c;
  c.schema = 1;
  c.name = "Composition";
  c.dataset_id = "ds";
  c.layout = "main";
  c.animation.script = "at 0s fit";
  return c;
}

// Known results of 64-bit FNV-1a. They catch a wrong constant or a swapped xor and multiply, which
// would still give keys that look plausible.
TEST(ChangeKeys, FnvPublishedVectors) {
  EXPECT_EQ(compose::fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(compose::fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(compose::fnv1a64("foobar"), 0x85944171f73967e8ull);
}

// The change gets both the composition and the tab, because the preview key is computed from both
// while the scene key needs the composition alone. In the table below, a change of scene is also a
// change of preview.
struct Change {
  char const* what;
  std::function<void(viewmodel::Composition&, RenderTabState&)> apply;
  bool preview_changes;
  bool scene_changes;
};

TEST(ChangeKeys, PreviewAndSceneKeysFollowWhatTheyShow) {
  render::Predicate filter;
  filter.field.name = "rank";
  filter.op = render::PredicateOp::Gt;
  filter.value = "1";
  Change const changes[] = {
      {"name", [](auto& c, auto&) { c.name = "Trip"; }, false, false},
      {"destination", [](auto& c, auto&) { c.output.destination = "/tmp/out.png"; }, false, false},
      {"quality", [](auto& c, auto&) { c.output.quality = viewmodel::Quality::Ultra; }, false, false},
      {"look", [](auto& c, auto&) { c.look.bloom = 2; }, true, false},
      {"camera", [](auto& c, auto&) { c.camera.zoom = 2; }, true, false},
      {"time", [](auto& c, auto&) { c.time = 1.5; }, true, false},
      {"size", [](auto& c, auto&) { c.output.width = 640; }, true, false},
      {"script",
       [](auto& c, auto& tab) {
         // The script is set in the given composition and in the tab's current one, so that the
         // two agree when the key is taken.
         c.animation.script = "at 1s fit";
         tab.current->animation.script = c.animation.script;
       },
       true, false},
      {"override", [](auto&, auto& tab) { tab.camera_override = RenderCamera{0, 0, 1}; }, true, false},
      {"layout", [](auto& c, auto&) { c.layout = "other"; }, true, true},
      {"scope", [filter](auto& c, auto&) { c.scope.filters.push_back(filter); }, true, true},
      {"edges", [](auto& c, auto&) { c.scope.edges.types = std::vector<std::string>{"road"}; }, true, true},
      {"style", [](auto& c, auto&) { c.style.show_edges = !c.style.show_edges; }, true, true},
      {"fingerprints", [](auto& c, auto&) { c.fingerprints["derived/layout/main"] = "abc"; }, true, true},
  };
  viewmodel::Composition const c0 = base();
  RenderTabState tab0;
  tab0.current = c0;
  std::uint64_t const preview0 = preview_key(tab0, c0);
  std::uint64_t const scene0 = scene_key(c0);
  for (Change const& change : changes) {
    SCOPED_TRACE(change.what);
    // Each row starts from fresh copies, so a row can't pass because of a change made by the row
    // before it.
    viewmodel::Composition c = c0;
    RenderTabState tab;
    tab.current = c0;
    change.apply(c, tab);
    EXPECT_EQ(preview_key(tab, c) != preview0, change.preview_changes);
    EXPECT_EQ(scene_key(c) != scene0, change.scene_changes);
  }
  // Overrides differing only in one number give different keys.
  RenderTabState a, b;
  a.current = b.current = c0;
  a.camera_override = RenderCamera{1, 2, 3};
  // As 32-bit floats both zooms would be 3, so this fails if the key is built from rounded
  // numbers. The view would then stay stale after a very small zoom.
  b.camera_override = RenderCamera{1, 2, 3.0000001};
  EXPECT_NE(preview_key(a, c0), preview_key(b, c0));
}

TEST(FitZoom, FillsNinetyTwoPercentOfTheTighterDirection) {
  // Without a prepared scene there are no bounds to fit, so the result is empty and not some
  // default zoom.
  EXPECT_FALSE(fit_zoom(1080, 1080, nullptr));
  compose::PreparedScene scene;
  scene.bounds = {-100, 0, 100, 100};
  // The bounds are 200 wide and 100 high. Width allows 0.92 * 1080 / 200 = 4.968 and height twice
  // that, so the smaller one wins.
  EXPECT_NEAR(*fit_zoom(1080, 1080, &scene), 4.968, 1e-12);
  // The aspect is a 32-bit float: 1920 / 1080 is 1.77777779.
  EXPECT_NEAR(*fit_zoom(1920, 1080, &scene), 0.92 * 1.77777779 * 1080 / 200.0, 1e-6);
  scene.bounds = {0, 0, 100, 200};
  // Now the height of 200 limits: it allows 4.968, while the width of 100 would allow 17.664.
  EXPECT_NEAR(*fit_zoom(1920, 1080, &scene), 0.92 * 1080 / 200.0, 1e-9);
  scene.bounds = {5, 5, 5, 5};  // a point: extents raised to 0.001
  // Neither the empty size nor the empty extent may lead to a division by zero. The output counts
  // as square, which gives 993.6 / 0.001 = 993600.
  EXPECT_NEAR(*fit_zoom(0, 0, &scene), 0.92 * 1080 / 0.001, 1e-6);
}

TEST(AnimatedValues, KeysWithATrackInOrderWithTheSampledValue) {
  // The script names exposure before node-glow, but the result is expected in the order of the
  // track kinds, 2 before 10. The look track has no value of its own in the list.
  auto timeline = compose::parse_timeline_script("at 0s exposure 1\nat 0s node-glow 2\nat 0s look 0 0 1");
  ASSERT_TRUE(timeline);
  viewmodel::Look look;
  // These differ from the script's numbers on purpose, to show that the values are read from the
  // look passed in and not from the timeline.
  look.node_glow = 2.5f;
  look.exposure = -1.0f;
  auto const values = animated_values(*timeline, look);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0], (std::pair<compose::TrackKind, float>{2, 2.5f}));
  EXPECT_EQ(values[1], (std::pair<compose::TrackKind, float>{10, -1.0f}));

  RenderTabState tab;
  tab.timeline = *timeline;
  tab.current = base();
  EXPECT_TRUE(look_tab_animated_values(tab).empty()) << "no prepared scene";
  tab.prepared = PreparedEntry{1, std::make_shared<compose::PreparedScene>()};
  auto const sampled = look_tab_animated_values(tab);
  ASSERT_EQ(sampled.size(), 2u);
  // Here the look is sampled from the timeline, so the script's own 2 and 1 come back.
  EXPECT_EQ(sampled[0].second, 2.0f);
  EXPECT_EQ(sampled[1].second, 1.0f);
}

// A texture maker that counts the textures alive.
struct TextureCount {
  int alive = 0;
  int made = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  // The maker and the textures it hands out point back to this object, so it must outlive them.
  // The tests declare it before the tab, which is therefore destroyed first.
  GuiTextureMaker maker() {
    return [this](std::span<std::uint8_t const> rgba, std::uint32_t w, std::uint32_t h,
                  std::string_view name) -> std::optional<GuiTexture> {
      EXPECT_EQ(name, "render-preview");
      // Four bytes per pixel. A frame with too few bytes has to be dropped before it gets here, as
      // a real upload would read past its end.
      EXPECT_EQ(rgba.size(), std::size_t(w) * h * 4);
      ++alive;
      ++made;
      sizes.emplace_back(w, h);
      // A shared_ptr built with a deleter runs it when the last owner goes, even though the
      // pointer is null. That is how alive goes down.
      return GuiTexture{static_cast<std::uintptr_t>(made), w, h,
                        std::shared_ptr<void>(nullptr, [this](void*) { --alive; })};
    };
  }
};

PreviewFrame frame(std::uint8_t kind, std::uint64_t seq, std::uint32_t w = 2, std::uint32_t h = 2) {
  PreviewFrame f;
  f.info.kind = kind;
  f.info.seq = seq;
  f.info.width = w;
  f.info.height = h;
  f.rgba.assign(std::size_t(w) * h * 4, 200);
  return f;
}

TEST(PreviewFrames, TakenOldestFirstByKindAndRequest) {
  struct Case {
    char const* what;
    std::function<void(RenderTabState&)> setup;
    std::vector<PreviewFrame> frames;
    std::optional<std::uint64_t> live_seq;     // of the image shown afterwards
    std::optional<std::uint64_t> checked_seq;  // of the checked frame shown afterwards
    bool live_pending, check_pending;
  };
  // One byte short of the 16 that a 2×2 frame needs.
  auto const short_frame = [] {
    PreviewFrame f = frame(kLivePreview, 9);
    f.rgba.pop_back();
    return f;
  };
  std::vector<Case> cases;
  // Both frames are taken in order, so the image of 4 replaces that of 3. Since 4 is the number
  // asked for, the request is no longer pending.
  cases.push_back({"two live frames",
                   [](RenderTabState& t) { t.live_request = {true, 4, 0, {}}; },
                   {frame(kLivePreview, 3), frame(kLivePreview, 4)}, 4, std::nullopt, false, false});
  // Frame 6 answers a check that 7 has replaced, so it is dropped and the wait for 7 goes on.
  cases.push_back({"an older checked frame",
                   [](RenderTabState& t) { t.check_request = {true, 7, 0, {}}; },
                   {frame(kCheckedFrame, 6)}, std::nullopt, std::nullopt, false, true});
  // The number matches, but nobody is waiting for a check any more, so the frame is dropped.
  cases.push_back({"a checked frame with no check pending",
                   [](RenderTabState& t) { t.check_request = {false, 7, 0, {}}; },
                   {frame(kCheckedFrame, 7)}, std::nullopt, std::nullopt, false, false});
  cases.push_back({"the checked frame asked for",
                   [](RenderTabState& t) { t.check_request = {true, 7, 0, {}}; },
                   {frame(kCheckedFrame, 7)}, std::nullopt, 7, false, false});
  // The unusable frame must leave the image already shown in place, so number 1 is still there
  // afterwards.
  cases.push_back({"a short frame",
                   [](RenderTabState& t) { t.live_image = ShownFrame{GuiTexture{77, 2, 2, nullptr}, {.seq = 1}}; },
                   {short_frame()}, 1, std::nullopt, false, false});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextureCount count;
    RenderTabState tab;
    c.setup(tab);
    tab.incoming_frames = std::move(c.frames);
    take_preview_frames(tab, count.maker(), 16384);
    EXPECT_TRUE(tab.incoming_frames.empty());
    EXPECT_EQ(tab.live_image ? std::optional(tab.live_image->info.seq) : std::nullopt, c.live_seq);
    EXPECT_EQ(tab.checked_image ? std::optional(tab.checked_image->info.seq) : std::nullopt, c.checked_seq);
    EXPECT_EQ(tab.live_request.pending, c.live_pending);
    EXPECT_EQ(tab.check_request.pending, c.check_pending);
    // Counts the textures still held that came from the maker. The texture set up by hand for the
    // short frame has no storage and is left out. use_count is needed because the maker's storage
    // holds a null pointer and would test as false.
    EXPECT_EQ(count.alive, (tab.live_image && tab.live_image->texture.storage.use_count() > 0 ? 1 : 0) +
                               (tab.checked_image && tab.checked_image->texture.storage.use_count() > 0 ? 1 : 0));
  }
}

TEST(PreviewFrames, WideFrameIsReducedAndReplacedTexturesAreFreed) {
  TextureCount count;
  RenderTabState tab;
  PreviewFrame wide = frame(kLivePreview, 1, 20000, 3);
  // A step of 8 bytes is two pixels, so reds of 0 and 200 alternate along the row.
  for (std::size_t i = 0; i < wide.rgba.size(); i += 8) wide.rgba[i] = 0;  // every other pixel's red is 0
  tab.incoming_frames.push_back(std::move(wide));
  take_preview_frames(tab, count.maker(), 16384);
  ASSERT_TRUE(tab.live_image);
  // 20000 is over the limit of 16384, so both sides are halved. The odd height of 3 rounds up to
  // 2, which keeps the last row.
  EXPECT_EQ(count.sizes.back(), (std::pair<std::uint32_t, std::uint32_t>{10000, 2}));
  EXPECT_EQ(tab.live_image->info.width, 20000u) << "the description keeps the rendered size";

  // Each new frame replaces the one before it, so a hundred more textures are made and all but the
  // last must be freed.
  for (int i = 0; i < 100; ++i) {
    tab.incoming_frames.push_back(frame(kLivePreview, 2 + i));
    take_preview_frames(tab, count.maker(), 16384);
  }
  EXPECT_EQ(count.alive, 1);
}

TEST(PreviewFrames, DownsampleAveragesBlocks) {
  std::vector<std::uint8_t> const px{0, 0, 0, 255, 100, 0, 0, 255, 50, 0, 0, 255,  //
                                     100, 0, 0, 255, 100, 0, 0, 255, 51, 0, 0, 255,  //
                                     10, 20, 30, 40, 10, 20, 30, 40, 9, 9, 9, 9};
  std::uint32_t w = 0, h = 0;
  auto const out = downsample_rgba(px, 3, 3, 2, w, h);
  EXPECT_EQ(w, 2u);
  EXPECT_EQ(h, 2u);
  // The first block is (0 + 100 + 100 + 100) / 4 = 75. The right column has only 50 and 51, whose
  // mean of 50.5 rounds up to 51. Blocks cut off by the edge average just the pixels they have, so
  // the corner stays 9.
  EXPECT_EQ(out, (std::vector<std::uint8_t>{75, 0, 0, 255, 51, 0, 0, 255, 10, 20, 30, 40, 9, 9, 9, 9}));
}

// The workspace over an open bundle in the GUI harness.
class RenderWorkspace : public testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    state_ = std::make_unique<AppState>(no_resources());
    // The workspace is put together by hand instead of through the loader. Naming a layout slot is
    // enough for the first frame to compose a render.
    app::Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = plain(2, {{0, 1}});
    ws.layout_slot = "main";
    state_->workspace = std::move(ws);
  }
  RenderTabState& tab() { return state_->render_tab; }
  void whole_frame() {
    gui_.frame([&] {
      ImVec2 const d = ImGui::GetIO().DisplaySize;
      // Leaves 44 points free at the top and 28 at the bottom, so the workspace does not fill the
      // display.
      draw_render_workspace(*state_, ImRect(0, 44, d.x, d.y - 28));
    });
  }
  // A hidden window can still be found by name, so Active has to be checked as well.
  bool window_shown(char const* name) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w && w->Active;
  }
  std::unique_ptr<AppState> state_;
  test::GuiHarness gui_;
};

TEST_F(RenderWorkspace, WithoutACompositionOnlyTheCompositionSection) {
  std::vector<std::string> titles;
  for (RenderTab t : {RenderTab::Scene, RenderTab::Look, RenderTab::Output}) {
    // Each tab body gets a rig of its own, and no composition is ever made because the whole
    // workspace is not drawn here.
    test::UiRig rig(ImVec2(300, 600));
    rig.body = [&] { draw_render_tab_body(t, *state_); };
    rig.frame();
    for (char const* title : {"Composition", "Source", "Camera", "Included", "Preset", "Nodes", "Edges", "Light",
                              "Effects", "Size", "Quality", "Image", "Video"})
      if (painted(title)) titles.push_back(title);
  }
  // A single entry also means that only one of the three tabs paints the section; a second would
  // add the title again.
  EXPECT_EQ(titles, std::vector<std::string>{"Composition"});
}

TEST_F(RenderWorkspace, TitleRowNamesTheTabAndItsSubtitle) {
  whole_frame();
  ASSERT_TRUE(tab().current) << "the first frame composes one";
  struct Case {
    RenderTab tab;
    char const* title;
    char const* subtitle;
    std::vector<char const*> sections;
  };
  Case const cases[] = {
      {RenderTab::Scene, "Scene", "Composition", {"Source", "Camera", "Included"}},
      {RenderTab::Look, "Look", "soft-glow", {"Preset", "Nodes", "Edges", "Light", "Effects"}},
      {RenderTab::Output, "Output", "1920×1080", {"Size", "Quality", "Image"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.title);
    tab().tab = c.tab;
    whole_frame();
    auto const title = painted(c.title);
    ASSERT_TRUE(title);
    // The subtitle sits on the title's row, right of it.
    bool on_row = false;
    // The subtitle's text can occur elsewhere in the panel, as "Composition" is also a section
    // title. So all painted texts are searched for one whose centre is within 4 points of the
    // title's and which starts to its right.
    for (auto const& t : app::painted_kit_texts())
      on_row = on_row || (t.text == c.subtitle && std::abs(t.rect.GetCenter().y - title->rect.GetCenter().y) < 4.0f &&
                          t.rect.Min.x > title->rect.Max.x);
    EXPECT_TRUE(on_row) << c.subtitle;
    for (char const* s : c.sections) EXPECT_TRUE(painted(s)) << s;
  }
}

TEST_F(RenderWorkspace, AnimationPanelOnlyForAVideoFromTheNextFrame) {
  whole_frame();
  ASSERT_TRUE(tab().current);
  EXPECT_TRUE(window_shown("render-controls"));
  EXPECT_FALSE(window_shown("render-animation"));
  // The mode is changed between frames, and the very next frame must already show the panel.
  tab().current->mode = viewmodel::Mode::Video;
  whole_frame();
  EXPECT_TRUE(window_shown("render-animation"));
  EXPECT_TRUE(painted("Capture camera"));
  tab().current->mode = viewmodel::Mode::Image;
  whole_frame();
  EXPECT_FALSE(window_shown("render-animation"));
}

TEST_F(RenderWorkspace, ControlsPanelWidthStaysWithinItsLimits) {
  whole_frame();
  ImRect const start = gui_.window_rect("render-controls");
  EXPECT_NEAR(start.GetWidth(), kControlsWidth, 0.5f);
  for (float target : {-400.0f, 1200.0f}) {
    // The edge is looked up in each pass, because the drag to the minimum has moved it.
    ImRect const r = gui_.window_rect("render-controls");
    gui_.move(ImVec2(r.Max.x - 2, r.GetCenter().y));
    whole_frame();
    gui_.press();
    whole_frame();
    // Twenty steps with a frame each, as a real drag would arrive. The pointer ends far outside
    // the limits, so the width has to be clamped and not merely stopped near them.
    for (int i = 0; i < 20; ++i) {
      gui_.move(ImVec2(r.Max.x - 2 + target * (i + 1) / 20.0f, r.GetCenter().y));
      whole_frame();
    }
    gui_.release();
    whole_frame();
    float const w = gui_.window_rect("render-controls").GetWidth();
    EXPECT_NEAR(w, target < 0 ? kControlsMinWidth : kControlsMaxWidth, 0.5f) << target;
  }
}

TEST_F(RenderWorkspace, WithoutALayoutOneNoticeInAHundredFramesThenALayoutComposes) {
  // Without a slot each frame meets the same obstacle, so the notice has to be given once and not
  // a hundred times.
  state_->workspace->layout_slot.reset();
  for (int i = 0; i < 100; ++i) whole_frame();
  EXPECT_FALSE(tab().current);
  ASSERT_EQ(state_->notices.size(), 1u);
  EXPECT_EQ(state_->notices[0].text, "compute a layout before composing a render");
  state_->workspace->layout_slot = "main";
  // Nothing but drawing happens here: the workspace must notice the new slot by itself, and an
  // earlier refusal must not block it.
  whole_frame();
  ASSERT_TRUE(tab().current);
  EXPECT_EQ(tab().current->layout, "main");
  EXPECT_EQ(state_->notices.size(), 1u);
}

TEST_F(RenderWorkspace, ModeSwitchComposesOnceAndLeavingStopsPlayback) {
  test::UiRig rig(ImVec2(400, 200));
  rig.body = [&] { ui::mode_switch(*state_); };
  rig.frame();
  rig.click(painted("Render")->rect.GetCenter());
  ASSERT_TRUE(state_->render_mode);
  ASSERT_TRUE(tab().current);
  EXPECT_EQ(tab().current->name, "Composition");
  // Acts as if playback were running, so that leaving Render has something to stop.
  tab().play_start = PlayStart{state_->now(), 0.0};
  rig.click(painted("Workbench")->rect.GetCenter());
  EXPECT_FALSE(state_->render_mode);
  EXPECT_FALSE(tab().play_start);
  rig.click(painted("Render")->rect.GetCenter());
  ASSERT_TRUE(tab().current);
  EXPECT_EQ(tab().current->name, "Composition");
  // One name after entering twice shows that the second visit kept the existing composition
  // instead of composing another.
  EXPECT_EQ(tab().composition_names, std::vector<std::string>{"Composition"});
}

}  // namespace
}  // namespace orbel::app::render
