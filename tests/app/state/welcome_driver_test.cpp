// The start sheet of the real main window, clicked with pointer events the
// way a user clicks it on a first start: "Open bundle…" asks for a folder and
// opens the choice, "Import data…" raises the import window, and a Recent
// entry opens its bundle. The sheet lies over the canvas panel, so a click
// that the canvas takes instead does nothing at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/facade.hpp"
#include "app/state/app_state.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/map_pixels.hpp"
#include "app/support/test_home.hpp"
#include "app/ui/dialogs/file_dialogs.hpp"
#include "app/ui/main_window.hpp"
#include "layout/test_bundle.hpp"
#include "store/dataset.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;

// Answers folder requests with `folder`; no other dialog is expected.
class FolderDialogs final : public ui::FileDialogs {
 public:
  std::optional<fs::path> folder;
  int folder_requests = 0;
  ui::DialogResult pick_folder(std::string const&) override {
    ++folder_requests;
    return folder;
  }
  ui::DialogResult pick_file(std::string const&, std::optional<fs::path> const&,
                             std::vector<ui::FileFilter> const&) override {
    ADD_FAILURE() << "no file dialog expected";
    return std::optional<fs::path>();
  }
  ui::DialogResult save_file(std::string const&, std::optional<fs::path> const&, std::string const&,
                             std::vector<ui::FileFilter> const&) override {
    ADD_FAILURE() << "no save dialog expected";
    return std::optional<fs::path>();
  }
};

// Where the last frame painted `text` through the widget kit.
std::optional<ImRect> painted_at(test::AppDriver& driver, std::string const& text) {
  ImGui::SetCurrentContext(driver.app().gui_context());
  for (auto const& t : painted_kit_texts())
    if (t.text == text) return t.rect;
  return std::nullopt;
}

class WelcomeDriver : public layout::testing::TempBundles {
 protected:
  void SetUp() override {
    TempBundles::SetUp();
    test::TestHome::get().reset();
  }
  // A three-node bundle under a name of its own.
  fs::path named_bundle(std::string const& name) {
    auto ds = bundle(3, {{0, 1}, {1, 2}});
    fs::path const built = ds->root();
    ds.reset();
    fs::path const target = built.parent_path() / name;
    fs::rename(built, target);
    return target;
  }
};

