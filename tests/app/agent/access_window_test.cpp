// The Agent access window of the real program on a window under the private
// X server: clicks on "Allow agent access" switch listening on and off, and
// orbel-mcp's doctor, run with the same folders, follows. After access was
// switched off and on again, a handshake with the credential of before is
// refused by a Python standard-library client (test-only).
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "agent_fixture.hpp"
#include "app/agent/bridge.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/display.hpp"
#include "app/support/test_home.hpp"
#include "app/ui/main_window.hpp"
#include "control/service.hpp"
#include "control_api/agent_files.hpp"
#include "control_api/profile.hpp"
#include "core/process.hpp"
#include "peer_script.hpp"
#include "test_paths.hpp"

namespace orbel::app::agent {
namespace {

using namespace std::chrono_literals;

// The centre of the window's first check box: the first run of vertices in
// a frame-background colour in its draw list (the switch comes before the
// level row's radio buttons).
std::optional<ImVec2> first_check_box(char const* window_name) {
  ImGuiWindow const* w = ImGui::FindWindowByName(window_name);
  if (w == nullptr || !w->Active) return std::nullopt;
  ImU32 const colours[] = {ImGui::GetColorU32(ImGuiCol_FrameBg), ImGui::GetColorU32(ImGuiCol_FrameBgHovered),
                           ImGui::GetColorU32(ImGuiCol_FrameBgActive)};
  auto const is_frame = [&](ImU32 c) { return c == colours[0] || c == colours[1] || c == colours[2]; };
  auto const& vtx = w->DrawList->VtxBuffer;
  int i = 0;
  while (i < vtx.Size && !is_frame(vtx[i].col)) ++i;
  if (i == vtx.Size) return std::nullopt;
  ImRect box(vtx[i].pos, vtx[i].pos);
  for (; i < vtx.Size && is_frame(vtx[i].col); ++i) box.Add(vtx[i].pos);
  return box.GetCenter();
}

// orbel-mcp doctor for the desktop profile while the window keeps answering.
int doctor(test::AppDriver& driver) {
  auto run = std::async(std::launch::async, [] {
    return core::run_program_io(ORBEL_MCP_BIN, std::vector<std::string>{"doctor", "--profile", "desktop"});
  });
  while (run.wait_for(10ms) != std::future_status::ready) driver.step();
  auto const done = run.get();
  if (!done) return -1;
  return done->exit.success() ? 0 : 1;
}

TEST(AgentAccessWindow, ClicksSwitchListeningAndTheAdapterFollows) {
  if (::access(test::kPython, X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 is missing";
  test::TestHome::get().reset();
  app::testing::AgentFolders folders;
  test::private_display();
  test::DriverOptions options;
  options.services.draw_main_ui = ui::draw_main_window;
  install_agent_services(options.services);
  test::AppDriver driver(std::move(options));
  auto& state = driver.state();
  ASSERT_TRUE(state.agent_bridge && state.agent_bridge->service);
  auto& service = *state.agent_bridge->service;
  EXPECT_FALSE(service.server) << "no profile file: access off";

  state.show_agent_access = true;
  driver.app().request_redraw();
  driver.settle();
  (void)driver.panel_rect("Agent access");  // makes the program's GUI context current
  auto const box = first_check_box("Agent access");
  ASSERT_TRUE(box) << driver.painted_texts();
  auto const click = [&] {
    driver.click(static_cast<int>(box->x), static_cast<int>(box->y));
    driver.app().request_redraw();
    driver.settle();
  };
  auto const listening = [&] { return service.server && service.server->listening(); };

  click();
  ASSERT_TRUE(listening()) << driver.painted_texts();
  EXPECT_NE(driver.painted_texts().find("[x] Allow agent access"), std::string::npos);
  EXPECT_EQ(doctor(driver), 0) << "doctor passes while the window listens";
  std::string const before = control_api::read_credential("desktop").value_or("");
  ASSERT_FALSE(before.empty());

  click();
  EXPECT_FALSE(listening());
  EXPECT_NE(driver.painted_texts().find("[ ] Allow agent access"), std::string::npos) << driver.painted_texts();
  EXPECT_EQ(doctor(driver), 1) << "doctor reports the window gone";

  click();
  ASSERT_TRUE(listening());
  std::string const socket = service.server->socket_path().string();
  auto const hello = [&](std::string const& credential) {
    auto run = std::async(std::launch::async,
                          [&] { return test::run_peer(test::kPython, "app", "hello_with_credential.py",
                                                      socket + "\n" + credential + "\n"); });
    while (run.wait_for(10ms) != std::future_status::ready) driver.step();
    return run.get().value_or("peer failed");
  };
  EXPECT_EQ(hello(before), "refused\n") << "the credential of before was revoked";
  EXPECT_EQ(hello(control_api::read_credential("desktop").value_or("")), "accepted\n");
}

}  // namespace
}  // namespace orbel::app::agent
