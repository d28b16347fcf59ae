#pragma once
// Read-only inspection of an import source before anything is imported: the
// kind, gzip flag and size of the file, and for an edge list its sniffed
// dialect, the first rows as they will be split, the direction the import
// will assume and an estimated edge count; and the column summary of a CSV
// or JSON Lines table. Every read is bounded: 4 MiB of an edge list, 64 KiB
// plus the sampled records of a table. Shared by the desktop program's import
// window and orbel-graph's preview.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "import/dialect.hpp"
#include "import/source_kind.hpp"
#include "import/table_set.hpp"

namespace orbel::import {

inline constexpr std::size_t kEdgeListHeadBytes = 4'194'304;
inline constexpr std::size_t kTableHeadBytes = 65'536;
inline constexpr std::size_t kSampleRows = 11;
// Records read for a table summary by the import window.
inline constexpr std::uint64_t kTablePreviewRows = 1000;

struct EdgeListInspection {
  std::string path_text;
  std::string direction_reason;
  std::vector<std::vector<std::string>> sample_rows;
  Dialect dialect;
  std::uint64_t estimated_edges = 0;
  bool gzip = false;
  bool directed = true;
};

// A graph file above the caller's size limit: named, not scanned.
struct TooLargeSource {
  std::uint64_t file_bytes = 0;
  SourceKind kind = SourceKind::GraphMl;
  bool gzip = false;
};

struct TableSetSource {
  std::string path_text;
};

// What a scan of a graph file (node-link JSON, GraphML, GEXF, GML, Pajek) found.
struct GraphFileSummary {
  SourceKind kind = SourceKind::GraphMl;
  std::string direction_reason;
  std::vector<std::pair<std::string, std::string>> node_attributes;  // name, type name
  std::vector<std::pair<std::string, std::string>> edge_attributes;
  std::string node_id_type;
  std::optional<std::string> label;
  std::optional<std::string> weight;
  std::vector<std::string> notes;
  std::uint64_t nodes = 0;
  std::uint64_t edges = 0;
  bool gzip = false;
  bool directed = true;
  bool positions = false;
};

// From the file name's extension (after a ".gz"): csv, tsv, txt, tab give CSV;
// jsonl, ndjson give JSON Lines; anything else none.
std::optional<TableFormat> table_format_from_extension(std::filesystem::path const& path);

struct ColumnSummary {
  std::string name;
  std::string type_name;  // "bool", "int64", "float64", "categorical", "utf8"
  std::vector<std::string> samples;
  std::uint64_t missing = 0;
  std::uint64_t empty = 0;
  std::uint64_t distinct = 0;
};

// One column over the sampled records (absent entries are missing values).
ColumnSummary summarize_table_column(std::string name, std::vector<std::optional<std::string>> const& values);

struct TableSummary {
  std::string path_text;
  TableFormat format = TableFormat::Csv;
  std::optional<std::string> delimiter;  // CSV only
  bool gzip = false;
  std::uint64_t file_bytes = 0;
  std::uint64_t rows = 0;
  std::uint64_t estimated_records = 0;
  std::vector<ColumnSummary> columns;
  std::map<std::string, std::string> roles;  // "id", "source", "target", "label"
};

core::Result<TableSummary> summarize_table_file(std::filesystem::path const& path, TableFormat format,
                                                std::uint64_t row_limit);

// A JSON Lines file given as the only source: one table, which belongs to a
// table set rather than being a graph by itself. Kind detection would read it
// as something else or refuse it, so its name decides first.
struct SingleTable {
  TableSummary table;  // at most kTablePreviewRows records
};

using SourceInspection =
    std::variant<EdgeListInspection, TooLargeSource, TableSetSource, GraphFileSummary, SingleTable>;

// A file named as JSON Lines (jsonl, ndjson, gzipped or not) gives the
// single-table form. Otherwise the kind decides: graph files (node-link JSON,
// GraphML, GEXF, GML, Pajek) up to `size_limit` bytes are scanned whole for
// counts and attributes, larger ones only named; edge lists are sniffed from
// their head with `options`; a table-set manifest is only named.
core::Result<SourceInspection> inspect_import_source(std::filesystem::path const& path,
                                                     SniffOptions const& options, std::uint64_t size_limit);

}  // namespace orbel::import
