#pragma once
// The fixed texts the adapter hands to agents besides the tool descriptions:
// the quickstart document, the server instructions and the two prompt
// messages. All are constant UTF-8 and must stay byte for byte as they are.

#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace orbel::mcp {

// The Markdown quickstart served as orbel://docs/quickstart (ends with a line feed).
extern const std::string_view kQuickstart;
// The one-line instructions of the initialize answer (no final line feed).
extern const std::string_view kInstructions;

// A prompt argument's text trimmed of Unicode white space; empty when the
// arguments or the key are missing or the value is not a JSON string.
std::string prompt_argument(const json::Value* arguments, std::string_view key);

// The user message of prompt `name` (explore_graph with "goal",
// explain_selection with "question"); none for any other name.
std::optional<std::string> prompt_text(std::string_view name, const json::Value* arguments);

}  // namespace orbel::mcp
