/*
 * Writes a chosen set of a dataset's nodes and edges as a GraphML or GEXF document into a byte
 * sink. The request, the dataset's structure and the column types are settled before the first
 * byte goes out, because both formats declare their columns ahead of the rows. Nodes and then
 * edges follow in chunks: each chunk's property texts are fetched together, sorted by row and
 * looked up as each element is written. A column's position in the key list ties its declaration
 * to its values. All output passes through one buffering writer, which escapes it and needs a last
 * call to send the tail.
 */
#include "import/export_xml.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <set>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/plain_decimal.hpp"
#include "core/try.hpp"
#include "core/xml_text.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"
#include "store/props.hpp"

namespace orbel::import {

namespace {

constexpr std::string_view kGraphmlNs = "http://graphml.graphdrawing.org/xmlns";
// GEXF 1.2's namespaces: the version every GEXF reader knows (networkx's
// read_gexf finds no graph under 1.3's), and what we write is all 1.2 has.
constexpr std::string_view kGexfNs = "http://www.gexf.net/1.2draft";
constexpr std::string_view kGexfVizNs = "http://www.gexf.net/1.2draft/viz";
constexpr std::string_view kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";
constexpr std::string_view kCreator = "Orbel 1.4.0";

using Attr = std::pair<std::string_view, std::string_view>;

// Both integer kinds map to long here; property_keys later turns a U64 column into text if an
// exported value does not fit. Kinds without a case of their own are exported as strings.
AttrType attr_type_of(store::PropKind kind) {
  switch (kind) {
    case store::PropKind::Bool: return AttrType::Boolean;
    case store::PropKind::I64:
    case store::PropKind::U64: return AttrType::Long;
    case store::PropKind::F32: return AttrType::Float;
    case store::PropKind::F64: return AttrType::Double;
    default: return AttrType::String;
  }
}

// Indented XML into the sink: one line per tag, one space per level, a text
// element on one line, no final line break.
class XmlWriter {
 public:
  // Keeps a reference to the sink, which must outlive the writer. The 4096 spare bytes leave room
  // for the tag that crosses the flush mark, since the size is checked only after a whole tag is
  // in the buffer; a longer text just grows the buffer.
  explicit XmlWriter(ByteSink& sink) : sink_(sink) { buf_.reserve(kFlushAt + 4096); }

  // Must come first: XML allows the declaration only at the very start of a document. It adds no
  // line break, because every opening tag begins with its own.
  void declaration() { buf_ += R"(<?xml version="1.0" encoding="UTF-8"?>)"; }
  core::Status start(std::string_view tag, std::initializer_list<Attr> attrs) {
    return start_dyn(tag, std::span<const Attr>(attrs.begin(), attrs.size()));
  }
  // For attribute lists built at run time, such as a GEXF edge's optional weight and label. The
  // tag is indented before depth_ grows, so the element stands at its parent's level and its
  // children one space deeper.
  core::Status start_dyn(std::string_view tag, std::span<const Attr> attrs) {
    open_tag(tag, attrs);
    buf_ += '>';
    ++depth_;
    return maybe_flush();
  }
  core::Status empty(std::string_view tag, std::span<const Attr> attrs) {
    open_tag(tag, attrs);
    buf_ += "/>";
    return maybe_flush();
  }
  core::Status empty(std::string_view tag, std::initializer_list<Attr> attrs) {
    return empty(tag, std::span<const Attr>(attrs.begin(), attrs.size()));
  }
  // Lowers the depth first so that the closing tag lines up with its opening one. The tag is not
  // compared with the one that was opened, so callers must pair start and end themselves; an extra
  // end would wrap the unsigned depth_.
  core::Status end(std::string_view tag) {
    --depth_;
    newline();
    close(tag);
    return maybe_flush();
  }
  // The closing tag follows the text directly, without newline(), because any indentation inside
  // the element would become part of the value a reader gets back.
  core::Status text_element(std::string_view tag, std::initializer_list<Attr> attrs, std::string_view text) {
    open_tag(tag, attrs);
    buf_ += '>';
    escaped(text);
    close(tag);
    return maybe_flush();
  }
  // Sends what is still below the flush mark, then flushes the sink. There is no destructor to do
  // this, so a document that is not finished lacks its last part.
  core::Status finish() {
    if (auto s = send(); !s) return s;
    if (auto f = sink_.flush(); !f) return sink_error(f.error());
    return {};
  }

