/*
 * Imports or previews a graph file by reading it in full before deciding anything. In the first
 * pass a GraphFileScan collects counts, value types, direction marks and ID facts;
 * settle_graph_file_scan turns them into columns, an ID type, a direction and notes. A preview
 * stops there. An import opens a sink with those decisions and runs the same reader again with a
 * GraphFileFeed, which converts each record to the settled types. The feed borrows the scan and
 * the sink, so the scan must be settled before the feed is made, and the sink can be finished only
 * after the second pass.
 */
#include "import/graph_file_import.hpp"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/count_text.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"
#include "import/edge_lines.hpp"
#include "import/diagnostics.hpp"
#include "import/dialect.hpp"
#include "import/edge_list_reader.hpp"
#include "import/gml.hpp"
#include "import/graph_sink.hpp"
#include "import/graphml_gexf.hpp"
#include "import/imported_layout.hpp"
#include "import/pajek.hpp"
#include "import/paths.hpp"
#include "import/type_names.hpp"

namespace orbel::import {

using core::CoreError;
using core::Result;
using core::Status;
using store::PropKind;
using store::PropType;
using store::PropValue;

namespace {

// Cancellation is polled once per this many records of a pass.
constexpr std::uint64_t kCancelStride = 65536;

// Callers count from 1, so the flag is first read at record 65,536. Relaxed order is enough, as no
// other data is read on the strength of the flag.
Status poll_cancel(std::shared_ptr<core::CancelFlag const> const& cancel, std::uint64_t ordinal) {
  if (ordinal % kCancelStride == 0 && cancel && cancel->load(std::memory_order_relaxed)) {
    return std::unexpected(CoreError::cancelled());
  }
  return {};
}

std::string_view type_name(PropType const& t) { return prop_kind_name(t.kind); }

// Turns one key table into property columns; notes go to `notes`.
void key_table_properties(KeyTable& table, std::string_view entity, std::set<std::size_t> const& skip,
                          MissingWords const& words, std::vector<std::string>& notes) {
  // Cleared first, so that the columns are built anew from the key records and nothing of an
  // earlier settling remains.
  table.properties.clear();
  table.default_row.clear();
  std::set<std::string> taken;
  for (std::size_t i = 0; i < table.keys.size(); ++i) {
    KeyRecord& key = table.keys[i];
    // A key left without a column is how fill_row knows to pass over its values.
    key.column.reset();
    key.typed_default.reset();
    if (skip.contains(i)) continue;
    // A hidden key without values gives no column. A visible one does even if no record uses it,
    // so a declared attribute is not lost.
    if (key.detector.count == 0 && !key.visible) continue;
    const SettledType settled = settle_value_type(key.detector, key.declared);
    if (settled.contradicted && settled.wide_integers) {
      notes.push_back(fmt::format("{} attribute `{}` is declared {} but holds integers that no one 64-bit integer "
                                  "type holds, so it is text, which keeps every value exact",
                                  entity, key.name, type_name(*key.declared)));
    } else if (settled.contradicted) {
      notes.push_back(fmt::format("{} attribute `{}` is declared {} but holds other values, so it is {}", entity,
                                  key.name, type_name(*key.declared), type_name(settled.type)));
    } else if (settled.wide_integers) {
      notes.push_back(fmt::format("{} attribute `{}` holds integers that no one 64-bit integer type holds, so it is "
                                  "text, which keeps every value exact",
                                  entity, key.name));
    }
    if (auto note = missing_words_note(entity, key.name, key.detector, settled.type, words))
      notes.push_back(std::move(*note));
    std::string name = key.name;
    // Distinct keys may share a name, but columns may not: three keys named `a` become `a`, `a_2`
    // and `a_3`. Trying names against the taken set also steps past an `a_2` that an earlier key
    // already holds.
    for (std::uint64_t n = 2; taken.contains(name); ++n) name = fmt::format("{}_{}", key.name, n);
    taken.insert(name);
    PropValue typed{PropValue::Null{}};
    if (key.default_value) {
      // A default that does not fit the settled type silently becomes null, whereas a record's own
      // value that does not fit stops the import.
      if (auto v = convert_attribute_text(*key.default_value, settled.type, &words)) typed = std::move(*v);
    }
    // The index is taken before the push. properties and default_row grow together, so it
    // addresses both.
    key.column = table.properties.size();
    key.typed_default = typed;
    table.properties.push_back(store::FieldDef{std::move(name), settled.type, true});
    table.default_row.push_back(std::move(typed));
  }
}

// Returns the direction with its evidence, or nothing when the file leaves it open. A declaration
// is overruled only if every edge is marked the other way: declared undirected with 10 edges, 10
// directed marks give directed, 9 do not. Without a declaration, marks of one sort are enough even
// if some edges have none, and mixed marks decide nothing.
std::optional<std::pair<bool, std::string>> file_directedness(GraphFileScan const& scan) {
  const std::uint64_t d = scan.directed_marks, u = scan.undirected_marks, e = scan.edge_count;
  if (scan.first_declaration) {
    auto const& [declared, evidence] = *scan.first_declaration;
    if (!declared && u == 0 && d > 0 && d == e) return std::pair{true, std::string("every edge is marked directed")};
    if (declared && d == 0 && u > 0 && u == e) return std::pair{false, std::string("every edge is marked undirected")};
    return *scan.first_declaration;
  }
  if (d > 0 && u == 0) return std::pair{true, std::string("the edges are marked directed")};
  if (u > 0 && d == 0) return std::pair{false, std::string("the edges are marked undirected")};
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> property_names(std::vector<store::FieldDef> const& fields) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto const& f : fields) out.emplace_back(f.name, std::string(type_name(f.type)));
  return out;
}

// Meant for a table with columns; the caller tests for that, since an empty one would end after
// the colon.
std::string attributes_note(std::string_view entity, std::vector<store::FieldDef> const& fields) {
  std::string list;
  for (auto const& f : fields) {
    if (!list.empty()) list += ", ";
    list += fmt::format("{} ({})", f.name, type_name(f.type));
  }
  return fmt::format("{} attributes: {}", entity, list);
}

// Runs one pass of the reader over the file with a byte-progress monitor.
Status run_pass(GraphFileReader reader, std::filesystem::path const& path, SourceKind kind,
                std::optional<core::ProgressCell> const& cell, std::string_view verb, GraphFileVisitor& visitor,
                GraphFileReadOptions const& read_options) {
  auto monitor = start_byte_progress(cell, fmt::format("{} {}", verb, source_kind_name(kind)), path);
  Status status = reader(path, monitor->counter(), visitor, read_options);
  // Stopped before the status is examined, so the monitor ends on failure as well.
  monitor->stop();
  if (!status) return std::unexpected(wrap_graph_file_error(path, kind, std::move(status).error()));
  return {};
}

// The visitor of the second pass. Declarations and notes are ignored because the scan has already
// settled them. It keeps references to the sink and the scan, which must both outlive it.
class GraphFileFeed final : public GraphFileVisitor {
 public:
  GraphFileFeed(GraphSink& sink, GraphFileScan const& scan, std::shared_ptr<core::CancelFlag const> cancel)
      : sink_(sink), scan_(scan), cancel_(std::move(cancel)) {}

