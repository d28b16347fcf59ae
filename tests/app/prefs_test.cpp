// Preferences: the strict reader, the exact file text, the recent list and
// a failed save.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <algorithm>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <signal.h>
#include <sys/resource.h>

#include "app/state/prefs.hpp"
#include "core/log.hpp"
#include "app/support/test_home.hpp"
#include "store/failure_words.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;

// Puts a prefs.json into the test home, or has save_prefs, remember_recent and clear_recent write
// one, then checks the Prefs read back, the bytes on disk and the sentence prefs_trouble hands
// out. That sentence is remembered between calls and given up once taken, and one from reading
// comes out before one from saving, so the order of loading, saving and asking matters. Each test
// resets the home first, because they all use the same folder.
TEST(Prefs, LoadTable) {
  Prefs custom;
  custom.recent = {"/data/a.orbel"};
  custom.launches = 3;
  custom.update_checks = false;
  Prefs only_launches;
  only_launches.launches = 7;
  Prefs array_form;
  // Read by position, the array's first element is the recent list and the second is
  // record_sessions; the fields it leaves out keep their defaults.
  array_form.recent = {"/x"};
  array_form.record_sessions = false;
  // 25 places, one of them twice: the newest ten, each once.
  std::string long_recent = R"({"recent": ["/b0", "/b0/")";
  Prefs ten;
  for (int i = 0; i < 25; ++i) {
    // The literal already holds place 0 twice, with and without the trailing slash. If the two
    // counted as different places, b9 would be pushed out of the ten.
    if (i > 0) long_recent += fmt::format(R"(, "/b{}")", i);
    if (i < 10) ten.recent.push_back(fmt::format("/b{}", i));
  }
  long_recent += "]}";
  struct Case {
    char const* name;
    std::optional<std::string> text;  // none: no file
    Prefs want;
    bool told = false;  // the person hears the file could not be read
  };
  Case const cases[] = {
      {"no file", std::nullopt, Prefs{}},
      {"empty object", "{}", Prefs{}},
      {"unknown key skipped", R"({"launches": 7, "colour": {"a": [1, 2]}})", only_launches},
      {"all keys", R"({"recent": ["/data/a.orbel"], "update_checks": false, "launches": 3})", custom},
      {"duplicate key", R"({"launches": 7, "launches": 8})", Prefs{}, true},
      {"launches -1", R"({"launches": -1})", Prefs{}, true},
      {"launches 3.5", R"({"launches": 3.5})", Prefs{}, true},
      {"launches above 32 bits", R"({"launches": 4294967296})", Prefs{}, true},
      {"wrong type", R"({"record_sessions": "yes"})", Prefs{}, true},
      {"array form", R"(  [["/x"], false]  )", array_form},
      {"Recent keeps the newest ten", long_recent, ten},
      {"a Recent entry that is no text", R"({"recent": ["/a", "/b", "/c", "/d", "/e", "/f", "/g", "/h", "/i", "/j", 7]})",
       Prefs{}, true},
      {"trailing text", R"({"launches": 7} x)", Prefs{}, true},
      {"empty file", "", Prefs{}, true},
      {"a number", "7", Prefs{}, true},
  };
  auto& home = test::TestHome::get();
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    home.reset();
    if (c.text) {
      fs::create_directories(home.config_dir());
      std::ofstream(home.config_dir() / "prefs.json") << *c.text;
    }
    // One bad value costs the whole file: two launches keys give neither 7 nor 8 but the defaults,
    // and 4294967296 is refused as one more than 32 bits can hold.
    EXPECT_EQ(load_prefs(), c.want);
    // The start saves the launch count right after reading: the notice must
    // outlive that save and then be told only once.
    save_prefs(c.want);
    auto const trouble = prefs_trouble();
    EXPECT_EQ(trouble.has_value(), c.told) << trouble.value_or("");
    if (c.told) {
      fs::path const aside = home.config_dir() / "prefs.damaged.json";
      EXPECT_EQ(*trouble, "Orbel could not read its preferences (" + (home.config_dir() / "prefs.json").string() +
                              " is damaged, cut short or empty): it starts with the defaults, so Recent is empty; "
                              "the file is kept as " + aside.string());
      // The save above has already written a new prefs.json, so the damaged text must have been
      // put aside before it.
      EXPECT_EQ(test::read_text(aside), *c.text);
      EXPECT_FALSE(prefs_trouble());
    }
  }
}

