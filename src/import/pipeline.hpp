#pragma once
// The single entry of the import side: one source (a file of any supported
// kind, a table-set manifest, a node-link JSON file, or a table set built in
// memory) to a committed bundle at the destination and its report. Edge lists
// and graph files go to their own readers; table sets and node-link documents
// are planned, sized, admitted against the memory budget and the free disk,
// and imported in attempts that restart when records must be dropped.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>

#include "core/error.hpp"
#include "import/import_options.hpp"
#include "import/import_report.hpp"
#include "import/record_import.hpp"
#include "import/source_kind.hpp"
#include "import/table_set.hpp"

namespace orbel::import {

struct TableSetManifest {
  std::filesystem::path path;
};
struct NodeLinkJson {
  std::filesystem::path path;
};
struct WizardTableSet {
  TableSet set;
};
// The edge-list hint bytes travel in the options (edge_delimiter, edge_header).
struct File {
  std::filesystem::path path;
  std::optional<SourceKind> format;  // none: detect
};
using ImportSource = std::variant<TableSetManifest, NodeLinkJson, WizardTableSet, File>;

inline constexpr std::uint32_t kMaxImportRestarts = 3;
inline constexpr std::uint64_t kDiskReserveBytes = 1ull << 30;
// The free space kept beyond what a write of `bytes` needs: in proportion to
// the work (at least 4 MiB, a few blocks of a streamed copy, which checks the
// free space before each block), at most kDiskReserveBytes, so a small import
// fits a nearly full disk and a huge one stops well short of filling it.
constexpr std::uint64_t disk_reserve_for(std::uint64_t bytes) {
  constexpr std::uint64_t kLeast = 4ull << 20;
  return bytes < kLeast ? kLeast : bytes > kDiskReserveBytes ? kDiskReserveBytes : bytes;
}
inline constexpr std::size_t kEstimateHeadBytes = 1u << 20;

// Fails when anything stands at the destination (an empty folder too) and
// `replace` is false.
core::Status check_import_destination(std::filesystem::path const& destination, bool replace);

// Under an address-space limit, an edge list named as a regular file is
// admitted from its size, as the import admits it, so that a caller refuses
// before its first progress line; any other input passes here.
core::Status admit_edge_list_file(std::filesystem::path const& input, std::optional<SourceKind> format);

// Records in a file from its size and the newlines of its first MiB (four
// times the size for a gzip file); 0 when the file cannot be read.
std::uint64_t estimate_record_count(std::filesystem::path const& path);

// 48 n + 8 p, p the smallest power of two not below 2 max(n, 16).
std::uint64_t hash_table_bytes(std::uint64_t n);

JoinMethod choose_join(JoinStrategy join, bool nodes_absent, std::uint64_t nodes, std::uint64_t hash_limit);

core::Result<ImportReport> run_import_pipeline(ImportSource source, std::filesystem::path const& destination,
                                               ImportOptions const& options);

}  // namespace orbel::import
