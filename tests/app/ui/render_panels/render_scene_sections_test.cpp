/*
 * Tests the Scene tab's source, camera and included sections together with the actions they ask
 * for. The bodies do not change the application state for each button themselves: they note
 * requests, which are carried out once the drawing of the frame is done. Tests prepare the state
 * by hand, click a button by its text and compare the composition with a copy taken before.
 * Prepared scenes and failures are stored with a scene key, and they are shown only while that key
 * equals the one of the current composition.
 */
#include "app/ui/render_panels/render_scene_sections.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/render/render_test_support.hpp"
#include "app/render/workspace.hpp"
#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "app/theme/theme.hpp"
#include "app/ui/ui_test_support.hpp"
#include "compose/prepare.hpp"
#include "compose/timeline.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;
using test::UiRig;

// Builds a filter for tests in which only the presence and number of filters matter; the property
// it names has no special role.
render::Predicate filter(std::string value) {
  return render::Predicate{render::Field{render::Field::Kind::Prop, "side"}, render::PredicateOp::Eq,
                           std::move(value)};
}

TEST(SceneScope, NamesWhatTheScopeNarrows) {
  struct Case {
    std::size_t filters;
    bool types;
    std::optional<render::TimeWindow> window;
    char const* text;
  };
  // The parts come in a fixed order, filters, edge types, time window, and absent ones leave no
  // separator behind. Times are microseconds since 1970: 86'400'000'000 is exactly one day.
  // Fractions take three digits when those suffice and six otherwise, so 2'000'000'250 ends in
  // 20.000250.
  Case const cases[] = {
      {0, false, std::nullopt, "whole graph"},
      {1, true, std::nullopt, "1 filter \u00b7 edge types"},
      {1, false, std::nullopt, "1 filter"},
      {0, true, std::nullopt, "edge types"},
      {2, false, render::TimeWindow{0, 86'400'000'000},
       "2 filters \u00b7 1970-01-01T00:00:00Z \u2013 1970-01-02T00:00:00Z"},
      {3, true, render::TimeWindow{1'500'000, 2'000'000'250},
       "3 filters \u00b7 edge types \u00b7 1970-01-01T00:00:01.500Z \u2013 1970-01-01T00:33:20.000250Z"},
  };
  for (Case const& c : cases) {
    render::Scope scope;
    for (std::size_t i = 0; i < c.filters; ++i) scope.filters.push_back(filter("x" + std::to_string(i)));
    if (c.types) scope.edges.types = std::vector<std::string>{"calls"};
    scope.edges.window = c.window;
    EXPECT_EQ(scope_summary(scope), c.text);
  }
}

// A composition made from the view of a small bundle, and the Scene tab's
// three bodies drawn as the tab draws them: requests carried out after all.
class RenderSceneSections : public testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    state_ = std::make_unique<AppState>(no_resources());
    ASSERT_TRUE(render::open_view_composition(*state_, plain(3, {{0, 1}, {1, 2}})));
    // The requests start empty in each frame, so one click leads to one action and is not repeated
    // by the frames that follow.
    rig_.body = [this] {
      SceneRequests requests;
      scene_source_body("views", tab(), requests);
      scene_camera_body(tab(), fit_, requests);
      scene_included_body(tab());
      carry_out_scene_requests(*state_, requests, fit_);
    };
    rig_.gui.move(ImVec2(900, 900));
  }

  render::RenderTabState& tab() { return state_->render_tab; }
  viewmodel::Composition& comp() { return *tab().current; }
  Workspace& workbench() { return *state_->workspace; }
  // Draws first so that the text's position is current, then clicks it, moves the pointer away and
  // draws again. Callers can therefore check both the state and the painted result at once. A
  // missing text fails the test but returns only from this helper.
  void click(std::string_view text) {
    rig_.frame();
    auto const t = painted(text);
    ASSERT_TRUE(t) << text;
    rig_.click(t->rect.GetCenter());
    rig_.gui.move(ImVec2(900, 900));
    rig_.frame();
  }
  // A prepared scene of `key` with the given counts and bounds.
  void prepare(std::uint64_t key, std::size_t nodes, std::size_t edges, render::Rect bounds = {0, 0, 1, 1},
               std::vector<std::string> notes = {}) {
    // Filled while still mutable and then moved into the entry. The lengths of draw_order and
    // edges are what the panel counts as nodes and edges, so default elements are enough.
    auto scene = std::make_shared<compose::PreparedScene>();
    scene->draw_order.resize(nodes);
    scene->edges.resize(edges);
    scene->bounds = bounds;
    scene->notes = std::move(notes);
    tab().prepared = render::PreparedEntry{key, std::move(scene)};
  }

  std::unique_ptr<AppState> state_;
  UiRig rig_{ImVec2(300, 900)};
  // The zoom at which the graph fits the frame, or empty when there is none. The body reads it in
  // each frame, so tests set it before drawing.
  std::optional<double> fit_;
};