TEST(Prefs, SavedTextIsExactAndReadsBack) {
  auto& home = test::TestHome::get();
  home.reset();
  Prefs p;
  // The last path has the byte 0xff, which is not valid UTF-8 and cannot stand in JSON text. The
  // save leaves that entry out and keeps the others, so it is popped before the comparison.
  p.recent = {"/data/b \"q\".orbel", "/data/a.orbel", std::string("/bad/\xff.orbel")};
  p.launches = 3;
  p.tour_offered = true;
  save_prefs(p);
  std::string const want =
      "{\n"
      "  \"recent\": [\n"
      "    \"/data/b \\\"q\\\".orbel\",\n"
      "    \"/data/a.orbel\"\n"
      "  ],\n"
      "  \"record_sessions\": true,\n"
      "  \"update_checks\": null,\n"
      "  \"launches\": 3,\n"
      "  \"last_update_check\": 0,\n"
      "  \"tour_offered\": true,\n"
      "  \"tour_done\": false\n"
      "}";
  EXPECT_EQ(test::read_text(home.config_dir() / "prefs.json"), want);
  Prefs back = load_prefs();
  p.recent.pop_back();
  EXPECT_EQ(back, p);
  EXPECT_EQ(prefs_text(Prefs{}).substr(0, 17), "{\n  \"recent\": [],");
}

TEST(Prefs, RememberRecent) {
  auto& home = test::TestHome::get();
  home.reset();
  fs::path const bundles = home.root() / "bundles";
  fs::create_directories(bundles);
  Prefs p;
  // Eleven folders against a limit of ten: b10, added last, is in front and b0 has dropped off the
  // end. They are created first because fs::canonical needs an existing path.
  for (int i = 0; i < 11; ++i) {
    fs::create_directories(bundles / ("b" + std::to_string(i)));
    remember_recent(p, bundles / ("b" + std::to_string(i)));
  }
  ASSERT_EQ(p.recent.size(), 10u);
  EXPECT_EQ(p.recent.front(), fs::canonical(bundles / "b10"));
  EXPECT_EQ(p.recent.back(), fs::canonical(bundles / "b1"));
  // Through a symbolic link, with a trailing separator: moved, not doubled.
  fs::create_symlink(bundles / "b5", home.root() / "link");
  remember_recent(p, home.root() / "link/");
  EXPECT_EQ(p.recent.size(), 10u);
  EXPECT_EQ(p.recent.front(), fs::canonical(bundles / "b5"));
  EXPECT_EQ(std::count(p.recent.begin(), p.recent.end(), fs::canonical(bundles / "b5")), 1);
  // A missing path is stored as given.
  remember_recent(p, "/no/such/bundle.orbel");
  EXPECT_EQ(p.recent.front(), fs::path("/no/such/bundle.orbel"));
  // Nothing here calls save_prefs: remember_recent and clear_recent write the file themselves.
  EXPECT_EQ(load_prefs(), p);
  clear_recent(p);
  EXPECT_TRUE(load_prefs().recent.empty());
}

