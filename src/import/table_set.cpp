/*
 * Reads a table-set manifest from JSON into a TableSet and turns declared properties into column
 * plans. The reading is driven by constant tables built from the inside out: enum spellings, then
 * small records, then the node and edge tables, then the whole set. Loading reads the file whole,
 * parses it for shape, then validates its meaning, so parsing alone accepts manifests that
 * validation refuses. Column types stay plain text through these steps and are judged only when
 * the column plans are built.
 */
#include "import/table_set.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

#include "core/json/json.hpp"
#include "core/time_zone.hpp"
#include "import/type_names.hpp"

namespace orbel::import {

namespace {

using json::alt;
using json::field;
using json::field_with;

// ---- enumerations ------------------------------------------------------------
// The store's enums get the manifest's spellings here, as codecs named per
// field, so that the bundle manifest may spell the same enums its own way.

constexpr auto kIdTypeChoice = json::choices<store::IdType>(
    "IdType", {alt("utf8", store::IdType::Utf8), alt("int64", store::IdType::I64), alt("uint64", store::IdType::U64)});
// These choice tables serve both directions: the codecs read with them and the name functions
// further down take their names from them. Changing a spelling here changes both, and manifests
// with the old spelling no longer read.
constexpr auto kTableFormatChoice =
    json::choices<TableFormat>("TableFormat", {alt("csv", TableFormat::Csv), alt("jsonl", TableFormat::Jsonl)});
constexpr auto kUndeclaredChoice = json::choices<UndeclaredFields>(
    "UndeclaredFields", {alt("ignore", UndeclaredFields::Ignore), alt("review", UndeclaredFields::Review)});
constexpr auto kInvalidRecordChoice = json::choices<InvalidRecordPolicy>(
    "InvalidRecordPolicy", {alt("reject", InvalidRecordPolicy::Reject), alt("drop", InvalidRecordPolicy::Drop),
                            alt("null-value", InvalidRecordPolicy::NullValue)});
constexpr auto kMissingEndpointChoice = json::choices<MissingEndpointPolicy>(
    "MissingEndpointPolicy",
    {alt("reject", MissingEndpointPolicy::Reject), alt("drop-edge", MissingEndpointPolicy::DropEdge),
     alt("placeholder", MissingEndpointPolicy::Placeholder)});
constexpr auto kDuplicateIdChoice = json::choices<DuplicateIdPolicy>(
    "DuplicateIdPolicy", {alt("reject", DuplicateIdPolicy::Reject), alt("keep-first", DuplicateIdPolicy::KeepFirst)});
constexpr auto kWeightKindChoice = json::choices<store::WeightKind>(
    "WeightKind", {alt("count", store::WeightKind::Count), alt("similarity", store::WeightKind::Similarity),
                   alt("strength", store::WeightKind::Strength), alt("distance", store::WeightKind::Distance),
                   alt("cost", store::WeightKind::Cost)});
constexpr auto kTimeSemanticsChoice = json::choices<store::TimeSemantics>(
    "TimeSemantics",
    {alt("event", store::TimeSemantics::Event), alt("valid-interval", store::TimeSemantics::ValidInterval),
     alt("observed-first", store::TimeSemantics::ObservedFirst),
     alt("observed-interval", store::TimeSemantics::ObservedInterval), alt("unknown", store::TimeSemantics::Unknown)});

using IdTypeCodec = json::EnumChoiceCodec<store::IdType, kIdTypeChoice>;
using TableFormatCodec = json::EnumChoiceCodec<TableFormat, kTableFormatChoice>;
using UndeclaredCodec = json::EnumChoiceCodec<UndeclaredFields, kUndeclaredChoice>;
using InvalidRecordCodec = json::EnumChoiceCodec<InvalidRecordPolicy, kInvalidRecordChoice>;
using MissingEndpointCodec = json::EnumChoiceCodec<MissingEndpointPolicy, kMissingEndpointChoice>;
using DuplicateIdCodec = json::EnumChoiceCodec<DuplicateIdPolicy, kDuplicateIdChoice>;
using WeightKindCodec = json::EnumChoiceCodec<store::WeightKind, kWeightKindChoice>;
using TimeSemanticsCodec = json::EnumChoiceCodec<store::TimeSemantics, kTimeSemanticsChoice>;

// The table is a template argument taken by reference, which needs an object with static storage,
// such as the namespace-level constants above.
template <class E, const auto& D>
std::string_view name_of(E v) {
  return json::EnumChoiceCodec<E, D>::name_of(v);
}

// ---- records -----------------------------------------------------------------

constexpr auto kIdSpecRecord = json::record<IdSpec>("IdSpec", field("field", &IdSpec::field),
                                                    field_with<IdTypeCodec>("type", &IdSpec::type));
using IdSpecCodec = json::RecordCodecOf<IdSpec, kIdSpecRecord>;

// `nullable` states its default itself, since a value-initialised bool would be false. The unary
// plus turns each lambda into a plain function pointer. `unit` and `tz` matter only to the
// timestamp type, and without a `field` build_table_schema takes the property's name.
constexpr auto kPropSpecRecord = json::record<PropSpec>(
    "PropSpec", field("field", &PropSpec::field), field("type", &PropSpec::type),
    field("nullable", &PropSpec::nullable).defaults_to(+[] { return true; }).array_default(+[] { return true; }),
    field("unit", &PropSpec::unit), field("tz", &PropSpec::tz));
using PropSpecCodec = json::RecordCodecOf<PropSpec, kPropSpecRecord>;
using PropertiesCodec = json::MapCodec<PropSpec, PropSpecCodec>;

constexpr auto kWeightDeclRecord =
    json::record<store::WeightDecl>("WeightDecl", field("field", &store::WeightDecl::field),
                                    field_with<WeightKindCodec>("kind", &store::WeightDecl::kind));
using WeightDeclCodec = json::RecordCodecOf<store::WeightDecl, kWeightDeclRecord>;

constexpr auto kTimeDeclRecord = json::record<store::TimeDecl>(
    "TimeDecl", field("start", &store::TimeDecl::start), field("end", &store::TimeDecl::end).array_or_default(),
    field_with<TimeSemanticsCodec>("semantics", &store::TimeDecl::semantics));
using TimeDeclCodec = json::RecordCodecOf<store::TimeDecl, kTimeDeclRecord>;

// Declared after the weight and time codecs because it wraps them. Both are optional, so edges can
// have neither.
constexpr auto kEdgeRolesRecord = json::record<store::EdgeRoles>(
    "EdgeRoles", field("type", &store::EdgeRoles::type).array_or_default(),
    field_with<json::OptionalCodec<store::WeightDecl, WeightDeclCodec>>("weight", &store::EdgeRoles::weight)
        .array_or_default(),
    field_with<json::OptionalCodec<store::TimeDecl, TimeDeclCodec>>("time", &store::EdgeRoles::time)
        .array_or_default());
using EdgeRolesCodec = json::RecordCodecOf<store::EdgeRoles, kEdgeRolesRecord>;

constexpr auto kNodeTableRecord = json::record<NodeTable>(
    "NodeTable", field("path", &NodeTable::path), field_with<TableFormatCodec>("format", &NodeTable::format),
    field_with<IdSpecCodec>("id", &NodeTable::id),
    field_with<PropertiesCodec>("properties", &NodeTable::properties).or_default().array_or_default(),
    field("label", &NodeTable::label),
    field("null_tokens", &NodeTable::null_tokens).or_default().array_or_default(),
    field("delimiter", &NodeTable::delimiter).array_or_default(),
    field_with<UndeclaredCodec>("undeclared_fields", &NodeTable::undeclared_fields).or_default().array_or_default());
using NodeTableCodec = json::RecordCodecOf<NodeTable, kNodeTableRecord>;

// The ID is optional here, unlike a node table's. Both ends of an edge share the single
// `endpoint_id_type`, which validate_table_set compares with the node table's ID type.
constexpr auto kEdgeTableRecord = json::record<EdgeTable>(
    "EdgeTable", field("path", &EdgeTable::path), field_with<TableFormatCodec>("format", &EdgeTable::format),
    field_with<json::OptionalCodec<IdSpec, IdSpecCodec>>("id", &EdgeTable::id), field("source", &EdgeTable::source),
    field("target", &EdgeTable::target),
    field_with<json::OptionalCodec<store::IdType, IdTypeCodec>>("endpoint_id_type", &EdgeTable::endpoint_id_type),
    field_with<PropertiesCodec>("properties", &EdgeTable::properties).or_default().array_or_default(),
    field("null_tokens", &EdgeTable::null_tokens).or_default().array_or_default(),
    field("delimiter", &EdgeTable::delimiter).array_or_default(),
    field_with<UndeclaredCodec>("undeclared_fields", &EdgeTable::undeclared_fields).or_default().array_or_default(),
    field_with<EdgeRolesCodec>("roles", &EdgeTable::roles).or_default().array_or_default());
using EdgeTableCodec = json::RecordCodecOf<EdgeTable, kEdgeTableRecord>;

// `nodes` is optional and `edges` is not, so a manifest may describe edges alone, and later code
// must test `nodes` before using it. `format` and `format_version` are read like other fields: a
// manifest of another version that has this shape parses here and is refused by
// validate_table_set.
constexpr auto kTableSetRecord = json::record<TableSet>(
    "TableSet", field("format", &TableSet::format), field("format_version", &TableSet::format_version),
    field("directed", &TableSet::directed),
    field("id_normalization", &TableSet::id_normalization)
        .defaults_to(+[] { return default_id_normalization(); })
        .array_default(+[] { return default_id_normalization(); }),
    field_with<InvalidRecordCodec>("invalid_record_policy", &TableSet::invalid_record_policy)
        .or_default()
        .array_or_default(),
    field_with<MissingEndpointCodec>("missing_endpoint_policy", &TableSet::missing_endpoint_policy)
        .or_default()
        .array_or_default(),
    field_with<DuplicateIdCodec>("duplicate_id_policy", &TableSet::duplicate_id_policy).or_default().array_or_default(),
    field_with<json::OptionalCodec<NodeTable, NodeTableCodec>>("nodes", &TableSet::nodes).array_or_default(),
    field_with<EdgeTableCodec>("edges", &TableSet::edges), field("name", &TableSet::name));
using TableSetCodec = json::RecordCodecOf<TableSet, kTableSetRecord>;

// Manifest errors describe a JSON null as "unit value", the wording the value
// readers of the same records use; the text reader's own word is "null".
json::JsonError manifest_wording(json::JsonError e) {
  static constexpr std::string_view kNull = "invalid type: null, ";
  // For example "invalid type: null, expected a string" becomes "invalid type: unit value,
  // expected a string". Only the start of the message is tested, so the word null further on stays
  // as it is.
  if (e.message.starts_with(kNull)) e.message = "invalid type: unit value, " + e.message.substr(kNull.size());
  return e;
}

// The whole file, or the system's error.
std::expected<std::string, core::SystemError> read_whole_file(std::filesystem::path const& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(core::SystemError::last());
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Taken before the close, which may set errno itself and hide the read's error.
      auto err = core::SystemError::last();
      ::close(fd);
      return std::unexpected(err);
    }
    if (got == 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return out;
}

// Works on the text alone, without looking at the disk. "tables/nodes.csv" passes, while
// "/data/nodes.csv" and "../nodes.csv" are refused. So is "a..b.csv", since two dots count
// anywhere in the path.
core::Status check_table_path(std::string const& path) {
  if (path.starts_with('/') || path.find("..") != std::string::npos)
    return std::unexpected(core::CoreError::validation(
        fmt::format("table path `{}` must be relative to the manifest directory", path)));
  return {};
}

}  // namespace

std::string_view table_format_name(TableFormat v) { return name_of<TableFormat, kTableFormatChoice>(v); }
std::string_view undeclared_fields_name(UndeclaredFields v) {
  return name_of<UndeclaredFields, kUndeclaredChoice>(v);
}
std::string_view invalid_record_policy_name(InvalidRecordPolicy v) {
  return name_of<InvalidRecordPolicy, kInvalidRecordChoice>(v);
}
std::string_view missing_endpoint_policy_name(MissingEndpointPolicy v) {
  return name_of<MissingEndpointPolicy, kMissingEndpointChoice>(v);
}
std::string_view duplicate_id_policy_name(DuplicateIdPolicy v) {
  return name_of<DuplicateIdPolicy, kDuplicateIdChoice>(v);
}

// validate_table_set refuses every other value, so the two must change together.
std::string default_id_normalization() { return "none"; }

// Checks the shape only. Version, agreement of ID types and table paths are left to
// validate_table_set, which a caller that doesn't go through load_table_set has to call itself.
json::Result<TableSet> parse_table_set(std::string_view text) {
  auto r = json::read<TableSet, TableSetCodec>(text);
  if (!r) return std::unexpected(manifest_wording(std::move(r).error()));
  return r;
}

json::Result<TableSet> read_table_set_value(json::Value tree) {
  // A tree read in the text reader's wording: "null" where a value-tree
  // reader of the agent protocol would say "unit value".
  static constexpr json::ValueRoute kTextTreeRoute{json::ValueRoute::Source::Tree, json::Style::Text};
  return json::from_value<TableSet, TableSetCodec>(tree, kTextTreeRoute);
}

// An unreadable file gives an I/O error at the manifest's path, bad JSON or a wrong shape gives a
// validation error starting with that path, and errors of validate_table_set pass through
// unchanged. The folder returned for "/data/set.json" is "/data"; for a bare "set.json" it is an
// empty path.
core::Result<LoadedTableSet> load_table_set(std::filesystem::path const& manifest) {
  auto text = read_whole_file(manifest);
  if (!text) return std::unexpected(core::CoreError::io_at(manifest, text.error()));
  // A byte-order mark, as some editors save JSON, is not part of the text.
  std::string_view body = *text;
  // `body` is only a view, so `text` has to stay alive and unchanged until the parse is done.
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  auto spec = parse_table_set(body);
  if (!spec)
    return std::unexpected(
        core::CoreError::validation(fmt::format("{}: {}", core::path_text(manifest), spec.error().display())));
  // A root or an empty path has no parent and stands for ".".
  std::filesystem::path dir = manifest.has_relative_path() ? manifest.parent_path() : std::filesystem::path(".");
  if (auto ok = validate_table_set(*spec, false); !ok) return std::unexpected(std::move(ok).error());
  return LoadedTableSet{std::move(*spec), std::move(dir)};
}

// Stops at the first failure. Format and version come first, as the other rules are those of
// version 1 of this format.
core::Status validate_table_set(TableSet const& spec, bool resolved_paths) {
  if (spec.format != kTableSetFormat || spec.format_version != 1)
    return std::unexpected(
        core::CoreError::unsupported(fmt::format("table-set format {} v{}", spec.format, spec.format_version)));
  if (spec.id_normalization != "none")
    return std::unexpected(core::CoreError::unsupported(fmt::format("id_normalization `{}`", spec.id_normalization)));
  // Compared only when both sides are declared: without a node table there is nothing to disagree
  // with, and a missing endpoint type is no error here.
  if (spec.edges.endpoint_id_type && spec.nodes && *spec.edges.endpoint_id_type != spec.nodes->id.type)
    return std::unexpected(core::CoreError::validation("endpoint_id_type must equal the node ID type"));
  // With `resolved_paths` the paths may already be absolute, which check_table_path would refuse.
  if (resolved_paths) return {};
  if (spec.nodes) {
    if (auto ok = check_table_path(spec.nodes->path); !ok) return ok;
  }
  return check_table_path(spec.edges.path);
}

// Timestamps are handled apart because they carry a unit and a zone; for the other types both are
// ignored. The kind of error matters to build_table_schema: a bad zone is a validation error, an
// unknown type name an unsupported one.
core::Result<store::PropType> parse_column_type(PropSpec const& spec) {
  using store::PropKind;
  using store::PropType;
  struct Name {
    std::string_view name;
    PropKind kind;
  };
  // Several spellings lead to one kind: "f64", "float64" and "double" are all F64. The match is
  // exact, so "Int64" isn't found. ID types have one spelling each in kIdTypeChoice.
  static constexpr Name kNames[] = {
      {"bool", PropKind::Bool},       {"boolean", PropKind::Bool},        {"i64", PropKind::I64},
      {"int64", PropKind::I64},       {"u64", PropKind::U64},             {"uint64", PropKind::U64},
      {"f32", PropKind::F32},         {"float32", PropKind::F32},         {"f64", PropKind::F64},
      {"float64", PropKind::F64},     {"double", PropKind::F64},          {"utf8", PropKind::Utf8},
      {"text", PropKind::Utf8},       {"string", PropKind::Utf8},         {"category", PropKind::Categorical},
      {"categorical", PropKind::Categorical},
  };
  if (spec.type == "timestamp") {
    // The zone is how every value of the column is shown: one that does not
    // exist would be shown as UTC without a word.
    if (spec.tz)
      if (auto zone = core::TimeZone::named(*spec.tz); !zone)
        return std::unexpected(core::CoreError::validation(fmt::format(
            "{}: give UTC, an offset such as +01:00, or a zone name such as Europe/Paris", zone.error())));
    return PropType::timestamp(spec.unit.value_or("ms"), spec.tz);
  }
  for (auto const& n : kNames)
    if (n.name == spec.type) return PropType::of(n.kind);
  return std::unexpected(core::CoreError::unsupported(fmt::format("property type `{}`", spec.type)));
}

// Makes one plan per property, in the map's own order except that `first`, when it names a
// property, leads. A property that fails ends the work, so a caller never gets part of a schema.
core::Result<std::vector<ColumnPlan>> build_table_schema(Properties const& properties,
                                                         std::optional<std::string_view> first) {
  std::vector<Properties::const_iterator> order;
  order.reserve(properties.size());
  for (auto it = properties.begin(); it != properties.end(); ++it) order.push_back(it);
  if (first && order.size() >= 2) {
    // Stable, so the others keep their order: a, b, c with `first` set to c becomes c, a, b. A
    // name that matches no property leaves the order as it was.
    std::stable_partition(order.begin(), order.end(), [&](auto it) { return it->first == *first; });
  }
  std::vector<ColumnPlan> plans;
  plans.reserve(order.size());
  for (auto it : order) {
    auto type = parse_column_type(it->second);
    // Validation errors are rebuilt with the property's name in front; other kinds go back
    // unchanged.
    if (!type && type.error().is(core::CoreError::Kind::Validation))
      return std::unexpected(core::CoreError::validation(fmt::format("property `{}`: {}", it->first, type.error().text())));
    if (!type) return std::unexpected(std::move(type).error());
    // A property without a `field` reads the column of its own name. `age` alone reads "age"; with
    // the field "Age (years)" the plan is still named age but reads that column.
    plans.push_back(ColumnPlan{it->first, std::move(*type), it->second.nullable, it->second.field.value_or(it->first)});
  }
  return plans;
}

// This and the readers below take single parts of a manifest through the codecs that the whole
// manifest uses, so the same spellings and defaults hold. They pass no route, so the default of
// from_value applies, unlike in read_table_set_value.
json::Result<store::EdgeRoles> read_edge_roles(json::Value const& v) {
  return json::from_value<store::EdgeRoles, EdgeRolesCodec>(v);
}
json::Result<store::WeightDecl> read_weight_decl(json::Value const& v) {
  return json::from_value<store::WeightDecl, WeightDeclCodec>(v);
}
json::Result<store::TimeDecl> read_time_decl(json::Value const& v) {
  return json::from_value<store::TimeDecl, TimeDeclCodec>(v);
}
json::Result<PropSpec> read_prop_spec(json::Value const& v) { return json::from_value<PropSpec, PropSpecCodec>(v); }
// Types are still text in the result; an unknown one is found only by parse_column_type.
json::Result<Properties> read_properties(json::Value const& v) {
  return json::from_value<Properties, PropertiesCodec>(v);
}

}  // namespace orbel::import
