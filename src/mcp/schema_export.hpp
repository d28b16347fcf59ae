#pragma once
// `orbel-mcp schemas DIR`: the input and output schema document of every
// tool, as "<tool>.input.json" and "<tool>.output.json", in the form of the
// control API's schema files.

#include <cstddef>
#include <string>

#include "core/error.hpp"

namespace orbel::mcp {

// Creates `dir` with its missing parents and writes every document into it;
// the number of files written. Errors carry the system's text only. A
// document that cannot be built is refused, never written as "null".
core::Result<std::size_t> export_schemas(const std::string& dir);

}  // namespace orbel::mcp
