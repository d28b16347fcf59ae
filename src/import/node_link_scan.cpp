/*
 * Plans the import of a node-link JSON file without importing its records. One call to
 * scan_node_link gathers a summary of the file, and the decisions that follow are drawn from that
 * summary, the caller's options and the types the file declares. Refusals for a wrong schema
 * version or absent arrays come first, then direction, ID types, columns, label and edge roles.
 * The reader options are filled last because their field lists follow the finished columns. The
 * preview runs the same planning with default options and copies out the parts to show.
 */
#include "import/node_link_scan.hpp"

#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/json/writer.hpp"
#include "core/try.hpp"
#include "import/input.hpp"
#include "import/paths.hpp"
#include "import/table_set.hpp"
#include "import/type_names.hpp"

namespace orbel::import {

namespace {

// Integers that no one 64-bit type holds (a negative one beside one past the
// int64 range): as float64 neighbours would become one value.
bool wide_integers(ValueTypeDetector const& seen) {
  return seen.count > 0 && seen.integer_text_fit && !seen.int_fit && !seen.u64_fit;
}

}  // namespace

// The tests run from the narrowest type to the widest and the first fit wins, so their order
// decides the result. An attribute with no counted values has no evidence and becomes text.
std::string_view attribute_column_kind(ValueTypeDetector const& seen) {
  if (seen.count == 0) return "utf8";
  if (seen.bool_fit) return "bool";
  if (seen.int_fit) return "int64";
  if (seen.u64_fit) return "uint64";
  // Must stand before the float64 test, which could otherwise take these integers and round
  // neighbouring values together.
  if (wide_integers(seen)) return "utf8";
  if (seen.float_fit) return "float64";
  if (seen.overflow) return "utf8";
  // Categorical needs more than five values per distinct one on average: with 100 values, 19
  // distinct give 95 < 100 and pass, while 20 give 100 and stay utf8. The cast keeps the product
  // in 64 bits.
  if (5 * static_cast<std::uint64_t>(seen.distinct.size()) < seen.count) return "categorical";
  return "utf8";
}

namespace {

// Used for message text, so a writer failure yields an empty string instead of a second error.
std::string compact(json::Value const& v) {
  json::Writer w(json::Layout::Compact);
  w.value(v);
  return w.finish().value_or(std::string());
}

// Declared types where property_types gives them, the evidence otherwise;
// every observed attribute becomes a column.
core::Result<std::vector<ColumnPlan>> plan_attribute_columns(std::map<std::string, ValueTypeDetector> const& seen,
                                                             Properties const& declared) {
  Properties props;
  // The loop runs over the observed attributes, so a declared name that no record showed gets no
  // column.
  for (auto const& [name, evidence] : seen) {
    if (auto it = declared.find(name); it != declared.end()) {
      props.emplace(name, it->second);
    } else {
      PropSpec spec;
      spec.type = std::string(attribute_column_kind(evidence));
      props.emplace(name, std::move(spec));
    }
  }
  return build_table_schema(props, std::nullopt);
}

std::vector<std::string> names_of(std::vector<ColumnPlan> const& columns) {
  std::vector<std::string> out;
  for (auto const& c : columns) out.push_back(c.name);
  return out;
}

// Categorical counts as text here, both for choosing a label and for the fields the reader is told
// to keep as text.
bool is_text_column(ColumnPlan const& c) {
  return c.type.kind == store::PropKind::Utf8 || c.type.kind == store::PropKind::Categorical;
}

}  // namespace

// Returns either a complete plan or the first error met. Choices in `options` for direction, roles
// and name take precedence over what the file says.
core::Result<RecordImportPlan> scan_node_link_file(std::filesystem::path const& path, ImportOptions const& options) {
  std::string const path_str = core::path_text(path);
  if (options.progress) {
    // A size that cannot be read only leaves the progress stage without a total; it does not fail
    // the scan.
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    core::set_progress_stage(*options.progress, "scan node-link metadata",
                             ec ? std::nullopt : std::optional<std::uint64_t>(size), "bytes");
  }
  ORBEL_TRY(NodeLinkSummary s, scan_node_link(path, make_byte_counter(), missing_words_for(options.null_words)));

  if (s.schema_version) {
    // A version that does not read as an unsigned integer is refused just like a number other than
    // 1. A file with no version passes.
    auto const* u = s.schema_version->as_unsigned();
    if (!u || *u != 1)
      return std::unexpected(core::CoreError::unsupported(
          fmt::format("node-link schema_version {} (this version reads 1)", compact(*s.schema_version))));
  }
  if (!s.has_nodes)
    return std::unexpected(
        core::CoreError::validation(fmt::format("{}: a node-link object needs a `nodes` array", path_str)));
  // Fails only when some other array might be the misnamed edges. With no such array, a file
  // holding nodes alone goes on as a graph without links.
  if (!s.edge_key && !s.other_arrays.empty())
    return std::unexpected(core::CoreError::validation(fmt::format(
        "{}: no `links` or `edges` array, but `{}` holds an array; rename it to `links` or `edges` to import its "
        "edges",
        path_str, fmt::join(s.other_arrays, "`, `"))));

  RecordImportPlan plan;
  std::string_view reason;
  if (auto requested = requested_direction(options)) {
    plan.directed = *requested;
    reason = "as requested";
  } else if (s.directed) {
    plan.directed = *s.directed;
    reason = "the file says so";
  } else {
    plan.directed = false;
    reason = "the file does not say; networkx reads that as undirected";
  }
  plan.direction_reason = std::string(reason);
  plan.notes.push_back(fmt::format("node-link JSON{}: {} graph ({}){}", is_gzip_file(path) ? ", gzip" : "",
                                   plan.directed ? "directed" : "undirected", reason,
                                   s.multigraph == std::optional<bool>(true) ? ", multigraph" : ""));

  NodeLinkOptions opt;
  // The count check matters for an empty `nodes` array, where 0 == 0 would otherwise select
  // positions as IDs.
  if (s.node_count > 0 && s.nodes_without_id == s.node_count) {
    plan.notes.push_back("nodes have no `id`: links refer to them by index");
    opt.node_ids_are_positions = true;
    plan.node_id_type = store::IdType::I64;
  } else if (s.nodes_without_id > 0) {
    // A mixture is refused: some nodes would be known by ID and others only by index, leaving a
    // link's endpoint ambiguous.
    return std::unexpected(core::CoreError::validation(
        fmt::format("{}: {} of {} nodes have no `id`", path_str, s.nodes_without_id, s.node_count)));
  } else {
    // Endpoints are merged into a copy of the node evidence because nodes and links must share one
    // ID type. Nodes 1 and 2 with a link to "a" therefore make all IDs text. Without any nodes the
    // IDs are text as well, even if the endpoints are integers.
    ValueTypeDetector ids = s.node_ids;
    merge_detectors(ids, s.endpoints);
    bool integers = ids.count > 0 && ids.int_fit && s.node_count > 0;
    plan.node_id_type = integers ? store::IdType::I64 : store::IdType::Utf8;
    opt.ids_as_text = !integers;
  }

  Properties node_declared, edge_declared;
  json::Value const* edge_roles = nullptr;
  if (s.property_types) {
    // An absent or null entry leaves `into` empty, so the observed values decide the types of that
    // entity's columns.
    auto read_entry = [&](std::string_view key, Properties& into) -> core::Status {
      json::Value const* v = s.property_types->find(key);
      if (!v || v->is_null()) return {};
      auto props = read_properties(*v);
      if (!props) return std::unexpected(core::CoreError::validation("property_types: " + props.error().display()));
      into = std::move(*props);
      return {};
    };
    if (!s.property_types->as_object() && !s.property_types->is_null())
      return std::unexpected(core::CoreError::validation("property_types: expected an object"));
    ORBEL_TRY_VOID(read_entry("nodes", node_declared));
    ORBEL_TRY_VOID(read_entry("edges", edge_declared));
    // This points into the summary's property_types, so `s` has to stay in place until the roles
    // are read below.
    edge_roles = s.property_types->find("edge_roles");
  }
  ORBEL_TRY(plan.nodes.columns, plan_attribute_columns(s.node_fields, node_declared));
  ORBEL_TRY(plan.edges.columns, plan_attribute_columns(s.edge_fields, edge_declared));
  for (auto const& [entity, seen, declared] : {std::tuple{"node", &s.node_fields, &node_declared},
                                               std::tuple{"edge", &s.edge_fields, &edge_declared}})
    for (auto const& [name, evidence] : *seen)
      if (!declared->contains(name) && wide_integers(evidence))
        plan.notes.push_back(fmt::format("{} attribute `{}` holds integers that no one 64-bit integer type holds, so "
                                         "it is text, which keeps every value exact",
                                         entity, name));

  // `label` is preferred to `title`, but only as a text column: an integer `label` is passed over
  // and a text `title` is taken instead.
  for (std::string_view candidate : {"label", "title"}) {
    bool found = false;
    for (auto const& c : plan.nodes.columns)
      if (c.name == candidate && is_text_column(c)) found = true;
    if (found) {
      plan.label_field = std::string(candidate);
      break;
    }
  }

  if (options.roles) {
    plan.roles = *options.roles;
  } else if (edge_roles && !edge_roles->is_null()) {
    auto roles = read_edge_roles(*edge_roles);
    if (!roles)
      return std::unexpected(core::CoreError::validation("property_types.edge_roles: " + roles.error().display()));
    plan.roles = std::move(*roles);
  } else {
    // With no roles given, a numeric edge column named exactly `weight` is taken as a strength. A
    // text or boolean one stays a plain attribute.
    for (auto const& c : plan.edges.columns) {
      if (c.name != "weight") continue;
      auto k = c.type.kind;
      if (k == store::PropKind::I64 || k == store::PropKind::U64 || k == store::PropKind::F64)
        plan.roles.weight = store::WeightDecl{"weight", store::WeightKind::Strength};
    }
  }

  auto node_names = names_of(plan.nodes.columns);
  auto edge_names = names_of(plan.edges.columns);
  if (!node_names.empty()) plan.notes.push_back(fmt::format("node attributes: {}", fmt::join(node_names, ", ")));
  if (!edge_names.empty()) plan.notes.push_back(fmt::format("edge attributes: {}", fmt::join(edge_names, ", ")));
  if (plan.roles.weight) plan.notes.push_back(fmt::format("edge weight: `{}`", plan.roles.weight->field));
  if (s.non_finite > 0)
    plan.notes.push_back(fmt::format("{} {} NaN, Infinity or -Infinity (as Python's json writes them), which JSON has "
                                     "no number for: read as missing",
                                     s.non_finite, s.non_finite == 1 ? "value is" : "values are"));

  // Links keep their own IDs only when every link has one.
  if (s.all_edges_have_id) plan.edge_id_type = store::IdType::Utf8;
  // IDs and endpoints lead the field lists and the attributes follow in column order. An edge list
  // with its own IDs starts source, target, id.
  opt.node_fields = {"id"};
  opt.edge_fields = {"source", "target"};
  if (plan.edge_id_type) opt.edge_fields.push_back("id");
  opt.missing_words = s.missing_words;
  // The tuples hold pointers so that one loop body can append to the field lists inside `opt`.
  // opt.missing_words has to be set before this, since the loop tests each column type against it.
  for (auto const& [entity, columns, fields, seen] :
       {std::tuple{"node", &plan.nodes.columns, &opt.node_fields, &s.node_fields},
        std::tuple{"edge", &plan.edges.columns, &opt.edge_fields, &s.edge_fields}}) {
    for (auto const& c : *columns) {
      fields->push_back(c.name);
      if (is_text_column(c)) opt.text_fields.insert(c.name);
      if (!reads_missing_words(c.type, opt.missing_words)) continue;
      opt.reads_missing.insert(c.name);
      if (auto it = seen->find(c.name); it != seen->end())
        if (auto note = missing_words_note(entity, c.name, it->second, c.type, opt.missing_words))
          plan.notes.push_back(std::move(*note));
    }
  }
  // The lists are copied here because `opt` is moved into the plan a few lines below.
  plan.nodes.fields = opt.node_fields;
  plan.edges.fields = opt.edge_fields;
  plan.nodes.path = plan.edges.path = path;
  plan.node_link = NodeLinkPlan{path, std::move(opt), s.node_count, s.edge_count};
  plan.defer_links = s.edges_before_nodes;
  plan.sources = {path};
  plan.name = options.name ? *options.name : path_stem_text(path);
  // Catches an empty name from either source, the requested one included.
  if (plan.name.empty()) plan.name = "dataset";
  return plan;
}

// Costs a full scan of the file. Default options are used, so a direction, roles or null words
// chosen by the user do not show in the preview.
core::Result<NodeLinkPreview> preview_node_link_file(std::filesystem::path const& path) {
  ORBEL_TRY(RecordImportPlan plan, scan_node_link_file(path, default_import_options()));
  NodeLinkPreview p;
  p.direction_reason = plan.direction_reason;
  for (auto const& c : plan.nodes.columns) p.node_columns.emplace_back(c.name, std::string(prop_kind_name(c.type.kind)));
  for (auto const& c : plan.edges.columns) p.edge_columns.emplace_back(c.name, std::string(prop_kind_name(c.type.kind)));
  p.id_type = plan.node_id_type == store::IdType::I64 ? "int64" : "utf8";
  p.label_field = plan.label_field;
  p.roles = plan.roles;
  // node_link can be dereferenced unchecked because a successful scan_node_link_file has always
  // set it.
  p.nodes = plan.node_link->nodes;
  p.edges = plan.node_link->edges;
  p.gzip = is_gzip_file(path);
  p.directed = plan.directed;
  return p;
}

}  // namespace orbel::import
