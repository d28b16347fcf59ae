/*
 * Keeps one static row per agent tool and answers from it which tools exist, which row a name has
 * and which level a call needs. A row holds pointers to the document builders, so no schema is
 * built until one is called. The last three values of a row are read_only, idempotent and
 * destructive, in that order. Here Inspect goes with read_only true and Assist with false;
 * destructive is false throughout, and only orbel_scope_create and orbel_view_preview are not
 * idempotent.
 */
#include "control_api/tool_table.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

#include "control_api/request.hpp"
#include "control_api/tool_schemas.hpp"

namespace orbel::control_api {

namespace {

// Rows in request order. The three view edits share one output document.
const ToolSpec kTools[] = {
    {"orbel_capabilities", "Orbel capabilities",
     "API/build versions, limits, implemented features and (section `analyses`) the analyses an agent may run with their typed parameters. Cheap; call first. Works without a running Orbel.",
     &input_document<CapabilitiesArgs>, &output_document<CapabilitiesData>, AccessLevel::Inspect, true, true, false},
    {"orbel_sessions", "Orbel sessions",
     "Open Orbel datasets this profile may use, each with an explicit `session_id`, dataset summary, revisions, readiness and access. Nothing is attached implicitly: pass the session_id to every other tool. Returns APP_NOT_RUNNING when no Orbel window has agent access enabled.",
     &input_document<SessionsArgs>, &output_document<SessionsData>, AccessLevel::Inspect, true, true, false},
    {"orbel_inspect", "Inspect session",
     "Typed state of a session: `schema` (fields, roles), `state` (view revision, camera, style and legend, filters, selection, focus, readiness), `results` (stored analyses with immutable result_ids), `layouts`, `history`. Never changes anything.",
     &input_document<InspectArgs>, &output_document<InspectData>, AccessLevel::Inspect, true, true, false},
    {"orbel_scope_create", "Create scope",
     "Freeze an explicit scope (all / display / selection / nodes) with an explicit edge choice into an immutable scope_id with exact node and edge counts. Every query and analysis names a scope; the camera rectangle is never a scope. `display` and `selection` need expected_view_revision.",
     &input_document<ScopeCreateArgs>, &output_document<ScopeData>, AccessLevel::Inspect, true, false, false},
    {"orbel_query", "Query graph",
     "Bounded, exact queries inside a scope: `node` (properties, degrees, columns; exact ID before label search), `neighbors` (direction explicit; an undirected dataset has one neighbour list and one degree; edge rows included), `table` (explicit columns, stable order, cursor paging), `top_k` (ranked inside Orbel). Default 100 rows, at most 1000; totals are reported separately from returned rows.",
     &input_document<QueryArgs>, &output_document<QueryData>, AccessLevel::Inspect, true, true, false},
    {"orbel_analysis_run", "Run analysis",
     "Start an audited analysis (`degree`, `ppr`) on an explicit scope with typed parameters. Returns a job at once; follow it with orbel_jobs until `completed`, then use its result_id. The result is stored under a new unique name and is never applied to the view automatically.",
     &input_document<AnalysisRunArgs>, &output_document<JobStarted>, AccessLevel::Assist, false, true, false},
    {"orbel_jobs", "Job status",
     "State, stage progress, final result or error of jobs (analyses, previews). `wait_ms` (≤ 5000) returns early when a listed job changes. A job is `completed` only after its output is published and registered. Back off about 1, 2, then 5 seconds.",
     &input_document<JobsArgs>, &output_document<JobsData>, AccessLevel::Inspect, true, true, false},
    {"orbel_job_cancel", "Cancel job",
     "Ask a job to stop (cooperative): give its `job_id` and an `operation_id` of your own (a repeated call with the same `operation_id` is answered as the first). Queued jobs stop at once; running jobs report `cancelling` until they stop. Completion may win the race, in which case the result stands. Repeatable.",
     &input_document<JobCancelArgs>, &output_document<JobCancelData>, AccessLevel::Assist, false, true, false},
    {"orbel_view_apply", "Edit view",
     "Apply a typed view patch (colour, size, labels, edges, selection, focus, filters, layout) as one undoable edit, guarded by expected_view_revision. All fields are validated before anything changes. A user edit in between returns STALE_REVISION: reread and decide; never retry blindly. The user sees the change live and can undo it.",
     &input_document<ViewApplyArgs>, &output_document<ViewEditData>, AccessLevel::Assist, false, true, false},
    {"orbel_view_frame", "Frame view",
     "Fit the camera to the whole layout, nodes or a scope, computed inside Orbel from actual positions (do not invent coordinates). One undoable edit, guarded by expected_view_revision; returns the fitted bounds and policy.",
     &input_document<ViewFrameArgs>, &output_document<ViewEditData>, AccessLevel::Assist, false, true, false},
    {"orbel_view_preview", "Preview view",
     "Render the workbench view at exactly `view_revision` offscreen (works while the window is hidden) and return a PNG plus what was drawn: camera, style, legend, counts and omitted overlays. If the view moved on, the preview fails with STALE_REVISION rather than showing another state. Does not change the view.",
     &input_document<ViewPreviewArgs>, &output_document<PreviewData>, AccessLevel::Inspect, true, false, false},
    {"orbel_view_save", "Save view",
     "Save the view at `view_revision` as a named view in the bundle, with dependency fingerprints and a replay script. An existing name is replaced only with its current fingerprint.",
     &input_document<ViewSaveArgs>, &output_document<ViewSaveData>, AccessLevel::Assist, false, true, false},
    {"orbel_view_undo", "Undo agent edit",
     "Revert an agent view transaction if it is still the latest change (expected_view_revision equals the revision it produced). Intervening human edits return a conflict instead of a hidden rollback. Never deletes results or files.",
     &input_document<ViewUndoArgs>, &output_document<ViewEditData>, AccessLevel::Assist, false, true, false},
    {"orbel_artifact_read", "Read artifact",
     "Metadata of an artifact (preview image, …) or, with representation `image`, the PNG itself as image content. Bounded.",
     &input_document<ArtifactReadArgs>, &output_document<ArtifactData>, AccessLevel::Inspect, true, true, false},
};
// kToolNames is a separate list, so a tool added to one of the two alone stops the build here.
// Counts are what is compared: the 14 rows need 14 names. Spelling and order have to be matched by
// hand when either list changes.
static_assert(std::size(kTools) == kToolNames.size());

}  // namespace

// The span views the static array itself, so it copies nothing, stays valid for the whole run and
// needs no freeing. Its order is the order the rows are written in; moving a row changes what a
// caller sees when it walks the table.
std::span<const ToolSpec> tool_table() { return kTools; }

// Compares the name with the rows in turn through the ToolSpec::name projection. Whole text and
// case must match: orbel_view finds none of the orbel_view_ rows, and an empty name finds nothing.
// The pointer leads into the static table and must not be freed.
const ToolSpec* find_tool(std::string_view name) {
  const auto it = std::ranges::find(kTools, name, &ToolSpec::name);
  // The end iterator lies past the last row and must not be dereferenced, so a miss is turned into
  // null first.
  return it == std::end(kTools) ? nullptr : &*it;
}

// Adds the level from the table and leaves the decision to the three-argument overload; the third
// argument is what keeps this from calling itself. orbel_jobs passes Inspect on, orbel_view_apply
// passes Assist.
std::expected<void, ControlError> admit_tool(const Profile& profile, std::string_view tool) {
  const ToolSpec* row = find_tool(tool);
  // min_access is read only when a row was found. An unknown name goes on as an empty optional,
  // not as some made-up level, so the overload can tell it from a tool with a known minimum.
  return admit_tool(profile, tool, row ? std::optional(row->min_access) : std::nullopt);
}

}  // namespace orbel::control_api