TEST(Prefs, FailedSaveWarnsAndKeepsTheOldFile) {
  auto& home = test::TestHome::get();
  home.reset();
  auto warnings = std::make_shared<std::vector<std::string>>();
  core::init_logging("info");
  // The sink is not removed at the end of the test, so it holds its own share of the vector.
  core::add_log_sink([warnings](core::LogRecord const& r) {
    if (r.target == "orbel_app::prefs") warnings->push_back(std::string(r.message));
  });
  Prefs p;
  p.launches = 5;
  save_prefs(p);
  std::string const before = test::read_text(home.config_dir() / "prefs.json");
  ASSERT_TRUE(warnings->empty());
  // A file-size limit makes every write of the new text fail, for any user.
  struct rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // fail with an error that save_prefs can report.
  auto const old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered, so it can be raised again without privileges. Limit and
  // handler are put back before the checks, since they hold for the whole process.
  small.rlim_cur = 16;
  ::setrlimit(RLIMIT_FSIZE, &small);
  p.launches = 6;
  save_prefs(p);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(test::read_text(home.config_dir() / "prefs.json"), before);
  ASSERT_EQ(warnings->size(), 1u);
  EXPECT_TRUE(warnings->front().starts_with("preferences not saved to " + (home.config_dir() / "prefs.json").string() +
                                            ": "))
      << warnings->front();
  // The person is told in words, once the window looks; a save that works
  // again ends the trouble.
  auto const trouble = prefs_trouble();
  ASSERT_TRUE(trouble);
  EXPECT_TRUE(trouble->starts_with("Orbel cannot save its preferences: " + home.config_dir().string()))
      << *trouble;
  EXPECT_TRUE(trouble->ends_with("; changes last until Orbel quits")) << *trouble;
  // The file still has 5 although p holds 6, so the failed save neither replaced the old text nor
  // cut it short.
  EXPECT_EQ(load_prefs().launches, 5u);
  save_prefs(p);
  EXPECT_FALSE(prefs_trouble());
}

TEST(Prefs, AFolderInThePlaceOfTheFileIsToldAsReadingAndThenAsSaving) {
  auto& home = test::TestHome::get();
  home.reset();
  fs::path const path = home.config_dir() / "prefs.json";
  // The inner folder makes the obstacle non-empty, and its survival shows that neither the read
  // nor the save cleared the way by deleting.
  fs::create_directories(path / "inside");
  EXPECT_EQ(load_prefs(), Prefs{});
  Prefs p;
  p.launches = 1;
  save_prefs(p);  // as the start saves the launch count
  auto const reading = prefs_trouble();
  ASSERT_TRUE(reading);
  EXPECT_EQ(*reading, "Orbel could not read its preferences: " + path.string() +
                          " is a folder where its preferences file belongs. It starts with the defaults, so Recent "
                          "is empty; move the folder away so that its settings can be saved");
  // Two troubles were waiting, one from the load and one from the save; each call gives one, the
  // reading first.
  auto const saving = prefs_trouble();
  ASSERT_TRUE(saving);
  EXPECT_TRUE(saving->starts_with("Orbel cannot save its preferences: ")) << *saving;
  EXPECT_TRUE(fs::is_directory(path / "inside")) << "the folder is left as it is";
  home.reset();
}

// A place behind links that loop is there but cannot be reached: Recent
// keeps it, and opening it says why in the failure table's words.
TEST(Prefs, ARecentPlaceBehindALinkLoopIsKeptAndToldAsALoop) {
  auto& home = test::TestHome::get();
  home.reset();
  fs::path const a = home.root() / "loop-a", b = home.root() / "loop-b";
  fs::create_symlink(b, a);
  fs::create_symlink(a, b);
  fs::path const bundle = a / "graph.orbel";
  // A loop makes the lookup fail with an error, which is not the same as finding nothing, so the
  // place is not called missing.
  EXPECT_FALSE(recent_bundle_missing(bundle));
  // The text of the error passed in does not show in the words; the loop on the path is what gets
  // reported.
  std::string const words = store::bundle_open_words(bundle, core::CoreError::message("unused"));
  EXPECT_EQ(words, bundle.string() + " cannot be opened: it cannot be reached: its symbolic links form a loop. Mend "
                                     "the links on its path.");
  fs::remove(a);
  fs::remove(b);
}

}  // namespace
}  // namespace orbel::app
