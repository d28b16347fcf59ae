/*
 * Reads the adapter's arguments and environment and builds its fixed texts. Choosing the command
 * and finding the profile are separate scans of the same arguments, and neither changes them.
 * Arguments that neither scan knows are passed over without an error, while a bad profile name is
 * reported as one.
 */
#include "mcp/command_line.hpp"

#include <cstdlib>
#include <fmt/format.h>

#include "core/unicode_space.hpp"

namespace orbel::mcp {

Command select_command(std::span<const std::string> args) {
  if (args.empty()) return Command::Serve;
  const std::string& first = args.front();
  if (first == "-V" || first == "--version") return Command::Version;
  if (first == "-h" || first == "--help") return Command::Help;
  if (first == "doctor") return Command::Doctor;
  if (first == "schemas") return Command::Schemas;
  return Command::Serve;
}

std::string version_text() { return fmt::format("orbel-mcp {} (build {})\n", kAdapterVersion, kAdapterBuild); }

std::string help_text() {
  return fmt::format(
      "orbel-mcp {}: MCP adapter for Orbel\n"
      "\n"
      "usage:\n"
      "  orbel-mcp [--profile NAME]          serve MCP over stdio\n"
      "  orbel-mcp doctor [--profile NAME]   check setup and running Orbel windows\n"
      "  orbel-mcp schemas DIR               write tool JSON Schemas\n",
      kAdapterVersion);
}

namespace {

// Explicit ranges keep the test independent of the locale and reject all bytes above ASCII.
bool profile_character(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

core::Result<std::string> parse_profile_args(std::span<const std::string> args) {
  constexpr std::string_view kOption = "--profile";
  std::string profile = "desktop";
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == kOption) {
      if (i + 1 == args.size()) return std::unexpected(core::CoreError::message("--profile needs a name"));
      // Takes the next argument whatever it looks like and skips it in the scan: `--profile
      // --profile=a` yields the name `--profile=a`, which fails the check on `=`.
      profile = args[++i];
    } else if (arg.starts_with("--profile=")) {
      // The extra 1 skips the `=`. A bare `--profile=` leaves an empty name, which the length
      // check rejects.
      profile = arg.substr(kOption.size() + 1);
    }
  }
  // Length is counted in characters; bytes that are not UTF-8 fail the
  // character test below whatever the count says.
  std::size_t characters = 0;
  for (unsigned char c : profile) characters += (c & 0xC0) != 0x80 ? 1 : 0;
  bool ok = characters >= 1 && characters <= 32;
  for (unsigned char c : profile) ok = ok && profile_character(c);
  if (!ok) return std::unexpected(core::CoreError::message("a profile name is 1\u201332 letters, digits, `-` or `_`"));
  return profile;
}

std::string client_from_environment() {
  const char* value = std::getenv("ORBEL_MCP_CLIENT");
  // The null test must come first, as an unset variable gives no string to examine.
  if (value == nullptr || !core::is_valid_utf8(value)) return std::string(kDefaultClient);
  return value;
}

}  // namespace orbel::mcp
