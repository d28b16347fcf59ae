/*
 * Turns view requests into background jobs and puts their results back into the workspace. A view
 * request typically gathers its inputs, sets a pending mark and keeps the job handle; the matching
 * apply function later takes the result out of the job's message and clears both.
 * clear_ended_view_marks settles the jobs that ended without delivering. The embedding run works
 * differently: follow_embedding_run polls its progress and queues the commands that waited for it.
 * The apply functions dereference the workspace unchecked, so their caller has to make sure there
 * is one.
 */
#include "app/state/derived_views.hpp"

#include <algorithm>
#include <bit>
#include <utility>

#include <fmt/format.h>

#include "analysis/embedding_store.hpp"
#include "analysis/result_store.hpp"
#include "app/jobs/community_jobs.hpp"
#include "app/jobs/community_view_jobs.hpp"
#include "app/jobs/layout_jobs.hpp"
#include "app/jobs/view_jobs.hpp"
#include "app/state/app_state.hpp"
#include "app/state/history.hpp"
#include "app/state/labels.hpp"
#include "app/state/node_sets.hpp"
#include "core/fd_io.hpp"
#include "core/json/json.hpp"
#include "core/progress.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"
#include "store/props.hpp"
#include "viewmodel/field_label.hpp"

namespace orbel::app {
namespace {

// Null covers both a missing workspace and one without a dataset, so callers need a single test.
// The pointer refers into the optional held by the state and must not outlive that value.
Workspace* open_workspace(AppState& state) {
  return state.workspace && state.workspace->dataset ? &*state.workspace : nullptr;
}

// Visits only the set bits: countr_zero finds the lowest one and bits &= bits - 1 clears it, so
// the indices come out in ascending order. If word 1 holds binary 101, the result is 64 and 66.
std::vector<std::uint32_t> members_of(analysis::BitSet const& set) {
  std::vector<std::uint32_t> out;
  out.reserve(analysis::bitset_count(set));
  for (std::size_t w = 0; w < set.words.size(); ++w) {
    for (std::uint64_t bits = set.words[w]; bits != 0; bits &= bits - 1) {
      std::uint64_t const v = w * 64 + static_cast<std::uint64_t>(std::countr_zero(bits));
      // Bits at or beyond len are not members. Because the indices ascend, the first such bit ends
      // the whole walk.
      if (v >= set.len) return out;
      out.push_back(static_cast<std::uint32_t>(v));
    }
  }
  return out;
}

// A mark is stale once its job ended, whatever the outcome.
bool ended(std::optional<core::JobHandle> const& job) {
  // Without a handle nothing counts as ended, so a mark that has no job is left alone.
  return job && core::progress_snapshot(job->progress).finished();
}

// The community meta-graph the layers hold, when the caller names none.
std::optional<MetaGraphSource> held_meta_graph(Workspace const& ws, std::optional<MetaGraphSource> given) {
  // A source named by the caller wins even when its graph is null; the workspace's own is used
  // only when both its key and its result are present.
  if (given || !ws.meta_graph_key || !ws.meta_graph_result) return given;
  return MetaGraphSource{*ws.meta_graph_key, ws.meta_graph_result};
}

}  // namespace

// The order of the tests (node set, focus, meta-graph) has to match the branches in
// request_arrangement, or the key would name one subject while the job arranges another.
std::optional<std::string> arrangement_subject_key(AppState const& state,
                                                   std::optional<MetaGraphSource> const& given) {
  if (!state.workspace || !state.workspace->dataset) return std::nullopt;
  auto const& ws = *state.workspace;
  // The revision stands for the set, so no contents are compared: when it goes from 3 to 4 the key
  // changes from set:3 to set:4 and the shown arrangement no longer matches.
  if (ws.node_set) return fmt::format("set:{}", ws.node_set_revision);
  if (ws.focus) return fmt::format("focus:{}", ws.focus->summary);
  auto meta_graph = held_meta_graph(ws, given);
  if (meta_graph && meta_graph->graph) return fmt::format("meta:{}", meta_graph->key);
  return std::nullopt;
}

void request_arrangement(AppState& state, std::optional<MetaGraphSource> meta_graph) {
  Workspace* ws = open_workspace(state);
  if (!ws) return;
  // Resolve the held graph first, so that the key and the graph placed in the request come from
  // the same source.
  meta_graph = held_meta_graph(*ws, std::move(meta_graph));
  auto key = arrangement_subject_key(state, meta_graph);
  // A pending arrangement blocks a different key too. The new subject is picked up by a later
  // call, once the mark is cleared.
  if (!key || ws->arrangement_pending || ws->arrangement_key == key) return;
  ArrangementRequest request;
  request.key = *key;
  request.dataset = ws->dataset;
  if (ws->node_set) {
    request.nodes = members_of(*ws->node_set);
  } else if (ws->focus) {
    std::vector<std::uint32_t> nodes;
    nodes.reserve(ws->focus->nodes.size());
    for (auto const& [v, value] : ws->focus->nodes) nodes.push_back(v);
    request.nodes = std::move(nodes);
  } else {
    // Dereferencing is allowed here: with neither a node set nor a focus, a key exists only if the
    // meta-graph and its graph do.
    request.meta_graph = meta_graph->graph;
  }
  request.colours = ws->style_columns;
  if (ws->style_columns) request.categories = ws->style_columns->category_info;
  ws->arrangement_pending = *key;
  ws->arrangement_job = start_job(state.job_list, "arrangement", arrangement_job_body(ws->epoch, std::move(request)));
}

void request_similar(AppState& state, std::uint32_t node, std::uint64_t k) {
  Workspace* ws = open_workspace(state);
  if (!ws) return;
  // From the inspector, a script, a question or an agent alike: without the
  // embedding the job could only fail on a missing file.
  if (!has_similarity_index(state)) {
    push_notice(state, std::string(kSimilarNeedsEmbedding), true);
    return;
  }
  SimilarRequest request;
  request.dataset_id = ws->dataset->manifest().dataset_id;
  // The kept index is paired with the id of the dataset it belongs to. When the ids differ, the
  // request goes out without an index.
  if (ws->similarity_index && ws->similarity_index->first == request.dataset_id)
    request.index = ws->similarity_index->second;
  // The style's group labels, shared with the columns rather than copied.
  if (ws->style_columns && ws->style_columns->category_info) {
    auto const& info = ws->style_columns->category_info;
    // This pointer refers to the codes but shares ownership of the whole CategoryInfo, so the job
    // can go on reading them after the style columns are replaced.
    request.groups = std::shared_ptr<std::vector<std::uint32_t> const>(info, &info->codes);
  }
  request.dataset = ws->dataset;
  request.node = node;
  request.k = k;
  ws->similar_pending = true;
  ws->similar_job = start_job(state.job_list, "find similar", find_similar_job_body(ws->epoch, std::move(request)));
}

bool has_similarity_index(AppState const& state) {
  if (!state.workspace || !state.workspace->dataset) return false;
  return analysis::default_embedding(*state.workspace->dataset).has_value();
}

void run_embedding_then(AppState& state, std::vector<script::ScriptCommand> then) {
  Workspace* ws = open_workspace(state);
  if (!ws) return;
  // Stored before the running check, so that a request made during a run only swaps the waiting
  // commands and starts no second run.
  ws->after_embedding = std::move(then);
  if (embedding_running(state)) return;
  ws->embedding_job = run_analysis(state, analysis::new_analysis_request(kSimilarityEmbedding));
}

bool embedding_running(AppState const& state) {
  return state.workspace && state.workspace->embedding_job &&
         !core::progress_snapshot(state.workspace->embedding_job->progress).finished();
}

void follow_embedding_run(AppState& state) {
  if (!state.workspace || !state.workspace->embedding_job) return;
  Workspace& ws = *state.workspace;
  auto const s = core::progress_snapshot(ws.embedding_job->progress);
  if (!s.finished()) return;
  // Drop the handle and take the commands before looking at the outcome, so that a failed or
  // cancelled run leaves nothing behind for a later run to queue.
  ws.embedding_job.reset();
  auto then = std::exchange(ws.after_embedding, {});
  // Success alone is not enough: the embedding must also be found in the dataset, because
  // request_similar refuses to start without it.
  if (s.state != core::kProgressSucceeded || !has_similarity_index(state)) return;
  for (auto& command : then) state.script_queue.push_back(std::move(command));
}

void request_link_suggestions(AppState& state, std::uint32_t node, std::uint64_t k) {
  Workspace* ws = open_workspace(state);
  if (!ws) return;
  // The mark and the job slot are the ones request_similar uses, so both kinds of search wait on
  // one flag and the newest request holds the slot.
  ws->similar_pending = true;
  ws->similar_job = start_job(state.job_list, "suggest links", suggest_links_job_body(ws->epoch, ws->dataset, node, k));
}

std::optional<core::JobHandle> run_analysis(AppState& state, analysis::AnalysisRequest request) {
  Workspace* ws = open_workspace(state);
  if (!ws) return std::nullopt;
  std::string label = analysis_run_label(request);
  // Built before the request is moved into the job body. The result name sits outside the
  // request's parameters, so it is appended as a "name" parameter to keep the recorded command
  // complete.
  script::AnalyzeCommand command{request.analysis, request.params};
  if (request.result_name) command.params.emplace_back("name", *request.result_name);
  auto job = start_job(state.job_list, std::move(label),
                       analysis_run_job_body(ws->epoch, ws->dataset, std::move(request), state.memory_budget,
                                             bundle_writer_lock_fn(ws->dataset->root(), state.held_writer_lock)));
  record_on_success(state, job, std::move(command));
  return job;
}

std::vector<std::pair<std::string, render::MappingSource>> mapping_source_choices(AppState const& state, SourceUse use) {
  bool const numbers_only = use == SourceUse::Size;
  std::vector<render::MappingSource> sources{render::MappingSource::none()};
  // An undirected dataset's in- and out-degree only say which end of each
  // edge the file listed first; it has one degree.
  if (state.workspace && state.workspace->dataset && !state.workspace->dataset->directed()) {
    sources.push_back(render::MappingSource::degree());
  } else {
    // Also the case without a dataset, when the whole list is none, in-degree and out-degree.
    sources.push_back(render::MappingSource::in_degree());
    sources.push_back(render::MappingSource::out_degree());
  }
  // Stays empty without a dataset. Otherwise it is a view of the workspace's list, not a copy, and
  // must remain valid through the label loop.
  std::span<std::string const> results;
  if (state.workspace && state.workspace->dataset) {
    store::Dataset const& dataset = *state.workspace->dataset;
    results = state.workspace->stored_results;
    for (auto const& field : dataset.node_props().fields())
      if (field.type.kind != store::PropKind::Utf8 && !(numbers_only && field.type.kind == store::PropKind::Categorical))
        sources.push_back(render::MappingSource::property(field.name));
    // The names in stored_results are not enough here: the column choices are worked out from the
    // metadata of the readable results.
    auto const metas = analysis::list_stored_results(dataset.root(), dataset.manifest().dataset_id).readable;
    for (auto const& choice : analysis::result_column_choices(metas))
      if (!numbers_only || std::holds_alternative<analysis::column_kind::Numeric>(choice.kind))
        sources.push_back(render::MappingSource::analysis(choice.key));
  }
  std::vector<std::pair<std::string, render::MappingSource>> choices;
  for (auto& source : sources) {
    // The label has to be made first, as the next line moves the source away.
    std::string label = viewmodel::field_label(viewmodel::field_key(source), results);
    choices.emplace_back(std::move(label), std::move(source));
  }
  return choices;
}

void request_sankey(AppState& state, std::shared_ptr<render::CategoryInfo const> groups, std::string field,
                    std::string key) {
  Workspace* ws = open_workspace(state);
  if (!ws || !groups) return;
  // The key is copied because the job carries it too; apply_sankey_ready compares the two to
  // recognise the answer to the newest request.
  ws->sankey_pending = key;
  ws->sankey_job = start_job(state.job_list, "sankey",
                             sankey_job_body(ws->epoch, ws->dataset, std::move(field), std::move(key), std::move(groups)));
}

void select_matrix_rows(AppState& state, bool add_modifier, std::string const& field,
                        std::span<std::uint32_t const> values) {
  if (!open_workspace(state)) return;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Only the first value may replace. Values 3 and 7 without the modifier give Replace 3, then
    // Add 7, which leaves both groups in the set. An empty span applies no step and keeps the
    // current set.
    auto const op = i > 0 || add_modifier ? NodeSetStep::Op::Add : NodeSetStep::Op::Replace;
    auto applied = apply_node_set_step(state, op, script::WhereSource{field, "=", fmt::format("{}", values[i])});
    if (!applied) {
      // Steps applied before the failing one stay in effect.
      push_notice(state, fmt::format("matrix: {}", applied.error()), true);
      return;
    }
  }
}

