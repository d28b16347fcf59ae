#pragma once
// The adapter's command line: which command the first argument selects, the
// profile option, and the fixed version and help texts.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "mcp/routing.hpp"

namespace orbel::mcp {

inline constexpr std::string_view kAdapterVersion = "1.4.0";
inline constexpr unsigned kAdapterBuild = 107;
inline constexpr std::string_view kControlApiVersion = "1.0";
inline constexpr std::string_view kDefaultClient = "mcp client";

enum class Command { Version, Help, Doctor, Schemas, Serve };

// Only the first argument selects; anything else (or nothing) serves.
Command select_command(std::span<const std::string> args);

// "orbel-mcp 1.4.0 (build 107)" and a line feed.
std::string version_text();
// The six help lines, each ending with a line feed.
std::string help_text();

// The profile named by the last --profile NAME / --profile=NAME among `args`
// ("desktop" without one), checked: 1 to 32 ASCII letters, digits, '-' or '_'.
core::Result<std::string> parse_profile_args(std::span<const std::string> args);

// ORBEL_MCP_CLIENT when set and valid UTF-8 (an empty value kept), else "mcp client".
std::string client_from_environment();

}  // namespace orbel::mcp
