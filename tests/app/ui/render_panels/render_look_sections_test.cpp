/*
 * Exercises the look sections of the render panel on a real composition, opened from a small
 * three-node bundle. The fixture owns the application state, and the section bodies edit the look
 * inside it directly, so a drag or click is checked by reading that look afterwards. Painted texts
 * and colours show what the user sees, while hover texts are caught from the log of a frame.
 * Animated values reach the sections as pairs of track kind and number, separate from the base
 * values the sliders edit.
 */
#include "app/ui/render_panels/render_look_sections.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/render/render_test_support.hpp"
#include "app/render/workspace.hpp"
#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "app/theme/theme.hpp"
#include "app/ui/type_into.hpp"
#include "app/ui/ui_test_support.hpp"
#include "compose/look.hpp"
#include "compose/prepare.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;
using test::UiRig;

// A composition made from the view of a small bundle, as the workspace makes
// its first one.
class RenderLookSections : public testing::ViewBundles {
 protected:
  // The base class is set up first, since the bundle helper plain() belongs to it. If the
  // composition cannot be opened, the ASSERT fails the setup and the test body does not run.
  void SetUp() override {
    ViewBundles::SetUp();
    state_ = std::make_unique<AppState>(no_resources());
    ASSERT_TRUE(render::open_view_composition(*state_, plain(3, {{0, 1}, {1, 2}})));
  }
  // Dereferences the current composition without a check; SetUp has to have opened one.
  viewmodel::Composition& comp() { return *state_->render_tab.current; }
  viewmodel::Look& look() { return comp().look; }

  std::unique_ptr<AppState> state_;
};

// The painted text on the same row as `label`, right of it, equal to `text`.
bool row_shows(std::string_view label, std::string_view text) {
  auto const l = painted(label);
  if (!l) return false;
  // Label and value may differ in height, so their vertical centres are compared with a tolerance
  // of 2 points instead of their edges.
  for (auto const& t : painted_kit_texts())
    if (t.text == text && t.rect.Min.x > l->rect.Max.x && std::abs(t.rect.GetCenter().y - l->rect.GetCenter().y) < 2.0f)
      return true;
  return false;
}

// Selects which section a case of the table below draws.
enum class Body { Nodes, Edges, Light, Effects };