TEST_F(RenderSceneSections, SourceShowsDatasetLayoutScopeAndTheSceneOfThisComposition) {
  comp().scope.filters = {filter("a")};
  comp().scope.edges.types = std::vector<std::string>{"calls"};
  rig_.frame();
  EXPECT_TRUE(painted("views"));
  EXPECT_TRUE(painted("main"));
  EXPECT_TRUE(painted("1 filter \u00b7 edge types"));
  EXPECT_FALSE(painted("In scope")) << "no prepared scene";

  // The key is computed after the scope was edited, so that it belongs to the composition as it
  // now stands.
  prepare(render::scene_key(comp()), 1234, 2);
  rig_.frame();
  EXPECT_TRUE(painted("1\u2009234 nodes \u00b7 2 edges"));

  // With a preparation under way for this key, the spinner row replaces the counts although the
  // finished scene is still stored.
  tab().preparation = render::scene_key(comp());
  rig_.frame();
  EXPECT_TRUE(painted("Preparing the scene\u2026"));
  EXPECT_FALSE(painted("In scope")) << "the spinner row takes its place";

  tab().preparation.reset();
  // One more than the right key is enough to make the scene a stranger's, and its counts must stay
  // hidden.
  prepare(render::scene_key(comp()) + 1, 1234, 2);
  rig_.frame();
  EXPECT_FALSE(painted("In scope")) << "a scene of another key";
}

TEST_F(RenderSceneSections, UseCurrentDataReplacesTheFingerprintsOfAFailedScene) {
  // A fingerprint that nothing in the bundle matches, there to be removed by the button.
  comp().fingerprints = {{"layout:main", "00000000deadbeef"}};
  // Taken with the made-up fingerprint in place. The fingerprints are part of the key, so clearing
  // them below changes it, and the stored failure stops applying without being deleted.
  std::uint64_t const stale = render::scene_key(comp());
  // Neither the text nor the button may appear for a failure that belongs to another key.
  tab().preparation_failure = render::PreparationFailure{stale + 1, "another key's failure"};
  rig_.frame();
  EXPECT_FALSE(painted("another key's failure"));
  EXPECT_FALSE(painted("Use current data"));

  tab().preparation_failure = render::PreparationFailure{stale, "layout `main` was recomputed"};
  rig_.frame();
  ASSERT_TRUE(painted("layout `main` was recomputed"));
  EXPECT_EQ(painted("layout `main` was recomputed")->colour, theme::kWarning);
  EXPECT_EQ(painted("layout `main` was recomputed")->size, 11.0f);
  rig_.hover_text("Use current data");
  EXPECT_TRUE(test::tooltip_shown());
  click("Use current data");
  EXPECT_TRUE(comp().fingerprints.empty()) << "the bundle has no stored layout or analysis to record";
  EXPECT_NE(render::scene_key(comp()), stale);
  rig_.frame();
  EXPECT_FALSE(painted("layout `main` was recomputed")) << "the failure was for the old key";
}