void request_community_matrix(AppState& state, std::uint32_t value) {
  Workspace* ws = open_workspace(state);
  // The grouping comes from the style columns. Without categories there is nothing to compute, and
  // the view is not switched either.
  if (!ws || !ws->style_columns || !ws->style_columns->category_info) return;
  ws->matrix_pending = true;
  ws->communities_view = kCommunitiesMatrixView;
  ws->matrix_job = start_job(state.job_list, "community matrix",
                             community_matrix_job_body(ws->epoch, ws->dataset, ws->style_columns->category_info, value));
}

void request_community_profile(AppState& state, std::string field, std::uint32_t mode, std::uint32_t group) {
  Workspace* ws = open_workspace(state);
  if (!ws) return;
  // The newest request is the one shown: the job it supersedes is told to
  // stop, and a result it still sends carries an older generation.
  if (ws->profile_job) core::cancel_job(*ws->profile_job);
  // Raised before the job body is built, so that the job carries the new number. With generation 4
  // in flight the next request becomes 5, and a late message marked 4 is ignored by
  // apply_profile_ready.
  ++ws->profile_generation;
  ws->profile_pending = true;
  state.show_profile = true;
  render::PositionsHandle positions = ws->scene ? ws->scene->positions : nullptr;
  ws->profile_job = start_job(state.job_list, "community profile",
                              community_profile_job_body(ws->epoch, ws->profile_generation, ws->dataset,
                                                         std::move(field), mode, group, std::move(positions)));
}

