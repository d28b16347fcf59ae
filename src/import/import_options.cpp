/*
 * Translates the options of one import into what the readers and the dataset builder take: a job
 * handle, an optional direction, sniffer options, edge field definitions and the JSON text of edge
 * roles. The functions share no state and can be called in any order. An option byte outside the
 * known codes does not fail; it falls back to detection or to the source's own choice.
 */
#include "import/import_options.hpp"

#include "core/json/writer.hpp"

namespace orbel::import {

std::string_view join_strategy_text(JoinStrategy join) {
  switch (join) {
    case JoinStrategy::Auto: return "auto";
    case JoinStrategy::Hash: return "hash";
    case JoinStrategy::External: return "external";
  }
  return "auto";
}

core::JobHandle import_job_handle(ImportOptions const& options) {
  core::JobHandle job{options.progress ? *options.progress : core::new_progress_cell("import"), options.cancel};
  return job;
}

std::optional<bool> requested_direction(ImportOptions const& options) {
  // Only these two codes give an answer; kDirectedAsSourceSays and any other byte end in nullopt.
  if (options.directed == kUndirected) return false;
  if (options.directed == kDirected) return true;
  return std::nullopt;
}

SniffOptions edge_list_sniff_options(ImportOptions const& options) {
  SniffOptions s;
  // Space has the highest code, 5, so 0 to 5 can be cast; a byte such as 255 leaves the delimiter
  // unset by the user.
  if (options.edge_delimiter <= static_cast<std::uint8_t>(Delimiter::Space)) {
    s.delimiter = static_cast<Delimiter>(options.edge_delimiter);
  }
  s.header = options.edge_header == kHeaderRow    ? HeaderOption::Yes
             : options.edge_header == kHeaderNone ? HeaderOption::No
                                                  : HeaderOption::Detect;
  s.source_column = options.edge_source_column;
  s.target_column = options.edge_target_column;
  s.number_forms = options.edge_number_forms;
  s.null_words = options.null_words;
  return s;
}

std::vector<store::FieldDef> edge_columns_from_dialect(std::span<const ExtraColumn> extra) {
  std::vector<store::FieldDef> fields;
  fields.reserve(extra.size());
  for (auto const& c : extra) fields.push_back(store::FieldDef{c.name, c.ty, true});
  return fields;
}

std::string edge_roles_json(store::EdgeRoles const& roles) {
  json::Writer w(json::Layout::Compact);
  w.begin_object();
  if (roles.type) {
    w.key("type");
    w.string(*roles.type);
  }
  if (roles.weight) {
    w.key("weight");
    w.begin_object();
    w.key("field");
    w.string(roles.weight->field);
    w.key("kind");
    w.string(store::weight_kind_text(roles.weight->kind));
    w.end_object();
  }
  if (roles.time) {
    w.key("time");
    w.begin_object();
    w.key("start");
    w.string(roles.time->start);
    w.key("end");
    // The end key is written even without an end, as null, so a time role has the same three keys
    // either way.
    if (roles.time->end) w.string(*roles.time->end);
    else w.null();
    w.key("semantics");
    w.string(store::time_semantics_text(roles.time->semantics));
    w.end_object();
  }
  w.end_object();
  // Role texts are UTF-8 strings held in memory; the writer has nothing to fail on.
  auto text = w.finish();
  return text ? std::move(*text) : std::string("{}");
}

}  // namespace orbel::import
