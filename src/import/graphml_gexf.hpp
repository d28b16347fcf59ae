#pragma once
// Streaming GraphML and GEXF readers over the XML pull tokenizer. They keep
// only the node or edge being read and the key declaration being read, and
// call the visitor as soon as one is complete; the same bytes always give the
// same calls. GEXF versions are read alike. The body is cut at `<node` and
// `<edge` tags and read in pieces on the pool (import/graph_file_pieces.hpp);
// the calls and any error, with its byte offset, are those of one read from
// the start.

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "import/graph_file_import.hpp"
#include "import/input.hpp"
#include "store/prop_type.hpp"

namespace orbel::import {

core::Status read_graphml(std::filesystem::path const& path, ByteCounter progress, GraphFileVisitor& visitor,
                          GraphFileReadOptions const& options = {});
core::Status read_gexf(std::filesystem::path const& path, ByteCounter progress, GraphFileVisitor& visitor,
                          GraphFileReadOptions const& options = {});

// The start of the <desc> our GraphML export gives the key of an unsigned
// 64-bit column: read back, the key is that type whatever its attr.type.
inline constexpr std::string_view kUint64KeyMark = "uint64";

// The declared-type tables (matched after ASCII lower-casing); none for a
// name not in the table.
std::optional<store::PropType> graphml_attr_type(std::string_view name);
std::optional<store::PropType> gexf_attr_type(std::string_view name);

}  // namespace orbel::import
