#pragma once
// Presets: a view-command script with a small "#" header naming it, the
// question it answers and its parameters; the body writes `$name` where a
// parameter's value goes. Failures are plain message texts for the notice
// the presets panel shows.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/command.hpp"

namespace orbel::script {

// Stored for the panel, which offers an input suited to the kind; filling a
// preset treats every value as text.
enum class PresetParamKind : std::uint8_t { Node = 0, Text = 1, Bundle = 2 };

struct PresetParam {
  std::string name;
  std::string help;
  PresetParamKind kind = PresetParamKind::Text;
  bool operator==(PresetParam const&) const = default;
};

struct Preset {
  std::string id;        // never empty
  std::string title;     // the id when the header gives none
  std::string question;  // may be empty
  std::vector<PresetParam> params;  // declaration order
  std::string body;      // the body lines joined with "\n"
  bool operator==(Preset const&) const = default;
};

// Header lines start with "#": "preset:", "title:", "question:" (a later one
// replaces an earlier one) and "param NAME [KIND]: HELP"; other header lines
// are comments. Every other line is a body line, kept unchanged.
std::expected<Preset, std::string> parse_preset(std::string_view text);

// Fills each `$name` of the body with its value (first pair of that name;
// pairs naming no parameter are ignored) and parses the result. A substituted
// token is re-quoted when it needs it, so a value always stays one argument
// of one command and can never add a command.
std::expected<std::vector<ScriptCommand>, std::string> instantiate_preset(
    Preset const& preset, std::vector<std::pair<std::string, std::string>> const& values);

}  // namespace orbel::script
