// The welcome row on one real window under the private X server, read back
// and checked by measured positions and fills (never a pixel golden).
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/shell/panels.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/test_home.hpp"
#include "app/ui/welcome_actions.hpp"
#include "core/png_writer.hpp"

namespace orbel::app::ui {
namespace {

int brightness(std::array<std::uint8_t, 4> p) { return (p[0] + p[1] + p[2]) / 3; }

TEST(WelcomeActionsWindow, RowIsCentredWithItsFills) {
  test::TestHome::get().reset();
  std::optional<ImVec2> row_start;
  test::DriverOptions options;
  options.services.draw_main_ui = [&](AppState& state) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(616, 120));
    ImGui::Begin("welcome", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    row_start = ImGui::GetCursorScreenPos();
    welcome_actions(state);
    ImGui::End();
    return empty_rect();
  };
  test::AppDriver driver(std::move(options));
  driver.steps(4);
  auto const frame = driver.read_frame();
  ASSERT_TRUE(frame);
  ASSERT_TRUE(row_start);
  std::filesystem::path const out = std::filesystem::current_path() / "test-output";
  std::filesystem::create_directories(out);
  auto const saved =
      core::encode_png(out / "welcome_actions.png", frame->width, frame->height, core::PngColour::Rgba, frame->rgba);
  EXPECT_TRUE(saved) << saved.error().display();
  auto px = [&](float x, float y) { return frame->at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)); };

  // The primary fill near #EDEDED: its bright run along a row just inside the
  // top edge (above the label) spans the 124-point slot after 172 points of
  // leading space.
  float const y = row_start->y + 3.0f;
  float first = -1, last = -1;
  for (float x = 0; x < 616; x += 1.0f) {
    auto const p = px(x, y);
    if (brightness(p) > 0xe0 && std::abs(p[0] - 0xed) <= 12 && std::abs(p[0] - p[2]) <= 4) {
      if (first < 0) first = x;
      last = x;
    }
  }
  float const left = row_start->x + 172.0f;
  EXPECT_NEAR(first, left, 2.0f);
  EXPECT_NEAR(last + 1.0f, left + 124.0f, 2.0f);
  auto const centre = px(left + 62.0f - 40.0f, row_start->y + 12.0f);
  EXPECT_NEAR(centre[0], 0xed, 12) << "primary fill";
  // The secondary fill lightens the window's background a little, 8 points
  // after the primary; the gap between them shows the background.
  auto const gap = px(left + 124.0f + 4.0f, row_start->y + 12.0f);
  auto const secondary = px(left + 132.0f + 10.0f, row_start->y + 12.0f);
  EXPECT_GT(brightness(secondary), brightness(gap) + 4);
  EXPECT_LT(brightness(secondary), 0x60);
  auto const beyond = px(left + 264.0f + 4.0f, row_start->y + 12.0f);
  EXPECT_EQ(brightness(beyond), brightness(gap)) << "the row ends after the second slot";
}

}  // namespace
}  // namespace orbel::app::ui