 private:
  static constexpr std::size_t kFlushAt = 64 * 1024;

  void newline() {
    buf_ += '\n';
    buf_.append(depth_, ' ');
  }
  void close(std::string_view tag) {
    buf_ += "</";
    buf_ += tag;
    buf_ += '>';
  }
  // Only the values are escaped. Tag and attribute names go out as given, so they must already be
  // valid XML names; text from the dataset belongs in values or element text.
  void open_tag(std::string_view tag, std::span<const Attr> attrs) {
    newline();
    buf_ += '<';
    buf_ += tag;
    for (auto const& [name, value] : attrs) {
      buf_ += ' ';
      buf_ += name;
      buf_ += "=\"";
      escaped(value);
      buf_ += '"';
    }
  }
  void open_tag(std::string_view tag, std::initializer_list<Attr> attrs) {
    open_tag(tag, std::span<const Attr>(attrs.begin(), attrs.size()));
  }
  void escaped(std::string_view raw) {
    // The result may view scratch_, which the next call reuses, so it is copied into buf_ at once.
    std::string_view text = core::xml_safe_text(raw, scratch_);
    // Going byte by byte is enough for UTF-8: every byte of a multi-byte character is 0x80 or
    // above, so it matches no case and is copied unchanged.
    for (char c : text) {
      switch (c) {
        case '<': buf_ += "&lt;"; break;
        case '>': buf_ += "&gt;"; break;
        case '&': buf_ += "&amp;"; break;
        case '\'': buf_ += "&apos;"; break;
        case '"': buf_ += "&quot;"; break;
        // A parser normalises white space in attribute values and turns a
        // carriage return into a line feed anywhere, so these three are
        // written as references to come back as they were.
        case '\t': buf_ += "&#9;"; break;
        case '\n': buf_ += "&#10;"; break;
        case '\r': buf_ += "&#13;"; break;
        default: buf_ += c;
      }
    }
  }
  core::Status maybe_flush() { return buf_.size() >= kFlushAt ? send() : core::Status{}; }
  core::Status send() {
    if (buf_.empty()) return {};
    auto w = sink_.write(buf_);
    // Cleared before the result is looked at, so a failed write is not sent a second time by a
    // later call.
    buf_.clear();
    if (!w) return sink_error(w.error());
    return {};
  }
  static core::Status sink_error(core::CoreError const& e) {
    return std::unexpected(core::CoreError::format(fmt::format("xml export: {}", e.display())));
  }

