#pragma once
// The options of one import, as the pipeline and the readers use them, and
// two small services the readers share: the edge columns of a sniffed dialect
// and the compact JSON form of edge roles.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/budget.hpp"
#include "core/job.hpp"
#include "core/progress.hpp"
#include "import/dialect.hpp"
#include "import/streamed_input.hpp"
#include "store/edge_semantics.hpp"
#include "store/schema.hpp"

namespace orbel::import {

// How external IDs are resolved: an in-memory hash table, an external
// sort-merge join, or chosen by size.
enum class JoinStrategy : std::uint8_t { Auto = 0, Hash = 1, External = 2 };
std::string_view join_strategy_text(JoinStrategy join);  // "auto", "hash", "external"

inline constexpr std::uint8_t kUndirected = 0;
inline constexpr std::uint8_t kDirected = 1;
inline constexpr std::uint8_t kDirectedAsSourceSays = 2;

// Edge-list hints from the command line. Delimiter codes follow Delimiter
// (tab 0, comma 1, semicolon 2, pipe 3, whitespace 4: runs of spaces and
// tabs, space 5: each single space); any other code detects it. Header: 1 a header row, 0 none, 2 detect.
inline constexpr std::uint8_t kDetectDelimiter = 255;
inline constexpr std::uint8_t kHeaderNone = 0;
inline constexpr std::uint8_t kHeaderRow = 1;
inline constexpr std::uint8_t kHeaderDetect = 2;

// How much of a table file is read and converted at once: blocks cut at
// record boundaries into pieces for the pool. Only the pace changes with
// them, never the result; tests make them small so that a small table
// crosses many blocks and pieces.
struct TableReadSizes {
  std::size_t block_bytes = 8u << 20;
  std::size_t piece_bytes = 256u << 10;
};

struct ImportOptions {
  std::optional<std::filesystem::path> work_dir;  // base of the temporary work folder
  std::optional<std::string> name;
  std::optional<store::EdgeRoles> roles;  // replaces the roles the source suggests
  // The job: its cancellation flag (read at fixed boundaries, never written
  // here) and its optional progress cell.
  std::shared_ptr<core::CancelFlag> cancel = std::make_shared<core::CancelFlag>(false);
  std::optional<core::ProgressCell> progress;
  core::MemoryBudget budget{core::default_memory_limit_bytes()};
  std::uint64_t hash_limit = 8ull << 30;
  std::uint64_t sort_buffer = 256ull << 20;
  // The least piece a GraphML, GEXF or GML body is cut into for the pool.
  std::uint64_t graph_file_piece_bytes = 256u << 10;
  bool replace = false;
  // Set by run_import_pipeline when `replace` is not: its destination check
  // passed at the start, and the commit then leaves whatever appeared at the
  // destination since (another writer's bundle) and fails.
  bool commit_only_if_free = false;
  JoinStrategy join = JoinStrategy::Auto;
  std::uint8_t directed = kDirectedAsSourceSays;
  std::uint8_t edge_delimiter = kDetectDelimiter;
  std::uint8_t edge_header = kHeaderDetect;
  // Edge lists: the endpoint columns by header name or 1-based number.
  std::optional<std::string> edge_source_column;
  FormSet edge_number_forms = kAllForms;  // the number forms edge lists may use
  std::optional<std::string> edge_target_column;
  // The words that stand for a missing value (--null): edge lists read them
  // as missing in every extra column instead of the common words in number
  // columns; table sets add them to each table's null tokens.
  std::optional<std::vector<std::string>> null_words;
  // The edge-list options the user gave (`--decimal`, `--header`, ...), as
  // typed: a file of another kind leaves them unused and says so.
  std::vector<std::string> edge_list_options;
  TableReadSizes table_read;
  // How much of an edge list's head the sniffer reads (none: the reader's
  // default). Unlike the read sizes this may change the result: tests make
  // it small to put rows past the sample.
  std::optional<std::size_t> edge_list_sample_bytes;
  // Set by run_import_pipeline for an input that can be read only once: the
  // private copy read in its place, and the name its provenance records.
  std::optional<SpooledSource> spooled;
  // When the import began, set by run_import_pipeline: the report's seconds
  // count from there, the copy of such an input included.
  std::optional<std::chrono::steady_clock::time_point> started;
};

// The defaults: a fresh cancellation flag and a private budget.
inline ImportOptions default_import_options() { return ImportOptions{}; }

// The job handle the dataset builder reports to (a private cell when the
// options carry none, so that cancellation still reaches the build).
core::JobHandle import_job_handle(ImportOptions const& options);

// The directedness the options ask for, none when the source decides.
std::optional<bool> requested_direction(ImportOptions const& options);

// The sniffer's options from the edge-list hint bytes.
SniffOptions edge_list_sniff_options(ImportOptions const& options);

// One nullable edge field per extra column, in order, with its type.
std::vector<store::FieldDef> edge_columns_from_dialect(std::span<const ExtraColumn> extra);

// Compact JSON of the roles present, in the order "type", "weight", "time";
// "{}" when none is.
std::string edge_roles_json(store::EdgeRoles const& roles);

}  // namespace orbel::import
