/*
 * Checks that the edge and node colour controls report edits as script commands instead of
 * changing the colour or mode themselves. The body passes in the current mode and colour and a
 * command list; clicks on segments or popup swatches append to that list, and the test plays the
 * panel's part by updating the mode. Popups need a frame after the opening click before their
 * swatches can be located.
 */
#include "app/ui/side_tabs/colour_controls.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/kit/kit_test_support.hpp"
#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;
using test::UiRig;

// The list expected after one edge colour edit. An empty optional stands for edges coloured from
// their nodes.
std::vector<script::ScriptCommand> edge(std::optional<std::string> colour) {
  return {script::ScriptCommand{script::EdgeColorCommand{std::move(colour)}}};
}

TEST(ColourControls, ColourTextRoundsAndClampsEachChannel) {
  struct Case {
    Rgb colour;
    std::string_view text;
  };
  float const nan = std::numeric_limits<float>::quiet_NaN();
  // Channels are scaled to 255 and rounded: 0.5 gives 127.5 and so 80, 0.25 gives 63.75 and so 40.
  // Values outside 0 to 1 are clamped, and NaN becomes 00.
  for (auto const& c : std::initializer_list<Case>{{{0.5f, 1.0f, 0.0f}, "#80ff00"},
                                                   {{1.02f, -0.3f, 0.25f}, "#ff0040"},
                                                   {{140.0f / 255, 145.0f / 255, 158.0f / 255}, "#8c919e"},
                                                   {{nan, 0.0f, 1.0f}, "#0000ff"}}) {
    EXPECT_EQ(colour_text(c.colour), c.text);
  }
}

// The position of the second "Highlight" swatch of an open colour popup.
ImVec2 second_highlight() {
  // Moves 26 right from the first swatch to the second, then 10 further in, and likewise 6 + 10
  // down from the label. A missing label fails the check and yields the origin, so nothing empty
  // is dereferenced.
  auto const h = painted("Highlight");
  EXPECT_TRUE(h);
  return h ? ImVec2(h->rect.Min.x + 26 + 10, h->rect.Max.y + 6 + 10) : ImVec2();
}

TEST(ColourControls, SwitchingModesAppendsFixedCommandsAndTheSwatchFollowsNextFrame) {
  UiRig rig(ImVec2(400, 600));
  std::uint8_t mode = kEdgeColourFromNodes;
  Rgb single{0.1f, 0.9f, 0.2f};  // a colour used before: the switch ignores it
  std::vector<script::ScriptCommand> commands;
  bool swatch_drawn = false;
  rig.body = [&] {
    // The segmented control takes one 24-point line; the swatch a second.
    float const top = ImGui::GetCursorScreenPos().y;
    edge_colour_control(mode, single, commands);
    // The segmented control alone advances the cursor by 24 plus spacing, which stays under 40; a
    // second line for the swatch takes it past that.
    swatch_drawn = ImGui::GetCursorScreenPos().y - top > 24 + 16;
  };
  rig.gui.move(ImVec2(390, 590));
  rig.frame();
  EXPECT_FALSE(swatch_drawn);
  rig.click(painted("Single colour")->rect.GetCenter());
  EXPECT_EQ(commands, edge("#8c919e"));
  EXPECT_FALSE(swatch_drawn) << "the swatch follows the mode at the start of the frame";
  mode = kEdgeColourSingle;  // the panel runs the command
  commands.clear();
  rig.frame();
  EXPECT_TRUE(swatch_drawn);
  EXPECT_TRUE(commands.empty());

  rig.click(painted("From nodes")->rect.GetCenter());
  EXPECT_EQ(commands, edge(std::nullopt));
}

TEST(ColourControls, PickedColoursAppendTheirCommands) {
  UiRig rig(ImVec2(400, 600));
  std::vector<script::ScriptCommand> commands;
  ImRect swatch;
  rig.body = [&] {
    edge_colour_control(kEdgeColourSingle, Rgb{0.5f, 0.5f, 0.5f}, commands);
    // The swatch is the last item the control submits, so ImGui's last-item rectangle is its
    // rectangle as long as nothing is drawn in between.
    swatch = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  };
  rig.frame();
  rig.click(swatch.GetCenter());
  rig.frame();
  rig.click(second_highlight());
  EXPECT_EQ(commands, edge("#ffb020"));

  UiRig node_rig(ImVec2(400, 600));
  std::vector<script::ScriptCommand> node_commands;
  node_rig.body = [&] { node_colour_control(Rgb{0.2f, 0.2f, 0.2f}, node_commands); };
  node_rig.frame();
  auto const text = painted("Node colour");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->colour, theme::kDim);
  // The swatch sits left of its label, so 14 before the text lands on it.
  node_rig.click(ImVec2(text->rect.Min.x - 14, text->rect.GetCenter().y));
  node_rig.frame();
  node_rig.click(second_highlight());
  EXPECT_EQ(node_commands,
            (std::vector<script::ScriptCommand>{script::ScriptCommand{script::NodeColorCommand{"#ffb020"}}}));
}

}  // namespace
}  // namespace orbel::app::ui
