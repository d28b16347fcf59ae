/*
 * Turns a decoded agent request into its answer, after filtering it through the caller's profile.
 * The dispatch functions at the end test which argument type the request holds: edits and runs go
 * to handlers elsewhere, and what remains falls through to the read-only tools, of which
 * capabilities, sessions and inspect are built here. A Withholding made from the dataset and the
 * profile decides which fields, roles, results, layouts and history lines are left out or masked.
 * Host figures that are not finite are replaced or dropped before they are turned into JSON. The
 * caller must pass a non-null profile entry, since both dispatchers dereference it at once.
 */
#include "control/dispatch.hpp"

#include <algorithm>
#include <filesystem>
#include <cmath>

#include <fmt/format.h>

#include "analysis/result_store.hpp"
#include "control/capability_texts.hpp"
#include "control/columns.hpp"
#include "control/dispatch_preview.hpp"
#include "control/dispatch_work.hpp"
#include "control/fingerprint.hpp"
#include "control/service.hpp"
#include "control/view_edits.hpp"
#include "control_api/features.hpp"
#include "control_api/work_answers.hpp"
#include "core/json/json.hpp"
#include "core/utf8.hpp"
#include "script/formatter.hpp"
#include "script/parser.hpp"
#include "script/time_text.hpp"
#include "store/dataset.hpp"
#include "store/edge_semantics.hpp"
#include "store/manifest.hpp"
#include "store/prop_type.hpp"

