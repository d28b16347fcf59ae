// The version comparison end to end: two bundles imported by orbel-graph
// from an edge list and a changed copy of it, the newer opened by the
// program and compared, once through a start-up script and once by asking
// the built-in "changed" question in the Questions window; the panel's node
// and edge-pair counts are checked against a test-only Python reference
// that reads the two edge lists, and "Stop comparing" ends the comparison.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/kit/facade.hpp"
#include "app/questions/version_comparison.hpp"
#include "app/shell/panels.hpp"
#include "app/state/app_state.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/painted_texts.hpp"
#include "app/support/test_home.hpp"
#include "app/ui/main_window.hpp"
#include "app/ui/dialogs/zenity_file_dialogs.hpp"
#include "layout/test_bundle.hpp"
#include "peer_script.hpp"
#include "script/literals.hpp"
#include "spawn_program.hpp"
#include "test_paths.hpp"

namespace orbel::app::questions {
namespace {

namespace fs = std::filesystem;

using Pairs = std::vector<std::pair<std::string, std::string>>;

std::string node_name(std::uint32_t i) { return i < 60 ? fmt::format("v{:03}", i) : fmt::format("w{:03}", i - 60); }

// Endpoints in text order, so that every version writes a pair the same way.
std::pair<std::string, std::string> pair_of(std::uint32_t a, std::uint32_t b) {
  auto p = std::pair{node_name(a), node_name(b)};
  if (p.second < p.first) std::swap(p.first, p.second);
  return p;
}

struct Lcg {
  std::uint64_t s = 12345;
  std::uint32_t next(std::uint32_t n) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>((s >> 33) % n);
  }
};

// 220 rows over v000 … v059, repeats included.
Pairs earlier_edges() {
  Lcg r;
  Pairs out;
  while (out.size() < 220) {
    std::uint32_t const a = r.next(60), b = r.next(60);
    if (a != b) out.push_back(pair_of(a, b));
  }
  return out;
}

// Every 7th row and every row touching v000 … v004 dropped; 50 rows added
// over v005 … v059 and the new w000 … w019.
Pairs changed_edges(Pairs const& earlier) {
  Pairs out;
  for (std::size_t i = 0; i < earlier.size(); ++i) {
    auto const& [s, d] = earlier[i];
    bool const gone_node = s < "v005" || d < "v005";
    if (i % 7 != 3 && !gone_node) out.push_back(earlier[i]);
  }
  Lcg r{777};
  for (int added = 0; added < 50;) {
    std::uint32_t const a = 5 + r.next(75), b = 5 + r.next(75);
    if (a == b) continue;
    out.push_back(pair_of(a, b));
    ++added;
  }
  return out;
}

fs::path write_edges(fs::path const& dir, std::string const& name, Pairs const& edges) {
  fs::path const file = dir / (name + ".csv");
  std::ofstream out(file);
  out << "src,dst\n";
  for (auto const& [s, d] : edges) out << s << ',' << d << '\n';
  return file;
}

class VersionComparisonEndToEnd : public layout::testing::TempBundles {
 protected:
  void SetUp() override {
    TempBundles::SetUp();
    test::TestHome::get().reset();
  }
  // The edge list imported into `dir_/name`.
  void import(fs::path const& csv, std::string const& name) {
    auto run = test::run_program({ORBEL_GRAPH_BIN, "import", csv.string(), "--out", (dir_ / name).string()});
    ASSERT_TRUE(run) << "orbel-graph did not start";
    ASSERT_EQ(run->status, 0) << run->err;
  }
  // earlier.orbel and now.orbel in `dir_`, with their edge lists.
  void import_versions() {
    Pairs const earlier = earlier_edges();
    earlier_csv_ = write_edges(dir_, "earlier", earlier);
    now_csv_ = write_edges(dir_, "now", changed_edges(earlier));
    ASSERT_NO_FATAL_FAILURE(import(earlier_csv_, "earlier.orbel"));
    ASSERT_NO_FATAL_FAILURE(import(now_csv_, "now.orbel"));
  }
  fs::path earlier_csv_, now_csv_;
};

TEST_F(VersionComparisonEndToEnd, CountsEqualThePythonReference) {
  ASSERT_NO_FATAL_FAILURE(import_versions());

  auto reference = test::run_program(
      {test::kPython, (test::source_dir() / "tests" / "app" / "peers" / "version_counts_python.py").string(),
       earlier_csv_.string(), now_csv_.string()});
  ASSERT_TRUE(reference && reference->status == 0) << (reference ? reference->err : "python3 did not start");
  std::istringstream lines(reference->out);
  std::string word;
  std::uint64_t nodes[4] = {}, pairs[4] = {};
  lines >> word >> nodes[0] >> nodes[1] >> nodes[2] >> nodes[3];
  ASSERT_EQ(word, "nodes") << reference->out;
  lines >> word >> pairs[0] >> pairs[1] >> pairs[2] >> pairs[3];
  ASSERT_EQ(word, "pairs") << reference->out;
  ASSERT_GT(nodes[2], 0u);
  ASSERT_GT(nodes[3], 0u);
  ASSERT_GT(pairs[2], 0u);
  ASSERT_GT(pairs[3], 0u);

  std::string shown;  // what the panel's last frame wrote
  test::DriverOptions options;
  options.services.draw_main_ui = [&](AppState& state) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 900));
    ImGui::Begin("comparison", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.LogEnabled) ImGui::LogFinish();
    ImGui::LogToBuffer();
    version_comparison_panel(state);
    shown.assign(g.LogBuffer.c_str());
    ImGui::LogFinish();
    ImGui::End();
    return empty_rect();
  };
  options.start_path = (dir_ / "now.orbel").string();
  options.script = "compare " + script::quote_if_needed((dir_ / "earlier.orbel").string());
  test::AppDriver driver(std::move(options));
  auto& state = driver.state();
  ASSERT_TRUE(driver.redraw_until([&] { return state.workspace && state.workspace->version_comparison; }))
      << (state.notices.empty() ? std::string("no notice") : state.notices.back().text);
  driver.app().request_redraw();
  driver.step();

  std::string const minus = "\xE2\x88\x92";
  std::string const node_row =
      fmt::format("| nodes | {} | {} | +{} / {}{} |", nodes[0], nodes[1], nodes[2], minus, nodes[3]);
  double const share =
      100.0 * static_cast<double>(pairs[2]) / static_cast<double>(std::max<std::uint64_t>(pairs[1], 1));
  std::string const pair_row = fmt::format("| edge pairs | {} | {} | +{} ({:.1f}%) / {}{} |", pairs[0], pairs[1],
                                           pairs[2], share, minus, pairs[3]);
  EXPECT_NE(shown.find(node_row), std::string::npos) << node_row << "\nin:\n" << shown;
  EXPECT_NE(shown.find(pair_row), std::string::npos) << pair_row << "\nin:\n" << shown;
}

