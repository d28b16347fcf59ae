#pragma once
// Import of one GraphML, GEXF, GML or Pajek file into a new bundle. The format
// readers only parse: each walks the file once and hands every declaration,
// note, node and edge to a GraphFileVisitor. The import runs the reader twice:
// a scan pass learns keys, value types, the ID type, counts, positions, edge
// IDs and what the file says about direction; after these are settled into
// decisions and the graph sink has started with the resulting schema, a feed
// pass converts every node and edge into the sink. Coordinates carried by the
// file become the "imported" layout.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/budget.hpp"
#include "core/error.hpp"
#include "core/job.hpp"
#include "import/attribute_typing.hpp"
#include "import/import_options.hpp"
#include "import/import_report.hpp"
#include "import/input.hpp"
#include "import/source_kind.hpp"
#include "store/prop_type.hpp"
#include "store/prop_value.hpp"
#include "store/schema.hpp"

namespace orbel::import {

// One attribute value of a node or edge as the file wrote it.
struct Attr {
  std::string key;  // a declared key id, or the bare name of an undeclared key
  std::string value;
  ValueKind kind = ValueKind::Plain;
  bool operator==(Attr const&) const = default;
};

inline constexpr std::uint8_t kEdgeUndirected = 0;
inline constexpr std::uint8_t kEdgeDirected = 1;
inline constexpr std::uint8_t kEdgeUnmarked = 2;

struct Position {
  double x = 0;
  double y = 0;
  bool operator==(Position const&) const = default;
};

class GraphFileVisitor {
 public:
  virtual ~GraphFileVisitor() = default;
  virtual void declare_key(bool for_edges, std::string_view id, std::string_view name,
                           std::optional<store::PropType> type, std::optional<std::string> default_value) = 0;
  virtual void declare_directed(bool directed, std::string_view evidence) = 0;
  virtual void note(std::string text) = 0;
  // Where the next node or edge record begins: after this many line feeds of
  // the text the caller reads (the file from its start for the import's own
  // visitor; a piece from its start for a piece's recorded calls). Readers
  // that count no lines never call it.
  virtual void record_begins(std::uint64_t line_feeds) { (void)line_feeds; }
  virtual core::Status node(std::string_view id, std::span<const Attr> attrs, std::optional<Position> position) = 0;
  // `id` is absent when the file gives none (or an empty one).
  virtual core::Status edge(std::string_view source, std::string_view target, std::optional<std::string_view> id,
                            std::span<const Attr> attrs, std::uint8_t direction) = 0;
  // Announces `more` nodes that follow at once without their own lines (a
  // format's declared-but-unlisted nodes), so a visitor can refuse them all
  // before they are counted one by one.
  virtual core::Status expect_nodes(std::uint64_t more) {
    (void)more;
    return {};
  }
};

// How a reader cuts the text for the pool: pieces of at least this many
// bytes (smaller in tests, so small files split too).
inline constexpr std::size_t kGraphFilePieceBytes = 256u << 10;
struct GraphFileReadOptions {
  std::size_t piece_bytes = kGraphFilePieceBytes;
  // What an element larger than its window is reserved from; none: unbounded.
  core::MemoryBudget const* budget = nullptr;
};

// The entry every format reader shares.
using GraphFileReader = core::Status (*)(std::filesystem::path const& path, ByteCounter progress,
                                         GraphFileVisitor& visitor, GraphFileReadOptions const& options);

// ---- Scan state and its settled decisions -----------------------------------

struct KeyRecord {
  std::string name;
  std::optional<std::string> default_value;
  std::optional<store::PropType> declared;
  ValueTypeDetector detector;
  bool visible = false;
  std::optional<std::size_t> column;
  std::optional<store::PropValue> typed_default;
};

struct KeyTable {
  std::vector<KeyRecord> keys;
  std::unordered_map<std::string, std::size_t> by_id;
  // Filled by settling.
  std::vector<store::FieldDef> properties;
  std::vector<store::PropValue> default_row;

