// Labels in ten scripts, imported from a GraphML file: with the system's
// fallback faces installed, every letter of a script that some font on the
// machine covers has a glyph of its own in the atlas (never the
// missing-glyph box), and no face claims a letter it lacks.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "app/kit/facade.hpp"
#include "app/support/gui_harness.hpp"
#include "app/theme/theme.hpp"
#include "core/unicode_space.hpp"
#include "import/graph_file_import.hpp"
#include "peer_script.hpp"
#include "store/dataset.hpp"
#include "store/props.hpp"
#include "test_paths.hpp"

namespace orbel::app::theme {
namespace {

namespace fs = std::filesystem;

// Whether fontconfig knows any font on this machine that maps `cp`.
bool machine_covers(char32_t cp) {
  auto const run = test::run_program({test::find_on_path("fc-list"), fmt::format(":charset={:x}", static_cast<unsigned>(cp)), "file"});
  return run && run->status == 0 && !run->out.empty();
}

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t const n = core::decode_utf8_at(text, i, cp);
    i += n > 0 ? n : 1;
    if (cp != U' ') out.push_back(cp);
  }
  return out;
}

TEST(FallbackScripts, TenScriptLabelsHaveTheirOwnGlyphsWhereTheMachineHasAFont) {
  if (test::find_on_path("fc-list").empty())
    GTEST_SKIP() << "fontconfig's fc-list is not installed (scripts/install-deps.sh)";
  fs::path const dir = fs::temp_directory_path() / ("orbel-scripts-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  auto report = import::import_graph_file(fs::path(ORBEL_TEST_DATA) / "app" / "ten-scripts.graphml",
                                          import::SourceKind::GraphMl, dir / "scripts.orbel", import::ImportOptions{});
  ASSERT_TRUE(report) << report.error().display();
  auto ds = store::open_dataset(dir / "scripts.orbel");
  ASSERT_TRUE(ds) << ds.error().display();
  std::map<std::string, std::string> labels;  // script → label
  for (std::uint32_t v = 0; v < (*ds)->node_count(); ++v) {
    auto row = store::dataset_property_row(**ds, store::PropertyEntity::Nodes, v);
    ASSERT_TRUE(row) << row.error().display();
    std::string label, script;
    for (auto const& [name, text] : *row) {
      if (name == "label" && text) label = *text;
      if (name == "script" && text) script = *text;
    }
    labels[script] = label;
  }
  ASSERT_EQ(labels.size(), 10u);

  test::GuiHarness gui;
  install_theme(true);
  ImFont* font = family_font(Family::Proportional);
  ASSERT_NE(font, nullptr);
  std::vector<std::string> skipped;
  for (auto const& [script, label] : labels) {
    SCOPED_TRACE(script + ": " + label);
    for (char32_t cp : code_points(label)) {
      ASSERT_LE(cp, 0xFFFFu);
      ImFontGlyph const* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(cp));
      if (!machine_covers(cp)) {
        skipped.push_back(fmt::format("{} (U+{:04X})", script, static_cast<unsigned>(cp)));
        continue;
      }
      ASSERT_NE(glyph, nullptr) << fmt::format("U+{:04X} has a font on this machine but no glyph",
                                               static_cast<unsigned>(cp));
      // A glyph the atlas holds is one a face drew: it has ink.
      EXPECT_TRUE(glyph->Visible) << fmt::format("U+{:04X}", static_cast<unsigned>(cp));
    }
  }
  // Letters no font on this machine has are told, not failed.
  if (!skipped.empty()) {
    std::string told;
    for (auto const& s : skipped) told += (told.empty() ? "" : ", ") + s;
    std::cout << "[  NOTE    ] no font on this machine covers: " << told << '\n';
  }
  // Greek capital delta: the embedded face lacks it; a fallback face gives it.
  if (machine_covers(U'\u0394')) {
    EXPECT_NE(font->FindGlyphNoFallback(0x0394), nullptr);
  }
  fs::remove_all(dir);
}

// The interface's own symbols (filter comparisons, the timeline's window,
// menus, empty sets, subscripts) draw in every family wherever some font on
// the machine has them: none may fall back to the "?" glyph.
TEST(FallbackScripts, InterfaceSymbolsHaveGlyphsInEveryFamily) {
  if (test::find_on_path("fc-list").empty())
    GTEST_SKIP() << "fontconfig's fc-list is not installed (scripts/install-deps.sh)";
  test::GuiHarness gui;
  install_theme(true);
  for (char32_t cp : {U'\u2265', U'\u2264', U'\u2192', U'\u2190', U'\u25B8', U'\u2205', U'\u0394', U'\u2212',
                      U'\u00D7', U'\u2026', U'\u1D62'}) {
    if (!machine_covers(cp)) continue;
    for (int f = 0; f < kFamilyCount; ++f) {
      ImFont* font = family_font(static_cast<Family>(f));
      ASSERT_NE(font, nullptr);
      EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr)
          << fmt::format("U+{:04X} in family {}", static_cast<unsigned>(cp), f);
    }
  }
}

}  // namespace
}  // namespace orbel::app::theme