  void declare_key(bool, std::string_view, std::string_view, std::optional<PropType>,
                   std::optional<std::string>) override {}
  void declare_directed(bool, std::string_view) override {}
  void note(std::string) override {}
  // The reader passes the line feeds before the record; adding 1 gives a line number counted from
  // 1.
  void record_begins(std::uint64_t line_feeds) override { line_ = line_feeds + 1; }

  Status node(std::string_view id, std::span<const Attr> attrs, std::optional<Position> position) override {
    // Takes the line and clears it, so that a record for which the reader reports no line does not
    // inherit that of the one before.
    const std::optional<std::uint64_t> line = std::exchange(line_, std::nullopt);
    // Nodes and edges share this count, so the flag is polled at an even pace over the whole file.
    ORBEL_TRY_VOID(poll_cancel(cancel_, ++records_));
    if (auto k = node_id_key(id, scan_.id_type, source_key_); !k) {
      return std::unexpected(CoreError::validation(placed("node", line, std::move(k).error())));
    }
    // The context is a callable so that its text is formatted only when a value fails, not for
    // each record.
    ORBEL_TRY_VOID(fill_row(scan_.node_keys, attrs, [&] { return placed("node", line, fmt::format("node `{}`", id)); }));
    std::optional<NodePosition> at;
    if (scan_.positions_on) {
      if (scan_.position_keys) {
        // NaN stands for a coordinate the node does not give. An unreadable value leaves what was
        // there, and among repeated keys the last readable one wins.
        double x = std::numeric_limits<double>::quiet_NaN(), y = x;
        for (auto const& a : attrs) {
          auto it = scan_.node_keys.by_id.find(a.key);
          if (it == scan_.node_keys.by_id.end()) continue;
          if (it->second == scan_.position_keys->first) x = edge_list_float(a.value).value_or(x);
          if (it->second == scan_.position_keys->second) y = edge_list_float(a.value).value_or(y);
        }
        at = NodePosition{static_cast<float>(x), static_cast<float>(y)};
      } else if (position) {
        at = NodePosition{static_cast<float>(position->x), static_cast<float>(position->y)};
      }
    }
    return sink_declare_node(sink_, source_key_, std::span<const PropValue>(row_), at, line);
  }