  ByteSink& sink_;
  std::string buf_;
  std::string scratch_;
  std::size_t depth_ = 0;
};

// The texts of one chunk's rows, per property column: (row, text) sorted by row.
using ChunkTexts = std::vector<std::vector<std::pair<std::uint64_t, std::optional<std::string>>>>;

core::Result<ChunkTexts> chunk_texts(store::Dataset const& ds, store::PropertyEntity entity, std::size_t columns,
                                     std::span<const std::uint32_t> chunk) {
  // Dataset rows are 32-bit in the request and 64-bit in the property reader, hence the widened
  // copy.
  std::vector<std::uint64_t> rows(chunk.begin(), chunk.end());
  if (columns == 0) return ChunkTexts{};
  // Every column from one read of each shard: a read per column would parse
  // the whole schema once per column.
  ORBEL_TRY(ChunkTexts out, store::dataset_property_table_values(ds, entity, rows));
  // Callers index by column number up to `columns`, so each one gets a list even if the read
  // returned fewer.
  out.resize(columns);
  // text_of finds rows by binary search, which needs this order. The requested rows themselves may
  // come in any order.
  for (auto& values : out) std::ranges::sort(values, {}, &std::pair<std::uint64_t, std::optional<std::string>>::first);
  return out;
}

// The text of column `k` at `row`, found by binary search. A row that is absent and a row whose
// value is null both give nullopt, so the caller writes nothing for either, while an empty string
// is still a value. The view points into `texts` and lasts only as long as that chunk's table.
std::optional<std::string_view> text_of(ChunkTexts const& texts, std::size_t k, std::uint64_t row) {
  auto const& col = texts[k];
  auto it = std::ranges::lower_bound(col, row, {}, &std::pair<std::uint64_t, std::optional<std::string>>::first);
  if (it == col.end() || it->first != row || !it->second) return std::nullopt;
  return std::string_view(*it->second);
}

// Dereferences the dataset, so the null check has to come before this call. The range checks cover
// the whole selection up front, so a bad index is reported before any output exists.
core::Status check_request(ExportRequest const& r) {
  auto const& ds = *r.dataset;
  // Positions are looked up by node number, not by place in the selection, so there must be one
  // for every node of the dataset even when only a few are exported.
  if (r.positions && r.positions->size() != ds.node_count())
    return std::unexpected(core::CoreError::validation(
        fmt::format("export: {} positions for {} nodes", r.positions->size(), ds.node_count())));
  for (auto v : r.nodes)
    if (v >= ds.node_count())
      return std::unexpected(
          core::CoreError::validation(fmt::format("node {} is out of range ({} nodes)", v, ds.node_count())));
  for (auto e : r.edges)
    if (e >= ds.edge_count())
      return std::unexpected(
          core::CoreError::validation(fmt::format("edge {} is out of range ({} edges)", e, ds.edge_count())));
  return {};
}

// One declared column. `name` is a view of a string held by the manifest or the request, so a Key
// must not outlive them.
struct Key {
  std::string_view name;
  AttrType type;
  bool uint64 = false;  // an unsigned 64-bit column
};

constexpr std::string_view kUint64KeyDesc =
    "uint64: unsigned 64-bit integers, written as text when a value is past the range of long";

// True when a value of the unsigned column `k` among the rows exported is
// past the signed 64-bit range, which readers of `long` (a Java long, an
// int64) cannot hold: the column is then written as text, exact for every
// reader.
core::Result<bool> past_long(store::Dataset const& ds, store::PropertyEntity entity, std::size_t k,
                             std::span<const std::uint32_t> rows) {
  // Reads the column chunk by chunk to bound memory and stops at the first value that is too
  // large. 9223372036854775807 still fits a long; 9223372036854775808 makes the whole column text.
  // Only the selected rows count, so the same column may be long in one export and text in
  // another; with no rows it stays long.
  for (std::size_t at = 0; at < rows.size(); at += kExportChunkRows) {
    auto chunk = rows.subspan(at, std::min(kExportChunkRows, rows.size() - at));
    std::vector<std::uint64_t> wanted(chunk.begin(), chunk.end());
    ORBEL_TRY(auto values, store::dataset_property_values(ds, entity, k, wanted));
    for (auto const& [row, text] : values) {
      std::uint64_t v = 0;
      // A null has no number to compare and does not affect the type.
      if (!text) continue;
      auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
      if (ec == std::errc{} && v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return true;
    }
  }
  return false;
}

// The keys of a property table: a U64 column is `long` while its values fit
// one, else text; either way marked, so that our reader takes it back as it
// was.
core::Result<std::vector<Key>> property_keys(store::Dataset const& ds, store::PropertyEntity entity,
                                             std::vector<store::FieldDef> const& fields,
                                             std::span<const std::uint32_t> rows) {
  std::vector<Key> keys;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    Key key{fields[k].name, attr_type_of(fields[k].type.kind)};
    if (fields[k].type.kind == store::PropKind::U64) {
      key.uint64 = true;
      // This scan reads the column's values once more before the export proper; it cannot be put
      // off, because the type is declared ahead of the first row.
      ORBEL_TRY(bool past, past_long(ds, entity, k, rows));
      if (past) key.type = AttrType::String;
    }
    keys.push_back(key);
  }
  return keys;
}

// `wanted`, else the first of wanted_2, wanted_3 ... that is not taken (as
// our import names a repeated column).
std::string free_name(std::string_view wanted, std::set<std::string, std::less<>> const& taken) {
  // With "x" and "x_2" taken, "x" gives "x_3". The caller has to add the result to `taken`, or the
  // next request could return the same name.
  std::string name(wanted);
  for (std::uint64_t n = 2; taken.contains(name); ++n) name = fmt::format("{}_{}", wanted, n);
  return name;
}

}  // namespace

std::string_view attr_type_text(AttrType type) {
  switch (type) {
    case AttrType::Boolean: return "boolean";
    case AttrType::Long: return "long";
    case AttrType::Float: return "float";
    case AttrType::Double: return "double";
    case AttrType::String: return "string";
  }
  // Reached only by a value outside the enumerators, which the switch does not cover.
  return "string";
}

// Infinities and NaN become "0", so a float value is always a finite number in the document.
// Callers that would rather omit such a value must test it first, as the position and weight code
// does.
std::string float_text(float x) { return std::isfinite(x) ? core::plain_decimal(x) : "0"; }

std::string double_text(double x) { return std::isfinite(x) ? core::plain_decimal(x) : "0"; }

std::string colour_channel_text(float c) {
  // NaN passes through clamp unchanged, and converting it to unsigned would be undefined, so it is
  // handled first.
  if (std::isnan(c)) return "0";
  // Clamped to 0..1, then scaled and rounded: 0.5 gives 127.5 and so "128", while 1.7 is clamped
  // to 1 and gives "255".
  double v = std::round(static_cast<double>(std::clamp(c, 0.0f, 1.0f)) * 255.0);
  return std::to_string(static_cast<unsigned>(v));
}

// Returns at the first error, cancellation included. Once the writer has flushed, the sink already
// holds part of the document, so after a failure the caller must treat its content as incomplete.
core::Status export_graph_xml(ExportRequest const& request, ExportFormat format, ByteSink& sink,
                              core::CancelFlag const* cancel) {
  if (!request.dataset) return std::unexpected(core::CoreError::validation("export: no dataset"));
  ORBEL_TRY_VOID(check_request(request));
  store::Dataset const& ds = *request.dataset;
  // Each edge is written by its ends' IDs: endpoints or offsets out of place
  // would write edges between empty or other nodes' IDs.
  ORBEL_TRY_VOID(ds.check_structure());
  auto const& manifest = ds.manifest();
  bool const gexf = format == ExportFormat::Gexf;

  ORBEL_TRY(std::vector<Key> node_keys,
            property_keys(ds, store::PropertyEntity::Nodes, manifest.nodes.fields, request.nodes));
  // Property columns take the key numbers below this and the request's extra columns follow. With
  // three property columns the first extra one is key 3, "n3" in GraphML, and the row loops must
  // number their entries the same way.
  std::size_t const node_props = node_keys.size();
  for (auto const& c : request.extra_columns) node_keys.push_back({c.name, c.type});
  ORBEL_TRY(std::vector<Key> edge_keys,
            property_keys(ds, store::PropertyEntity::Edges, manifest.edges.fields, request.edges));
  std::size_t const edge_props = edge_keys.size();
  for (auto const& c : request.extra_edge_columns) edge_keys.push_back({c.name, c.type});

  // An index into the property columns, used for the GEXF node label. It stays empty if no field
  // has the manifest's label name, and labels then fall back to IDs.
  std::optional<std::size_t> label_column;
  if (gexf && manifest.nodes.label_field)
    for (std::size_t k = 0; k < node_props; ++k)
      if (manifest.nodes.fields[k].name == *manifest.nodes.label_field) label_column = k;
  // Locates the property column behind the weight array, whose text the GEXF edges prefer over the
  // array's float.
  std::optional<std::size_t> weight_column;
  if (manifest.edge_semantics.weight)
    for (std::size_t k = 0; k < edge_props; ++k)
      if (manifest.edges.fields[k].name == manifest.edge_semantics.weight->field) weight_column = k;
  std::vector<std::string> type_names;
  if (manifest.edge_semantics.type) type_names = manifest.edge_semantics.type->names;

  std::string_view const edge_default = ds.directed() ? "directed" : "undirected";
  XmlWriter w(sink);
  // A GraphML key, with the mark of an unsigned column as its description.
  auto graphml_key = [&](Key const& key, std::string const& id, std::string_view domain) -> core::Status {
    std::initializer_list<Attr> attrs = {
        {"id", id}, {"for", domain}, {"attr.name", key.name}, {"attr.type", attr_type_text(key.type)}};
    if (!key.uint64) return w.empty("key", attrs);
    ORBEL_TRY_VOID(w.start("key", attrs));
    ORBEL_TRY_VOID(w.text_element("desc", {}, kUint64KeyDesc));
    return w.end("key");
  };
  w.declaration();
  std::string schema;
  if (!gexf) {
    // xsi:schemaLocation holds pairs: a namespace, a space, then the address of its schema.
    schema = fmt::format("{} {}/1.0/graphml.xsd", kGraphmlNs, kGraphmlNs);
    ORBEL_TRY_VOID(w.start("graphml", {{"xmlns", kGraphmlNs}, {"xmlns:xsi", kXsiNs}, {"xsi:schemaLocation", schema}}));
    // The "n" and "e" prefixes keep node and edge keys apart, since GraphML key ids share one
    // space across the document. The drawing's "viz_" ids cannot clash with either.
    for (std::size_t i = 0; i < node_keys.size(); ++i) ORBEL_TRY_VOID(graphml_key(node_keys[i], fmt::format("n{}", i), "node"));
    // The drawing's keys under the names graph tools read them by, unless a
    // column has the name: readers key a node's values by name, and the
    // column's values would be lost under the drawing's.
    std::set<std::string, std::less<>> taken;
    // Covers extra columns as well as properties, since node_keys holds both by now.
    for (auto const& k : node_keys) taken.emplace(k.name);
    auto viz_key = [&](std::string_view id, std::string_view wanted, AttrType type) -> core::Status {
      // Only the visible name gives way: beside a column "x" the key is named "x_2", but its id
      // stays "viz_x", which is what the data elements refer to.
      std::string const name = free_name(wanted, taken);
      taken.insert(name);
      return w.empty("key", {{"id", id}, {"for", "node"}, {"attr.name", name}, {"attr.type", attr_type_text(type)}});
    };
    if (request.positions) {
      ORBEL_TRY_VOID(viz_key("viz_x", "x", AttrType::Float));
      ORBEL_TRY_VOID(viz_key("viz_y", "y", AttrType::Float));
    }
    if (request.size) ORBEL_TRY_VOID(viz_key("viz_size", "size", AttrType::Float));
    if (request.colour) {
      ORBEL_TRY_VOID(viz_key("viz_r", "r", AttrType::Long));
      ORBEL_TRY_VOID(viz_key("viz_g", "g", AttrType::Long));
      ORBEL_TRY_VOID(viz_key("viz_b", "b", AttrType::Long));
    }
    for (std::size_t j = 0; j < edge_keys.size(); ++j) ORBEL_TRY_VOID(graphml_key(edge_keys[j], fmt::format("e{}", j), "edge"));
    ORBEL_TRY_VOID(w.start("graph", {{"id", "G"}, {"edgedefault", edge_default}}));
    ORBEL_TRY_VOID(w.text_element("desc", {}, request.description));
  } else {
    schema = fmt::format("{} {}/gexf.xsd", kGexfNs, kGexfNs);
    ORBEL_TRY_VOID(w.start("gexf", {{"xmlns", kGexfNs},
                                    {"xmlns:viz", kGexfVizNs},
                                    {"xmlns:xsi", kXsiNs},
                                    {"xsi:schemaLocation", schema},
                                    {"version", "1.2"}}));
    ORBEL_TRY_VOID(w.start("meta", {}));
    ORBEL_TRY_VOID(w.text_element("creator", {}, kCreator));
    ORBEL_TRY_VOID(w.text_element("description", {}, request.description));
    ORBEL_TRY_VOID(w.end("meta"));
    ORBEL_TRY_VOID(w.start("graph", {{"defaultedgetype", edge_default}, {"mode", "static"}}));
    // GEXF numbers node and edge attributes separately, so both classes start at 0 and need no
    // prefix. A class without columns gets no block at all.
    for (auto [cls, keys] : {std::pair{std::string_view("node"), &node_keys}, std::pair{std::string_view("edge"), &edge_keys}}) {
      if (keys->empty()) continue;
      ORBEL_TRY_VOID(w.start("attributes", {{"class", cls}}));
      for (std::size_t i = 0; i < keys->size(); ++i) {
        std::string id = std::to_string(i);
        ORBEL_TRY_VOID(w.empty("attribute", {{"id", id}, {"title", (*keys)[i].name},
                                             {"type", attr_type_text((*keys)[i].type)}}));
      }
      ORBEL_TRY_VOID(w.end("attributes"));
    }
    std::string count = std::to_string(request.nodes.size());
    ORBEL_TRY_VOID(w.start("nodes", {{"count", count}}));
  }

  // Nodes.
  std::vector<std::pair<std::size_t, std::string>> entries;
  // Attributes are passed as string views, so computed texts live in these strings until the
  // writer has copied them; being reused, they also save allocations per row.
  std::string key_text, k1, k2, k3, k4;
  for (std::size_t at = 0; at < request.nodes.size(); at += kExportChunkRows) {
    // Cancellation is noticed between chunks, not within one.
    ORBEL_TRY_VOID(core::check_cancelled(cancel));
    auto chunk = request.nodes.subspan(at, std::min(kExportChunkRows, request.nodes.size() - at));
    ORBEL_TRY(auto texts, chunk_texts(ds, store::PropertyEntity::Nodes, node_props, chunk));
    for (std::uint32_t v : chunk) {
      std::string const id = store::node_id_text(ds, v);
      entries.clear();
      for (std::size_t k = 0; k < node_props; ++k)
        if (auto t = text_of(texts, k, v)) entries.emplace_back(k, std::string(*t));
      // Extra columns are asked by node number, not by place in the chunk. One that has no value
      // for this node leaves no entry.
      for (std::size_t j = 0; j < request.extra_columns.size(); ++j)
        if (auto t = request.extra_columns[j].value(v)) entries.emplace_back(node_props + j, std::move(*t));
      // A node with either coordinate infinite or NaN is written without a position; float_text
      // would otherwise put that coordinate at 0.
      std::optional<std::array<float, 2>> pos;
      if (request.positions) {
        auto p = (*request.positions)[v];
        if (std::isfinite(p[0]) && std::isfinite(p[1])) pos = p;
      }
      std::optional<Rgba> colour;
      if (request.colour) colour = request.colour(v);
      std::optional<float> size;
      if (request.size) size = request.size(v);
      if (!gexf) {
        ORBEL_TRY_VOID(w.start("node", {{"id", id}}));
        for (auto const& [k, t] : entries) {
          key_text = fmt::format("n{}", k);
          ORBEL_TRY_VOID(w.text_element("data", {{"key", key_text}}, t));
        }
        if (pos) {
          ORBEL_TRY_VOID(w.text_element("data", {{"key", "viz_x"}}, float_text((*pos)[0])));
          ORBEL_TRY_VOID(w.text_element("data", {{"key", "viz_y"}}, float_text((*pos)[1])));
        }
        if (size) ORBEL_TRY_VOID(w.text_element("data", {{"key", "viz_size"}}, float_text(*size)));
        if (colour) {
          ORBEL_TRY_VOID(w.text_element("data", {{"key", "viz_r"}}, colour_channel_text(colour->r)));
          ORBEL_TRY_VOID(w.text_element("data", {{"key", "viz_g"}}, colour_channel_text(colour->g)));
          ORBEL_TRY_VOID(w.text_element("data", {{"key", "viz_b"}}, colour_channel_text(colour->b)));
        }
        ORBEL_TRY_VOID(w.end("node"));
      } else {
        // The label falls back to the ID when there is no label column or this node's value is
        // null. The label column is also in `entries`, so its value appears among the attvalues
        // too.
        std::string_view label = id;
        if (label_column)
          if (auto t = text_of(texts, *label_column, v)) label = *t;
        ORBEL_TRY_VOID(w.start("node", {{"id", id}, {"label", label}}));
        if (!entries.empty()) {
          ORBEL_TRY_VOID(w.start("attvalues", {}));
          for (auto const& [k, t] : entries) {
            key_text = std::to_string(k);
            ORBEL_TRY_VOID(w.empty("attvalue", {{"for", key_text}, {"value", t}}));
          }
          ORBEL_TRY_VOID(w.end("attvalues"));
        }
        // The channels are written as 0 to 255 but alpha as a plain float. The GraphML branch
        // declares no key for alpha and leaves it out.
        if (colour) {
          k1 = colour_channel_text(colour->r);
          k2 = colour_channel_text(colour->g);
          k3 = colour_channel_text(colour->b);
          k4 = float_text(colour->a);
          ORBEL_TRY_VOID(w.empty("viz:color", {{"r", k1}, {"g", k2}, {"b", k3}, {"a", k4}}));
        }
        if (pos) {
          k1 = float_text((*pos)[0]);
          k2 = float_text((*pos)[1]);
          // Positions have two coordinates, so z is a constant 0.
          ORBEL_TRY_VOID(w.empty("viz:position", {{"x", k1}, {"y", k2}, {"z", "0"}}));
        }
        if (size) {
          k1 = float_text(*size);
          ORBEL_TRY_VOID(w.empty("viz:size", {{"value", k1}}));
        }
        ORBEL_TRY_VOID(w.end("node"));
      }
    }
  }
  // The edges element is a sibling of nodes in GEXF, so nodes must be closed first. GraphML puts
  // both straight into graph and needs nothing here.
  if (gexf) {
    ORBEL_TRY_VOID(w.end("nodes"));
    std::string count = std::to_string(request.edges.size());
    ORBEL_TRY_VOID(w.start("edges", {{"count", count}}));
  }

  // Edges.
  auto const src = ds.src();
  auto const dst = ds.dst();
  auto const weights = ds.weight();
  auto const etypes = ds.etype();
  std::vector<Attr> attrs;
  for (std::size_t at = 0; at < request.edges.size(); at += kExportChunkRows) {
    ORBEL_TRY_VOID(core::check_cancelled(cancel));
    auto chunk = request.edges.subspan(at, std::min(kExportChunkRows, request.edges.size() - at));
    ORBEL_TRY(auto texts, chunk_texts(ds, store::PropertyEntity::Edges, edge_props, chunk));
    for (std::uint32_t e : chunk) {
      std::string const id = store::edge_id_text(ds, e);
      // Made by the same function as the node elements' ids, so the references match. An edge's
      // two ends should be among request.nodes, since an edge is written whether or not its ends
      // were.
      std::string const s = store::node_id_text(ds, src[e]);
      std::string const t = store::node_id_text(ds, dst[e]);
      entries.clear();
      for (std::size_t k = 0; k < edge_props; ++k)
        if (auto x = text_of(texts, k, e)) entries.emplace_back(k, std::string(*x));
      for (std::size_t j = 0; j < request.extra_edge_columns.size(); ++j)
        if (auto x = request.extra_edge_columns[j].value(e)) entries.emplace_back(edge_props + j, std::move(*x));
      // GraphML edges carry only their columns as data. The weight and type name attributes below
      // are written for GEXF alone.
      if (!gexf) {
        ORBEL_TRY_VOID(w.start("edge", {{"id", id}, {"source", s}, {"target", t}}));
        for (auto const& [k, x] : entries) {
          key_text = fmt::format("e{}", k);
          ORBEL_TRY_VOID(w.text_element("data", {{"key", key_text}}, x));
        }
        ORBEL_TRY_VOID(w.end("edge"));
        continue;
      }
      attrs.assign({{"id", id}, {"source", s}, {"target", t}});
      // An infinite or NaN weight is left out rather than written as 0.
      if (weights && std::isfinite((*weights)[e])) {
        // The weight column's own text where it has one: the weight array
        // holds 32-bit floats, and readers take the attribute for the
        // column's value (networkx replaces the column's by it).
        std::optional<std::string_view> exact;
        if (weight_column) exact = text_of(texts, *weight_column, e);
        // A column value of 0.123456789012 keeps all its digits, which a 32-bit float could not
        // hold. Where the column is null, the array's value is used. attrs keeps a view of k1, so
        // k1 must not change until the edge's tag is written.
        k1 = exact ? std::string(*exact) : float_text((*weights)[e]);
        attrs.emplace_back("weight", k1);
      }
      // A type code without a name in the manifest leaves the edge unlabelled instead of reading
      // past the list.
      if (etypes && (*etypes)[e] < type_names.size()) attrs.emplace_back("label", type_names[(*etypes)[e]]);
      // With no values to nest, the edge is a single self-closed tag.
      if (entries.empty()) {
        ORBEL_TRY_VOID(w.empty("edge", attrs));
        continue;
      }
      ORBEL_TRY_VOID(w.start_dyn("edge", attrs));
      ORBEL_TRY_VOID(w.start("attvalues", {}));
      for (auto const& [k, x] : entries) {
        key_text = std::to_string(k);
        ORBEL_TRY_VOID(w.empty("attvalue", {{"for", key_text}, {"value", x}}));
      }
      ORBEL_TRY_VOID(w.end("attvalues"));
      ORBEL_TRY_VOID(w.end("edge"));
    }
  }
  if (gexf) {
    ORBEL_TRY_VOID(w.end("edges"));
    ORBEL_TRY_VOID(w.end("graph"));
    ORBEL_TRY_VOID(w.end("gexf"));
  } else {
    ORBEL_TRY_VOID(w.end("graph"));
    ORBEL_TRY_VOID(w.end("graphml"));
  }
  // The buffer still holds the closing tags at this point, so success is reported only once they
  // have been written and the sink flushed.
  return w.finish();
}

}  // namespace orbel::import
