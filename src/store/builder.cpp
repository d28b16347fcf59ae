// The dataset builder.
//
// Appending streams every row to disk (ID columns and role arrays through the
// buffered array writers, properties through the shard writer). The finish
// runs the bulk steps in a fixed order: ID columns, property shards, the
// sorted node-ID index with the duplicate tests, endpoint arrays and
// compressed rows, role arrays, the symmetric projection, the identity, the
// manifest and the commit. The bulk steps run on the data-parallel pool and
// give the same files for any thread count.

#include "store/builder.hpp"

#include <xxhash.h>

#include <array>
#include <chrono>
#include <ctime>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "core/budget.hpp"
#include "core/log.hpp"
#include "core/try.hpp"
#include "store/array.hpp"
#include "store/csr.hpp"
#include "store/manifest.hpp"
#include "store/mapping_error.hpp"
#include "store/verify.hpp"

namespace orbel::store {

namespace {

// One more than the largest u32. Row numbers are kept as u32, so counts are checked against it.
constexpr std::uint64_t kU32Range = std::uint64_t{1} << 32;
// Stored for an edge without a type. kMaxTypeNames keeps real codes at 0 to 65534, so none can
// equal it.
constexpr std::uint16_t kNoType = 0xFFFF;
constexpr std::size_t kMaxTypeNames = 65535;
// Stored for a missing time, in the same array as real times.
constexpr std::int64_t kNullTime = std::numeric_limits<std::int64_t>::min();

// Factors that turn a timestamp's unit into microseconds, multiplied first and then divided:
// seconds use 1000000 and 1, nanoseconds 1 and 1000.
struct TimeScale {
  std::int64_t multiplier = 1;
  std::int64_t divisor = 1;
};

// Names, codes and counts move in step: the name with code c is names[c], its edges are counted in
// counts[c], and codes maps the name back to c. Codes follow the order of first appearance.
struct TypeRoleState {
  std::optional<ArrayWriter<std::uint16_t>> writer;
  // Index into the edge's property cells, as found by find_role_field.
  std::size_t field = 0;
  std::vector<std::string> names;
  std::map<std::string, std::uint16_t, std::less<>> codes;
  std::vector<std::uint64_t> counts;
  std::uint64_t nulls = 0;
};

// The range starts inverted, with min above max. It stays so if no edge has a usable weight, which
// is how finish_edge_roles knows there is no range to report.
struct WeightRoleState {
  std::optional<ArrayWriter<float>> writer;
  std::size_t field = 0;
  WeightKind kind = WeightKind::Strength;
  std::uint64_t nulls = 0;
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
};

struct TimeField {
  std::optional<ArrayWriter<std::int64_t>> writer;
  std::size_t field = 0;
  TimeScale scale;
};

// `end` is set only if an end field was declared. `nulls` counts edges without a start time, and
// the range starts inverted as for weights.
struct TimeRoleState {
  TimeField start;
  std::optional<TimeField> end;
  TimeDecl decl;
  std::uint64_t nulls = 0;
  std::int64_t min = std::numeric_limits<std::int64_t>::max();
  std::int64_t max = std::numeric_limits<std::int64_t>::min();
};

struct EdgeRoleState {
  std::optional<TypeRoleState> type;
  std::optional<WeightRoleState> weight;
  std::optional<TimeRoleState> time;
};

struct RoleField {
  std::size_t index;
  PropType type;
};

// The position found here later indexes the cells of each pushed row, so cells must come in the
// order of the declared fields.
Result<RoleField> find_role_field(std::vector<FieldDef> const& fields, std::string_view name,
                                  std::string_view role_word) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name == name) return RoleField{i, fields[i].type};
  }
  return std::unexpected(CoreError::validation(
      fmt::format("{} role names `{}`, which is not a declared edge property", role_word, name)));
}

template <class T>
Result<ArrayWriter<T>> create_role_writer(StagingDir const& staging, std::string_view name) {
  ORBEL_TRY(auto path, bundle_child_path(staging, name));
  return create_array_writer<T>(path);
}

