#pragma once
// Small texts shared by panels: the key charts and brush selections name a
// field by, and a list of names as one line.
#include <span>
#include <string>
#include <string_view>

namespace orbel::app {

// The condition field text of a colour, size or chart source text: "indeg",
// "outdeg", "degree", "analysis:<name>", a property's name ("prop:<name>"
// where the bare name would read as something else), "none", or the text
// itself.
std::string chart_field_key(std::string_view source_text);

// The names joined by " · "; "none" for an empty list.
std::string join_names(std::span<std::string const> names);

}  // namespace orbel::app
