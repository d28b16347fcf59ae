#include "app/theme/font_fallback.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/support/log_capture.hpp"
#include "core/process.hpp"
#include "test_paths.hpp"

namespace orbel::app::theme {
namespace {

namespace fs = std::filesystem;

// Answers in fontconfig's place: records each pattern asked and names the
// answer given (none when empty). The library's matcher is back when the
// fixture ends.
class StubFcMatch {
 public:
  StubFcMatch() : saved_(font_matcher()) {
    dir_ = fs::temp_directory_path() / ("orbel-fcmatch-" + std::to_string(::getpid()) + "-" + std::to_string(++n_));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    font_matcher() = [this](std::string_view pattern) -> std::optional<std::string> {
      asked_.emplace_back(pattern);
      if (answer_.empty()) return std::nullopt;
      return answer_;
    };
  }
  ~StubFcMatch() {
    font_matcher() = saved_;
    fs::remove_all(dir_);
  }
  void answer(std::string const& path) { answer_ = path; }
  std::vector<std::string> const& asked() const { return asked_; }
  bool ran() const { return !asked_.empty(); }
  fs::path dir() const { return dir_; }
  // A font-like file at dir/name holding `bytes`.
  fs::path file(std::string const& name, std::string const& bytes) const {
    fs::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }

 private:
  static inline int n_ = 0;
  fs::path dir_;
  FontMatcher saved_;
  std::string answer_;
  std::vector<std::string> asked_;
};

TEST(FontFallback, FontconfigAnswersAsOneTable) {
  struct Case {
    char const* what;
    std::string pattern;
    std::vector<std::string_view> fragments;
    std::string file_name;  // written under the stub folder; empty: the answer names no file of ours
    std::string other_answer;   // the whole answer when file_name is empty
    bool found;
  };
  std::vector<std::string_view> const cjk{"cjk", "wqy", "droidsansfallback", "unifont", "sarasa", "sourcehan"};
  std::vector<std::string_view> const arabic{"arab", "dejavusans", "freesans", "kacst", "amiri"};
  Case const cases[] = {
      {"cjk fragment found", "sans-serif:lang=zh-cn", cjk, "fonts/NotoSansCJK-Regular.ttc", "", true},
      {"cjk without fragment", "sans-serif:lang=zh-cn", cjk, "fonts/DejaVuSans.ttf", "", false},
      // Matched lower-cased, opened under fontconfig's own spelling.
      {"dejavu for arabic", "sans-serif:lang=ar", arabic, "truetype/dejavu/DejaVuSans.ttf", "", true},
      {"arabic without fragment", "sans-serif:lang=ar", arabic, "fonts/LiberationSans.ttf", "", false},
      {"no fragments needed", "sans-serif:charset=25b8 2205 1d62 2c7c", {}, "fonts/Anything.ttf", "", true},
      {"unreadable file", "sans-serif:lang=ar", arabic, "", "/nonexistent/dejavusans.ttf", false},
      {"fontconfig names nothing", "sans-serif:lang=ar", arabic, "", "", false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    StubFcMatch stub;
    LogCapture log("orbel_app::theme");
    std::string path;
    if (!c.file_name.empty()) path = stub.file(c.file_name, "font bytes of " + c.file_name).string();
    stub.answer(c.file_name.empty() ? c.other_answer : path);
    auto const got = fc_match_font(c.pattern, c.fragments);
    EXPECT_EQ(stub.asked(), (std::vector<std::string>{c.pattern}));
    ASSERT_EQ(got.has_value(), c.found);
    if (c.found) {
      EXPECT_EQ(*got, "font bytes of " + c.file_name);
      std::string lower = path;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_EQ(log.lines(),
                (std::vector<std::string>{"INFO fallback font from fontconfig for " + c.pattern + ": " + lower}));
    }
  }
}

TEST(FontFallback, WideCoverageTakesFirstReadableCandidateWithoutFontconfig) {
  StubFcMatch stub;
  LogCapture log("orbel_app::theme");
  auto const second = stub.file("noto/NotoSansCJK-Regular.ttc", "cjk bytes").string();
  std::vector<std::string> const candidates{(stub.dir() / "missing.ttc").string(), second,
                                            stub.file("later.ttc", "later").string()};
  EXPECT_EQ(find_wide_coverage_font(candidates), std::optional<std::string>("cjk bytes"));
  EXPECT_FALSE(stub.ran());

  // None readable: fontconfig is asked; no answer logs the absence.
  std::vector<std::string> const none{(stub.dir() / "missing.ttc").string()};
  EXPECT_FALSE(find_wide_coverage_font(none).has_value());
  EXPECT_EQ(stub.asked(), (std::vector<std::string>{"sans-serif:charset=4e2d 3042 ac00"}));
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"INFO no wide-coverage fallback font found; non-Latin labels may not render"}));
}

