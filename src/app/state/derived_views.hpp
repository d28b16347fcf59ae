#pragma once
// The requests of the analysis views: each gathers its inputs from the
// workspace, decides whether a computation is needed, marks it in flight and
// starts one job; job polling stores the result and clears the mark. Keys
// make the requests idempotent, so a view may ask every frame. Nothing is
// requested without an open dataset.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/run.hpp"
#include "app/jobs/derived_jobs.hpp"
#include "app/jobs/job_msg.hpp"
#include "core/job.hpp"
#include "render/columns.hpp"
#include "render/style.hpp"
#include "script/command.hpp"
#include "viewmodel/similar_nodes.hpp"

namespace orbel::app {

class AppState;

// The arrangement of the node set, else of the focus, else of the community
// meta-graph when one is given; nothing while another arrangement is being
// computed or when the wanted one is shown.
void request_arrangement(AppState& state, std::optional<MetaGraphSource> meta_graph = std::nullopt);
// The key request_arrangement would use now; none when it would arrange nothing.
std::optional<std::string> arrangement_subject_key(AppState const& state,
                                                   std::optional<MetaGraphSource> const& meta_graph);

using viewmodel::kSimilarNeedsEmbedding;
// "find similar" for `node`, reusing the kept index of the same dataset
// revision and the groups of the current style columns.
void request_similar(AppState& state, std::uint32_t node, std::uint64_t k);
// Whether the open bundle holds an embedding a similar search reads
// (analysis::default_embedding).
bool has_similarity_index(AppState const& state);

// Starts "fastrp" as the Statistics tab runs it, and once the run has stored
// the embedding queues `then` (the question that needed it). A run already
// going is kept, and the newest `then` replaces an older one.
void run_embedding_then(AppState& state, std::vector<script::ScriptCommand> then);
// Whether that run is going.
bool embedding_running(AppState const& state);
// After each poll of the job results: what waited for the run is queued once
// it succeeded, and dropped once it failed or was cancelled (its failure is
// reported as every job's is).
void follow_embedding_run(AppState& state);
// "suggest links" for `node`.
void request_link_suggestions(AppState& state, std::uint32_t node, std::uint64_t k);

// Records "analyze" and starts the run under its label (the result name, else
// the analysis name); none without a dataset.
std::optional<core::JobHandle> run_analysis(AppState& state, analysis::AnalysisRequest request);

// What a mapping source is chosen for: a size is read as a number, so its
// list leaves out categorical properties and result columns that are not
// numbers (a partition's codes name groups, not amounts).
enum class SourceUse : std::uint8_t { Colour, Size };

// (label, source) pairs, each labelled by its field label: none, the in- and
// out-degree (the one degree for an undirected dataset), every node property
// that is not free text, every node column of the stored results.
std::vector<std::pair<std::string, render::MappingSource>> mapping_source_choices(AppState const& state,
                                                                                  SourceUse use = SourceUse::Colour);

// "sankey" for the property `field` against `groups`; the key becomes the
// pending one.
void request_sankey(AppState& state, std::shared_ptr<render::CategoryInfo const> groups, std::string field,
                    std::string key);
// One node-set step per value: Where {field = value}; the first replaces the
// set (adds to it with `add_modifier`, the command key), later ones add. The
// first failing step stops and posts "matrix: {}".
void select_matrix_rows(AppState& state, bool add_modifier, std::string const& field,
                        std::span<std::uint32_t const> values);
// "community matrix" of group `value` of the style columns' grouping; shows
// the matrix view.
void request_community_matrix(AppState& state, std::uint32_t value);
inline constexpr std::uint8_t kCommunitiesMatrixView = 2;

// "community profile" of the group named by `mode` and `group` (1: a node
// whose label is the group, 0: the label itself) in the column `field`, with
// the scene's positions when there is a scene; shows the profile view. It
// supersedes a profile still being computed, which is cancelled and whose
// result is not shown.
void request_community_profile(AppState& state, std::string field, std::uint32_t mode, std::uint32_t group);
// "communities over time", unless one is in flight, a record is held, the
// last run failed (until the stored results change) or no stored result is
// named "temporal".
void request_communities_over_time(AppState& state);
// A stored result was written (`saved` names it; none: the list changed):
// the failure of the last over-time run is forgotten, and the record is
// dropped when the temporal result may have changed.
void forget_communities_over_time(AppState& state, std::optional<std::string_view> saved);

// "compare versions" of the open dataset with the bundle at `earlier`.
void start_compare_versions_job(AppState& state, std::filesystem::path earlier);

// Job polling: each stores its result and clears the view's mark.
void apply_similar_found(AppState& state, msg::SimilarNodesFound& found);
void apply_links_suggested(AppState& state, msg::LinkCandidatesFound& found);
void apply_sankey_ready(AppState& state, msg::SankeyReady& ready);
void apply_arrangement_ready(AppState& state, msg::ArrangementReady& ready);
void apply_matrix_ready(AppState& state, msg::CommunityMatrixReady& ready);
// The new profile replaces the shown one and its member list starts at page 0;
// the result of a superseded request changes nothing.
void apply_profile_ready(AppState& state, msg::CommunityProfileReady& ready);
void apply_communities_over_time_ready(AppState& state, msg::CommunitiesOverTimeReady& ready);
// Clears the marks of view jobs that ended without a result (failed or
// cancelled). Called before a drain: a job's message is sent before it
// reads as finished, so a finished job's result is already queued.
void clear_ended_view_marks(AppState& state);

}  // namespace orbel::app
