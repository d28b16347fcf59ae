#include "render/font_match.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "core/process.hpp"

namespace orbel::render {
namespace {

// The library names the file fontconfig's own fc-match program names, for
// families, languages and characters (the fonts of scripts/install-deps.sh
// installed).
TEST(FontMatch, AnswersAsTheFcMatchProgram) {
  char const* const patterns[] = {"sans-serif", "monospace", "sans-serif:lang=ar", ":charset=5d0 5e9",
                                  ":charset=915 939", ":charset=1f389", "sans-serif:charset=25b8 2205"};
  for (char const* pattern : patterns) {
    SCOPED_TRACE(pattern);
    std::array<std::string, 3> const args{"-f", "%{file}", pattern};
    auto program = core::run_program_io("fc-match", args);
    ASSERT_TRUE(program && program->exit.success()) << "fc-match (fontconfig) is missing: run scripts/install-deps.sh";
    auto const file = fontconfig_match_file(pattern);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(*file, program->out);
    EXPECT_TRUE(std::filesystem::is_regular_file(*file));
  }
}

}  // namespace
}  // namespace orbel::render
