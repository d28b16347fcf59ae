#pragma once
// The parallel splitter of unquoted edge lists. One reader thread fills
// blocks of about 8 MiB that end on a line end and passes them through a
// channel of two; the calling thread skips the leading lines, cuts each block
// into pieces of at least 256 KiB, converts the pieces in parallel on the
// shared pool, and feeds them to the sink in order. Line numbers are 1-based
// physical lines of the decompressed input, blank, comment and header lines
// included, so the result and every message are the same for any thread
// count.

#include <atomic>
#include <cstdint>
#include <filesystem>

#include "import/dialect.hpp"
#include "import/edge_lines.hpp"
#include "import/graph_sink.hpp"
#include "import/import_options.hpp"
#include "import/input.hpp"

namespace orbel::import {

inline constexpr std::size_t kSplitBlockBytes = 8u << 20;
inline constexpr std::size_t kSplitPieceBytes = 256u << 10;
inline constexpr std::size_t kSplitLineLimitBytes = 64u << 20;

// Reads the whole input into the sink, in blocks and pieces of about the
// sizes given (only the pace depends on them, never the result). Conflicts
// come back with absolute line numbers; line failures as "{path}: line {N}:
// {message}" validation errors; a set cancellation flag, seen once per block,
// as "cancelled". `tallies`, when given, gathers what the pass counted.
PassStatus split_edge_list(InputReader input, std::filesystem::path const& path, Dialect const& dialect,
                           std::atomic<bool> const* cancel, GraphSink& sink,
                           TableReadSizes const& sizes = {kSplitBlockBytes, kSplitPieceBytes},
                           PassTallies* tallies = nullptr);

}  // namespace orbel::import