// fontconfig is asked by the letters the face must have, and its answer is
// taken only when the face maps an ideograph: with Droid Sans Fallback as the
// only CJK font, fontconfig names it for a Han charset but names the default
// sans face (no Han) for `lang=zh-cn`, and always answers with some face.
TEST(FontFallback, WideCoverageFromFontconfigOnlyWhenTheFaceHasAnIdeograph) {
  struct Case {
    char const* what;
    char const* font;  // under tests/data/app/fonts; null: fontconfig names nothing
    bool taken;
  };
  Case const cases[] = {
      {"a face with Han (no CJK in its name)", "han-ideograph.ttf", true},
      {"fontconfig's best match without Han", "latin-only.ttf", false},
      {"no answer", nullptr, false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    StubFcMatch stub;
    LogCapture log("orbel_app::theme");
    std::string bytes;
    if (c.font) {
      std::ifstream in(fs::path(ORBEL_TEST_DATA) / "app" / "fonts" / c.font, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
      ASSERT_FALSE(bytes.empty());
      stub.answer(stub.file("fonts/DroidSansFallbackFull.ttf", bytes).string());
    }
    std::vector<std::string> const none{(stub.dir() / "missing.ttc").string()};
    auto const got = find_wide_coverage_font(none);
    EXPECT_EQ(stub.asked(), (std::vector<std::string>{"sans-serif:charset=4e2d 3042 ac00"}));
    ASSERT_EQ(got.has_value(), c.taken);
    if (c.taken) {
      EXPECT_EQ(*got, bytes);
    }
    ASSERT_EQ(log.lines().size(), 1u);
    if (!c.taken) {
      EXPECT_EQ(log.lines()[0], "INFO no wide-coverage fallback font found; non-Latin labels may not render");
    }
  }
}

TEST(FontFallback, WindowsFolderFromWindir) {
  struct Case {
    std::string_view path;
    std::optional<std::string_view> windir;
    std::string want;
  };
  Case const cases[] = {
      {"C:\\Windows\\Fonts\\msyh.ttc", std::nullopt, "C:\\Windows\\Fonts\\msyh.ttc"},
      {"C:\\Windows\\Fonts\\msyh.ttc", "D:\\WINNT", "D:\\WINNT\\Fonts\\msyh.ttc"},
      {"C:\\Windows\\Fonts\\msyh.ttc", "D:\\WINNT\\", "D:\\WINNT\\Fonts\\msyh.ttc"},
      {"/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc", "D:\\WINNT",
       "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc"},
  };
  for (auto const& c : cases) EXPECT_EQ(with_windows_folder(c.path, c.windir), c.want) << c.path;
  auto const list = wide_coverage_candidates();
  ASSERT_EQ(list.size(), 12u);
  EXPECT_EQ(list[7], "/usr/share/fonts/truetype/noto/NotoSansCJK-Regular.ttc");
}

// Outside check: fontconfig's library names the file its fc-match program
// names (fonts-dejavu-core installed), one that covers ▸ and ∅, read with python3-fonttools (test only).
TEST(FontFallback, RealFcMatchSymbolFontCoversTheSymbolsFonttoolsPeer) {
  std::array<std::string, 2> const probe{"-c", "import fontTools"};
  auto has_fonttools = core::run_program_io("/usr/bin/python3", probe);
  if (!has_fonttools || !has_fonttools->exit.success()) GTEST_SKIP() << "python3-fonttools is not installed";
  std::array<std::string, 3> const args{"-f", "%{file}", "sans-serif:charset=25b8 2205 1d62 2c7c"};
  auto named = core::run_program_io("fc-match", args);
  ASSERT_TRUE(named.has_value()) << "fc-match (fontconfig) is missing: run scripts/install-deps.sh";
  // The library answers as the program does.
  EXPECT_EQ(fc_match_path("sans-serif:charset=25b8 2205 1d62 2c7c"), std::optional<std::string>(named->out));
  ASSERT_TRUE(find_symbol_font().has_value());
  std::array<std::string, 3> const check{
      "-c",
      "import sys\nfrom fontTools.ttLib import TTFont\n"
      "cmap = TTFont(sys.argv[1], fontNumber=0).getBestCmap()\n"
      "sys.exit(0 if 0x25B8 in cmap and 0x2205 in cmap else 3)\n",
      named->out};
  auto covered = core::run_program_io("/usr/bin/python3", check);
  ASSERT_TRUE(covered.has_value());
  EXPECT_TRUE(covered->exit.success()) << named->out << ": " << covered->err;
}

}  // namespace
}  // namespace orbel::app::theme