  Status edge(std::string_view source, std::string_view target, std::optional<std::string_view> id,
              std::span<const Attr> attrs, std::uint8_t) override {
    // The direction argument has no name because it is not used here: the whole graph is stored
    // with the one direction the scan settled.
    const std::optional<std::uint64_t> line = std::exchange(line_, std::nullopt);
    ORBEL_TRY_VOID(poll_cancel(cancel_, ++records_));
    if (auto k = node_id_key(source, scan_.id_type, source_key_); !k) {
      return std::unexpected(CoreError::validation(placed("edge", line, std::move(k).error())));
    }
    // Goes into a buffer of its own, as the source key must still be intact when both are handed
    // to the sink.
    if (auto k = node_id_key(target, scan_.id_type, target_key_); !k) {
      return std::unexpected(CoreError::validation(placed("edge", line, std::move(k).error())));
    }
    ORBEL_TRY_VOID(fill_row(scan_.edge_keys, attrs, [&] {
      return placed("edge", line, fmt::format("edge {} \u2192 {}", source, target));
    }));
    std::optional<std::string_view> edge_id;
    // Without this the edge is pushed with no ID, even if the file gives one, because the scan
    // found IDs missing or repeated.
    if (scan_.keep_edge_ids) edge_id = id;
    return sink_push_edge_by_keys(sink_, source_key_, target_key_, edge_id, row_);
  }

 private:
  GraphSink& sink_;
  GraphFileScan const& scan_;
  std::shared_ptr<core::CancelFlag const> cancel_;
  std::uint64_t records_ = 0;
  std::optional<std::uint64_t> line_;  // where the next record begins, from 1
  // Members rather than locals, so that their storage is reused from record to record; node() uses
  // only the first.
  std::string source_key_, target_key_;
  // Laid out like the properties of the table in use. Nodes and edges share it, and fill_row
  // overwrites it at the start of each record.
  std::vector<PropValue> row_;

  // A message about a record, after the line it begins on where the reader
  // counts lines.
  static std::string placed(std::string_view entity, std::optional<std::uint64_t> line, std::string message) {
    if (!line) return message;
    return fmt::format("{}: {}", record_place_text(entity, RecordPlace{*line, true}), message);
  }