void request_communities_over_time(AppState& state) {
  Workspace* ws = open_workspace(state);
  // A remembered failure blocks just as a held record does; otherwise a view that asks every frame
  // would restart a failing run again and again.
  if (!ws || ws->alluvial_pending || ws->alluvial || ws->alluvial_failure) return;
  if (std::find(ws->stored_results.begin(), ws->stored_results.end(), "temporal") == ws->stored_results.end()) return;
  ws->alluvial_pending = true;
  ws->alluvial_job = start_job(state.job_list, "communities over time",
                               communities_over_time_job_body(ws->epoch, ws->dataset, state.memory_budget));
}

void forget_communities_over_time(AppState& state, std::optional<std::string_view> saved) {
  if (!state.workspace) return;
  auto& ws = *state.workspace;
  ws.alluvial_failure.reset();
  // Without a name, any result may have changed, so the record goes as well. A save under another
  // name clears only the failure.
  if (!saved || *saved == "temporal") ws.alluvial.reset();
}

void start_compare_versions_job(AppState& state, std::filesystem::path earlier) {
  Workspace* ws = open_workspace(state);
  if (!ws) return;
  // No mark or handle is kept for this job, so every call starts another comparison and
  // clear_ended_view_marks has nothing to settle for it.
  start_job(state.job_list, "compare versions", compare_versions_job_body(ws->epoch, std::move(earlier), ws->dataset));
}

