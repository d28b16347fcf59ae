#pragma once
// The edge-list reader: one delimited text file (plain or gzip) to a
// committed, reopened bundle. It samples the head, has the sniffer settle the
// dialect, and streams the whole file through the graph sink: unquoted files
// through the parallel line splitter, quoted files through a sequential record
// reader with parallel conversion. A line that contradicts a guessed type (a
// text ID in an integer-ID file, a word in a numeric column) abandons the
// pass, corrects the dialect and reads the file again from the first byte.
//
// Nodes get indices in order of first appearance (source before target, lines
// in file order); self-loops and repeated pairs stay separate edges. The
// bundle is the same for any thread count.

#include <filesystem>
#include <map>
#include <span>
#include <string>

#include "core/error.hpp"
#include "import/dialect.hpp"
#include "import/edge_lines.hpp"
#include "import/import_options.hpp"
#include "import/import_report.hpp"
#include "store/provenance.hpp"

namespace orbel::import {

inline constexpr std::size_t kEdgeListSampleBytes = 4u << 20;
inline constexpr std::size_t kQuotedBatchRecords = 65536;
inline constexpr std::size_t kQuotedChunkRecords = 4096;

// Reads `path` into a bundle committed at `destination` (the build stages
// beside it) and reopens it. The report's `restarts` is the number of passes
// read again after a type correction; its `join` is "hash".
core::Result<ImportReport> read_edge_list(std::filesystem::path const& path, std::filesystem::path const& destination,
                                          ImportOptions const& options, SniffOptions const& sniff);

// The sniffer's dialect of an edge list's head (sniff_dialect), with quoted
// fields that escape their inner quotes with a backslash (R's write.table,
// Python's csv escapechar) seen as the reader reads them.
std::expected<Dialect, std::string> sniff_edge_list(std::string_view sample, std::string_view file_name,
                                                    SniffOptions const& options);

// The pipeline's entry: the sniffing options come from the options' edge-list
// hint bytes.
core::Result<ImportReport> import_edge_list(std::filesystem::path const& path,
                                            std::filesystem::path const& destination, ImportOptions const& options);

// After a failed pass: corrects the dialect for a conflict (an ID conflict
// makes IDs text; a column conflict makes the column float64 when the value
// is a float and the column is not float64 yet, else utf8) and returns the
// restart note. Other failures come back unchanged, and once `restarts` has
// reached twice the extra columns plus two every failure is "edge list import
// did not settle on column types".
core::Result<std::string> settle_column_types(Dialect& dialect, std::uint32_t restarts, PassFailure failure);

// The provenance of an import from files: tool, policies, creation time and
// one source entry per path (size 0 when the file cannot be read). The copy of
// a one-pass input is recorded under the input's name, without a time.
store::Provenance import_provenance(std::span<const std::filesystem::path> paths,
                                    std::map<std::string, std::string> policies,
                                    std::optional<SpooledSource> const& spooled = std::nullopt);

}  // namespace orbel::import