// Checks each slider for four things: the value shown at first, both ends of its range, that the
// preset's name survives an edit, and that no other member of the look moves.
TEST_F(RenderLookSections, EveryRowShowsItsValueAndDragsWithinItsRange) {
  struct Case {
    Body body;
    char const* label;
    float viewmodel::Look::*member;
    float min, max;
    char const* text;  // at the new composition's value
  };
  using L = viewmodel::Look;
  // The member pointer ties a label to the field it must edit. Labels may repeat across sections,
  // as "Glow" does for nodes and edges, which works because a case draws one section only.
  Case const cases[] = {
      {Body::Nodes, "Size", &L::node_scale, 0.05f, 6.0f, "1.00"},
      {Body::Nodes, "Shading", &L::node_shading, 0.0f, 1.0f, "0.60"},
      {Body::Nodes, "Glow", &L::node_glow, 0.0f, 3.0f, "0.50"},
      {Body::Nodes, "Follow zoom", &L::zoom_scaling, 0.0f, 1.0f, "0.00"},
      {Body::Edges, "Width", &L::edge_width, 0.1f, 6.0f, "0.9"},
      {Body::Edges, "Opacity", &L::edge_opacity, 0.01f, 1.0f, "0.25"},
      {Body::Edges, "Curvature", &L::curvature, -0.5f, 0.5f, "0.15"},
      {Body::Edges, "Gradient", &L::gradient, 0.0f, 1.0f, "1.00"},
      {Body::Edges, "Glow", &L::edge_glow, 0.0f, 3.0f, "0.10"},
      {Body::Light, "Bloom", &L::bloom, 0.0f, 3.0f, "0.50"},
      {Body::Light, "Radius", &L::glow_radius, 4.0f, 160.0f, "24.0"},
      {Body::Light, "Exposure", &L::exposure, -3.0f, 3.0f, "0.00"},
      {Body::Effects, "Twinkle", &L::twinkle, 0.0f, 3.0f, "0.00"},
      {Body::Effects, "Twinkle rate", &L::twinkle_rate, 0.01f, 2.0f, "0.15/s"},
      {Body::Effects, "Pulses", &L::pulses, 0.0f, 3.0f, "0.00"},
      {Body::Effects, "Pulse speed", &L::pulse_speed, 10.0f, 1000.0f, "120"},
      {Body::Effects, "Spacing", &L::pulse_spacing, 40.0f, 2000.0f, "360"},
      {Body::Effects, "Edges lit", &L::pulse_share, 0.0f, 1.0f, "25%"},
  };
  // The look's own defaults (a composition made from the view also carries
  // the workbench's node and edge sizes over).
  viewmodel::Look const fresh;
  for (Case const& c : cases) {
    // The fixture's look outlives the loop, so it is reset here; otherwise the maximum left by one
    // case would fail the next comparison with the defaults.
    look() = fresh;
    UiRig rig(ImVec2(300, 700));
    rig.body = [&] {
      switch (c.body) {
        case Body::Nodes: look_nodes_body(look(), {}); break;
        case Body::Edges: look_edges_body(look(), {}); break;
        case Body::Light: look_light_body(look(), {}, state_->render_tab.timeline); break;
        case Body::Effects: look_effects_body(look(), {}, comp().seed); break;
      }
    };
    rig.gui.move(ImVec2(900, 900));
    rig.frame();
    EXPECT_TRUE(row_shows(c.label, c.text)) << c.label << " should show " << c.text;
    // The distances are chosen to overshoot: the drag goes far past the left end and then far past
    // the right end, so the value must stop at the range's limits.
    rig.drag_slider(c.label, -400.0f);
    EXPECT_FLOAT_EQ(look().*c.member, c.min) << c.label;
    rig.drag_slider(c.label, 2000.0f);
    EXPECT_FLOAT_EQ(look().*c.member, c.max) << c.label;
    EXPECT_EQ(look().preset, "soft-glow") << "moving " << c.label << " keeps the preset's name";
    // Puts the one edited member back to its default and compares the whole look. Any difference
    // that remains is a value the slider should not have touched.
    viewmodel::Look others = look();
    others.*c.member = fresh.*c.member;
    EXPECT_EQ(others, fresh) << c.label << " changed another value";
  }
}

TEST_F(RenderLookSections, PresetButtonsFollowTheLooksPreset) {
  UiRig rig;
  rig.body = [&] { look_preset_body(look()); };
  rig.gui.move(ImVec2(900, 900));
  // Draws a frame before reading, so the list reflects the look as it is at the time of the call.
  // EXPECT and the second lookup are used because a lambda returning a value cannot contain an
  // ASSERT.
  auto const primaries = [&] {
    rig.frame();
    std::vector<std::string> out;
    for (char const* label : {"Restrained ink", "Soft glow", "Luminous edges"}) {
      EXPECT_TRUE(painted(label)) << label;
      // A primary button has black text, a secondary one bright text.
      if (painted(label) && painted(label)->colour == IM_COL32(0, 0, 0, 255)) out.emplace_back(label);
    }
    return out;
  };
  EXPECT_EQ(primaries(), std::vector<std::string>{"Soft glow"});
  EXPECT_TRUE(painted("A preset sets the look; colour and size mappings stay."));

  rig.click(painted("Luminous edges")->rect.GetCenter());
  EXPECT_EQ(look().preset, "luminous");
  EXPECT_EQ(primaries(), std::vector<std::string>{"Luminous edges"});
  // Switches to the light section to show that the click changed values and not just the name:
  // bloom starts at 0.50 in a new look and now reads 1.00.
  rig.body = [&] { look_light_body(look(), {}, state_->render_tab.timeline); };
  rig.frame();
  EXPECT_TRUE(row_shows("Bloom", "1.00"));

  look().preset = "Soft glow";  // as a hand-edited file may name it
  rig.body = [&] { look_preset_body(look()); };
  // The preset is compared by its stored name "soft-glow", so the button's label stored in its
  // place matches nothing.
  EXPECT_TRUE(primaries().empty());
}