  KeyRecord& find_or_add(std::string_view id);
};

class GraphFileScan final : public GraphFileVisitor {
 public:
  GraphFileScan(SourceKind kind, std::shared_ptr<core::CancelFlag const> cancel);

  void declare_key(bool for_edges, std::string_view id, std::string_view name, std::optional<store::PropType> type,
                   std::optional<std::string> default_value) override;
  void declare_directed(bool directed, std::string_view evidence) override;
  void note(std::string text) override;
  core::Status node(std::string_view id, std::span<const Attr> attrs, std::optional<Position> position) override;
  core::Status edge(std::string_view source, std::string_view target, std::optional<std::string_view> id,
                    std::span<const Attr> attrs, std::uint8_t direction) override;
  core::Status expect_nodes(std::uint64_t more) override;

  SourceKind kind;
  // The words read as missing attribute values (the user's --null, else the
  // common ones among numbers).
  MissingWords missing_words = missing_words_for(std::nullopt);
  KeyTable node_keys, edge_keys;
  std::vector<std::string> notes;
  ValueTypeDetector id_detector;
  // The detector's integer test trims white space, but ID keys are made from
  // the IDs as written; integer IDs need both to agree.
  bool ids_canonical_as_written = true;
  std::uint64_t node_count = 0, edge_count = 0;
  std::uint64_t positioned_nodes = 0;
  std::uint64_t edges_with_id = 0;
  // XXH3 hashes of the edge IDs, checked for a repeat when the scan is
  // settled (a sort is far cheaper than a hash set at millions of edges).
  std::vector<std::uint64_t> edge_id_hashes;
  bool repeated_edge_id = false;  // known after settling
  std::uint64_t undirected_marks = 0, directed_marks = 0;
  std::optional<std::pair<bool, std::string>> first_declaration;
  // The import's budget: counting stops with its refusal once the ID table
  // and endpoint arrays for what was counted could not be reserved (a short
  // file may declare billions of nodes).
  std::optional<core::MemoryBudget> budget;

  // Decisions, filled by settle_graph_file_scan.
  bool directed = true;
  std::string direction_reason;
  store::IdType id_type = store::IdType::Utf8;
  bool positions_on = false;
  std::optional<std::pair<std::size_t, std::size_t>> position_keys;  // x and y in node_keys
  bool keep_edge_ids = false;
  std::optional<std::string> label_property;
  std::optional<std::string> weight_property;
  std::vector<std::string> settled_notes;

 private:
  std::shared_ptr<core::CancelFlag const> cancel_;
  core::Status check_budget() const;
  core::Status reserve_for(std::uint64_t nodes, std::uint64_t edges) const;
};

// Settles the scan's decisions; `requested` is the caller's direction if any.
void settle_graph_file_scan(GraphFileScan& scan, std::optional<bool> requested);

// ---- Entries ------------------------------------------------------------------

// The reader of a graph-file kind (GraphML, GEXF, GML or Pajek).
GraphFileReader graph_file_reader(SourceKind kind);

// "{} (read as {}): {}" for format and validation errors; others unchanged.
core::CoreError wrap_graph_file_error(std::filesystem::path const& path, SourceKind kind, core::CoreError error);

core::Result<ImportReport> import_graph_file(std::filesystem::path const& path, SourceKind kind,
                                             std::filesystem::path const& destination, ImportOptions const& options);

struct GraphFilePreview {
  std::string direction_reason;
  std::vector<std::pair<std::string, std::string>> node_properties;  // name, type name
  std::vector<std::pair<std::string, std::string>> edge_properties;
  std::string id_type;  // "int64" or "utf8"
  std::vector<std::string> notes;
  std::optional<std::string> label_property;
  std::optional<std::string> weight_property;
  std::uint64_t nodes = 0;
  std::uint64_t edges = 0;
  bool gzip = false;
  bool directed = true;
  bool positions = false;
  SourceKind kind = SourceKind::GraphMl;
};

core::Result<GraphFilePreview> preview_graph_file(std::filesystem::path const& path, SourceKind kind,
                                                  std::shared_ptr<core::CancelFlag const> cancel);

}  // namespace orbel::import