Result<TimeField> declare_time_role(StagingDir const& staging, std::vector<FieldDef> const& fields,
                                    std::string_view name, std::string_view array) {
  ORBEL_TRY(auto f, find_role_field(fields, name, "time"));
  if (f.type.kind != PropKind::Timestamp) {
    return std::unexpected(CoreError::validation(fmt::format("time role `{}` must be a timestamp property", name)));
  }
  TimeScale scale;
  if (f.type.unit == "s") {
    scale = {1'000'000, 1};
  } else if (f.type.unit == "ms") {
    scale = {1'000, 1};
  } else if (f.type.unit == "us") {
    scale = {1, 1};
  } else if (f.type.unit == "ns") {
    scale = {1, 1'000};
  } else {
    return std::unexpected(CoreError::validation(fmt::format("timestamp unit `{}`", f.type.unit)));
  }
  // Opened only after the field and its unit have passed, so a refused role creates no file.
  ORBEL_TRY(auto writer, create_role_writer<std::int64_t>(staging, array));
  TimeField out;
  out.writer.emplace(std::move(writer));
  out.field = f.index;
  out.scale = scale;
  return out;
}

// floor(value x multiplier / divisor), the product saturating at the i64 bounds.
std::int64_t to_micros(std::int64_t value, TimeScale scale) {
  std::int64_t product;
  // For example, 10^13 seconds times 10^6 is 10^19, beyond the i64 maximum of about 9.22 × 10^18,
  // so the product becomes that maximum.
  if (__builtin_mul_overflow(value, scale.multiplier, &product)) {
    product = value < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  if (scale.divisor == 1) return product;
  std::int64_t q = product / scale.divisor;
  // Integer division cuts towards zero, so a negative value with a remainder needs one step down:
  // -1500 ns gives -1, then -2, while 1500 ns gives 1.
  if (product % scale.divisor != 0 && product < 0) --q;
  return q;
}

// The text under which a cell counts as an edge type. An empty or floating-point cell has none and
// is counted as a null type.
std::optional<std::string> type_name_of(PropValue const& cell) {
  if (auto b = cell.get_if<PropValue::Bool>()) return std::string(b->value ? "true" : "false");
  if (auto i = cell.get_if<PropValue::I64>()) return fmt::format("{}", i->value);
  if (auto u = cell.get_if<PropValue::U64>()) return fmt::format("{}", u->value);
  if (auto s = cell.get_if<PropValue::Str>()) return s->value;
  return std::nullopt;
}

// The weight a cell gives the weight role: none for an empty cell, and none
// for a value that is no finite single-precision number (NaN, ±inf, beyond
// ±3.4e38), so that such cells count as missing weights in the role's
// statistics, which then always have a finite range. The cell itself stays
// in the edge properties as read.
std::optional<double> weight_of(PropValue const& cell) {
  std::optional<double> value;
  if (auto i = cell.get_if<PropValue::I64>()) value = static_cast<double>(i->value);
  if (auto u = cell.get_if<PropValue::U64>()) value = static_cast<double>(u->value);
  if (auto f = cell.get_if<PropValue::F64>()) value = f->value;
  // The test is made on the narrowed value, because that is what the array stores: 1e39 is finite
  // as a double but not as a float. The double itself is returned, so the minimum and maximum keep
  // its precision.
  if (!value || !std::isfinite(static_cast<float>(*value))) return std::nullopt;
  return value;
}

std::int64_t time_of(PropValue const& cell, TimeScale scale) {
  if (auto i = cell.get_if<PropValue::I64>()) return to_micros(i->value, scale);
  return kNullTime;
}

// Closes an array and enters its checksum in the staging records, from which the dataset's
// identity is computed. The writer must hold a value and is empty afterwards.
template <class T>
Status finish_and_record(std::optional<ArrayWriter<T>>& writer, StagingDir& staging, std::string_view name) {
  ORBEL_TRY(auto checksum, std::move(*writer).finish());
  writer.reset();
  return record_bundle_file(staging, name, checksum);
}

// Hashes the counts, the direction, the edge roles and each recorded file's path and checksum. The
// dataset's name and provenance are not part of it, so renaming keeps the identity. It must run
// after the last file has been recorded.
std::string dataset_identity(std::uint64_t nodes, std::uint64_t edges, bool directed,
                             EdgeSemantics const& semantics, FileTable const& files) {
  XXH3_state_t* state = XXH3_createState();
  XXH3_128bits_reset(state);
  auto feed_u64 = [&](std::uint64_t v) {
    unsigned char le[8];
    // Bytes are fed lowest first whatever the host's byte order, so the same dataset hashes alike
    // everywhere: 0x0102 goes in as 02, 01 and six zeros.
    for (int i = 0; i < 8; ++i) le[i] = static_cast<unsigned char>(v >> (8 * i));
    XXH3_128bits_update(state, le, sizeof le);
  };
  feed_u64(nodes);
  feed_u64(edges);
  const unsigned char flag = directed ? 1 : 0;
  XXH3_128bits_update(state, &flag, 1);
  const std::string roles = edge_semantics_compact_json(semantics);
  XXH3_128bits_update(state, roles.data(), roles.size());
  // The digest depends on the order in which the table is walked, so that order must be the same
  // for the same set of files.
  for (auto const& [path, entry] : files) {
    XXH3_128bits_update(state, path.data(), path.size());
    feed_u64(entry.checksum);
  }
  const XXH128_hash_t digest = XXH3_128bits_digest(state);
  XXH3_freeState(state);
  // Each half is padded to 16 digits, so the identity is always 32 hexadecimal digits long.
  return fmt::format("{:016x}{:016x}", digest.high64, digest.low64);
}

}  // namespace

struct DatasetBuilder::State {
  std::string name;
  bool directed = false;
  EdgeIdMode edge_id_mode = EdgeIdMode::Explicit;
  EntitySchema node_schema;
  EntitySchema edge_schema;
  std::optional<IdColumnWriter> node_ids;
  // Empty if edge IDs are generated, and push_edge_row takes that as the sign that no ID is
  // expected.
  std::optional<IdColumnWriter> edge_ids;
  std::optional<PropertyWriter> node_props;
  std::optional<PropertyWriter> edge_props;
  std::uint64_t node_count = 0;
  std::uint64_t edge_count = 0;
  // Empty if no role is declared, which lets push_edge_row stop after the properties.
  std::optional<EdgeRoleState> roles;
  // The role names are kept here because finish_edge_roles leaves the type and weight field names
  // blank for its caller to fill.
  std::optional<std::string> declared_type_field;
  std::optional<std::string> declared_weight_field;
  std::array<core::MemoryReservation, 2> property_memory;  // the writers' columns (nodes, edges), for the whole build
};

DatasetBuilder::DatasetBuilder(StagingDir st, std::unique_ptr<State> state)
    : staging(std::move(st)), s_(std::move(state)) {}
DatasetBuilder::DatasetBuilder(DatasetBuilder&&) noexcept = default;
DatasetBuilder& DatasetBuilder::operator=(DatasetBuilder&&) noexcept = default;
// The writers go first, then the staging folder removes whatever they left.
DatasetBuilder::~DatasetBuilder() { s_.reset(); }

std::string const& DatasetBuilder::name() const { return s_->name; }
bool DatasetBuilder::directed() const { return s_->directed; }
EdgeIdMode DatasetBuilder::edge_id_mode() const { return s_->edge_id_mode; }
std::uint64_t DatasetBuilder::node_count() const { return s_->node_count; }
std::uint64_t DatasetBuilder::edge_count() const { return s_->edge_count; }

// Reserves memory, checks the disk and only then creates the staging folder, so a build refused
// for its size leaves nothing behind. The reservations move into the state and last as long as the
// builder does.
Result<DatasetBuilder> new_dataset_builder(std::filesystem::path const& destination, std::string name, bool directed,
                                           EntitySchema node_schema, EntitySchema edge_schema,
                                           bool generated_edge_ids, BuildCapacity const& capacity) {
  core::MemoryBudget const budget =
      capacity.budget ? *capacity.budget : core::MemoryBudget(core::default_memory_limit_bytes());
  RowsInFlight const in_flight{capacity.rows_in_flight, capacity.cell_bytes_in_flight};
  ORBEL_TRY(auto node_memory,
            core::reserve_memory(budget, property_writer_bytes(node_schema.fields, capacity.nodes, in_flight),
                                 fmt::format("a table of {} node properties", node_schema.fields.size())));
  ORBEL_TRY(auto edge_memory,
            core::reserve_memory(budget, property_writer_bytes(edge_schema.fields, capacity.edges, in_flight),
                                 fmt::format("a table of {} edge properties", edge_schema.fields.size())));
  // Every cell of a property table is stored, set or not: a sparse table of
  // many keys over many rows is refused before it fills the disk.
  if (auto free = core::free_disk_bytes(destination)) {
    std::uint64_t const node_disk = property_disk_bytes(node_schema.fields, capacity.nodes);
    std::uint64_t const edge_disk = property_disk_bytes(edge_schema.fields, capacity.edges);
    // A sum that would overflow becomes UINT64_MAX, so it counts as too large and does not wrap to
    // a small number.
    std::uint64_t const need = node_disk > UINT64_MAX - edge_disk ? UINT64_MAX : node_disk + edge_disk;
    if (need > *free) {
      // The message names the larger of the two tables, and the node table if they are equal.
      bool const nodes_first = node_disk >= edge_disk;
      return std::unexpected(CoreError::limit(fmt::format(
          "the property tables would take about {:.1f} GB on disk (the {} table has {} rows × {} columns, and "
          "every cell is stored whether set or not), and {:.1f} GB is free at {}",
          static_cast<double>(need) / 1e9, nodes_first ? "node" : "edge", nodes_first ? capacity.nodes : capacity.edges,
          nodes_first ? node_schema.fields.size() : edge_schema.fields.size(), static_cast<double>(*free) / 1e9,
          core::path_text(destination.parent_path().empty() ? std::filesystem::path(".") : destination.parent_path()))));
    }
  }
  ORBEL_TRY(auto staging, create_staging_dir(destination));
  auto s = std::make_unique<DatasetBuilder::State>();
  s->property_memory = {std::move(node_memory), std::move(edge_memory)};
  ORBEL_TRY(auto node_ids, create_id_column_writer(staging, "ids/node", node_schema.id_type));
  s->node_ids.emplace(std::move(node_ids));
  if (!generated_edge_ids) {
    ORBEL_TRY(auto edge_ids, create_id_column_writer(staging, "ids/edge", edge_schema.id_type));
    s->edge_ids.emplace(std::move(edge_ids));
  }
  // The property writers read the schemas' fields, so they must be created before the schemas are
  // moved into the state below.
  ORBEL_TRY(auto node_props, new_property_writer("props/nodes", node_schema.fields, capacity.nodes));
  s->node_props.emplace(std::move(node_props));
  ORBEL_TRY(auto edge_props, new_property_writer("props/edges", edge_schema.fields, capacity.edges));
  s->edge_props.emplace(std::move(edge_props));
  // Shards passed in by the caller are dropped. The finish fills the lists from what the property
  // writers produce.
  node_schema.shards.clear();
  edge_schema.shards.clear();
  s->name = std::move(name);
  s->directed = directed;
  s->edge_id_mode = generated_edge_ids ? EdgeIdMode::Generated : EdgeIdMode::Explicit;
  s->node_schema = std::move(node_schema);
  s->edge_schema = std::move(edge_schema);
  return DatasetBuilder(std::move(staging), std::move(s));
}

// Validates the roles and opens one array per role field, gathering everything in `next`. The
// builder's roles are replaced only after all of them have passed, so an error leaves the earlier
// declaration in place.
Status declare_edge_roles(DatasetBuilder& builder, EdgeRoles const& roles) {
  auto& s = *builder.s_;
  // Role arrays hold one entry per edge. Rows pushed before the declaration would have none, and
  // later entries would belong to the wrong edges.
  if (s.edge_count != 0) {
    return std::unexpected(CoreError::validation("edge roles must be declared before edge rows"));
  }
  auto const& fields = s.edge_schema.fields;
  EdgeRoleState next;
  if (roles.type) {
    ORBEL_TRY(auto f, find_role_field(fields, *roles.type, "type"));
    // Refused here because type_name_of has no text for floating-point cells, and a timestamp is
    // no category.
    switch (f.type.kind) {
      case PropKind::F32:
      case PropKind::F64:
      case PropKind::Timestamp:
        return std::unexpected(CoreError::validation(
            fmt::format("type role `{}` must be categorical, text, boolean or integer", *roles.type)));
      default:
        break;
    }
    ORBEL_TRY(auto writer, create_role_writer<std::uint16_t>(builder.staging, "topology/etype.u16"));
    next.type.emplace();
    next.type->writer.emplace(std::move(writer));
    next.type->field = f.index;
  }
  if (roles.weight) {
    ORBEL_TRY(auto f, find_role_field(fields, roles.weight->field, "weight"));
    switch (f.type.kind) {
      case PropKind::I64:
      case PropKind::U64:
      case PropKind::F32:
      case PropKind::F64:
        break;
      default:
        return std::unexpected(
            CoreError::validation(fmt::format("weight role `{}` must be numeric", roles.weight->field)));
    }
    ORBEL_TRY(auto writer, create_role_writer<float>(builder.staging, "topology/weight.f32"));
    next.weight.emplace();
    next.weight->writer.emplace(std::move(writer));
    next.weight->field = f.index;
    next.weight->kind = roles.weight->kind;
  }
  if (roles.time) {
    ORBEL_TRY(auto start, declare_time_role(builder.staging, fields, roles.time->start, "topology/t0.i64"));
    next.time.emplace();
    next.time->start = std::move(start);
    if (roles.time->end) {
      ORBEL_TRY(auto end, declare_time_role(builder.staging, fields, *roles.time->end, "topology/t1.i64"));
      next.time->end.emplace(std::move(end));
    }
    next.time->decl = *roles.time;
  }
  // An empty declaration removes earlier roles rather than leaving a state with nothing in it, so
  // push_edge_row can skip the role work.
  if (roles.empty()) {
    s.roles.reset();
  } else {
    s.roles = std::move(next);
  }
  s.declared_type_field = roles.type;
  s.declared_weight_field =
      roles.weight ? std::optional<std::string>(roles.weight->field) : std::optional<std::string>();
  return {};
}

// Appends the ID and the properties and returns the new row's number, counted from 0. The count
// moves only after both writers have accepted the row.
Result<std::uint64_t> push_node_row(DatasetBuilder& builder, IdRef const& id, std::span<const PropValue> cells) {
  auto& s = *builder.s_;
  const std::uint64_t n = s.node_count;
  if (n >= kU32Range) {
    return std::unexpected(CoreError::limit(fmt::format("{} = {} exceeds u32 range", "node count", n)));
  }
  // Stops at 4294967295 nodes. The last row is then 4294967294, which leaves the largest u32 free
  // to mean no node.
  if (n == kU32Range - 1) return std::unexpected(CoreError::limit("node count reaches the u32 sentinel"));
  ORBEL_TRY_VOID(push_id(*s.node_ids, id));
  ORBEL_TRY_VOID(append_property_row(*s.node_props, builder.staging, cells));
  s.node_count = n + 1;
  return n;
}

// Appends the ID if IDs are explicit, then the properties, then one entry to each role array, and
// returns the row number. Unlike nodes, edges may use the whole u32 range, so the last row is
// 4294967295.
Result<std::uint64_t> push_edge_row(DatasetBuilder& builder, std::optional<IdRef> const& id,
                                    std::span<const PropValue> cells) {
  auto& s = *builder.s_;
  const std::uint64_t m = s.edge_count;
  if (m >= kU32Range) {
    return std::unexpected(CoreError::limit(fmt::format("{} = {} exceeds u32 range", "edge count", m)));
  }
  // With generated IDs there is no writer, and an ID passed in is ignored.
  if (s.edge_ids) {
    if (!id) return std::unexpected(CoreError::validation(fmt::format("edge row {} has no ID", m)));
    ORBEL_TRY_VOID(push_id(*s.edge_ids, *id));
  }
  ORBEL_TRY_VOID(append_property_row(*s.edge_props, builder.staging, cells));
  if (!s.roles) {
    s.edge_count = m + 1;
    return m;
  }
  auto& roles = *s.roles;
  // The property writer has accepted one cell per field, so the role fields'
  // indices are in range here.
  if (roles.type) {
    auto& t = *roles.type;
    std::uint16_t code = kNoType;
    if (auto name = type_name_of(cells[t.field])) {
      // Types a, b, a arriving in that order get the codes 0, 1, 0 and leave the counts 2 and 1.
      if (auto it = t.codes.find(*name); it != t.codes.end()) {
        code = it->second;
      } else {
        // Tested before a code is assigned: name 65535 gets code 65534, and the next new name is
        // refused because its code would be kNoType.
        if (t.names.size() >= kMaxTypeNames) {
          return std::unexpected(
              CoreError::limit(fmt::format("edge row {}: more than {} edge types", m, kMaxTypeNames)));
        }
        code = static_cast<std::uint16_t>(t.names.size());
        // The map takes its copy first, as the next line moves the name away.
        t.codes.emplace(*name, code);
        t.names.push_back(std::move(*name));
        t.counts.push_back(0);
      }
      t.counts[code] += 1;
    } else {
      t.nulls += 1;
    }
    // Pushed for untyped edges too, so that an entry's position in the array is always the edge's
    // row number.
    ORBEL_TRY_VOID(t.writer->push(code));
  }
  if (roles.weight) {
    auto& w = *roles.weight;
    // NaN marks a missing weight in the array. It never reaches the minimum or maximum, which are
    // updated only for usable weights.
    float value = std::numeric_limits<float>::quiet_NaN();
    if (auto x = weight_of(cells[w.field])) {
      w.min = std::min(w.min, *x);
      w.max = std::max(w.max, *x);
      value = static_cast<float>(*x);
    } else {
      w.nulls += 1;
    }
    ORBEL_TRY_VOID(w.writer->push(value));
  }
  if (roles.time) {
    auto& t = *roles.time;
    const std::int64_t t0 = time_of(cells[t.start.field], t.start.scale);
    // Without an end field the edge ends where it starts, so the maximum below needs no special
    // case.
    const std::int64_t t1 = t.end ? time_of(cells[t.end->field], t.end->scale) : t0;
    // Only the start decides whether a time is missing. An edge with an end but no start counts as
    // null and leaves the range alone, though its end is still stored.
    if (t0 == kNullTime) {
      t.nulls += 1;
    } else {
      t.min = std::min(t.min, t0);
      // The end can extend the maximum. A missing end is the smallest i64 and so never raises it.
      t.max = std::max({t.max, t0, t1});
    }
    ORBEL_TRY_VOID(t.start.writer->push(t0));
    if (t.end) ORBEL_TRY_VOID(t.end->writer->push(t1));
  }
  s.edge_count = m + 1;
  return m;
}

// Adds many edges that carry no ID, role or property, skipping the per-row checks that
// push_edge_row would repeat. The property writer still gets an empty row for each edge, so that
// its row count matches.
Status push_plain_edge_rows(DatasetBuilder& builder, std::uint64_t count) {
  auto& s = *builder.s_;
  const bool plain = !s.edge_ids && !s.roles && s.edge_schema.fields.empty();
  // The remaining room is computed by subtraction, so a huge count cannot overflow the test. Cases
  // that do not qualify go through push_edge_row, which reports the exact row that has no ID or
  // passes the limit.
  if (!plain || count > kU32Range - s.edge_count) {
    for (std::uint64_t i = 0; i < count; ++i) ORBEL_TRY_VOID(push_edge_row(builder, std::nullopt, {}));
    return {};
  }
  for (std::uint64_t i = 0; i < count; ++i) ORBEL_TRY_VOID(append_property_row(*s.edge_props, builder.staging, {}));
  s.edge_count += count;
  return {};
}

namespace {

// Closes the role arrays and turns the gathered statistics into the manifest's edge semantics. It
// moves names and counts out of the state and consumes the writers, so it can run only once per
// build.
Status finish_edge_roles(EdgeRoleState& roles, StagingDir& staging, EdgeSemantics& out) {
  if (roles.type) {
    auto& t = *roles.type;
    ORBEL_TRY_VOID(finish_and_record(t.writer, staging, "topology/etype.u16"));
    out.type = EdgeTypeInfo{{}, std::move(t.names), std::move(t.counts), t.nulls};
  }
  if (roles.weight) {
    auto& w = *roles.weight;
    ORBEL_TRY_VOID(finish_and_record(w.writer, staging, "topology/weight.f32"));
    WeightInfo info;
    info.kind = w.kind;
    // Distances and costs already grow with separation and are used as they are. Other kinds are
    // inverted, so that a stronger edge is a shorter one.
    info.distance = (w.kind == WeightKind::Distance || w.kind == WeightKind::Cost) ? DistanceConversion::Identity
                                                                                  : DistanceConversion::Inverse;
    info.nulls = w.nulls;
    // False if no edge had a usable weight. The range is then not assigned, and the infinities it
    // started from do not reach the manifest.
    if (w.max >= w.min) {
      info.min = w.min;
      info.max = w.max;
    }
    out.weight = std::move(info);
  }
  if (roles.time) {
    auto& t = *roles.time;
    ORBEL_TRY_VOID(finish_and_record(t.start.writer, staging, "topology/t0.i64"));
    if (t.end) ORBEL_TRY_VOID(finish_and_record(t.end->writer, staging, "topology/t1.i64"));
    TimeInfo info;
    info.start = t.decl.start;
    info.end = t.decl.end;
    info.semantics = t.decl.semantics;
    info.nulls = t.nulls;
    // False if no edge had a start time, for the same reason as with weights.
    if (t.min <= t.max) {
      info.min_us = t.min;
      info.max_us = t.max;
    }
    out.time = std::move(info);
  }
  return {};
}

// Sorts the rows of one ID column and refuses a duplicate; returns the sorted
// rows.
Result<std::vector<std::uint32_t>> sorted_unique_ids(StagingDir const& staging, std::string_view base, IdType type,
                                                    std::uint64_t rows, std::string_view entity) {
  // Reads the column back from the staging folder, so its writer must have been finished first.
  ORBEL_TRY(auto column, open_id_column(staging.root, base, type, rows));
  ORBEL_TRY(auto sorted, sort_id_rows(column));
  // The sort gives either the ordered rows or a pair of rows sharing an ID. The ID is read back
  // from the column so that the message can show it along with both rows.
  if (auto* dup = std::get_if<DuplicateIdRows>(&sorted)) {
    return std::unexpected(CoreError::validation(fmt::format("duplicate {} ID {} at rows {} and {}", entity,
                                                             id_text(external_id_at(column, dup->first)),
                                                             dup->first, dup->second)));
  }
  return std::get<std::vector<std::uint32_t>>(std::move(sorted));
}

// Progress stages of the finish; each stage's wall time goes to the debug
// log, so a slow import can be broken down without a profiler.
class Stages {
 public:
  explicit Stages(core::JobHandle const* job) : job_(job) {}
  Stages(Stages const&) = delete;
  Stages& operator=(Stages const&) = delete;
  // Logs the last stage even if the finish leaves early with an error.
  ~Stages() { end(); }
  // Ends the running stage, starts timing the next and, if there is a job, checks for cancellation
  // and reports progress. Each stage boundary is therefore a point where a build can be cancelled.
  Status begin(std::string_view stage) {
    end();
    // Keeps a view, not a copy, so the name must outlive the stage. The callers here pass string
    // literals.
    stage_ = stage;
    started_ = std::chrono::steady_clock::now();
    cpu_started_ = process_cpu_seconds();
    if (!job_) return {};
    ORBEL_TRY_VOID(core::check_cancelled(*job_));
    core::set_progress_stage(job_->progress, stage);
    return {};
  }

 private:
  void end() {
    if (stage_.empty()) return;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started_;
    core::log_debug("orbel_store::builder", "{}: {:.3f}s ({:.3f}s of CPU)", stage_, took.count(),
                    process_cpu_seconds() - cpu_started_);
    stage_ = {};
  }
  // CPU time of the whole process over all its threads, so a stage that runs in parallel can show
  // more CPU seconds than wall seconds.
  static double process_cpu_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  }

  // May be null, in which case stages are only timed and logged.
  core::JobHandle const* job_;
  std::string_view stage_;
  std::chrono::steady_clock::time_point started_;
  double cpu_started_ = 0;
};

}  // namespace

// Runs the bulk steps inside a lambda, so that any failure among them comes out at one place,
// where an error that names the staging folder can be reworded. The endpoints are not kept by the
// builder: src[i] and dst[i] must belong to edge row i.
Result<std::filesystem::path> finish_dataset_build(DatasetBuilder&& builder, std::span<const std::uint32_t> src,
                                                   std::span<const std::uint32_t> dst, Provenance provenance,
                                                   core::MemoryBudget const& budget, core::JobHandle const* job,
                                                   StagedCheck const& with_bundle) {
  // Consumed whatever happens: a failure drops the writers and the staging folder.
  DatasetBuilder b = std::move(builder);
  auto& s = *b.s_;
  // A file of the bundle is mapped under its staging name, which the user
  // never gave: a mapping refused for want of memory is said of the bundle.
  std::filesystem::path const destination = b.staging.destination;
  // Copied now because the staging object is moved into the commit, while both paths are still
  // needed after it.
  std::filesystem::path const staged_root = b.staging.root;
  auto built = [&]() -> Result<std::filesystem::path> {
    StagingDir& staging = b.staging;
    Stages stages(job);
    // Checked before any file is finished. Later steps read one pair of endpoints for each edge
    // row.
    if (src.size() != s.edge_count || dst.size() != s.edge_count) {
      return std::unexpected(
          CoreError::validation(fmt::format("{} endpoint pairs for {} edge rows", src.size(), s.edge_count)));
    }

    ORBEL_TRY_VOID(stages.begin("writing ID columns and property shards"));
    // The writers must be finished before the sort, which opens the same ID columns from disk.
    ORBEL_TRY_VOID(finish_id_column_writer(std::move(*s.node_ids), staging));
    s.node_ids.reset();
    if (s.edge_ids) {
      ORBEL_TRY_VOID(finish_id_column_writer(std::move(*s.edge_ids), staging));
      s.edge_ids.reset();
    }
    // Replaces the lists cleared at creation with the shards actually written, which the manifest
    // then carries.
    ORBEL_TRY(s.node_schema.shards, finish_property_writer(std::move(*s.node_props), staging));
    ORBEL_TRY(s.edge_schema.shards, finish_property_writer(std::move(*s.edge_props), staging));

    ORBEL_TRY_VOID(stages.begin("sorting IDs"));
    {
      // The block frees the sorted rows before the next stage takes its memory.
      ORBEL_TRY(auto sorted, sorted_unique_ids(staging, "ids/node", s.node_schema.id_type, s.node_count, "node"));
      ORBEL_TRY(auto path, bundle_child_path(staging, "ids/node_sorted.u32"));
      ORBEL_TRY(auto checksum, write_array<std::uint32_t>(path, sorted));
      ORBEL_TRY_VOID(record_bundle_file(staging, "ids/node_sorted.u32", checksum));
    }
    if (s.edge_id_mode == EdgeIdMode::Explicit) {
      // Run only for its duplicate test, so the sorted edge rows are dropped. Generated IDs need
      // no such test.
      ORBEL_TRY_VOID(sorted_unique_ids(staging, "ids/edge", s.edge_schema.id_type, s.edge_count, "edge"));
    }

    ORBEL_TRY_VOID(stages.begin("building compressed rows"));
    // The projection's memory is reserved before the rows are built and held
    // through both stages: the rows' working memory fits inside it, so the
    // finish needs no more than the projection alone. Weights add theirs later.
    ORBEL_TRY(auto reservation,
              budget.reserve(std::max(compressed_rows_peak_bytes(s.node_count, s.edge_count),
                                      symmetric_projection_peak_bytes(s.node_count, s.edge_count, false)),
                             "symmetric projection"));
    // Working memory shared by the compressed rows and the projection, so the second step can
    // reuse what the first allocated.
    TopologyScratch scratch(s.edge_count);
    ORBEL_TRY(auto stats, write_topology(staging, s.node_count, src, dst, &scratch));

    EdgeSemantics semantics;
    // Must come before the projection, which maps the weight array that this call finishes.
    if (s.roles) ORBEL_TRY_VOID(finish_edge_roles(*s.roles, staging, semantics));
    if (semantics.type && s.declared_type_field) semantics.type->field = *s.declared_type_field;
    if (semantics.weight && s.declared_weight_field) semantics.weight->field = *s.declared_weight_field;

    ORBEL_TRY_VOID(stages.begin("building the symmetric projection"));
    {
      // The outer reservation already covers the unweighted projection, so only the extra for
      // weights is asked for. Without weights the difference is zero.
      const bool weighted = semantics.weight.has_value();
      const std::uint64_t unweighted = symmetric_projection_peak_bytes(s.node_count, s.edge_count, false);
      ORBEL_TRY(auto weights_reservation,
                budget.reserve(symmetric_projection_peak_bytes(s.node_count, s.edge_count, weighted) - unweighted,
                               "symmetric projection"));
      // Declared outside the `if` so that the mapping stays open while the projection reads the
      // weights.
      std::optional<MappedArray<float>> weights;
      std::optional<EdgeWeights> merge;
      if (weighted) {
        ORBEL_TRY(auto path, bundle_child_path(staging, "topology/weight.f32"));
        ORBEL_TRY(weights, open_array_f32(path));
        // How parallel edges combine their weights depends on the weight's kind.
        merge = EdgeWeights{weights->values(), weight_merge_for(semantics.weight->kind)};
      }
      ORBEL_TRY(auto sym, build_symmetric_projection(staging, s.node_count, src, dst, merge, &scratch));
      // The topology step could not know these figures, so they are added to its statistics here.
      stats.sym_arcs = sym.sym_arcs;
      stats.max_sym_degree = sym.max_sym_degree;
    }
    // The scratch memory is freed before its reservation is released, so the budget never counts
    // memory as free while it is still in use.
    scratch = TopologyScratch();
    reservation.release();

    ORBEL_TRY_VOID(stages.begin("committing"));
    Manifest manifest;
    // Comes after the last recorded file and before `semantics` is moved into the manifest, as the
    // identity covers both.
    manifest.dataset_id = dataset_identity(s.node_count, s.edge_count, s.directed, semantics, staging.file_table);
    manifest.name = s.name;
    manifest.directed = s.directed;
    manifest.node_count = s.node_count;
    manifest.edge_count = s.edge_count;
    manifest.nodes = s.node_schema;
    manifest.edges = s.edge_schema;
    manifest.edge_ids = s.edge_id_mode;
    manifest.edge_semantics = std::move(semantics);
    manifest.stats = stats;
    manifest.provenance = std::move(provenance);
    // The bundle is read back the way `verify` reads it before it is
    // committed: a bundle its own audit would refuse never replaces anything.
    auto const audit = [&with_bundle](std::filesystem::path const& staged) -> Status {
      auto refused = [](CoreError const& e) {
        // A mapping refused for want of memory is no fault of the bundle.
        if (e.is(CoreError::Kind::AdmissionRefused)) return e;
        return CoreError::format(
            fmt::format("the bundle written does not read back ({}); nothing was committed", e.display()));
      };
      // Opening tests that the bundle can be read at all, and verify_dataset then audits its
      // contents.
      auto opened = open_dataset(staged);
      if (!opened) return std::unexpected(refused(opened.error()));
      if (auto lines = verify_dataset(**opened); !lines) return std::unexpected(refused(lines.error()));
      // Closes the dataset before the caller's check runs and before the commit, so this audit
      // holds no open view of the staged files.
      opened->reset();
      // The caller's own check is optional. Its error is passed on unchanged, without the
      // read-back wording used above.
      return with_bundle ? with_bundle(staged) : Status{};
    };
    // The audit is handed to the commit, which takes over the staging folder, so `staging` must
    // not be used after this.
    return write_manifest_and_commit(std::move(staging), std::move(manifest), audit);
  }();
  // Applies to any step above, since they all map files in the staging folder. The new error names
  // the destination the user gave.
  if (!built && is_staged_mapping_refusal(built.error(), staged_root))
    return std::unexpected(bundle_mapping_refused(destination));
  return built;
}

}  // namespace orbel::store