TEST_F(RenderLookSections, AnimatedRowHasTheDotAndHoverLineWhileADragSetsTheBase) {
  // Kind 9 belongs to Bloom and kind 10 to Exposure, as the dots below confirm. The second pair of
  // kind 9 must be ignored, so the hover text has to say 0.80 and not 2.00.
  std::vector<std::pair<compose::TrackKind, float>> const animated{{9, 0.8f}, {9, 2.0f}, {10, -1.0f}};
  UiRig rig;
  std::string logged;
  // The log is replaced in each frame, so it holds the hover text of the latest frame alone and an
  // older one cannot satisfy a check.
  rig.body = [&] {
    logged = test::logged_while([&] { look_light_body(look(), animated, state_->render_tab.timeline); });
  };
  rig.gui.move(ImVec2(900, 900));
  rig.frame();
  // Searches for the dot by colour in the strip left of the label. The strip ends one point before
  // the text, because the label itself could otherwise be taken for the dot.
  auto const dot_beside = [&](char const* label) {
    ImRect const row = painted(label)->rect;
    return test::colour_bounds(theme::kText, ImRect(0.0f, row.Min.y - 6.0f, row.Min.x - 1.0f, row.Max.y + 6.0f))
        .has_value();
  };
  EXPECT_TRUE(dot_beside("Bloom"));
  EXPECT_TRUE(dot_beside("Exposure"));
  EXPECT_FALSE(dot_beside("Radius"));

  float const y = painted("Bloom")->rect.GetCenter().y;
  rig.hover(ImVec2(180, y));
  rig.frame();
  EXPECT_NE(logged.find("Animated: 0.80 at this moment."), std::string::npos) << "the first pair of the key: " << logged;

  // Copied before the drag, so that the comparison covers the whole look. Bloom goes to 3, the end
  // of its range, although the animation gives 0.80 at this moment.
  viewmodel::Look expected = look();
  rig.drag_slider("Bloom", 2000.0f);
  expected.bloom = 3.0f;
  EXPECT_EQ(look(), expected) << "only the base value moves";
}

// Draws the complete Look tab instead of one section, so the animated values must be worked out
// from the timeline in the state.
TEST_F(RenderLookSections, LookTabMarksTimelineKeysAndFadesANodesSwitchedOff) {
  auto& tab = state_->render_tab;
  // Both keys hold the same value, so the hover text reads 0.80 whichever moment between them is
  // drawn.
  auto const timeline = compose::parse_timeline_script("at 0s bloom 0.8; at 5s bloom 0.8");
  ASSERT_TRUE(timeline);
  tab.timeline = *timeline;
  // Files an empty scene under the key computed from the composition as it stands here.
  tab.prepared = render::PreparedEntry{render::scene_key(comp()), std::make_shared<compose::PreparedScene>()};
  tab.tab = render::RenderTab::Look;
  look().nodes = false;

  UiRig rig(ImVec2(300, 900));
  std::string logged;
  rig.body = [&] { logged = test::logged_while([&] { render::draw_render_tab_body(render::RenderTab::Look, *state_); }); };
  rig.gui.move(ImVec2(900, 900));
  rig.frame();
  ASSERT_TRUE(painted("Nodes") && painted("Edges") && painted("Bloom"));
  // The Nodes body at 38 % opacity: its value texts are #EDEDED at alpha 96.
  ImRect const nodes(0.0f, painted("Nodes")->rect.Max.y, 300.0f, painted("Edges")->rect.Min.y);
  // The area runs from below the "Nodes" heading to the "Edges" heading, so text of other sections
  // cannot match. An alpha of 96 comes from 0.38 × 255 = 96.9 with the fraction dropped.
  EXPECT_TRUE(test::colour_bounds(IM_COL32(0xed, 0xed, 0xed, 96), nodes)) << "faded while switched off";
  // Fading is a matter of looks alone: the slider still reaches its maximum of 6, and the edit
  // does not switch the nodes back on.
  rig.drag_slider("Size", 2000.0f);
  EXPECT_FLOAT_EQ(look().node_scale, 6.0f) << "the faded sliders still edit";
  EXPECT_FALSE(look().nodes);

  ImRect const bloom = painted("Bloom")->rect;
  EXPECT_TRUE(test::colour_bounds(theme::kText, ImRect(0.0f, bloom.Min.y - 6.0f, bloom.Min.x - 1.0f, bloom.Max.y + 6.0f)));
  rig.hover(ImVec2(180, bloom.GetCenter().y));
  rig.frame();
  EXPECT_NE(logged.find("Animated: 0.80 at this moment."), std::string::npos) << logged;
}

