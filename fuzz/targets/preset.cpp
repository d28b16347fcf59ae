// A preset file from the user's presets folder, as the window's Questions
// panel reads it. A preset that parses is filled in twice, once with a plain
// word for every parameter and once with values that hold separators,
// quotes, "$" and line breaks: a value stays one argument of one command, so
// both fillings give the same number of commands, of the same words (or both
// are refused).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/preset.hpp"
#include "script/preset_library.hpp"
#include "targets/scratch.hpp"

using namespace orbel;

namespace {

std::vector<std::string_view> words_of(std::vector<script::ScriptCommand> const& commands) {
  std::vector<std::string_view> words;
  for (auto const& c : commands) words.push_back(script::command_word(c));
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // ORBEL_FUZZ_SEEDS_TO=<folder> writes the built-in presets, the files a
  // user's presets are written after.
  static bool const seeded = [] {
    if (char const* to = std::getenv("ORBEL_FUZZ_SEEDS_TO")) {
      int k = 0;
      for (auto text : script::builtin_preset_texts())
        std::ofstream(std::filesystem::path(to) / ("builtin-" + std::to_string(k++) + ".orbel-preset")) << text;
    }
    return true;
  }();
  (void)seeded;
  auto preset = script::parse_preset(std::string_view(reinterpret_cast<char const*>(data), size));
  if (!preset) return 0;
  if (preset->id.empty()) fuzz::fuzz_fault("a parsed preset has no id");
  std::vector<std::pair<std::string, std::string>> plain, hostile;
  for (auto const& p : preset->params) {
    plain.emplace_back(p.name, "word");
    hostile.emplace_back(p.name, "a b; \"c\" 'd' $" + p.name + "\nfit #e");
  }
  auto const simple = script::instantiate_preset(*preset, plain);
  auto const odd = script::instantiate_preset(*preset, hostile);
  // A refusal of the plain filling that the odd one passes (or the reverse)
  // is a value's text read as script rather than as one argument.
  if (simple && odd && words_of(*simple) != words_of(*odd))
    fuzz::fuzz_fault("a parameter's value changed the commands of a preset");
  return 0;
}
