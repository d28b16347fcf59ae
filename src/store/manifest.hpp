#pragma once
// manifest.json: the record describing a bundle as a whole.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "store/edge_semantics.hpp"
#include "store/provenance.hpp"
#include "store/schema.hpp"

namespace orbel::store {

// One file of a bundle: its size when recorded and its XXH3-64 checksum (for
// a typed array the payload checksum its header holds, else the whole file's).
struct FileEntry {
  std::uint64_t bytes = 0;
  std::uint64_t checksum = 0;
  bool operator==(FileEntry const&) const = default;
};

// Paths relative to the bundle root, "/" between parts, in byte order.
using FileTable = std::map<std::string, FileEntry>;

struct TopologyStats {
  std::uint64_t self_loops = 0;
  std::uint64_t max_out_degree = 0;
  std::uint64_t max_in_degree = 0;
  std::uint64_t isolated_nodes = 0;
  std::uint64_t sym_arcs = 0;        // entries of the symmetric projection
  std::uint64_t max_sym_degree = 0;
  bool operator==(TopologyStats const&) const = default;
};

inline constexpr std::string_view kBundleFormat = "orbel-dataset";
inline constexpr std::uint32_t kBundleFormatVersion = 2;
inline constexpr std::uint32_t kIndexWidth = 32;

struct Manifest {
  std::string format{kBundleFormat};
  std::uint32_t format_version = kBundleFormatVersion;
  std::string dataset_id;  // 32 lowercase hex digits of the content digest
  std::string name;
  bool directed = true;
  std::uint64_t node_count = 0;
  std::uint64_t edge_count = 0;
  std::uint32_t index_width = kIndexWidth;
  EntitySchema nodes;
  EntitySchema edges;
  EdgeIdMode edge_ids = EdgeIdMode::Generated;
  EdgeSemantics edge_semantics;
  TopologyStats stats;
  FileTable files;  // never lists manifest.json itself
  Provenance provenance;
  // Whether every derived folder's meta.json has its meta.sum beside it, so a
  // missing sum is damage. Every bundle written now records it; a bundle
  // written before the record reads without it (false) and keeps reading its
  // unrecorded folders as they stand. The member is optional, so an older
  // program skips it as an unknown key and opens the bundle as before.
  bool derived_meta_sums = true;
  bool operator==(Manifest const&) const = default;
};

// Reads manifest.json by the strict record rules: one JSON value (white space
// around it allowed), unknown keys skipped, repeated keys and missing members
// refused, every fault with its line and column. Paths that would leave the
// bundle (absolute, or with an empty, ".", ".." or NUL-holding component) are
// refused with "file path `{}` leaves the bundle".
json::Result<Manifest> read_manifest_json(std::string_view text);

// Appends the manifest to the writer; with a pretty writer this is the exact
// text of manifest.json (no final newline).
void write_manifest_json(Manifest const& manifest, json::Writer& writer);
// The pretty text, or the writer's message as a plain-message error.
core::Result<std::string> manifest_json_text(Manifest const& manifest);

// The "format" member alone, read leniently: any JSON object whose "format"
// is a string; other members are not examined, so an older format version is
// still recognised as a bundle. None when the text is not such an object.
std::optional<std::string> read_manifest_format(std::string_view text);

}  // namespace orbel::store
