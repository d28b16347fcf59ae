// The menu bar of the real program through the window system: xdotool
// clicks File on the window under the private X server, then "Open Channel
// Network sample", and the program installs the generated test bundle that
// sits among its resources under that sample's name and opens it. Where to
// click is measured first in this process, on a window drawn by the same
// main window and theme.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/support/app_driver.hpp"
#include "app/support/display.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "app/support/x_window.hpp"
#include "app/theme/theme.hpp"
#include "app/ui/main_window.hpp"
#include "core/process.hpp"
#include "test_paths.hpp"

extern char** environ;

namespace orbel::app::menus {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program as a child, killed when the test ends.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

bool xdotool(std::vector<std::string> const& args) {
  auto run = core::run_program_io("/usr/bin/xdotool", args);
  return run && run->exit.success();
}

// Whether a vertex samples the atlas's white pixel or its baked lines (the
// window's border and separators), not a glyph.
bool shape_vertex(ImDrawVert const& v) {
  ImFontAtlas const& atlas = *ImGui::GetIO().Fonts;
  if (v.uv.x == atlas.TexUvWhitePixel.x && v.uv.y == atlas.TexUvWhitePixel.y) return true;
  for (ImVec4 const& line : atlas.TexUvLines)
    if ((v.uv.x == line.x && v.uv.y == line.y) || (v.uv.x == line.z && v.uv.y == line.w)) return true;
  return false;
}

// The vertical centres of the text rows an open menu painted, top first.
std::vector<float> text_rows(ImGuiWindow const& menu) {
  struct Band {
    float top, bottom;
  };
  std::vector<Band> bands;
  auto const& vtx = menu.DrawList->VtxBuffer;
  for (int i = 0; i + 3 < vtx.Size;) {
    if (shape_vertex(vtx[i])) {
      ++i;
      continue;
    }
    float top = vtx[i].pos.y, bottom = top;
    for (int k = 1; k < 4; ++k) top = std::min(top, vtx[i + k].pos.y), bottom = std::max(bottom, vtx[i + k].pos.y);
    auto joined = std::ranges::find_if(bands, [&](Band const& b) { return top < b.bottom && bottom > b.top; });
    if (joined == bands.end())
      bands.push_back({top, bottom});
    else
      joined->top = std::min(joined->top, top), joined->bottom = std::max(joined->bottom, bottom);
    i += 4;
  }
  std::ranges::sort(bands, {}, &Band::top);
  std::vector<float> out;
  for (Band const& b : bands) out.push_back((b.top + b.bottom) * 0.5f);
  return out;
}

struct Places {
  ImVec2 file;
  ImVec2 channel_network;
};

// File's title and the second row of its menu, on a window of this process.
std::optional<Places> measure() {
  test::DriverOptions options;
  options.services.draw_main_ui = ui::draw_main_window;
  options.services.install_theme = [] { theme::install_theme(); };
  options.services.refresh_fonts = theme::rebuild_fonts_if_scale_changed;
  test::AppDriver driver(std::move(options));
  driver.app().request_redraw();
  driver.settle();
  (void)driver.panel_rect("canvas");  // the program's GUI context becomes current
  ImGuiWindow const* bar = nullptr;
  for (ImGuiWindow const* w : ImGui::GetCurrentContext()->Windows)
    if (w->Active && std::string_view(w->Name).find("##menu-bar") != std::string_view::npos) bar = w;
  if (bar == nullptr) return std::nullopt;
  ImGuiStyle const& style = ImGui::GetStyle();
  Places places;
  places.file = ImVec2(bar->Pos.x + style.WindowPadding.x + style.ItemSpacing.x + ImGui::CalcTextSize("File").x * 0.5f,
                       bar->Rect().GetCenter().y);
  driver.move(static_cast<int>(places.file.x), static_cast<int>(places.file.y));
  driver.settle();
  driver.click(static_cast<int>(places.file.x), static_cast<int>(places.file.y));
  driver.app().request_redraw();
  driver.settle();
  auto const& stack = ImGui::GetCurrentContext()->OpenPopupStack;
  if (stack.Size != 1 || stack.back().Window == nullptr) return std::nullopt;
  std::vector<float> const rows = text_rows(*stack.back().Window);
  if (rows.size() < 2) return std::nullopt;
  places.channel_network = ImVec2(stack.back().Window->Pos.x + 40.0f, rows[1]);
  return places;
}

using MenuWindow = app::testing::ViewBundles;

TEST_F(MenuWindow, FileMenuOpensTheChannelNetworkSample) {
  if (!fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "/usr/bin/xdotool is not installed";
  test::TestHome::get().reset();
  test::private_display();
  auto const places = measure();
  ASSERT_TRUE(places) << "the menu could not be measured";

  // The program beside a resources folder holding the generated sample.
  fs::path const bin = dir_ / "bin";
  fs::create_directories(bin / "resources");
  std::error_code ec;
  fs::create_hard_link(ORBEL_APP_BIN, bin / "Orbel", ec);
  if (ec) fs::copy_file(ORBEL_APP_BIN, bin / "Orbel");
  auto sample = plain(4, {{0, 1}, {1, 2}, {2, 3}});
  fs::path const built = sample->root();
  sample.reset();
  fs::rename(built, bin / "resources" / "ChannelNetwork.orbel");
  fs::path const installed = test::TestHome::get().config_dir() / "ChannelNetwork.orbel";
  ASSERT_FALSE(fs::exists(installed));

  Child child({(bin / "Orbel").string()});
  ASSERT_TRUE(child.started());
  auto const found = core::run_program_io(
      "/usr/bin/timeout", std::vector<std::string>{"30", "/usr/bin/xdotool", "search", "--sync", "--name", "^Orbel$"});
  ASSERT_TRUE(found && found->exit.success()) << "no window appeared";
  std::string const id = found->out.substr(0, found->out.find('\n'));
  (void)xdotool({"windowfocus", "--sync", id});
  // A person waits for the window to show its first frames, and after each
  // press and release for the window to answer, however long its frames
  // take: the pixels read back from the X server say when it has.
  ASSERT_TRUE(test::wait_window_still(id)) << "the window never drew a steady frame";
  auto const click = [&](ImVec2 at) {
    std::string const x = std::to_string(static_cast<int>(at.x)), y = std::to_string(static_cast<int>(at.y));
    if (!xdotool({"mousemove", "--window", id, x, y}) || !test::wait_window_still(id)) return false;
    auto const before = test::grab_window(id);
    if (!before) return false;
    // The button held a fifth of a second, as a person holds it.
    if (!xdotool({"mousedown", "1", "sleep", "0.2", "mouseup", "1"})) return false;
    return test::wait_window_changed(id, *before);
  };
  ASSERT_TRUE(click(places->file)) << "the File menu did not open";
  ASSERT_TRUE(click(places->channel_network)) << "the window did not answer the click on the sample";

  auto const until = std::chrono::steady_clock::now() + 60s;
  auto const opened = [&] {
    return fs::exists(installed / "manifest.json") &&
           test::read_text(test::TestHome::get().config_dir() / "prefs.json").find("ChannelNetwork.orbel") !=
               std::string::npos;
  };
  while (!opened() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(fs::exists(installed / "manifest.json")) << "the sample was not installed";
  EXPECT_NE(test::read_text(test::TestHome::get().config_dir() / "prefs.json").find(installed.string()),
            std::string::npos)
      << "the sample was not opened (it is not among the recent bundles)";
}

}  // namespace
}  // namespace orbel::app::menus