TEST_F(RenderSceneSections, SameWorkbenchViewReplacesTheCameraAtOnceAndUndoRestoresIt) {
  // Composition, workbench and override each get a different camera, so a mix-up between them
  // would show.
  render::Camera const own{{5.0, -5.0}, 3.0};
  comp().camera = own;
  workbench().camera = render::Camera{{1.0, 2.0}, 0.5};
  tab().camera_override = render::RenderCamera{9, 9, 9};
  // Copied before the click; the undo copy and the restored composition are both compared with it
  // as a whole.
  viewmodel::Composition const before = comp();

  click("Use current workbench view");
  EXPECT_FALSE(tab().replace_confirmation);
  EXPECT_NE(comp().camera, own);
  EXPECT_FALSE(tab().camera_override);
  ASSERT_TRUE(tab().previous_composition);
  EXPECT_EQ(*tab().previous_composition, before);
  EXPECT_EQ(comp().name, before.name);
  EXPECT_EQ(comp().look, before.look);
  EXPECT_TRUE(painted("Copied the workbench view."));

  // A new override is set after the copy to show that Undo drops it as well, so the restored
  // camera is the one in effect.
  tab().camera_override = render::RenderCamera{7, 7, 7};
  click("Undo");
  EXPECT_EQ(comp(), before);
  // Undo uses up the stored composition, and with it goes the row that offered it.
  EXPECT_FALSE(tab().previous_composition);
  EXPECT_FALSE(tab().camera_override);
  EXPECT_FALSE(painted("Copied the workbench view."));
}

TEST_F(RenderSceneSections, ADifferentWorkbenchStyleAsksFirst) {
  // A difference in how nodes are coloured is enough to turn the immediate replacement into a
  // question.
  workbench().style.node_color = render::Rgb{1.0f, 0.0f, 0.0f};
  viewmodel::Composition const before = comp();
  click("Use current workbench view");
  EXPECT_TRUE(tab().replace_confirmation);
  EXPECT_EQ(comp(), before) << "the first click only asks";
  EXPECT_TRUE(painted("The workbench maps colour and size differently or shows other records. Replace this "
                      "composition's layout, scope, colours, sizes and camera with the workbench's? The look, output "
                      "and animation stay."));
  EXPECT_FALSE(painted("Use current workbench view"));

  // Declining leaves the composition as it was and stores nothing to undo.
  click("Keep");
  EXPECT_FALSE(tab().replace_confirmation);
  EXPECT_EQ(comp(), before);
  EXPECT_FALSE(tab().previous_composition);

  // Asks a second time, as "Keep" closed the prompt, and then accepts. The style now comes from
  // the workbench while look and output stay.
  click("Use current workbench view");
  click("Replace");
  EXPECT_FALSE(tab().replace_confirmation);
  EXPECT_EQ(comp().style, workbench().style);
  EXPECT_EQ(comp().look, before.look);
  EXPECT_EQ(comp().output, before.output);
  ASSERT_TRUE(tab().previous_composition);
  EXPECT_EQ(*tab().previous_composition, before);
}

TEST_F(RenderSceneSections, WithoutALayoutInTheWorkbenchNothingHappens) {
  // Without a layout there is no view to copy. The differing style is set as well, since it would
  // otherwise bring up the question, and even that must not appear.
  workbench().layout_slot.reset();
  workbench().style.node_color = render::Rgb{1.0f, 0.0f, 0.0f};
  viewmodel::Composition const before = comp();
  click("Use current workbench view");
  EXPECT_EQ(comp(), before);
  EXPECT_FALSE(tab().replace_confirmation);
  EXPECT_FALSE(tab().previous_composition);
  EXPECT_TRUE(state_->notices.empty());
}

