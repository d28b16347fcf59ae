#pragma once
// How a bundle describes its nodes and its edges: identifier type, property
// fields, property shard files and label field.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "store/prop_type.hpp"

namespace orbel::store {

// Type of the external identifiers of one entity.
enum class IdType : std::uint8_t { Utf8, I64, U64 };

// The manifest spelling: "utf8", "i64", "u64". Other spellings (the import
// table-set manifest's "int64", ...) are separate text tables over this enum,
// kept with their readers.
std::string_view id_type_text(IdType type);
std::optional<IdType> id_type_from_text(std::string_view text);

// Whether edges carry identifiers of their own (value of "edge_ids").
enum class EdgeIdMode : std::uint8_t { Explicit, Generated };

std::string_view edge_id_mode_text(EdgeIdMode mode);  // "explicit", "generated"
std::optional<EdgeIdMode> edge_id_mode_from_text(std::string_view text);

struct FieldDef {
  std::string name;  // also the column name in every shard
  PropType type;
  bool nullable = true;
  bool operator==(FieldDef const&) const = default;
};

struct ShardEntry {
  std::string path;  // relative to the bundle root, e.g. "props/nodes-00000.arrow"
  std::uint64_t row_start = 0;
  std::uint64_t rows = 0;
  bool operator==(ShardEntry const&) const = default;
};

// Invariants the property table checks on opening (reading the manifest does
// not): shards cover rows 0.. without gap or overlap; field order is the
// column order of every shard; no fields means no shards.
struct EntitySchema {
  IdType id_type = IdType::Utf8;
  std::vector<FieldDef> fields;
  std::vector<ShardEntry> shards;
  std::optional<std::string> label_field;

  // Last shard's row_start + rows; 0 without shards. Saturates rather than
  // wrapping on a corrupt list.
  std::uint64_t shard_row_count() const;
  bool operator==(EntitySchema const&) const = default;
};

// ---- manifest JSON form ---------------------------------------------------------

json::Result<IdType> read_id_type(json::Reader& reader);
json::Result<EdgeIdMode> read_edge_id_mode(json::Reader& reader);
json::Result<EntitySchema> read_entity_schema(json::Reader& reader);
void write_entity_schema(json::Writer& writer, EntitySchema const& schema);

}  // namespace orbel::store