void apply_similar_found(AppState& state, msg::SimilarNodesFound& found) {
  auto& ws = *state.workspace;
  ws.similar_pending = false;
  ws.similar_job.reset();
  // The wait is over even when nothing was found; the previous result then stays in place.
  if (!found.found) return;
  // Keep the index before the result is moved below, so that the next request for the same dataset
  // can reuse it.
  if (found.found->index) ws.similarity_index.emplace(found.found->dataset_id, found.found->index);
  ws.similar = std::move(found.found);
  request_labels(state);
}

void apply_links_suggested(AppState& state, msg::LinkCandidatesFound& found) {
  auto& ws = *state.workspace;
  ws.similar_pending = false;
  ws.similar_job.reset();
  // An empty answer ends the wait but keeps the earlier suggestions.
  if (found.found) ws.link_suggestions = std::move(found.found);
}

void apply_sankey_ready(AppState& state, msg::SankeyReady& ready) {
  auto& ws = *state.workspace;
  // Without data there is no key to compare, so the mark is left for clear_ended_view_marks to
  // settle.
  if (!ready.data) return;
  // If B was requested while A was being computed, A's diagram is still stored, but the mark and
  // handle stay until B arrives.
  if (ws.sankey_pending == ready.data->key) {
    ws.sankey_pending.reset();
    ws.sankey_job.reset();
  }
  ws.sankey = std::move(ready.data);
}