TEST_F(WelcomeDriver, EachStartButtonAndRecentEntryAnswersAClick) {
  fs::path const chosen = named_bundle("chosen.orbel");
  fs::path const recent = named_bundle("earlier.orbel");
  struct Case {
    std::string text;  // what the user clicks
    std::function<bool(AppState const&, FolderDialogs const&)> done;
    std::string expected;
    bool opens = true;  // the click starts opening a bundle
  };
  auto const opened = [](fs::path const& root) {
    return [root](AppState const& state, FolderDialogs const&) {
      return state.workspace && state.workspace->dataset && state.workspace->dataset->root() == root;
    };
  };
  Case const cases[] = {
      {"Open bundle\u2026",
       [&](AppState const& state, FolderDialogs const& dialogs) {
         return dialogs.folder_requests == 1 && opened(chosen)(state, dialogs);
       },
       "the folder dialog asked once and the chosen bundle opened"},
      {"Import data\u2026", [](AppState const& state, FolderDialogs const&) { return state.show_import_dialog; },
       "the import window is raised", false},
      {"earlier.orbel", opened(recent), "the recent bundle opened"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    test::TestHome::get().reset();
    auto dialogs = std::make_shared<FolderDialogs>();
    dialogs->folder = chosen;
    test::DriverOptions options;
    options.services.draw_main_ui = ui::draw_main_window;
    test::AppDriver driver(std::move(options));
    AppState& state = driver.state();
    state.file_dialogs = dialogs;
    state.prefs.recent = {recent};
    // The pointer rests away from the sheet until the user aims.
    driver.move(4, 300);
    driver.settle();
    auto const at = painted_at(driver, c.text);
    ASSERT_TRUE(at) << "the sheet shows no \"" << c.text << "\"";
    ImVec2 const centre = at->GetCenter();
    driver.click(static_cast<int>(centre.x), static_cast<int>(centre.y));
    // The click takes effect at once: a bundle starts opening, or the window
    // is raised; only the opening is waited for. The folder dialog is asked
    // off the loop, which applies its answer in a later pass.
    EXPECT_TRUE(driver.redraw_until([&] { return !state.file_dialog.pending(); }));
    if (c.opens) {
      auto const started = test::started_jobs(state.job_list);
      ASSERT_FALSE(started.empty()) << "nothing started opening";
      EXPECT_EQ(started.front(), "open dataset");
    }
    EXPECT_TRUE(driver.redraw_until([&] { return c.done(state, *dialogs); })) << c.expected;
  }
}

// Answers the file chooser with `file`; the output is left to its default.
class FileDialog final : public ui::FileDialogs {
 public:
  fs::path file;
  ui::DialogResult pick_folder(std::string const&) override {
    ADD_FAILURE() << "no folder dialog expected";
    return std::optional<fs::path>();
  }
  ui::DialogResult pick_file(std::string const&, std::optional<fs::path> const&,
                             std::vector<ui::FileFilter> const&) override {
    return std::optional<fs::path>(file);
  }
  ui::DialogResult save_file(std::string const&, std::optional<fs::path> const&, std::string const&,
                             std::vector<ui::FileFilter> const&) override {
    ADD_FAILURE() << "no save dialog expected";
    return std::optional<fs::path>();
  }
};

// A newcomer's first minute: the program starts with nothing to open, the
// user clicks "Import data…", picks a GraphML file, clicks "Import" and then
// waits without touching anything until the map is drawn.
TEST_F(WelcomeDriver, ANewcomerImportsAGraphFileAndSeesItsMap) {
  fs::path const file = dir_ / "club.graphml";
  {
    std::ofstream out(file);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n"
           "  <graph id=\"g\" edgedefault=\"directed\">\n";
    for (int i = 0; i < 8; ++i) out << "    <node id=\"m" << i << "\"/>\n";
    for (int i = 0; i < 8; ++i)
      out << "    <edge source=\"m" << i << "\" target=\"m" << (i + 1) % 8 << "\"/>\n"
          << "    <edge source=\"m" << i << "\" target=\"m" << (i + 3) % 8 << "\"/>\n";
    out << "  </graph>\n</graphml>\n";
  }
  auto dialogs = std::make_shared<FileDialog>();
  dialogs->file = file;
  test::DriverOptions options;
  options.services.draw_main_ui = ui::draw_main_window;
  test::AppDriver driver(std::move(options));
  AppState& state = driver.state();
  state.file_dialogs = dialogs;
  driver.move(4, 300);
  driver.settle();

  auto const click_text = [&](std::string const& text) {
    driver.settle();
    auto at = painted_at(driver, text);
    // Further down the import window: the user scrolls to it.
    for (int i = 0; !at && i < 10; ++i) {
      if (auto const window = driver.panel_rect("Import graph")) {
        ImVec2 const c = window->GetCenter();
        driver.move(static_cast<int>(c.x), static_cast<int>(c.y));
      }
      driver.wheel(-3);
      driver.settle();
      at = painted_at(driver, text);
    }
    std::string shown;
    for (auto const& t : painted_kit_texts()) shown += t.text + " | ";
    ASSERT_TRUE(at) << "no \"" << text << "\" on the window: " << shown;
    ImVec2 const centre = at->GetCenter();
    driver.click(static_cast<int>(centre.x), static_cast<int>(centre.y));
  };
  click_text("Import data\u2026");
  ASSERT_TRUE(state.show_import_dialog);
  click_text("Choose file\u2026");
  EXPECT_TRUE(driver.redraw_until([&] { return !state.file_dialog.pending(); }));
  ASSERT_TRUE(state.import_dialog.source_preview) << state.import_dialog.error.value_or("");
  click_text("Import");
  EXPECT_FALSE(state.show_import_dialog);

  // From here on the user only waits.
  bool const shown = driver.wait_until([&] {
    // A packet that a drawn frame has taken up.
    return state.workspace && state.workspace->dataset && state.workspace->packet && !state.workspace->packet_ready;
  });
  EXPECT_FALSE(driver.stalled()) << "the loop slept with results waiting";
  ASSERT_TRUE(shown);
  EXPECT_GT(test::canvas_map_pixels(driver), 8u * 4u) << "eight nodes of a few pixels each";
  EXPECT_EQ(state.workspace->dataset->node_count(), 8u);
  EXPECT_EQ(state.workspace->dataset->edge_count(), 16u);
  EXPECT_TRUE(fs::exists(state.workspace->dataset->root() / "manifest.json"));
}

}  // namespace
}  // namespace orbel::app