namespace orbel::control {

namespace ca = control_api;

namespace {

constexpr std::string_view kApiVersionText = "1.0";

// Figures reported to agents whatever section they ask for. Changing one here changes only what is
// announced: inspect, for one, clamps its own limit to kInspectMaxLimit and does not read
// max_rows.
ca::Limits fixed_limits() {
  ca::Limits l;
  l.max_text_bytes = 65536;
  l.max_wait_ms = 5000;
  l.max_request_bytes = 4194304;
  l.default_rows = 100;
  l.max_rows = 1000;
  l.max_cell_chars = 512;
  l.max_node_list = 10000;
  l.receipt_retention_hours = 168;
  l.preview_retention_hours = 24;
  l.heavy_jobs_concurrent = 1;
  return l;
}

// Joins the names with a comma and a space for the refusal message below. The separator goes
// before each name but the first, so the text has none at its end.
std::string agent_analysis_list() {
  std::string out;
  for (auto name : kAgentAnalyses) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// Builds one answer from scratch. Versions, tools, features and limits are filled in for every
// section; the section asked for only adds the analyses or the error codes to them.
ToolOutcome capabilities_of(ca::CapabilitiesArgs const& args, std::vector<std::string> const& omitted_roles = {}) {
  ca::CapabilitiesData data;
  data.api_version = std::string(kApiVersionText);
  data.build_version = std::string(kServiceBuildVersion);
  for (auto name : ca::kToolNames) data.tools.emplace_back(name);
  data.features = ca::advertised_features();
  // The profile's omissions are added after those that advertised_features already lists, so
  // neither set hides the other.
  data.features.preview.omits.insert(data.features.preview.omits.end(), omitted_roles.begin(), omitted_roles.end());
  data.limits = fixed_limits();
  data.host_connected = true;
  switch (args.section.value_or(ca::CapabilitySection::Summary)) {
    case ca::CapabilitySection::Summary:
    case ca::CapabilitySection::Limits:
      break;
    case ca::CapabilitySection::Analyses: {
      // All descriptors are built first and then narrowed to the one named, so a single analysis
      // reads the same as it does in the full list.
      std::vector<std::string> names(kAgentAnalyses.begin(), kAgentAnalyses.end());
      data.analyses = describe_agent_analyses(names);
      if (args.analysis) {
        // The id must match exactly. An unknown name leaves the list empty, which is answered with
        // an error naming the choices and not with an empty success. An analysis named with
        // another section is ignored.
        std::erase_if(data.analyses, [&](ca::AnalysisDescriptor const& d) { return d.id != *args.analysis; });
        if (data.analyses.empty())
          return ca::make_control_error(ca::ErrorCode::UnsupportedCapability,
                                        fmt::format("analysis `{}` is not available to agents (available: {})",
                                                    *args.analysis, agent_analysis_list()),
                                        false, "analysis");
      }
      break;
    }
    case ca::CapabilitySection::Errors:
      for (auto name : ca::kErrorCodeNames) data.error_codes.emplace_back(name);
      break;
  }
  return ToolSuccess{json::to_value(data), {}};
}

// The edge roles of the open dataset that the profile withholds, as the
// answers' omissions say them: by role, never by the field's name.
std::vector<std::string> withheld_role_omissions(ServiceReads const& service, ca::Profile const& profile) {
  std::vector<std::string> out;
  // An empty list also tells capabilities that the shared answers may be used, so a profile that
  // hides nothing, or a window with no dataset, takes the cached path.
  if (!service.session || profile.hidden_fields.empty()) return out;
  Withholding const withholding(*service.session->dataset, profile);
  if (withholding.weight())
    out.emplace_back(
        "edge weights: withheld by this profile (not described, not usable in a scope selector or as the weight of "
        "an agent's run)");
  if (withholding.types())
    out.emplace_back("edge types: withheld by this profile (not described, not usable in a scope selector)");
  if (withholding.time())
    out.emplace_back("edge times: withheld by this profile (not described, not usable in a scope selector)");
  return out;
}

// Without withheld roles the answer depends on the section and the analysis
// named only, so each section's answer is built once per process.
ToolOutcome capabilities(ca::CapabilitiesArgs const& args, std::vector<std::string> const& omitted_roles) {
  // These two inputs vary by caller. Keeping such an answer in the table would show one profile's
  // omissions, or one analysis, to everybody else.
  if (args.analysis || !omitted_roles.empty()) return capabilities_of(args, omitted_roles);
  // A local static is initialised once even when several threads arrive together, and is only read
  // afterwards. The size must cover every section value, as the lookup below does not check its
  // index: a new section needs a larger array.
  static const std::array<ToolOutcome, 4> answers = [] {
    std::array<ToolOutcome, 4> out;
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = capabilities_of(ca::CapabilitiesArgs{std::nullopt, static_cast<ca::CapabilitySection>(i), std::nullopt});
    return out;
  }();
  // The index is the section's own number, the same one the loop cast to a section, so slot and
  // section agree whatever order the enum has. No section given means Summary.
  return answers[static_cast<std::size_t>(args.section.value_or(ca::CapabilitySection::Summary))];
}

// Lists the open session, or nothing. With no dataset, or with a session_id that is not the open
// one, the list is empty without a warning; a dataset outside the profile gives an empty list with
// a warning.
ToolOutcome sessions(ServiceReads const& service, HostReads& host, ca::Profile const& profile,
                     ca::SessionsArgs const& args) {
  ca::SessionsData data;
  std::vector<std::string> warnings;
  auto const& session = service.session;
  // This is false without a session, and the next line relies on that: its && keeps the dataset
  // from being read through a null session.
  const bool named = session && (!args.session_id || *args.session_id == session->session_id);
  const bool listed = named && ca::profile_admits_dataset(profile, session->dataset->manifest().dataset_id);
  // The warning says why the list is empty, and returning here keeps the dataset's name,
  // fingerprint and sizes out of the answer.
  if (named && !listed) return ToolSuccess{json::to_value(data), {std::string(ca::kDatasetNotCoveredWarning)}};
  if (listed) {
    auto const& manifest = session->dataset->manifest();
    ca::SessionInfo info;
    info.session_id = session->session_id;
    info.host = host.host_kind();
    info.instance_id = service.instance_id;
    info.dataset_name = manifest.name;
    info.dataset_fingerprint = session->dataset_fingerprint;
    info.nodes = manifest.node_count;
    info.edges = manifest.edge_count;
    info.directed = manifest.directed;
    info.view_revision = session->view_revision;
    info.catalog_revision = session->catalog_revision;
    auto ready = host.readiness();
    // Both parts must be ready. With the scene ready and the mapping still pending, the session
    // reads as loading.
    info.readiness = ready.scene_ready && ready.mapping_ready ? "ready" : "loading";
    info.access = std::string(ca::access_level_name(profile.access));
    info.writer = host.holds_writer_lock();
    data.sessions.push_back(std::move(info));
    warnings = hidden_field_warnings(profile, *session->dataset);
  }
  return ToolSuccess{json::to_value(data), std::move(warnings)};
}

// ---- inspect ------------------------------------------------------------------------

std::string field_type_text(store::PropType const& type) {
  return core::lowercase_full(store::prop_type_message_text(type));
}

// The semantics' own variant names, lower-cased ("validinterval").
std::string_view time_semantics_word(store::TimeSemantics semantics) {
  switch (semantics) {
    case store::TimeSemantics::Event: return "event";
    case store::TimeSemantics::ValidInterval: return "validinterval";
    case store::TimeSemantics::ObservedFirst: return "observedfirst";
    case store::TimeSemantics::ObservedInterval: return "observedinterval";
    case store::TimeSemantics::Unknown: break;
  }
  return "unknown";
}

// Describes the dataset as this profile may see it. Withheld fields appear by name in
// withheld_fields only, without type or nullability; a withheld role is missing with no mark in
// edge_roles.
ca::SchemaInfo schema_info(store::Dataset const& dataset, Withholding const& withholding) {
  auto const& m = dataset.manifest();
  ca::SchemaInfo s;
  s.dataset_name = m.name;
  s.dataset_id = m.dataset_id;
  s.directed = m.directed;
  s.nodes = m.node_count;
  s.edges = m.edge_count;
  s.node_id_type = core::lowercase_full(store::id_type_text(m.nodes.id_type));
  // The label field is one of the node fields, so naming it here would reveal the role of a field
  // that is withheld below.
  if (m.nodes.label_field && !withholding.field(*m.nodes.label_field)) s.label_field = m.nodes.label_field;
  // Runs for nodes and then for edges, filling a separate list each time but sharing
  // withheld_fields. That is why a name hidden on both sides has to be checked for before it is
  // added.
  auto fields = [&](store::EntitySchema const& schema, std::vector<ca::FieldInfo>& out) {
    for (auto const& f : schema.fields) {
      if (withholding.field(f.name)) {
        // A node field and an edge field may share the name.
        if (std::ranges::find(s.withheld_fields, f.name) == s.withheld_fields.end()) s.withheld_fields.push_back(f.name);
        continue;
      }
      out.push_back({f.name, field_type_text(f.type), f.nullable, numeric_prop_kind(f.type.kind)});
    }
  };
  fields(m.nodes, s.node_fields);
  fields(m.edges, s.edge_fields);
  // A role whose field is withheld is left out with its field: its type
  // names, weight field and time range are the field's values.
  auto const& sem = m.edge_semantics;
  if (sem.type && !withholding.types()) s.edge_roles.edge_types = sem.type->names;
  if (sem.weight && !withholding.weight())
    s.edge_roles.weight =
        core::lowercase_full(fmt::format("{} ({})", sem.weight->field, store::weight_kind_text(sem.weight->kind)));
  // A range needs both ends: when the manifest holds only one of them, the time role is left out
  // rather than given half open.
  if (sem.time && sem.time->min_us && sem.time->max_us && !withholding.time())
    s.edge_roles.time = ca::TimeInfo{script::format_timestamp_micros(*sem.time->min_us),
                                     script::format_timestamp_micros(*sem.time->max_us),
                                     std::string(time_semantics_word(sem.time->semantics))};
  return s;
}

// Gives none when the result has no published id, since an agent would have nothing to refer to it
// by; results_page then skips it.
std::optional<ca::ResultInfo> result_info(store::Dataset const& dataset, analysis::Meta const& meta) {
  auto id = published_result_id(dataset, meta.name);
  if (!id) return std::nullopt;
  ca::ResultInfo r;
  r.result_id = std::move(*id);
  r.name = meta.name;
  r.analysis = meta.analysis;
  r.scope = meta.scope;
  r.edges = analysis::describe_edge_selection(meta.edges);
  r.status = std::string(ca::result_info_status(meta.status));
  r.status_detail = result_status_detail(meta.status);
  for (auto const& c : meta.columns)
    r.columns.push_back({c.name, std::string(analysis::column_entity_text(c.entity)),
                         std::string(analysis::column_kind_text(c.kind)), c.description});
  r.parameters = meta.parameters;
  // JSON has no form for NaN or infinity, so such a time is given as 0.
  r.wall_seconds = std::isfinite(meta.wall_seconds) ? meta.wall_seconds : 0;
  r.stats = stats_value(meta);
  return r;
}

// Results computed from a withheld field are not listed (nor counted).
ca::Page<ca::ResultInfo> results_page(store::Dataset const& dataset, Withholding const& withholding,
                                      std::uint64_t offset, std::uint64_t limit) {
  auto metas = analysis::list_stored_results(dataset.root(), dataset.manifest().dataset_id).readable;
  // Filtering comes before the total and the offset are used, so the page numbers count visible
  // results only and do not hint at hidden ones.
  std::erase_if(metas, [&](analysis::Meta const& meta) { return withholding.result(meta); });
  ca::Page<ca::ResultInfo> page;
  page.total = metas.size();
  page.offset = offset;
  std::uint64_t taken = 0;
  // taken counts the entries looked at, not those added. An entry without an id still uses up its
  // place, so a page may hold fewer items than the limit while the next offset stays right.
  for (std::uint64_t i = offset; i < metas.size() && taken < limit; ++i, ++taken)
    if (auto info = result_info(dataset, metas[i])) page.items.push_back(std::move(*info));
  // With 5 results, offset 2 and limit 2, entries 2 and 3 are looked at, taken is 2 and 4 < 5
  // marks the page truncated. An offset past the end gives no items and is not truncated.
  page.truncated = offset + taken < page.total;
  return page;
}

// Layouts computed from a withheld field are not listed.
std::vector<ca::LayoutInfo> layout_infos(store::Dataset const& dataset, HostReads& host,
                                         Withholding const& withholding) {
  std::vector<ca::LayoutInfo> out;
  for (auto& entry : host.layouts()) {
    if (withholding.layout(entry.lineage)) continue;
    // A slot whose fingerprint cannot be had is skipped, because the fingerprint is the id the
    // agent would use for it.
    auto id = layout_fingerprint(dataset, entry.slot);
    if (!id) continue;
    out.push_back({std::move(*id), entry.slot, entry.algorithm, entry.active, entry.shown, entry.seed,
                   std::isfinite(entry.wall_seconds) ? entry.wall_seconds : 0});
  }
  return out;
}

// Finds who issued a command from its leading comment: "# agent bob moved" gives "agent:bob".
// Without that exact prefix there is no actor. The name ends at the first blank or line break, or
// at the end of the text.
std::optional<std::string> history_actor(std::string_view command) {
  constexpr std::string_view kPrefix = "# agent ";
  if (!command.starts_with(kPrefix)) return std::nullopt;
  auto rest = command.substr(kPrefix.size());
  auto end = std::ranges::find_if(rest, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
  return "agent:" + std::string(rest.begin(), end);
}

std::vector<ca::HistoryEntry> history_entries(HostReads& host, Withholding const& withholding, std::uint32_t limit,
                                              std::vector<std::string>& warnings) {
  // Every line is masked before the list is cut, so the warning's total counts withheld lines too,
  // and the actor is later read from the masked text.
  auto lines = masked_history(host, withholding);
  std::size_t first = 0;
  if (lines.size() > limit) {
    warnings.push_back(fmt::format("history shows the last {} of {} commands", limit, lines.size()));
    first = lines.size() - limit;
  }
  std::vector<ca::HistoryEntry> out;
  out.reserve(lines.size() - first);
  for (std::size_t i = first; i < lines.size(); ++i) {
    auto& line = lines[i];
    ca::HistoryEntry e;
    e.seconds = std::isfinite(line.seconds) ? line.seconds : 0;
    // Must come before the next line, which moves the command away.
    e.actor = history_actor(line.command);
    e.command = std::move(line.command);
    out.push_back(std::move(e));
  }
  return out;
}

// Members typed as plain numbers stay numbers: a camera with a non-finite
// member is left out (its member may be null), sizes that are not finite read 0.
void keep_figures_finite(ca::ViewState& state) {
  // A camera is dropped whole, since one with some members replaced by 0 would describe a view
  // that was never shown.
  if (state.camera && !camera_is_finite(*state.camera)) state.camera.reset();
  auto size = [](float& v) {
    if (!std::isfinite(v)) v = 0;
  };
  auto& style = state.style;
  size(style.node_px);
  size(style.edge_px);
  size(style.edge_alpha);
  size(style.size_px[0]);
  size(style.size_px[1]);
}

// Fills one member of the answer for each section asked for. A section that fails ends the whole
// call, so an agent never gets a partial answer in place of the error.
ToolOutcome inspect(ServiceReads const& service, HostReads& host, ca::Profile const& profile,
                    ca::InspectArgs const& args) {
  if (!service.session) return no_dataset_error();
  auto const& session = *service.session;
  std::uint32_t limit = args.limit.value_or(kInspectDefaultLimit);
  // A limit of 0 becomes 1 and one that is too large is cut to the maximum, in both cases without
  // an error. The limit serves results and history; the offset serves results only.
  limit = std::clamp<std::uint32_t>(limit, 1, kInspectMaxLimit);
  const std::uint64_t offset = args.offset.value_or(0);
  std::vector<ca::InspectSection> sections = args.sections;
  if (sections.empty()) sections.push_back(ca::InspectSection::State);
  ca::InspectData data;
  std::vector<std::string> warnings;
  // Built once and shared by all sections, so they agree on what is hidden.
  const Withholding withholding(*session.dataset, profile);
  for (auto section : sections) {
    switch (section) {
      case ca::InspectSection::Schema:
        data.schema = schema_info(*session.dataset, withholding);
        break;
      case ca::InspectSection::State: {
        auto state = host.view_state();
        if (!state)
          return ca::make_control_error(ca::ErrorCode::NotReady, "no layout is shown yet", true, std::nullopt,
                                        "Wait for the dataset to finish loading.");
        // The session's number replaces the host's, so an agent reads the same revision that
        // check_revision compares against.
        state->view_revision = session.view_revision;
        keep_figures_finite(*state);
        // The label is copied out before the state is moved into the mask. When the style names no
        // label field, the one the host currently uses is checked instead.
        auto label = state->style.label_field ? state->style.label_field : host.current_label_field();
        data.state = mask_view_state(std::move(*state), withholding, label, host.view_origins(),
                                     shown_layout_withheld(host, withholding));
        break;
      }
      case ca::InspectSection::Results:
        data.results = results_page(*session.dataset, withholding, offset, limit);
        break;
      case ca::InspectSection::Layouts:
        data.layouts = layout_infos(*session.dataset, host, withholding);
        break;
      case ca::InspectSection::History:
        data.history = history_entries(host, withholding, limit, warnings);
        break;
    }
  }
  return ToolSuccess{json::to_value(data), std::move(warnings)};
}

}  // namespace

ca::ControlError no_dataset_error() {
  return ca::make_control_error(ca::ErrorCode::NoSession, "no dataset is open", false);
}

ca::ControlError user_busy_error() {
  return ca::make_control_error(ca::ErrorCode::NotReady, "the user is changing the view right now", true,
                                std::nullopt, "Wait a moment, re-inspect the state, then decide whether to edit.");
}

// Gives the error to return, or none when the edit may go on. An agent that read revision 7 while
// the session is at 9 gets a stale error carrying both numbers. The test is for equality, so a
// number ahead of the session is refused too.
std::optional<ca::ControlError> check_revision(ControlService const& service, std::uint64_t expected,
                                               std::string_view field_path) {
  if (!service.session) return no_dataset_error();
  if (expected == service.session->view_revision) return std::nullopt;
  return ca::stale_revision_error(std::string(field_path), expected, service.session->view_revision);
}

// One bad number anywhere makes the whole camera unfit, which is what lets keep_figures_finite
// drop it on a single test.
bool camera_is_finite(ca::CameraState const& c) {
  auto finite = [](double v) { return std::isfinite(v); };
  return finite(c.zoom) && finite(c.zoom_vs_fit) && std::ranges::all_of(c.center, finite) &&
         std::ranges::all_of(c.visible, finite) && std::ranges::all_of(c.canvas_px, finite);
}

// Only results that did not converge or are partial have something to add; for any other status
// the status word stands alone.
std::optional<std::string> result_status_detail(analysis::ResultStatus const& status) {
  if (auto* nc = std::get_if<analysis::result_status::NotConverged>(&status))
    return fmt::format("residual {} after {} iterations", analysis::residual_text(nc->residual), nc->iterations);
  if (auto* partial = std::get_if<analysis::result_status::Partial>(&status)) return partial->reason;
  return std::nullopt;
}

json::Value stats_value(analysis::Meta const& meta) {
  // The stored form of the statistics, taken from the meta writer so that
  // agents read what the bundle holds.
  auto text = analysis::serialize_meta(meta);
  // Text that cannot be written or parsed, or that has no stats member, gives an empty object, so
  // one bad result does not fail the whole listing.
  if (!text) return json::Value(json::Object{});
  auto value = json::parse(*text);
  if (!value) return json::Value(json::Object{});
  const json::Value* stats = value->find("stats");
  return stats ? *stats : json::Value(json::Object{});
}

namespace {

// A path as an agent reads it in the history: inside the bundle, from the
// bundle's root; elsewhere, the file's name only. The rest of an absolute
// path is the user's (home folder, name, folders), not the data's.
std::string agent_path(std::string_view text, store::Dataset const* dataset) {
  // The work is done on the text alone: the file need not exist any more, and steps such as
  // "a/../b" are folded before the comparison with the root.
  const std::filesystem::path path = std::filesystem::path(text).lexically_normal();
  if (dataset) {
    const auto inside = path.lexically_relative(dataset->root().lexically_normal());
    // With the root /data/g, the path /data/g/out/a.csv becomes out/a.csv. A first step of ".."
    // means the path lies outside, and "." means it is the root itself; both fall through to the
    // bare name.
    if (!inside.empty() && *inside.begin() != ".." && inside != ".") return inside.generic_string();
  }
  // A path ending in a slash has no filename part, so its last folder is used: /home/u/maps/ gives
  // "maps".
  const auto name = path.has_filename() ? path.filename() : path.parent_path().filename();
  return name.string();
}

// Every absolute path of a command, bare or quoted, as agent_path gives it.
std::string without_absolute_paths(std::string_view command, store::Dataset const* dataset) {
  std::string out;
  std::size_t i = 0;
  while (i < command.size()) {
    // A path can start only at the beginning of the command or after a blank or "=". The slash
    // within a word such as a/b is therefore copied unchanged.
    const bool starts = i == 0 || command[i - 1] == ' ' || command[i - 1] == '\t' || command[i - 1] == '=';
    // The bound is tested before the next character is read, so a lone quote at the end of the
    // command is not read past.
    const bool quoted = starts && command[i] == '"' && i + 1 < command.size() && command[i + 1] == '/';
    if (!starts || (command[i] != '/' && !quoted)) {
      out += command[i++];
      continue;
    }
    const std::size_t begin = quoted ? i + 1 : i;
    // A bare path runs to the next blank, a quoted one to its closing quote. Inside quotes a
    // backslash takes the following character with it, so an escaped quote does not end the path.
    std::size_t end = begin;
    if (quoted) {
      while (end < command.size() && command[end] != '"') end += command[end] == '\\' && end + 1 < command.size() ? 2 : 1;
      out += '"';
    } else {
      while (end < command.size() && command[end] != ' ' && command[end] != '\t') ++end;
    }
    // For example, open file="/home/u/g.csv" comes out as open file="g.csv" when the file lies
    // outside the bundle. The path holds at least its slash, so end is past i and the loop moves
    // on.
    out += agent_path(command.substr(begin, end - begin), dataset);
    i = end;  // a closing quote is copied as it stands
  }
  return out;
}

}  // namespace

// Gives the history as this profile may read it, with the same number of lines in the same order.
// A line is withheld for what its command says or for what it was made from, and is then replaced
// whole; the others only have their paths shortened.
std::vector<HistoryLine> masked_history(HostReads& host, Withholding const& withholding) {
  auto lines = host.history();
  CommandMask mask(withholding);
  for (auto& line : lines)
    if (mask.withheld(line.command) || withholding.made_from(line.made_from)) line.command = std::string(kWithheld);
    else line.command = without_absolute_paths(line.command, withholding.dataset());
  return lines;
}

bool shown_layout_withheld(HostReads& host, Withholding const& withholding) {
  // With nothing withheld no layout can be affected, so the host is not asked at all.
  if (withholding.empty()) return false;
  // What the positions drawn were made from when the view took them, and
  // what the slot shown records now (the two differ once it is computed again).
  if (withholding.made_from(host.view_origins().positions)) return true;
  return std::ranges::any_of(host.layouts(),
                             [&](HostLayoutEntry const& e) { return e.shown && withholding.layout(e.lineage); });
}

// Answers the tools that change nothing, from the ServiceReads and HostReads it is given, without
// needing the full service or host. The request holds one argument type, so the order of the tests
// does not matter.
ToolOutcome dispatch_read_tool(ServiceReads const& reads, HostReads& host, CallContext const& call,
                               ProfileEntry const& profile, ca::Request const& request) {
  ca::Profile const& p = *profile;
  if (auto* a = std::get_if<ca::CapabilitiesArgs>(&request)) return capabilities(*a, withheld_role_omissions(reads, p));
  if (auto* a = std::get_if<ca::SessionsArgs>(&request)) return sessions(reads, host, p, *a);
  if (auto* a = std::get_if<ca::InspectArgs>(&request)) return inspect(reads, host, p, *a);
  if (auto* a = std::get_if<ca::QueryArgs>(&request)) return query(reads, call, profile, *a);
  if (auto* a = std::get_if<ca::JobsArgs>(&request)) return jobs(reads, call, p, *a);
  if (auto* a = std::get_if<ca::ArtifactReadArgs>(&request)) return artifact_read(reads, p, *a);
  // An editing request passed here directly ends in this error, as does a new tool that was given
  // no branch above.
  return ca::make_control_error(ca::ErrorCode::Internal, "not a read-only tool", false);
}

// Handles the tools that need the full service and host, and hands everything else on. A new
// editing tool needs its test before the final return, or it is answered as not read-only.
ToolOutcome dispatch_tool(ControlService& service, AgentHost& host, CallContext const& call,
                          ProfileEntry const& profile, ca::Request const& request) {
  ca::Profile const& p = *profile;
  if (auto* a = std::get_if<ca::ScopeCreateArgs>(&request)) return scope_create(service, host, call, p, *a);
  if (auto* a = std::get_if<ca::AnalysisRunArgs>(&request)) return analysis_run(service, host, p, *a);
  if (auto* a = std::get_if<ca::JobCancelArgs>(&request)) return job_cancel(service, *a);
  if (auto* a = std::get_if<ca::ViewApplyArgs>(&request)) return view_apply(service, host, p, *a);
  if (auto* a = std::get_if<ca::ViewFrameArgs>(&request)) return view_frame(service, host, p, *a);
  if (auto* a = std::get_if<ca::ViewPreviewArgs>(&request)) return view_preview(service, host, p, *a);
  if (auto* a = std::get_if<ca::ViewSaveArgs>(&request)) return view_save(service, host, p, *a);
  if (auto* a = std::get_if<ca::ViewUndoArgs>(&request)) return view_undo(service, host, p, *a);
  // The read tools get a reading view of the service, so they take the same path here as when
  // dispatch_read_tool is called directly.
  return dispatch_read_tool(service_reads(service), host, call, profile, request);
}

}  // namespace orbel::control