// The program's own floating windows, the Questions window on the left and
// the Version comparison window beside it, with the texts they painted.
struct FloatingWindows : test::PaintedTexts {
  void draw(AppState& state) {
    ImGui::SetWindowPos("Questions", ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetWindowPos("Version comparison", ImVec2(470, 0), ImGuiCond_Always);
    // Tall enough for the whole comparison: the window fits its height to
    // what it showed when first opened, the hint alone.
    ImGui::SetWindowSize("Version comparison", ImVec2(520, 700), ImGuiCond_Always);
    ui::draw_floating_windows(state);
    texts.clear();
    add_painted();
  }
};

TEST_F(VersionComparisonEndToEnd, AskedFromTheQuestionsWindowAndStopped) {
  ASSERT_NO_FATAL_FAILURE(import_versions());
  auto& home = test::TestHome::get();
  fs::path const earlier = dir_ / "earlier.orbel";
  home.answer("zenity", 0, earlier.string() + "\n");

  FloatingWindows windows;
  test::DriverOptions options;
  options.services.draw_main_ui = [&](AppState& state) {
    windows.draw(state);
    return empty_rect();
  };
  options.services.file_dialogs = std::make_shared<ui::ZenityFileDialogs>(home.stub_dir() / "zenity");
  options.start_path = (dir_ / "now.orbel").string();
  test::AppDriver driver(std::move(options));
  auto& state = driver.state();
  auto redraw = [&] {
    driver.app().request_redraw();
    driver.step();
  };
  auto click_text = [&](std::string const& text, bool last = false) {
    redraw();
    redraw();
    auto const r = windows.find(text, last);
    ASSERT_TRUE(r) << text;
    driver.click(static_cast<int>(r->GetCenter().x), static_cast<int>(r->GetCenter().y));
    redraw();
    redraw();
  };
  ASSERT_TRUE(driver.redraw_until([&] {
    return state.workspace && state.workspace->dataset && state.script_queue.empty() && state.script_wait_frames == 0;
  }));

  // What Questions ▸ Ask a question… and the comparison's menu item open.
  state.show_questions = true;
  state.show_compare_window = true;
  redraw();
  redraw();
  EXPECT_TRUE(windows.find("What changed since another version")) << "the built-in question's card";
  EXPECT_TRUE(windows.shows("File \xE2\x96\xB8 Compare with earlier version")) << "no comparison yet";

  // The bundle parameter from the folder chooser, then "Ask" of that card
  // (the last one).
  // The chooser is asked off the loop; its answer fills the field a few
  // passes later.
  ASSERT_NO_FATAL_FAILURE(click_text("Choose a bundle"));
  EXPECT_TRUE(driver.redraw_until([&] { return !state.file_dialog.pending(); }));
  ASSERT_EQ(home.calls("zenity").size(), 1u);
  EXPECT_EQ((state.preset_values[{"changed", "previous"}]), earlier.string());
  ASSERT_NO_FATAL_FAILURE(click_text("Ask", true));
  ASSERT_TRUE(driver.redraw_until([&] { return state.workspace->version_comparison != nullptr; }))
      << (state.notices.empty() ? std::string("no notice") : state.notices.back().text);
  redraw();
  redraw();
  EXPECT_TRUE(windows.find("Compared with earlier.orbel"));
  EXPECT_TRUE(windows.find("Stop comparing"));

  ASSERT_NO_FATAL_FAILURE(click_text("Stop comparing"));
  EXPECT_EQ(state.workspace->version_comparison, nullptr);
  EXPECT_TRUE(state.notices.empty() || !state.notices.back().is_error) << state.notices.back().text;
  redraw();
  EXPECT_FALSE(windows.find("Stop comparing"));
  EXPECT_TRUE(windows.shows("File \xE2\x96\xB8 Compare with earlier version")) << "back to the hint";
}

}  // namespace
}  // namespace orbel::app::questions