  template <class Context>
  Status fill_row(KeyTable const& table, std::span<const Attr> attrs, Context context) {
    // Starting from the defaults gives attributes that the record leaves out their declared
    // default, or null.
    row_ = table.default_row;
    for (auto const& a : attrs) {
      auto it = table.by_id.find(a.key);
      if (it == table.by_id.end()) continue;
      KeyRecord const& key = table.keys[it->second];
      // Holds for the keys that supply positions: node() reads them itself, and they have no place
      // in the row.
      if (!key.column) continue;
      // Uses the same missing words as the scan, so a word that was left out of type detection is
      // not then judged as a value of that type.
      auto v = convert_attribute_text(a.value, table.properties[*key.column].type, &scan_.missing_words);
      if (!v) {
        return std::unexpected(
            CoreError::validation(fmt::format("{}: attribute `{}`: {}", context(), key.name, v.error())));
      }
      row_[*key.column] = std::move(*v);
    }
    return {};
  }
};

}  // namespace

// A key first met in a record gets its ID as its name, which is what readers that declare no keys
// rely on.
KeyRecord& KeyTable::find_or_add(std::string_view id) {
  auto it = by_id.find(std::string(id));
  if (it != by_id.end()) return keys[it->second];
  // The size before the append is the new record's index. The map holds indices, not pointers, so
  // growth of the list does not invalidate it.
  by_id.emplace(std::string(id), keys.size());
  KeyRecord& key = keys.emplace_back();
  key.name = std::string(id);
  return key;
}

GraphFileScan::GraphFileScan(SourceKind k, std::shared_ptr<core::CancelFlag const> cancel)
    : kind(k), cancel_(std::move(cancel)) {}

void GraphFileScan::declare_key(bool for_edges, std::string_view id, std::string_view name,
                                std::optional<PropType> type, std::optional<std::string> default_value) {
  KeyTable& table = for_edges ? edge_keys : node_keys;
  // Has to be asked before find_or_add, which makes the key known. A second declaration keeps the
  // first name but replaces the type and the default where it gives them.
  const bool fresh = !table.by_id.contains(std::string(id));
  KeyRecord& key = table.find_or_add(id);
  if (fresh) {
    key.name = std::string(name);
    // An ID beginning with `@` marks the key as hidden: it becomes a column only if some record
    // has a value for it.
    key.visible = id.empty() || id[0] != '@';
  }
  if (type) key.declared = std::move(type);
  if (default_value) key.default_value = std::move(default_value);
}

void GraphFileScan::declare_directed(bool is_directed, std::string_view evidence) {
  // The first statement counts; later ones, even contrary ones, are dropped.
  if (!first_declaration) first_declaration = std::pair{is_directed, std::string(evidence)};
}

void GraphFileScan::note(std::string text) {
  // The same remark may arise for many records, so it is kept once, in order of first appearance.
  if (std::find(notes.begin(), notes.end(), text) == notes.end()) notes.push_back(std::move(text));
}

// How many nodes and edges are counted between two budget checks.
constexpr std::uint64_t kBudgetStride = 1u << 16;

Status GraphFileScan::reserve_for(std::uint64_t nodes, std::uint64_t edges) const {
  if (!budget) return {};
  // Counts 8 bytes an edge plus the planned ID table, so a million edges alone ask for 8,000,000
  // bytes. The result lives only until the return: this tests whether the import would fit and
  // fails early if not, without holding the memory during the scan.
  std::uint64_t const planned = 8 * edges + TextIdTable::planned_bytes(nodes, 8);
  ORBEL_TRY(auto held, core::reserve_memory(*budget, planned, "import"));
  (void)held;
  return {};
}

Status GraphFileScan::check_budget() const {
  // Checks at multiples of 65,536 nodes and edges together, so the cost is spread over many
  // records.
  if ((node_count + edge_count) % kBudgetStride != 0) return {};
  return reserve_for(node_count, edge_count);
}

Status GraphFileScan::expect_nodes(std::uint64_t more) {
  // Limits the announced count so that the sum below cannot wrap round to a small number and pass
  // the check.
  if (more > std::numeric_limits<std::uint64_t>::max() - node_count) more = std::numeric_limits<std::uint64_t>::max() - node_count;
  return reserve_for(node_count + more, edge_count);
}