TEST_F(RenderLookSections, NotesAndTheFollowZoomHoverText) {
  UiRig rig;
  std::string logged;
  rig.body = [&] {
    logged = test::logged_while([&] {
      look_nodes_body(look(), {});
      look_edges_body(look(), {});
    });
  };
  rig.gui.move(ImVec2(900, 900));
  rig.frame();
  EXPECT_TRUE(painted("Edges blend from source to target colour; parallel and reciprocal edges bend apart."));
  rig.hover(ImVec2(180, painted("Follow zoom")->rect.GetCenter().y));
  rig.frame();
  EXPECT_NE(logged.find("0 keeps nodes one size on screen; 1 scales them with the zoom."), std::string::npos)
      << logged;
  // Moves to a neighbouring row to show that the explanation goes away, which works because the
  // log is taken anew in each frame.
  rig.hover(ImVec2(180, painted("Shading")->rect.GetCenter().y));
  rig.frame();
  EXPECT_EQ(logged.find("0 keeps nodes"), std::string::npos) << "only the Follow zoom row";
}

TEST_F(RenderLookSections, BackgroundSaysAnimatedOnlyForItsKey) {
  struct Case {
    char const* script;
    bool animated;
  };
  // The list of animated values passed below is empty in all three cases, so the mark has to come
  // from the background key in the timeline.
  for (Case const c : {Case{"", false}, Case{"at 1s bloom 2", false}, Case{"at 2s background #101820", true}}) {
    auto const timeline = compose::parse_timeline_script(c.script);
    ASSERT_TRUE(timeline) << c.script;
    UiRig rig;
    rig.body = [&] { look_light_body(look(), {}, *timeline); };
    rig.frame();
    EXPECT_TRUE(painted("Background")) << c.script;
    EXPECT_EQ(painted("animated").has_value(), c.animated) << c.script;
  }
}

TEST_F(RenderLookSections, SeedStopsAtItsUpperEnd) {
  UiRig rig;
  rig.body = [&] { look_effects_body(look(), {}, comp().seed); };
  test::type_into(rig, "##effects-seed", "99999999999");
  // The typed 99999999999 is larger than 2^32 - 1, so the seed must stop there and not wrap round
  // to some smaller number.
  EXPECT_EQ(comp().seed, 4294967295u);
  EXPECT_TRUE(painted("Twinkle and pulses are decorative light, fixed by node and edge ids and the seed; they do not "
                      "show observed flows. A still shows them at its moment."));
}

// The lookup goes by order in the list, not by size: kind 9 gives 0.8 although 2.0 follows. A kind
// that is absent, or an empty list, gives no value, which differs from an animated value of 0.
TEST(AnimatedValueOf, TakesTheFirstPairOfTheKey) {
  std::vector<std::pair<compose::TrackKind, float>> const values{{3, 1.5f}, {9, 0.8f}, {9, 2.0f}};
  EXPECT_EQ(animated_value_of(values, 9), 0.8f);
  EXPECT_EQ(animated_value_of(values, 3), 1.5f);
  EXPECT_EQ(animated_value_of(values, 4), std::nullopt);
  EXPECT_EQ(animated_value_of({}, 0), std::nullopt);
}

}  // namespace
}  // namespace orbel::app::ui
