#pragma once
// The declarative command table of orbel-graph: every subcommand with its
// about text and every option with its identifier, long name, value name,
// value type, presence, default text and help text. The parser, the help
// output and the record readers are all built from this one table.

#include <cstdint>
#include <span>
#include <string_view>

#include "cli/enums.hpp"

namespace orbel::cli {

inline constexpr std::string_view kProgramName = "orbel-graph";
inline constexpr std::string_view kVersionText = "1.4.0 (build 107)";
inline constexpr std::string_view kRootAbout = "Orbel large-scale graph engine (headless)";

enum class ValueType : std::uint8_t {
  Flag,
  Text,
  Path,
  TextList,
  U64,
  Usize,  // machine-word count; reads exactly like U64
  U32,
  F64,
  F32,
  XyPair,
  Choice,
};

enum class Presence : std::uint8_t { Required, Defaulted, Optional, Flag, List };

struct OptionSpec {
  std::string_view id;           // record field name
  std::string_view long_name;    // "--community-size"; empty for a positional
  std::string_view value_name;   // "COMMUNITY_SIZE"
  ValueType type = ValueType::Text;
  Presence presence = Presence::Optional;
  std::string_view default_text;  // for Defaulted only
  std::string_view help;          // empty: none
  EnumSet const* set = nullptr;   // for Choice only
  bool hidden = false;
  bool allow_hyphen_value = false;
  std::string_view conflicts_with;  // id of the option it excludes (both ways)
  // Float options: the closed range a value must lie in (the whole line when
  // not set).
  bool ranged = false;
  double least = 0.0, most = 0.0;

  bool positional() const { return long_name.empty(); }
  bool takes_value() const { return type != ValueType::Flag; }
};

struct CommandSpec {
  std::string_view name;    // "layout-quality"
  std::string_view record;  // "LayoutQuality"; empty for gpu-report
  std::string_view about;
  std::span<const OptionSpec> options;
};

// The 24 subcommands in the order of the root's list.
std::span<const CommandSpec> command_table();
CommandSpec const* find_command(std::string_view name);

}  // namespace orbel::cli