Status GraphFileScan::node(std::string_view id, std::span<const Attr> attrs, std::optional<Position> position) {
  // Counted first, so the message about a missing ID numbers nodes from 1.
  ++node_count;
  ORBEL_TRY_VOID(poll_cancel(cancel_, node_count));
  ORBEL_TRY_VOID(check_budget());
  if (id.empty()) return std::unexpected(CoreError::validation(fmt::format("node {} has no ID", node_count)));
  observe_value(id_detector, ValueKind::Plain, id);
  // Once false it stays false, and the test is skipped from then on: one ID that is not a
  // canonical integer decides for the whole file.
  if (ids_canonical_as_written) ids_canonical_as_written = canonical_int(id).has_value();
  // Adds keys that were not declared, so formats without declarations get their columns from the
  // values met here.
  for (auto const& a : attrs) observe_value(node_keys.find_or_add(a.key).detector, a.kind, a.value, &missing_words);
  if (position) ++positioned_nodes;
  return {};
}

Status GraphFileScan::edge(std::string_view source, std::string_view target, std::optional<std::string_view> id,
                           std::span<const Attr> attrs, std::uint8_t direction) {
  ++edge_count;
  ORBEL_TRY_VOID(poll_cancel(cancel_, edge_count));
  ORBEL_TRY_VOID(check_budget());
  if (source.empty() || target.empty()) {
    return std::unexpected(CoreError::validation(fmt::format("edge {} lacks a source or target", edge_count)));
  }
  // Endpoints count towards the ID type as well, since an edge may name a node that has no record
  // of its own.
  observe_value(id_detector, ValueKind::Plain, source);
  observe_value(id_detector, ValueKind::Plain, target);
  if (ids_canonical_as_written) {
    ids_canonical_as_written = canonical_int(source).has_value() && canonical_int(target).has_value();
  }
  for (auto const& a : attrs) observe_value(edge_keys.find_or_add(a.key).detector, a.kind, a.value, &missing_words);
  // An empty ID is treated as none, so it counts against keeping the file's edge IDs.
  if (id && !id->empty()) {
    ++edges_with_id;
    // Keeps 8 bytes an edge instead of the text. Equal IDs give equal hashes, so no repeat is
    // missed; two different IDs that happened to collide would only cause generated IDs to be
    // used.
    edge_id_hashes.push_back(XXH3_64bits(id->data(), id->size()));
  }
  if (direction == kEdgeUndirected) ++undirected_marks;
  if (direction == kEdgeDirected) ++directed_marks;
  return {};
}

