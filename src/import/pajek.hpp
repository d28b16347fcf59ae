#pragma once
// The Pajek network reader (".net"), line by line. Vertices are numbered 1 to
// n by the "*Vertices n" header and handed on as those numbers in decimal;
// arcs are marked directed and edges undirected, so one file may mix both.
// Every vertex the header declares becomes a node, listed or not, before the
// first arc or edge of the next section. Arc and edge sections are cut at
// line starts and read in pieces on the pool (import/graph_file_pieces.hpp).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "import/graph_file_import.hpp"
#include "import/input.hpp"

namespace orbel::import {

// The most vertex rows one network may declare (the 32-bit node index range).
inline constexpr std::uint64_t kPajekVertexLimit = 4'294'967'295ull;

core::Status read_pajek(std::filesystem::path const& path, ByteCounter progress, GraphFileVisitor& visitor,
                      GraphFileReadOptions const& options = {});

// Splits a data line at Unicode white space; a double quote toggles quoting
// anywhere and is never part of a token.
void split_pajek_tokens(std::string_view line, std::vector<std::string>& out);

}  // namespace orbel::import
