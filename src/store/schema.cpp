/*
 * Maps the schema of an entity table to and from JSON, and its id enums to and from their texts.
 * Text tables serve both directions, with the enum's numeric value as the index.
 * read_entity_schema works from the outside in: read_record dispatches on the key index, read_list
 * walks the fields and shards, and a small reader handles one element. write_entity_schema emits
 * the same keys in table order, so tables, switches and writer have to change together.
 */
#include "store/schema.hpp"

#include <array>
#include <limits>

#include "core/json/codec.hpp"
#include "store/detail/record_json.hpp"

namespace orbel::store {

namespace {
// The position is the enum value, so the order must match the enumerators: `i64` at index 1 is
// read as the IdType with value 1.
constexpr std::array<std::string_view, 3> kIdTypeTexts = {"utf8", "i64", "u64"};
constexpr std::array<std::string_view, 2> kEdgeIdModeTexts = {"explicit", "generated"};
}  // namespace

// The value must be one of the enumerators, since it indexes the table without a range check.
std::string_view id_type_text(IdType type) { return kIdTypeTexts[static_cast<std::size_t>(type)]; }

// Matches the exact text, case included: `u64` gives index 2, while `U64` gives nullopt.
std::optional<IdType> id_type_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kIdTypeTexts.size(); ++i) {
    if (kIdTypeTexts[i] == text) return static_cast<IdType>(i);
  }
  return std::nullopt;
}

std::string_view edge_id_mode_text(EdgeIdMode mode) { return kEdgeIdModeTexts[static_cast<std::size_t>(mode)]; }

// An unknown text gives nullopt, leaving the caller to decide how to report it.
std::optional<EdgeIdMode> edge_id_mode_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kEdgeIdModeTexts.size(); ++i) {
    if (kEdgeIdModeTexts[i] == text) return static_cast<EdgeIdMode>(i);
  }
  return std::nullopt;
}

// Looks only at the last shard, so it relies on the shards being in row order: a last shard
// starting at 100 with 50 rows gives 150. No shards gives 0.
std::uint64_t EntitySchema::shard_row_count() const {
  if (shards.empty()) return 0;
  auto const& last = shards.back();
  // Subtracting from the maximum keeps the test itself from wrapping. A sum that would not fit is
  // returned as the largest 64-bit value rather than as a small wrapped number.
  if (last.rows > std::numeric_limits<std::uint64_t>::max() - last.row_start) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return last.row_start + last.rows;
}

// ---- JSON -----------------------------------------------------------------------

namespace {

constexpr std::array<std::string_view, 3> kFieldDefKeys = {"name", "type", "nullable"};
constexpr std::array<std::string_view, 3> kShardKeys = {"path", "row_start", "rows"};
constexpr std::array<std::string_view, 4> kSchemaKeys = {"id_type", "fields", "shards", "label_field"};

// All three mask bits are set, as FieldDef has no optional member here. The type has its own
// reader, whose error is passed on unchanged.
json::Result<FieldDef> read_field_def(json::Reader& r) {
  FieldDef out;
  auto s = detail::read_record(r, {"FieldDef", kFieldDefKeys, 0b111, 3}, [&](json::Reader& rr, std::size_t i) -> json::Status {
    switch (i) {
      case 0: return detail::read_into(rr, out.name);
      case 1: {
        auto t = read_prop_type(rr);
        if (!t) return std::unexpected(std::move(t).error());
        out.type = std::move(*t);
        return {};
      }
      default: return detail::read_into(rr, out.nullable);
    }
  });
  if (!s) return std::unexpected(std::move(s).error());
  return out;
}

json::Result<ShardEntry> read_shard_entry(json::Reader& r) {
  ShardEntry out;
  auto s = detail::read_record(r, {"ShardEntry", kShardKeys, 0b111, 3}, [&](json::Reader& rr, std::size_t i) -> json::Status {
    switch (i) {
      // The path goes through read_bundle_path, unlike plain strings such as a field's name, which
      // use read_into.
      case 0: return detail::read_bundle_path(rr, out.path);
      case 1: return detail::read_into(rr, out.row_start);
      default: return detail::read_into(rr, out.rows);
    }
  });
  if (!s) return std::unexpected(std::move(s).error());
  return out;
}

// Shared by fields and shards; read_one parses a single element from the same reader. The first
// error ends the walk, and the elements read before it stay in out, so callers should use the list
// only on success.
template <class T, class F>
json::Status read_list(json::Reader& r, std::vector<T>& out, F&& read_one) {
  if (auto s = r.begin_array("a sequence"); !s) return s;
  out.clear();
  for (;;) {
    auto more = r.next_element();
    if (!more) return std::unexpected(std::move(more).error());
    if (!*more) return {};
    auto v = read_one(r);
    if (!v) return std::unexpected(std::move(v).error());
    out.push_back(std::move(*v));
  }
}

}  // namespace

// The index found in kIdTypeTexts is cast straight to the enum, which holds only while table and
// enumerators share their order.
json::Result<IdType> read_id_type(json::Reader& r) {
  auto i = detail::read_enum_index(r, kIdTypeTexts);
  if (!i) return std::unexpected(std::move(i).error());
  return static_cast<IdType>(*i);
}

json::Result<EdgeIdMode> read_edge_id_mode(json::Reader& r) {
  auto i = detail::read_enum_index(r, kEdgeIdModeTexts);
  if (!i) return std::unexpected(std::move(i).error());
  return static_cast<EdgeIdMode>(*i);
}

json::Result<EntitySchema> read_entity_schema(json::Reader& r) {
  EntitySchema out;
  // Bit 3 of the mask is clear for label_field, the one optional member; the other three bits are
  // set.
  auto s = detail::read_record(r, {"EntitySchema", kSchemaKeys, 0b0111, 4}, [&](json::Reader& rr, std::size_t i) -> json::Status {
    switch (i) {
      case 0: {
        auto t = read_id_type(rr);
        if (!t) return std::unexpected(std::move(t).error());
        out.id_type = *t;
        return {};
      }
      case 1: return read_list(rr, out.fields, read_field_def);
      case 2: return read_list(rr, out.shards, read_shard_entry);
      default: return detail::read_into(rr, out.label_field);
    }
  });
  if (!s) return std::unexpected(std::move(s).error());
  return out;
}

// Fields and shards are written in vector order, which carries meaning: shard_row_count takes the
// last shard as the end of the table.
void write_entity_schema(json::Writer& w, EntitySchema const& schema) {
  w.begin_object();
  w.key("id_type");
  w.string(id_type_text(schema.id_type));
  w.key("fields");
  w.begin_array();
  for (auto const& f : schema.fields) {
    w.begin_object();
    w.key("name");
    w.string(f.name);
    w.key("type");
    write_prop_type(w, f.type);
    w.key("nullable");
    w.boolean(f.nullable);
    w.end_object();
  }
  w.end_array();
  w.key("shards");
  w.begin_array();
  for (auto const& sh : schema.shards) {
    w.begin_object();
    w.key("path");
    w.string(sh.path);
    w.key("row_start");
    w.u64(sh.row_start);
    w.key("rows");
    w.u64(sh.rows);
    w.end_object();
  }
  w.end_array();
  w.key("label_field");
  // The key is written whether or not a label field is set; the codec handles the empty case.
  json::Codec<std::optional<std::string>>::write(w, schema.label_field);
  w.end_object();
}

}  // namespace orbel::store
