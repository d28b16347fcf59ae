#pragma once
// The GML reader: a hand-written tokenizer with three nested list readers
// (top level, graph list, node or edge list with its graphics list). It reads
// only the first top-level graph list, keeps one node or edge at a time, and
// declares no keys: every attribute reaches the visitor under its GML key.
// The graph list is cut at lines that open a `node [` or `edge [` and read
// in pieces on the pool (import/graph_file_pieces.hpp); the calls and any
// error, with its line, are those of one read from the start.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "import/graph_file_import.hpp"
#include "import/input.hpp"

namespace orbel::import {

core::Status read_gml(std::filesystem::path const& path, ByteCounter progress, GraphFileVisitor& visitor,
                      GraphFileReadOptions const& options = {});

// Replaces the five named entities and numeric references to Unicode scalar
// values; anything else keeps its "&". Replaced text is not scanned again.
std::string decode_gml_entities(std::string_view text);

}  // namespace orbel::import