// Makes the decisions in dependent order: positions before columns, because coordinate keys get no
// column, and label and weight after columns, because they are picked by final name and type.
void settle_graph_file_scan(GraphFileScan& scan, std::optional<bool> requested) {
  auto statement = file_directedness(scan);
  if (requested) {
    scan.directed = *requested;
    scan.direction_reason = "as requested";
  } else if (statement) {
    scan.directed = statement->first;
    scan.direction_reason = fmt::format("the file says so: {}", statement->second);
  } else {
    // With no statement in the file and no request, GML counts as undirected and the other formats
    // as directed.
    scan.directed = scan.kind != SourceKind::Gml;
    scan.direction_reason = "the file does not say; the format's default";
  }

  std::vector<std::string> notes = scan.notes;
  // An ID such as " 5" passes the detector's trimmed test but cannot become
  // an integer key as written, so it keeps every ID as text.
  const bool integer_ids =
      scan.id_detector.count > 0 && scan.id_detector.canonical_int_fit && scan.ids_canonical_as_written;
  scan.id_type = integer_ids ? store::IdType::I64 : store::IdType::Utf8;

  scan.positions_on = false;
  scan.position_keys.reset();
  if (scan.positioned_nodes > 0) {
    // Positions are all or nothing: with 3 of 5 nodes placed, none are imported and a note says
    // so.
    if (scan.positioned_nodes == scan.node_count) {
      scan.positions_on = true;
    } else {
      notes.push_back(fmt::format("{} of {} nodes have a position, so positions are not imported",
                                  scan.positioned_nodes, scan.node_count));
    }
  } else {
    // Without explicit positions, the first attributes named `x` and `y` may serve instead.
    std::optional<std::size_t> x, y;
    for (std::size_t i = 0; i < scan.node_keys.keys.size(); ++i) {
      auto const& name = scan.node_keys.keys[i].name;
      if (name == "x" && !x) x = i;
      if (name == "y" && !y) y = i;
    }
    if (x && y && scan.node_count != 0) {
      auto const& kx = scan.node_keys.keys[*x].detector;
      auto const& ky = scan.node_keys.keys[*y].detector;
      // Both need as many values as there are nodes, and all must read as floats. With 100 nodes,
      // 100 x values and 99 y values, the two stay ordinary attributes.
      if (kx.count == scan.node_count && ky.count == scan.node_count && kx.float_fit && ky.float_fit) {
        scan.positions_on = true;
        scan.position_keys = std::pair{*x, *y};
      }
    }
  }

  std::set<std::size_t> skip;
  // Leaves the coordinates out of the columns, so that they are not stored both as layout and as
  // properties.
  if (scan.position_keys) skip = {scan.position_keys->first, scan.position_keys->second};
  key_table_properties(scan.node_keys, "node", skip, scan.missing_words, notes);
  key_table_properties(scan.edge_keys, "edge", {}, scan.missing_words, notes);

  if (!scan.edge_id_hashes.empty()) {
    // Sorting brings equal hashes side by side, so one pass over neighbours finds a repeat.
    core::parallel_sort(scan.edge_id_hashes.begin(), scan.edge_id_hashes.end());
    scan.repeated_edge_id = std::adjacent_find(scan.edge_id_hashes.begin(), scan.edge_id_hashes.end()) !=
                            scan.edge_id_hashes.end();
    scan.edge_id_hashes = {};
  }
  // IDs are kept only if each edge has one and none repeats. A partial set would leave some edges
  // without an ID.
  scan.keep_edge_ids = scan.edge_count != 0 && scan.edges_with_id == scan.edge_count && !scan.repeated_edge_id;
  if (!scan.keep_edge_ids && scan.edges_with_id > 0) {
    notes.push_back(scan.repeated_edge_id ? "edge IDs repeat (multigraph keys), so edges get generated IDs"
                                          : "only some edges have IDs, so edges get generated IDs");
  }
  if (scan.directed_marks > 0 && scan.undirected_marks > 0) {
    notes.push_back(fmt::format("the file mixes {} directed and {} undirected edges; all are stored as {}",
                                scan.directed_marks, scan.undirected_marks,
                                scan.directed ? "directed" : "undirected"));
  }

  scan.label_property.reset();
  // The outer loop runs over the wanted names, so `label` wins over `name` wherever they stand
  // among the columns. A numeric `label` does not qualify, and the search goes on to `name`.
  for (std::string_view wanted : {"label", "name", "title"}) {
    for (auto const& f : scan.node_keys.properties) {
      if (f.name == wanted && (f.type.kind == PropKind::Utf8 || f.type.kind == PropKind::Categorical)) {
        scan.label_property = f.name;
        break;
      }
    }
    if (scan.label_property) break;
  }
  scan.weight_property.reset();
  // Column names are unique by now, so at most one can match and the loop needs no early end.
  for (auto const& f : scan.edge_keys.properties) {
    if (f.name == "weight" &&
        (f.type.kind == PropKind::I64 || f.type.kind == PropKind::U64 || f.type.kind == PropKind::F64)) {
      scan.weight_property = f.name;
    }
  }
  scan.settled_notes = std::move(notes);
}

GraphFileReader graph_file_reader(SourceKind kind) {
  // The order must follow that of the four kinds in SourceKind, whose codes run from 3: code 3
  // takes entry 0 and code 6 entry 3.
  static constexpr std::array<GraphFileReader, 4> kReaders = {&read_graphml, &read_gexf, &read_gml, &read_pajek};
  const auto code = static_cast<std::size_t>(kind);
  // Only the four graph-file kinds reach here; anything else reads as GraphML
  // rather than indexing past the table.
  if (code < 3 || code - 3 >= kReaders.size()) return kReaders[0];
  return kReaders[code - 3];
}

