/*
 * Converts the Manifest record to and from its JSON text. Reading is driven by key tables:
 * read_record hands a callback the index of each key it knows, and the callback reads the value
 * into the member for that index. Writing names the members by hand in the same order, so a new
 * member needs a change on both sides. The lenient reader at the end picks out the format text
 * alone, also from a text the strict reader refuses.
 */
#include "store/manifest.hpp"

#include <array>

#include <fmt/format.h>

#include "core/json/codec.hpp"
#include "store/detail/record_json.hpp"

namespace orbel::store {

namespace {

// A key's position here is its case number in read_manifest_json. A key inserted in the middle
// would send the values of all later keys to the wrong members unless the cases and the mask move
// with it.
constexpr std::array<std::string_view, 16> kManifestKeys = {
    "format", "format_version", "dataset_id", "name",           "directed", "node_count", "edge_count", "index_width",
    "nodes",  "edges",          "edge_ids",   "edge_semantics", "stats",    "files",      "provenance", "derived_meta_sums"};
constexpr std::array<std::string_view, 2> kFileEntryKeys = {"bytes", "checksum"};
constexpr std::array<std::string_view, 6> kStatsKeys = {"self_loops", "max_out_degree", "max_in_degree",
                                                        "isolated_nodes", "sym_arcs", "max_sym_degree"};

// Fits a reader that returns a value to the status the read_record callback must give. `out` is
// assigned only after a successful read, so an error leaves it as it was.
template <class T, class F>
json::Status assign(json::Result<T> (*read)(json::Reader&), json::Reader& r, F& out) {
  auto v = read(r);
  if (!v) return std::unexpected(std::move(v).error());
  out = std::move(*v);
  return {};
}

json::Result<FileEntry> read_file_entry(json::Reader& r) {
  FileEntry out;
  auto s = detail::read_record(r, {"FileEntry", kFileEntryKeys, 0b11, 2}, [&](json::Reader& rr, std::size_t i) -> json::Status {
    return i == 0 ? detail::read_into(rr, out.bytes) : detail::read_into(rr, out.checksum);
  });
  if (!s) return std::unexpected(std::move(s).error());
  return out;
}

json::Status read_stats(json::Reader& r, TopologyStats& out) {
  // Same order as kStatsKeys, because the callback picks the target by the key's index: index 4,
  // "sym_arcs", fills out.sym_arcs. The values in write_stats follow that order too.
  std::array<std::uint64_t*, 6> const members = {&out.self_loops,     &out.max_out_degree, &out.max_in_degree,
                                                 &out.isolated_nodes, &out.sym_arcs,       &out.max_sym_degree};
  return detail::read_record(r, {"TopologyStats", kStatsKeys, 0b111111, 6},
                             [&](json::Reader& rr, std::size_t i) { return detail::read_into(rr, *members[i]); });
}

// Keys are paths inside the bundle; a repeated key keeps its later entry.
json::Status read_files(json::Reader& r, FileTable& out) {
  if (auto s = r.begin_object("a map"); !s) return s;
  out.clear();
  for (;;) {
    auto key = r.next_key();
    if (!key) return std::unexpected(std::move(key).error());
    if (!*key) return {};
    // Checked before the entry is read, so the error points at the key and a refused path never
    // enters the table.
    if (detail::leaves_bundle(**key)) {
      return std::unexpected(r.error_at_key(fmt::format("file path `{}` leaves the bundle", **key)));
    }
    std::string path(**key);
    auto entry = read_file_entry(r);
    if (!entry) return std::unexpected(std::move(entry).error());
    out.insert_or_assign(std::move(path), *entry);
  }
}

void write_stats(json::Writer& w, TopologyStats const& s) {
  w.begin_object();
  std::array<std::uint64_t, 6> const values = {s.self_loops,     s.max_out_degree, s.max_in_degree,
                                               s.isolated_nodes, s.sym_arcs,       s.max_sym_degree};
  for (std::size_t i = 0; i < values.size(); ++i) {
    w.key(kStatsKeys[i]);
    w.u64(values[i]);
  }
  w.end_object();
}

}  // namespace

json::Result<Manifest> read_manifest_json(std::string_view text) {
  json::Reader r(text);
  Manifest m;
  m.derived_meta_sums = false;  // absent in a bundle written before the record
  // The mask 0x7fff has bits 0 to 14 set, one for each member that must be present. Bit 15,
  // derived_meta_sums, is clear, so its absence is no error and the false set above stands.
  auto s = detail::read_record(r, {"Manifest", kManifestKeys, 0x7fff, 15}, [&](json::Reader& rr, std::size_t i) -> json::Status {
    switch (i) {
      case 0: return detail::read_into(rr, m.format);
      case 1: return detail::read_into(rr, m.format_version);
      case 2: return detail::read_into(rr, m.dataset_id);
      case 3: return detail::read_into(rr, m.name);
      case 4: return detail::read_into(rr, m.directed);
      case 5: return detail::read_into(rr, m.node_count);
      case 6: return detail::read_into(rr, m.edge_count);
      case 7: return detail::read_into(rr, m.index_width);
      case 8: return assign(&read_entity_schema, rr, m.nodes);
      case 9: return assign(&read_entity_schema, rr, m.edges);
      case 10: return assign(&read_edge_id_mode, rr, m.edge_ids);
      case 11: return assign(&read_edge_semantics, rr, m.edge_semantics);
      case 12: return read_stats(rr, m.stats);
      case 13: return read_files(rr, m.files);
      case 14: return assign(&read_provenance, rr, m.provenance);
      default: return detail::read_into(rr, m.derived_meta_sums);
    }
  });
  if (!s) return std::unexpected(std::move(s).error());
  // The record ends at its closing bracket; this refuses any further text behind it.
  if (auto end = r.finish(); !end) return std::unexpected(std::move(end).error());
  return m;
}

void write_manifest_json(Manifest const& m, json::Writer& w) {
  w.begin_object();
  w.key("format");
  w.string(m.format);
  w.key("format_version");
  w.u64(m.format_version);
  w.key("dataset_id");
  w.string(m.dataset_id);
  w.key("name");
  w.string(m.name);
  w.key("directed");
  w.boolean(m.directed);
  w.key("node_count");
  w.u64(m.node_count);
  w.key("edge_count");
  w.u64(m.edge_count);
  w.key("index_width");
  w.u64(m.index_width);
  w.key("nodes");
  write_entity_schema(w, m.nodes);
  w.key("edges");
  write_entity_schema(w, m.edges);
  w.key("edge_ids");
  w.string(edge_id_mode_text(m.edge_ids));
  w.key("edge_semantics");
  write_edge_semantics(w, m.edge_semantics);
  w.key("stats");
  write_stats(w, m.stats);
  w.key("files");
  w.begin_object();
  // The table is a sorted map, so equal tables give the same text whatever order the files were
  // added in.
  for (auto const& [path, entry] : m.files) {
    w.key(path);
    w.begin_object();
    w.key("bytes");
    w.u64(entry.bytes);
    w.key("checksum");
    w.u64(entry.checksum);
    w.end_object();
  }
  w.end_object();
  w.key("provenance");
  write_provenance(w, m.provenance);
  // Left out when false, so rewriting an older bundle's manifest keeps its text.
  if (m.derived_meta_sums) {
    w.key("derived_meta_sums");
    w.boolean(true);
  }
  w.end_object();
}

core::Result<std::string> manifest_json_text(Manifest const& manifest) {
  json::Writer w(json::Layout::Pretty);
  write_manifest_json(manifest, w);
  // The writing calls above report nothing themselves; a failure of the writer shows only here, so
  // its text must not be used without this check.
  auto text = w.finish();
  if (!text) return std::unexpected(core::CoreError::message(text.error().message));
  return std::move(*text);
}

std::optional<std::string> read_manifest_format(std::string_view text) {
  json::Reader r(text);
  if (!r.begin_object("a map")) return std::nullopt;
  std::optional<std::string> format;
  for (;;) {
    auto key = r.next_key();
    if (!key) return std::nullopt;
    if (!*key) break;
    // The first "format" that holds a string wins, and later ones are skipped. One of another type
    // is passed over without ending the search: {"format": 1, "format": "a"} gives "a".
    if (**key == "format" && !format) {
      auto kind = r.peek();
      if (!kind) return std::nullopt;
      if (*kind == json::Reader::Kind::String) {
        auto s = r.read_string();
        if (!s) return std::nullopt;
        format = std::string(*s);
        continue;
      }
    }
    // The other values still have to be readable as JSON: a broken one gives none even when the
    // format was already found. Text after the closing brace is not looked at.
    if (!r.skip_value()) return std::nullopt;
  }
  return format;
}

}  // namespace orbel::store
