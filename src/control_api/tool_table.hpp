#pragma once
// The one table of the agent tools, in request order: names, titles, the
// descriptions agents read, both schema documents, the minimum access level
// and the three behaviour hints.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "control_api/profile.hpp"
#include "core/json/json.hpp"

namespace orbel::control_api {

struct ToolSpec {
  std::string_view name;
  std::string_view title;
  std::string_view description;
  json::Value (*input_schema)();
  json::Value (*output_schema)();
  AccessLevel min_access;
  bool read_only;
  bool idempotent;
  bool destructive;
};

std::span<const ToolSpec> tool_table();
// The row of a tool by its exact name; null for any other text.
const ToolSpec* find_tool(std::string_view name);

// admit_tool with the tool's minimum level from its row (a name without a
// row needs export).
std::expected<void, ControlError> admit_tool(const Profile& profile, std::string_view tool);

}  // namespace orbel::control_api