void apply_arrangement_ready(AppState& state, msg::ArrangementReady& ready) {
  auto& ws = *state.workspace;
  ws.arrangement_pending.reset();
  ws.arrangement_job.reset();
  // Storing the key next to the arrangement is what stops request_arrangement from computing the
  // same subject again.
  ws.arrangement_key = std::move(ready.key);
  ws.arrangement = std::move(ready.arrangement);
}

void apply_matrix_ready(AppState& state, msg::CommunityMatrixReady& ready) {
  auto& ws = *state.workspace;
  ws.matrix_pending = false;
  ws.matrix_job.reset();
  ws.community_matrix = std::move(ready.matrix);
}

void apply_profile_ready(AppState& state, msg::CommunityProfileReady& ready) {
  auto& ws = *state.workspace;
  // This test must precede the resets: an older message would otherwise clear the mark and drop
  // the handle of the request that replaced it.
  if (ready.generation != ws.profile_generation) return;  // a superseded request's
  ws.profile_pending = false;
  ws.profile_job.reset();
  if (!ready.profile) return;
  ws.profile = std::move(ready.profile);
  // The old page number belongs to the previous member list and could lie past the end of the new
  // one.
  ws.profile_page = 0;
}

void apply_communities_over_time_ready(AppState& state, msg::CommunitiesOverTimeReady& ready) {
  auto& ws = *state.workspace;
  ws.alluvial_pending = false;
  ws.alluvial_job.reset();
  if (!ready.data) return;
  ws.alluvial = std::move(ready.data);
  ws.alluvial_failure.reset();
}

void clear_ended_view_marks(AppState& state) {
  if (!state.workspace) return;
  auto& ws = *state.workspace;
  // Drops the handle together with the mark, so an ended job is settled once. The mark is cleared
  // through a callable because some marks are flags and others optional keys.
  auto settle = [](std::optional<core::JobHandle>& job, auto&& clear_mark) {
    if (!ended(job)) return;
    clear_mark();
    job.reset();
  };
  settle(ws.arrangement_job, [&] { ws.arrangement_pending.reset(); });
  settle(ws.similar_job, [&] { ws.similar_pending = false; });
  settle(ws.sankey_job, [&] { ws.sankey_pending.reset(); });
  settle(ws.matrix_job, [&] { ws.matrix_pending = false; });
  settle(ws.profile_job, [&] { ws.profile_pending = false; });
  // The outcome has to be read before settle drops the handle. Only a failure is remembered; after
  // a cancelled run request_communities_over_time may start another.
  if (ended(ws.alluvial_job)) {
    auto const snapshot = core::progress_snapshot(ws.alluvial_job->progress);
    if (snapshot.state == core::kProgressFailed)
      ws.alluvial_failure = snapshot.message.value_or("communities over time failed");
  }
  settle(ws.alluvial_job, [&] { ws.alluvial_pending = false; });
}

}  // namespace orbel::app