// Adds the path and the format to errors about the file's content and keeps their kind. Others,
// such as cancellation, pass through unchanged, so callers can still recognise them.
CoreError wrap_graph_file_error(std::filesystem::path const& path, SourceKind kind, CoreError error) {
  if (error.is(CoreError::Kind::Format)) {
    return CoreError::format(
        fmt::format("{} (read as {}): {}", core::path_text(path), source_kind_name(kind), error.text()));
  }
  if (error.is(CoreError::Kind::Validation)) {
    return CoreError::validation(
        fmt::format("{} (read as {}): {}", core::path_text(path), source_kind_name(kind), error.text()));
  }
  return error;
}

namespace {

Result<std::unique_ptr<GraphFileScan>> scan_graph_file(std::filesystem::path const& path, SourceKind kind,
                                                       std::optional<core::ProgressCell> const& cell,
                                                       std::shared_ptr<core::CancelFlag const> cancel,
                                                       std::optional<bool> requested,
                                                       std::optional<core::MemoryBudget> budget,
                                                       GraphFileReadOptions const& read_options,
                                                       MissingWords missing_words) {
  auto scan = std::make_unique<GraphFileScan>(kind, std::move(cancel));
  // Set before the pass, because the scan's own callbacks consult the budget and the missing words
  // while reading.
  scan->budget = std::move(budget);
  scan->missing_words = std::move(missing_words);
  ORBEL_TRY_VOID(run_pass(graph_file_reader(kind), path, kind, cell, "scan", *scan, read_options));
  // Edges alone are enough: their endpoints become nodes during the import. Only a file with
  // neither is refused.
  if (scan->node_count == 0 && scan->edge_count == 0) {
    return std::unexpected(CoreError::validation(
        fmt::format("{} (read as {}) has no nodes and no edges", core::path_text(path), source_kind_name(kind))));
  }
  settle_graph_file_scan(*scan, requested);
  return scan;
}

}  // namespace

