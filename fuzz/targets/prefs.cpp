// The window's preferences file: read strictly, and when accepted written and
// read back equal (the file the window saves is the one it reads).
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "app/state/prefs.hpp"
#include "targets/scratch.hpp"

using namespace orbel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // ORBEL_FUZZ_SEEDS_TO=<folder> writes the files the window saves, as seeds.
  static bool const seeded = [] {
    if (char const* to = std::getenv("ORBEL_FUZZ_SEEDS_TO")) {
      app::Prefs full;
      full.recent = {"/data/a.orbel", "/home/user/graphs/b.orbel"};
      full.update_checks = false;
      full.launches = 12;
      full.last_update_check = 1767052800;
      full.tour_offered = full.tour_done = true;
      std::ofstream(std::filesystem::path(to) / "default.json") << app::prefs_text(app::Prefs{});
      std::ofstream(std::filesystem::path(to) / "full.json") << app::prefs_text(full);
    }
    return true;
  }();
  (void)seeded;
  auto prefs = app::parse_prefs(std::string_view(reinterpret_cast<char const*>(data), size));
  if (!prefs) return 0;
  std::string const written = app::prefs_text(*prefs);
  auto back = app::parse_prefs(written);
  if (!back) fuzz::fuzz_fault("written preferences do not read back");
  // Recent paths that are not UTF-8 are left out of the file, so the
  // written text, read and written again, is the comparison.
  if (app::prefs_text(*back) != written) fuzz::fuzz_fault("written preferences read back different");
  bool const all_utf8 = back->recent.size() == prefs->recent.size();
  if (all_utf8 && !(*back == *prefs)) fuzz::fuzz_fault("written preferences read back different");
  return 0;
}