TEST_F(RenderSceneSections, CameraRowsAndNotes) {
  struct Case {
    char const* script;
    bool override_camera;
    std::optional<double> fit;
    char const* centre;
    char const* zoom;  // nullptr: no row
    char const* note;
  };
  char const* const still = "Drag the preview to pan; scroll to zoom.";
  char const* const moving =
      "The animation moves the camera. Dragging the preview changes the view only; Capture camera keeps it.";
  // Zoom is shown relative to the fit zoom: 5 / 2.5 gives 2.00, 5 / 0.5 gives 10.00, and the
  // override's 2 / 4 gives 0.50. Without a fit zoom the row is left out. The bloom script does not
  // move the camera, so it keeps the still's note.
  Case const cases[] = {
      {"", false, std::nullopt, "1.50, -2.25", nullptr, still},
      {"", false, 2.5, "1.50, -2.25", "2.00\u00d7 fit", still},
      {"at 1s bloom 2", false, 0.5, "1.50, -2.25", "10.00\u00d7 fit", still},
      {"at 0s fit; at 2s look 1 2 3", true, 4.0, "-0.10, 8.00", "0.50\u00d7 fit", moving},
  };
  for (Case const& c : cases) {
    comp().camera = render::Camera{{1.5, -2.25}, 5.0};
    // The fixture is shared by all cases, so an override from an earlier one has to be cleared.
    tab().camera_override.reset();
    if (c.override_camera) tab().camera_override = render::RenderCamera{-0.1, 8.0, 2.0};
    auto const timeline = compose::parse_timeline_script(c.script);
    ASSERT_TRUE(timeline) << c.script;
    tab().timeline = *timeline;
    fit_ = c.fit;
    rig_.frame();
    EXPECT_TRUE(painted(c.centre)) << c.script;
    EXPECT_EQ(painted("Zoom").has_value(), c.zoom != nullptr) << c.script;
    if (c.zoom) {
      EXPECT_TRUE(painted(c.zoom)) << c.zoom;
    }
    EXPECT_TRUE(painted(c.note)) << c.script;
  }
}

TEST_F(RenderSceneSections, FitGraphFramesThePreparedScene) {
  // Output 1080 x 1080 and bounds 200 x 100: 0.92 x min(1080 / 200, 1080 / 100).
  comp().output.width = comp().output.height = 1080;
  prepare(render::scene_key(comp()), 3, 2, {0, 0, 200, 100}, {"2 edges without a time are left out"});
  // The graph's width is the tighter side: 1080 / 200 = 5.4 against 1080 / 100 = 10.8, and 0.92 ×
  // 5.4 = 4.968.
  fit_ = render::fit_zoom(1080, 1080, tab().prepared->scene.get());
  ASSERT_TRUE(fit_);
  EXPECT_DOUBLE_EQ(*fit_, 4.968);

  render::Camera const own{{5.0, 5.0}, 1.0};
  comp().camera = own;
  auto const moving = compose::parse_timeline_script("at 0s fit; at 2s look 1 2 3");
  ASSERT_TRUE(moving);
  tab().timeline = *moving;
  // While the script moves the camera, the fit goes into the override and leaves the composition
  // alone. The centre (100, 50) is the middle of the 200 by 100 bounds.
  click("Fit graph");
  ASSERT_TRUE(tab().camera_override);
  EXPECT_EQ(*tab().camera_override, (render::RenderCamera{100.0, 50.0, *fit_}));
  EXPECT_EQ(comp().camera, own) << "the script's camera is not the composition's";
  EXPECT_TRUE(painted("2 edges without a time are left out")) << "the scene's notes under Included";

  tab().camera_override.reset();
  // With no camera keys left, the same button writes to the composition's own camera and sets no
  // override.
  tab().timeline.clear();
  click("Fit graph");
  EXPECT_FALSE(tab().camera_override);
  EXPECT_EQ(comp().camera, (render::Camera{{100.0, 50.0}, *fit_}));

  fit_.reset();
  comp().camera = own;
  click("Fit graph");
  EXPECT_EQ(comp().camera, own) << "nothing to fit without a fit zoom";
}

}  // namespace
}  // namespace orbel::app::ui