Result<ImportReport> import_graph_file(std::filesystem::path const& path, SourceKind kind,
                                       std::filesystem::path const& destination, ImportOptions const& options) {
  const auto start = options.started.value_or(std::chrono::steady_clock::now());
  const std::string_view format = source_kind_name(kind);
  const GraphFileReadOptions read_options{static_cast<std::size_t>(options.graph_file_piece_bytes), &options.budget};
  ORBEL_TRY(auto scan, scan_graph_file(path, kind, options.progress, options.cancel, requested_direction(options),
                                       options.budget, read_options, missing_words_for(options.null_words)));

  store::EdgeRoles roles;
  if (options.roles) {
    // Roles given by the caller replace the guess entirely, so a `weight` attribute is then not
    // picked up by name.
    roles = *options.roles;
  } else if (scan->weight_property) {
    roles.weight = store::WeightDecl{*scan->weight_property, store::WeightKind::Strength};
  }

  SinkOptions so;
  so.may_replace = !options.commit_only_if_free;
  // Without a given name the dataset is called after the file's stem.
  so.dataset_name = options.name ? *options.name : path_stem_text(path);
  so.node_fields = scan->node_keys.properties;
  so.edge_fields = scan->edge_keys.properties;
  so.node_label_field = scan->label_property;
  so.edge_roles = roles;
  // The sink reserves the ID table, endpoint arrays and positions these
  // counts imply from the budget before anything is allocated.
  so.expected_nodes = scan->node_count;
  so.expected_edges = scan->edge_count;
  so.directed = scan->directed;
  so.keep_edge_ids = scan->keep_edge_ids;
  so.immediate_endpoints = false;
  so.keep_positions = scan->positions_on;
  so.node_id_type = scan->id_type;
  so.budget = options.budget;
  so.job = import_job_handle(options);
  ORBEL_TRY(GraphSink sink, sink_begin(destination, std::move(so)));

  {
    // The inner scope ends the feed, with its reference to the sink, before sink_finish takes the
    // sink over.
    GraphFileFeed feed(sink, *scan, options.cancel);
    ORBEL_TRY_VOID(run_pass(graph_file_reader(kind), path, kind, options.progress, "read", feed, read_options));
  }
  if (options.progress) core::set_progress_stage(*options.progress, "build topology and indexes");

  std::map<std::string, std::string> policies;
  policies["format"] = std::string(format);
  policies["directed"] = fmt::format("{} ({})", scan->directed ? "true" : "false", scan->direction_reason);
  policies["edge_roles"] = edge_roles_json(roles);
  std::filesystem::path sources[] = {path};
  // Positions are stored as a layout inside the staged bundle, so that the
  // bundle and its layout land in one commit.
  std::optional<ImportedLayoutOutcome> stored;
  // Runs inside sink_finish, if at all, so `stored` stays empty when no layout was offered and the
  // notes below then say nothing of one.
  auto const store_positions = [&](std::filesystem::path const& staged, std::span<const NodePosition> positions) {
    stored = store_imported_layout(staged, positions, path_file_name_text(path));
  };
  ORBEL_TRY(SinkOutcome outcome, sink_finish(std::move(sink), import_provenance(sources, std::move(policies), options.spooled),
                                             store_positions));

  std::vector<std::string> notes;
  notes.push_back(fmt::format("{}{}: {} graph ({})", format, is_gzip_file(path) ? ", gzip" : "",
                              scan->directed ? "directed" : "undirected", scan->direction_reason));
  if (!scan->node_keys.properties.empty()) notes.push_back(attributes_note("node", scan->node_keys.properties));
  if (!scan->edge_keys.properties.empty()) notes.push_back(attributes_note("edge", scan->edge_keys.properties));
  if (roles.weight) {
    notes.push_back(fmt::format("edge weight: `{}` ({})", roles.weight->field, store::weight_kind_text(roles.weight->kind)));
  }
  // Moves the texts out, so the scan's notes must not be read after this point.
  for (auto& n : scan->settled_notes) notes.push_back(std::move(n));
  // Placeholders are endpoints that no node record described; the count tells the reader why some
  // nodes have no attributes.
  if (outcome.placeholders != 0) {
    notes.push_back(fmt::format("{} only as edge endpoints; {} added without attributes",
                                core::count_text(outcome.placeholders, "node appears", "nodes appear"),
                                outcome.placeholders == 1 ? "it was" : "they were"));
  }
  std::optional<std::string> layout;
  if (stored) {
    // A slot means that the layout was stored, and its name goes into the report; otherwise a note
    // may say why it was not.
    if (stored->slot) {
      notes.push_back(fmt::format("node positions stored as the layout `{}`", *stored->slot));
      layout = stored->slot;
    } else if (stored->note) {
      notes.push_back(std::move(*stored->note));
    }
  }
  return finish_import(destination, core::lossy_utf8(outcome.dataset.native()), format, scan->directed,
                       std::move(notes), std::move(layout), JoinStrategy::Hash, start);
}

Result<GraphFilePreview> preview_graph_file(std::filesystem::path const& path, SourceKind kind,
                                            std::shared_ptr<core::CancelFlag const> cancel) {
  // Runs the same scan and settling as an import, so types and direction are chosen by the same
  // rules. No budget, progress cell or requested direction is passed: memory is not checked, and
  // the direction shown is the file's own or the format's default.
  ORBEL_TRY(auto scan, scan_graph_file(path, kind, std::nullopt, std::move(cancel), std::nullopt, std::nullopt, {},
                                       missing_words_for(std::nullopt)));
  GraphFilePreview p;
  p.direction_reason = scan->direction_reason;
  p.node_properties = property_names(scan->node_keys.properties);
  p.edge_properties = property_names(scan->edge_keys.properties);
  p.id_type = scan->id_type == store::IdType::I64 ? "int64" : "utf8";
  p.notes = scan->settled_notes;
  p.label_property = scan->label_property;
  p.weight_property = scan->weight_property;
  p.nodes = scan->node_count;
  p.edges = scan->edge_count;
  p.gzip = is_gzip_file(path);
  p.directed = scan->directed;
  p.positions = scan->positions_on;
  p.kind = kind;
  return p;
}

}  // namespace orbel::import
