// The written forms of the tools' answer records, exactly as agents see them:
// value trees written compactly (keys in byte order), absent members null or
// left out as each record says, non-finite floats null, 32-bit floats widened.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "analysis/result_json.hpp"
#include "control_api/features.hpp"
#include "control_api/peer_run.hpp"
#include "control_api/work_answers.hpp"

namespace orbel::control_api {
namespace {

// JSON has no spelling for infinity or NaN, so these two feed the rows that expect null.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Takes the route record, value tree, compact text. A failed write gives a marker that equals no
// expected text, so the row fails under its own name and nothing is dereferenced.
template <class T>
std::string tree_text(const T& record) {
  auto text = json::write_compact(json::to_value(record));
  return text ? *text : "<write failed>";
}

// The written text is computed while the table is built, so one table can serve both the exact
// comparison and the Python check at the end of the file.
struct Row {
  std::string name;
  std::string written;
  std::string expected;
};

void expect_rows(const std::vector<Row>& rows) {
  // A non-fatal check, so one wrong row does not hide the rows after it.
  for (const auto& row : rows) EXPECT_EQ(row.written, row.expected) << row.name;
}

// Builds a free-form JSON object for parameters and provenance. Elements of an initializer_list
// are const, so the values are copied in.
json::Value object(std::initializer_list<std::pair<const char*, json::Value>> members) {
  json::Object o;
  for (const auto& [k, v] : members) o.set(k, v);
  return json::Value(std::move(o));
}

// The text of a Readiness with its seven flags unset, spliced into the longer expectations that
// contain one.
constexpr const char* kReadinessAllFalse =
    R"({"mapping_ready":false,"mask_ready":false,"packet_ready":false,"preview_ready":false,)"
    R"("scene_ready":false,"state_committed":false,"window_presented":false})";

// ---- sessions and capabilities --------------------------------------------------------

SessionInfo sample_session() {
  // Filled by position, so the order of members matters here: 4 nodes, 5 edges, directed, view
  // revision 2, catalog revision 3. The differing numbers make a swap of two counts visible in the
  // written row.
  return {"s-1", "desktop", "0123456789abcdef", "citations", "fp-9", 4, 5, true, 2, 3, "ready", "assist", false};
}

// Rows for the session and capability records. They come in pairs where a member may be left out,
// once without it and once with it.
std::vector<Row> session_rows() {
  // No choices and no bounds: all three keys disappear from the text instead of being written
  // empty or null.
  ParameterDescriptor bare{"alpha", "float", {}, json::Value(0.85), "damping", std::nullopt, std::nullopt};
  // A bound that is set but infinite is not the same as no bound: the maximum here is written as
  // "max":null, while the unset one in the record above has no key at all.
  ParameterDescriptor full{"mode", "choice", {"a", "b"}, json::Value("a"), "h", 0.0, kInf};
  AnalysisDescriptor ppr{"ppr", "Personalised PageRank", "ranks", {bare}, {"ppr"}, "deterministic", true,
                         "moderate", "nodes of the scope", {}};
  AnalysisDescriptor with_requires = ppr;
  // An empty parameters list is still written as [], whereas an empty requires list is left out,
  // so a reader can count on the first key but not on the second.
  with_requires.parameters.clear();
  // The member's trailing underscore avoids the C++ keyword; the written key is plain "requires".
  with_requires.requires_ = {"seeds"};
  CapabilitiesData caps;
  caps.api_version = "1.0";
  caps.build_version = "1.4.0";
  caps.tools = {"orbel_capabilities"};
  // Ten different numbers given by position, so two exchanged limits cannot cancel out: 100 must
  // appear as default_rows, 1000 as max_rows, 168 as receipt_retention_hours and 24 as
  // preview_retention_hours.
  caps.limits = {100, 1000, 65536, 200, 5000, 10000, 4194304, 168, 24, 1};
  caps.host_connected = true;
  CapabilitiesData caps_full = caps;
  caps_full.analyses = {with_requires};
  caps_full.error_codes = {"NO_SESSION"};
  // An empty sessions list is written but an empty unavailable list is not, which the first two
  // rows show. In the same way, capabilities leave out analyses and error_codes when empty but
  // write the empty lists inside features.
  return {
      {"empty sessions", tree_text(SessionsData{}), R"({"sessions":[]})"},
      {"session and unavailable", tree_text(SessionsData{{sample_session()}, {"abc: refused"}}),
       R"({"sessions":[{"access":"assist","catalog_revision":3,"dataset_fingerprint":"fp-9",)"
       R"("dataset_name":"citations","directed":true,"edges":5,"host":"desktop","instance_id":"0123456789abcdef",)"
       R"("nodes":4,"readiness":"ready","session_id":"s-1","view_revision":2,"writer":false}],)"
       R"("unavailable":["abc: refused"]})"},
      {"parameter without choices and bounds", tree_text(bare),
       R"({"default":0.85,"help":"damping","kind":"float","name":"alpha"})"},
      {"parameter with choices and bounds, infinite maximum", tree_text(full),
       R"({"choices":["a","b"],"default":"a","help":"h","kind":"choice","max":null,"min":0.0,"name":"mode"})"},
      {"analysis without requires", tree_text(ppr),
       R"({"cancellable":true,"cost":"moderate","determinism":"deterministic","id":"ppr",)"
       R"("label":"Personalised PageRank","outputs":["ppr"],"parameters":[{"default":0.85,"help":"damping",)"
       R"("kind":"float","name":"alpha"}],"scope_semantics":"nodes of the scope","summary":"ranks"})"},
      {"analysis with requires", tree_text(with_requires),
       R"({"cancellable":true,"cost":"moderate","determinism":"deterministic","id":"ppr",)"
       R"("label":"Personalised PageRank","outputs":["ppr"],"parameters":[],"requires":["seeds"],)"
       R"("scope_semantics":"nodes of the scope","summary":"ranks"})"},
      {"capabilities without analyses and error codes", tree_text(caps),
       R"({"api_version":"1.0","build_version":"1.4.0","features":{"compositions":false,"exports":false,)"
       R"("frame_targets":[],"layouts_runnable":false,"palettes":[],"preview":{"includes":[],)"
       R"("max_inline_png_bytes":0,"max_longest_side_px":0,"omits":[]},"query_variants":[],"scales":[],)"
       R"("scope_sources":[],"scripts":false,"undo":false,"view_patch_fields":[]},"host_connected":true,)"
       R"("limits":{"default_rows":100,"heavy_jobs_concurrent":1,"max_cell_chars":200,"max_node_list":10000,)"
       R"("max_request_bytes":4194304,"max_rows":1000,"max_text_bytes":65536,"max_wait_ms":5000,)"
       R"("preview_retention_hours":24,"receipt_retention_hours":168},"tools":["orbel_capabilities"]})"},
  };
}

TEST(AnswersTest, SessionAndCapabilityRecordsWrittenExactly) {
  expect_rows(session_rows());
  // Covers the other side of the last row above, where both lists are filled. Only their keys and
  // openings are searched for, so defaults of the remaining members do not matter here.
  CapabilitiesData caps_full;
  caps_full.analyses = {AnalysisDescriptor{}};
  caps_full.error_codes = {"NO_SESSION"};
  const std::string text = tree_text(caps_full);
  EXPECT_NE(text.find(R"("analyses":[{)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("error_codes":["NO_SESSION"])"), std::string::npos) << text;
}

TEST(AnswersTest, AdvertisedFeaturesAreFixed) {
  // Two separate calls must agree, so the answer may not depend on when it is asked for.
  EXPECT_EQ(advertised_features(), advertised_features());
  // The delimiter j is needed because the text itself contains a closing parenthesis followed by a
  // quote, as after "marks)", which would end a plain raw string early. Any change to the
  // advertised lists, their order included, has to be made here too.
  EXPECT_EQ(tree_text(advertised_features()),
            R"j({"compositions":false,"exports":false,"frame_targets":["all","node","nodes","scope"],)j"
            R"j("layouts_runnable":false,"palettes":["ember","ice","ash","viridis","plasma","magma","inferno",)j"
            R"j("categorical","stellar"],"preview":{"includes":["nodes and edges as the canvas draws them )j"
            R"j((style, mapping, filters, marks)","camera at the requested revision, fitted to the output aspect"],)j"
            R"j("max_inline_png_bytes":2097152,"max_longest_side_px":1280,"omits":["labels and other overlays )j"
            R"j(painted by the user-interface toolkit (the legend is returned as text)","focus/path highlight )j"
            R"j(overlay edges","panels, lens, charts and community overlays"]},"query_variants":["node",)j"
            R"j("neighbors","table","top_k"],"scales":["auto","lin","log","sqrt","quantile"],"scope_sources":)j"
            R"j(["all","display","selection","nodes"],"scripts":false,"undo":true,"view_patch_fields":["color",)j"
            R"j("size","labels","edges","node_px","selection","focus","filters","layout_id"]})j");
}

// ---- inspection ------------------------------------------------------------------------

ViewState filled_view() {
  // A view with most optional members set, shared by the exact row and the read-back test. Node
  // set, search, shown edges and edge colour stay unset, so the row also shows nulls among filled
  // members.
  ViewState v;
  v.view_revision = 12;
  v.layout = LayoutRef{"l-1", "main", "fa2"};
  // The infinite zoom is there for the null it must become. A null does not read back as a number,
  // so the read-back test overwrites this value first.
  v.camera = CameraState{{1.5, -2.0}, kInf, 0.5, {0.0, 0.0, 10.0, 20.0}, {800.0f, 600.0f}};
  // The result column carries no column name, and is written with "column":null inside the
  // reference instead of dropping the key.
  v.style.color = {"analysis:pr/score", ColumnRef{column_ref::Result{"res_0123456789abcdef_pr", std::nullopt}}};
  v.style.size = {"in-degree", ColumnRef{column_ref::Degree{DegreeDirection::In}}};
  v.style.node_color = "#ffffff";
  v.style.palette = "viridis";
  v.style.color_scale = "log";
  v.style.size_scale = "lin";
  v.style.color_domain = std::array<double, 2>{0.001, 1.0};
  v.style.size_px = {1.0f, 12.0f};
  // 0.1 has no exact 32-bit form, so widening to double exposes the stored value,
  // 0.10000000149011612. The other pixel sizes, such as 1.5 and 12, are exact and keep their short
  // form.
  v.style.node_px = 0.1f;
  v.style.labels = true;
  v.style.label_field = "title";
  v.style.edges_shown = true;
  v.style.edge_px = 1.5f;
  v.style.edge_alpha = 0.25f;
  v.style.marks = {"hubs"};
  v.style.legend = {"colour: score"};
  v.display.filters = {FilterPredicate{"year", ">=", "2010"}};
  v.display.time_window = std::array<std::string, 2>{"2020-01-01", "2021-01-01"};
  v.display.edge_types = std::vector<std::string>{"cites"};
  v.display.shown_nodes = 3;
  v.selection = SelectionState{selection_state::Node{"n1", std::nullopt}};
  v.focus = FocusState{"neighbours of n1", 4, 3, false};
  // The flags alternate, so exchanging two neighbouring members would change the text.
  v.readiness = {true, false, true, false, true, false, true};
  v.undescribed = {"lens"};
  return v;
}

// Rows for the inspection sections. They tell apart three states of a member: absent from the
// text, present as null, and present but empty.
std::vector<Row> inspect_rows() {
  // The status here is a plain string in the underscore spelling, with its detail unset and
  // written as null. Empty stats stay an empty object.
  ResultInfo result{"res_0123456789abcdef_pr",
                    "pr",
                    "pagerank",
                    "sc-1",
                    "all",
                    "not_converged",
                    std::nullopt,
                    {ResultColumnInfo{"pagerank", "node", "numeric", "score"}},
                    object({{"alpha", json::Value(0.85)}}),
                    1.25,
                    json::Value(json::Object{})};
  // Has no edge roles and nothing withheld: the roles are written as three nulls, while
  // withheld_fields is left out when empty.
  SchemaInfo schema{"citations", "ds-1", false, 0, 0, "utf8", std::nullopt,
                    {FieldInfo{"age", "i64", true, true}}, {}, EdgeRolesInfo{}, {}};
  SchemaInfo withheld = schema;
  // The withheld field appears by name only. This copy also fills the edge roles, so the two
  // schema rows cover both forms of each role.
  withheld.withheld_fields = {"email"};
  withheld.node_fields.clear();
  withheld.edge_roles = {std::vector<std::string>{"cites"}, "weight", TimeInfo{"2020-01-01T00:00:00Z", "2021-01-01T00:00:00Z", "publication"}};
  InspectData layouts_only;
  // Engaged but empty: the section was asked for and has nothing in it, so it gives "layouts":[].
  // An InspectData without sections gives just {}.
  layouts_only.layouts = std::vector<LayoutInfo>{};
  InspectData paged;
  // The page carries one item, a total of 1, offset 0 and no truncation. These are written beside
  // the items, not inside them.
  paged.results = Page<ResultInfo>{{result}, 1, 0, false};
  // Only the revision is set. Unset layout, camera, selection and focus become null, but an unset
  // mapping column is dropped, leaving {"source":""}, and so is the empty undescribed list.
  ViewState blank;
  blank.view_revision = 7;
  return {
      {"no section", tree_text(InspectData{}), "{}"},
      {"present but empty layouts list", tree_text(layouts_only), R"({"layouts":[]})"},
      {"view without selection", tree_text(blank),
       R"({"camera":null,"display":{"edge_types":null,"filters":[],"node_set":null,"search":null,)"
       R"("shown_edges":null,"shown_nodes":null,"time_window":null,"unapplied_edits":false},"focus":null,)"
       R"("layout":null,"readiness":)" + std::string(kReadinessAllFalse) +
           R"(,"selection":null,"style":{"color":{"source":""},"color_domain":null,"color_scale":"",)"
           R"("edge_alpha":0.0,"edge_color":null,"edge_px":0.0,"edges_shown":false,"label_field":null,)"
           R"("labels":false,"legend":[],"marks":[],"node_color":"","node_px":0.0,"palette":"",)"
           R"("size":{"source":""},"size_px":[0.0,0.0],"size_scale":""},"view_revision":7})"},
      {"filled view: infinite zoom, widened f32, result column without column, node selection",
       tree_text(filled_view()),
       R"({"camera":{"canvas_px":[800.0,600.0],"center":[1.5,-2.0],"visible":[0.0,0.0,10.0,20.0],"zoom":null,)"
       R"("zoom_vs_fit":0.5},"display":{"edge_types":["cites"],"filters":[{"field":"year","op":">=",)"
       R"("value":"2010"}],"node_set":null,"search":null,"shown_edges":null,"shown_nodes":3,)"
       R"("time_window":["2020-01-01","2021-01-01"],"unapplied_edits":false},"focus":{"edges":3,)"
       R"("nodes":4,"title":"neighbours of n1","truncated":false},"layout":{"algorithm":"fa2",)"
       R"("layout_id":"l-1","slot":"main"},"readiness":{"mapping_ready":true,"mask_ready":false,)"
       R"("packet_ready":true,"preview_ready":false,"scene_ready":false,"state_committed":true,)"
       R"("window_presented":true},"selection":{"id":"n1","kind":"node","label":null},"style":{"color":)"
       R"({"column":{"column":null,"kind":"result","result_id":"res_0123456789abcdef_pr"},)"
       R"("source":"analysis:pr/score"},"color_domain":[0.001,1.0],"color_scale":"log","edge_alpha":0.25,)"
       R"("edge_color":null,"edge_px":1.5,"edges_shown":true,"label_field":"title","labels":true,)"
       R"("legend":["colour: score"],"marks":["hubs"],"node_color":"#ffffff",)"
       R"("node_px":0.10000000149011612,"palette":"viridis","size":{"column":{"direction":"in",)"
       R"("kind":"degree"},"source":"in-degree"},"size_px":[1.0,12.0],"size_scale":"lin"},)"
       R"("undescribed":["lens"],"view_revision":12})"},
      {"edge selection", tree_text(SelectionState{selection_state::Edge{"4", "a", "b"}}),
       R"({"kind":"edge","row":"4","source":"a","target":"b"})"},
      {"group selection", tree_text(SelectionState{selection_state::Group{3}}), R"({"cell":3,"kind":"group"})"},
      {"property column", tree_text(MappingState{"age", ColumnRef{column_ref::Property{"age"}}}),
       R"({"column":{"kind":"property","name":"age"},"source":"age"})"},
      {"no mapping", tree_text(MappingState{"none", std::nullopt}), R"({"source":"none"})"},
      {"page of results", tree_text(paged),
       R"({"results":{"items":[{"analysis":"pagerank","columns":[{"description":"score","entity":"node",)"
       R"("kind":"numeric","name":"pagerank"}],"edges":"all","name":"pr","parameters":{"alpha":0.85},)"
       R"("result_id":"res_0123456789abcdef_pr","scope":"sc-1","stats":{},"status":"not_converged",)"
       R"("status_detail":null,"wall_seconds":1.25}],"offset":0,"total":1,"truncated":false}})"},
      {"schema", tree_text(schema),
       R"({"dataset_id":"ds-1","dataset_name":"citations","directed":false,"edge_fields":[],)"
       R"("edge_roles":{"edge_types":null,"time":null,"weight":null},"edges":0,"label_field":null,)"
       R"("node_fields":[{"name":"age","nullable":true,"numeric":true,"type":"i64"}],"node_id_type":"utf8",)"
       R"("nodes":0})"},
      {"schema with roles and withheld fields", tree_text(withheld),
       R"({"dataset_id":"ds-1","dataset_name":"citations","directed":false,"edge_fields":[],)"
       R"("edge_roles":{"edge_types":["cites"],"time":{"first":"2020-01-01T00:00:00Z",)"
       R"("last":"2021-01-01T00:00:00Z","semantics":"publication"},"weight":"weight"},"edges":0,)"
       R"("label_field":null,"node_fields":[],"node_id_type":"utf8","nodes":0,"withheld_fields":["email"]})"},
      {"layout", tree_text(LayoutInfo{"l-1", "main", "fa2", true, false, std::nullopt, 2.0}),
       R"({"active":true,"algorithm":"fa2","layout_id":"l-1","seed":null,"shown":false,"slot":"main",)"
       R"("wall_seconds":2.0})"},
      {"history without actor", tree_text(HistoryEntry{3.5, "color degree", std::nullopt}),
       R"({"command":"color degree","seconds":3.5})"},
      {"history by an agent", tree_text(HistoryEntry{0.0, "labels on", "agent:t-1"}),
       R"({"actor":"agent:t-1","command":"labels on","seconds":0.0})"},
  };
}

TEST(AnswersTest, InspectionRecordsWrittenExactly) {
  expect_rows(inspect_rows());
  StyleState style;
  // 1.5 is exact in 32 bits, so widening must not add digits. The comma in the pattern makes sure
  // that the number ends there.
  style.node_px = 1.5f;
  EXPECT_NE(tree_text(style).find(R"("node_px":1.5,)"), std::string::npos);
}

// ---- scopes, queries, jobs, views, artifacts ------------------------------------------

ControlError cancelled_error() {
  // Leaves the remaining members at their defaults, which the full job row shows as
  // "retryable":false and no other keys.
  ControlError e;
  e.code = ErrorCode::Cancelled;
  e.message = "stopped";
  return e;
}

ArtifactInfo sample_artifact() {
  // Width is known and height is not, so one row shows both a number and a null for the same kind
  // of member. The expiry is unset and is written as null too.
  return {"a-1", "preview", "image/png", 1024, 640u, std::nullopt, "2026-12-17T09:00:00Z", std::nullopt,
          object({{"view_revision", json::Value(std::uint64_t{4})}})};
}

// Rows for scopes, queries, jobs, view edits, artifacts and result statuses. Several records are
// built as a bare one and a filled copy, so the difference between two texts comes from the
// members changed between them.
std::vector<Row> work_rows() {
  ScopeData scope{"sc-1",
                  {"all", "all nodes", "fp-9", std::nullopt, 4, 9, "all", "as stored", true},
                  "2026-12-17T10:00:00Z"};
  QueryData table;
  table.kind = "table";
  table.scope_id = "sc-1";
  table.columns = {"id", "label"};
  // One cell of each kind: text, null, boolean, number, infinity written as null, and
  // 9007199254740992, which is 2^53 and comes out as a string. Six cells stand under two column
  // names because the writer does not match rows against columns.
  table.rows = {{Cell{"n1"}, Cell{}, Cell{true}, Cell{2.5}, Cell{kInf}, number_cell(9007199254740992.0)}};
  table.total = 1;
  table.semantics = "exact";
  table.nulls = 1;
  // Copied from the table to show the two members that appear only when filled, next_cursor and
  // candidates. Clearing the rows still leaves "rows":[] in the text.
  QueryData node = table;
  node.kind = "node";
  node.rows.clear();
  node.next_cursor = "eyJvIjoxfQ";
  // A candidate without a label keeps the key with null, so each candidate has the same shape.
  node.candidates = {NodeCandidate{"a", std::nullopt}, NodeCandidate{"b", "B"}};
  NextCall next{"orbel_jobs", {"j-1"}, 1000};
  // The three unset members, scope, result name and parameters, vanish from the text; started_full
  // sets them all. The next call is written in both.
  JobStarted started{"j-1", JobStateName::Queued, "ppr", std::nullopt, std::nullopt, std::nullopt, next};
  JobStarted started_full{"j-1", JobStateName::Admitted, "ppr", "sc-1", "ppr-1",
                          object({{"alpha", json::Value(0.85)}}), next};
  // A job with no stage or progress writes null for those two, but leaves out result, artifacts,
  // error and warnings altogether.
  JobInfo job{"j-1", "analysis", "ppr", JobStateName::Running, std::nullopt, std::nullopt, 0.5,
              std::nullopt, {}, std::nullopt, {}};
  // Every optional part is filled. The infinite elapsed time becomes null, as does the unknown
  // total inside the progress.
  JobInfo job_full{"j-2",
                   "analysis",
                   "x",
                   JobStateName::Cancelled,
                   "sweep",
                   JobProgress{5, std::nullopt, "nodes"},
                   kInf,
                   object({{"r", json::Value(std::uint64_t{1})}}),
                   {"a-1"},
                   cancelled_error(),
                   {"w"}};
  // The last two members are unset and leave no key behind. The previous revision 3 and the new
  // revision 4 differ, so they cannot be exchanged unnoticed.
  ViewEditData edit{"t-1", 3, 4, {"color degree"}, Readiness{}, true, std::nullopt, std::nullopt};
  ViewEditData framed = edit;
  // A single NaN bound turns into null in its own place; the array keeps four entries and the
  // finite bounds keep their values.
  framed.frame = FrameReport{3, 1, {0.0, -1.0, 2.5, kNaN}, "fit"};
  // Several expectations are joined from raw strings and kReadinessAllFalse, which is why some
  // pieces begin with a comma. The hyphen in "not-converged" belongs to the tagged status object;
  // result listings use an underscore.
  return {
      {"scope", tree_text(scope),
       R"({"definition":{"captured_view_revision":null,"dataset_fingerprint":"fp-9","description":"all nodes",)"
       R"("directed":true,"edge_selection":"all","edge_semantics":"as stored","edges":9,"nodes":4,)"
       R"("source":"all"},"expires":"2026-12-17T10:00:00Z","scope_id":"sc-1"})"},
      {"query without cursor or candidates; infinite cell", tree_text(table),
       R"({"column_notes":[],"columns":["id","label"],"kind":"table","nulls":1,)"
       R"("rows":[["n1",null,true,2.5,null,"9007199254740992"]],"scope_id":"sc-1","semantics":"exact",)"
       R"("total":1,"truncated":false})"},
      {"query with cursor and candidates", tree_text(node),
       R"({"candidates":[{"id":"a","label":null},{"id":"b","label":"B"}],"column_notes":[],)"
       R"("columns":["id","label"],"kind":"node","next_cursor":"eyJvIjoxfQ","nulls":1,"rows":[],)"
       R"("scope_id":"sc-1","semantics":"exact","total":1,"truncated":false})"},
      {"job started without scope, result name or parameters", tree_text(started),
       R"({"job_id":"j-1","kind":"ppr","next":{"job_ids":["j-1"],"tool":"orbel_jobs","wait_ms":1000},)"
       R"("state":"queued"})"},
      {"job started with all", tree_text(started_full),
       R"({"job_id":"j-1","kind":"ppr","next":{"job_ids":["j-1"],"tool":"orbel_jobs","wait_ms":1000},)"
       R"("parameters":{"alpha":0.85},"result_name":"ppr-1","scope_id":"sc-1","state":"admitted"})"},
      {"minimal job", tree_text(job),
       R"({"elapsed_seconds":0.5,"job_id":"j-1","kind":"analysis","label":"ppr","progress":null,)"
       R"("stage":null,"state":"running"})"},
      {"full job, infinite elapsed time", tree_text(job_full),
       R"({"artifacts":["a-1"],"elapsed_seconds":null,"error":{"code":"CANCELLED","message":"stopped",)"
       R"("retryable":false},"job_id":"j-2","kind":"analysis","label":"x","progress":{"processed":5,)"
       R"("total":null,"unit":"nodes"},"result":{"r":1},"stage":"sweep","state":"cancelled","warnings":["w"]})"},
      {"jobs", tree_text(JobsData{{}, true}), R"({"jobs":[],"waited_without_change":true})"},
      {"cancel", tree_text(JobCancelData{"j-1", JobStateName::Completed}),
       R"({"job_id":"j-1","state":"completed"})"},
      {"view edit", tree_text(edit),
       R"({"diff":["color degree"],"previous_view_revision":3,"readiness":)" + std::string(kReadinessAllFalse) +
           R"(,"transaction_id":"t-1","undoable":true,"view_revision":4})"},
      {"view frame, NaN bound", tree_text(framed),
       R"({"diff":["color degree"],"frame":{"bounds":[0.0,-1.0,2.5,null],"policy":"fit","target_nodes":3,)"
       R"("unplaced":1},"previous_view_revision":3,"readiness":)" + std::string(kReadinessAllFalse) +
           R"(,"transaction_id":"t-1","undoable":true,"view_revision":4})"},
      {"preview without artifact", tree_text(PreviewData{"p-1", JobStateName::Queued, std::nullopt}),
       R"({"job_id":"p-1","state":"queued"})"},
      {"saved view without dependencies",
       tree_text(ViewSaveData{"v1", 4, "views/v1.json", "f", json::Value(), {"color degree"}}),
       R"({"dependencies":null,"fingerprint":"f","name":"v1","path":"views/v1.json","replay":["color degree"],)"
       R"("view_revision":4})"},
      {"artifact metadata", tree_text(ArtifactData{sample_artifact(), std::nullopt}),
       R"({"artifact":{"artifact_id":"a-1","bytes":1024,"created":"2026-12-17T09:00:00Z","expires":null,)"
       R"("height":null,"kind":"preview","media_type":"image/png","provenance":{"view_revision":4},)"
       R"("width":640}})"},
      {"preview with artifact", tree_text(PreviewData{"p-1", JobStateName::Completed, sample_artifact()}),
       R"({"artifact":{"artifact_id":"a-1","bytes":1024,"created":"2026-12-17T09:00:00Z","expires":null,)"
       R"("height":null,"kind":"preview","media_type":"image/png","provenance":{"view_revision":4},)"
       R"("width":640},"job_id":"p-1","state":"completed"})"},
      {"completed status", tree_text(analysis::ResultStatus{analysis::result_status::Completed{}}),
       R"({"state":"completed"})"},
      {"not-converged status",
       tree_text(analysis::ResultStatus{analysis::result_status::NotConverged{0.5, 200}}),
       R"({"iterations":200,"residual":0.5,"state":"not-converged"})"},
      {"not-converged status, NaN residual",
       tree_text(analysis::ResultStatus{analysis::result_status::NotConverged{kNaN, 3}}),
       R"({"iterations":3,"residual":null,"state":"not-converged"})"},
      {"partial status", tree_text(analysis::ResultStatus{analysis::result_status::Partial{"time budget"}}),
       R"({"reason":"time budget","state":"partial"})"},
  };
}

TEST(AnswersTest, WorkRecordsWrittenExactly) {
  expect_rows(work_rows());
  const std::string image = tree_text(ArtifactData{sample_artifact(), "iVBORw0KGgo"});
  // The leading brace closes the inner artifact object, so the pattern proves that image_base64 is
  // its sibling in the outer record and the last key there.
  EXPECT_NE(image.find(R"(},"image_base64":"iVBORw0KGgo"})"), std::string::npos) << image;
}

TEST(AnswersTest, EnumerationsAreTheirNames) {
  std::vector<std::string> names;
  // Counts from 0 up to Interrupted, so the enumerators must stay contiguous with Interrupted
  // last. A state added in the middle changes the list below; one added after it needs a new loop
  // bound.
  for (int s = 0; s <= static_cast<int>(JobStateName::Interrupted); ++s)
    names.push_back(tree_text(static_cast<JobStateName>(s)));
  EXPECT_EQ(names, (std::vector<std::string>{R"("queued")", R"("admitted")", R"("running")", R"("publishing")",
                                             R"("completed")", R"("cancelling")", R"("cancelled")", R"("failed")",
                                             R"("interrupted")"}));
  EXPECT_EQ(tree_text(analysis::ColumnEntity::Edge), R"("edge")");
  using namespace analysis::result_status;
  // Checks the conversion from a typed status to the string used in ResultInfo. It gives
  // "not_converged", unlike the "not-converged" written for the typed status itself.
  EXPECT_EQ(result_info_status(Completed{}), "completed");
  EXPECT_EQ(result_info_status(NotConverged{0.5, 3}), "not_converged");
  EXPECT_EQ(result_info_status(Partial{"x"}), "partial");
}

// Every member left out or null reads back as it was: the descriptions that
// write the answers also read them (finite numbers only; null floats do not).
TEST(AnswersTest, RecordsReadBackFromTheirValueTrees) {
  // Compares records, not texts, so a member lost on either the writing or the reading side shows
  // as inequality. A failing ASSERT returns from the lambda only, and the later records are still
  // tried.
  auto round_trip = [](const auto& record) {
    using T = std::remove_cvref_t<decltype(record)>;
    auto back = json::from_value<T>(json::to_value(record));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, record) << tree_text(record);
  };
  ViewState view = filled_view();
  // Replaces the infinite zoom, which would be written as null and could not be read back into a
  // plain number.
  view.camera->zoom = 3.0;
  InspectData all;
  // Every section is engaged, two of them with default contents, so a present but empty section
  // must not read back as absent. The empty InspectData afterwards checks the reverse.
  all.schema = SchemaInfo{};
  all.state = view;
  all.results = Page<ResultInfo>{};
  all.layouts = std::vector<LayoutInfo>{LayoutInfo{"l", "s", "a", true, true, 7, 0.5}};
  all.history = std::vector<HistoryEntry>{HistoryEntry{1.0, "c", std::nullopt}};
  round_trip(all);
  round_trip(InspectData{});
  round_trip(SessionsData{{sample_session()}, {}});
  CapabilitiesData caps;
  caps.features = advertised_features();
  round_trip(caps);
  // Nested lists with a null default value, a minimum but no maximum, and a filled requires list:
  // the reader has to restore the missing maximum as unset.
  caps.analyses = {AnalysisDescriptor{"a", "A", "s", {ParameterDescriptor{"p", "int", {}, json::Value(), "h", 1.0, std::nullopt}}, {}, "d", false, "cheap", "x", {"r"}}};
  round_trip(caps);
  QueryData q;
  // Null, false, a negative fraction and text: the reader must choose the right kind of cell from
  // the JSON value alone.
  q.rows = {{Cell{}, Cell{false}, Cell{-0.5}, Cell{"x"}}};
  q.candidates = {NodeCandidate{"a", std::nullopt}};
  round_trip(q);
  JobInfo job;
  job.error = cancelled_error();
  job.artifacts = {"a"};
  job.progress = JobProgress{1, 10, "nodes"};
  // The second job is entirely default, so its dropped keys have to come back as the same
  // defaults.
  round_trip(JobsData{{job, JobInfo{}}, false});
  ViewEditData edit;
  // The exact rows never set the camera of a view edit, so it is covered here, together with a
  // frame of finite bounds.
  edit.camera = view.camera;
  edit.frame = FrameReport{1, 0, {0, 1, 2, 3}, "fit"};
  round_trip(edit);
  round_trip(ArtifactData{sample_artifact(), "iVBORw0KGgo"});
  round_trip(JobStarted{"j", JobStateName::Failed, "k", std::nullopt, "r", object({{"k", json::Value(1.0)}}), NextCall{}});
}

// ---- cells and the number rule ----------------------------------------------------------

TEST(AnswersTest, NumberRuleAndCellText) {
  struct Case {
    Cell cell;
    const char* written;
  };
  // Whole numbers are written as JSON numbers up to 2^53 - 1 in size and as decimal strings
  // beyond: 9007199254740991 stays a number, 9007199254740992 gets quotes, and the negative side
  // is the same. Past that point doubles skip integers; 9007199254740993 has no double of its own,
  // so only a string keeps it. Accepted integers are written in floating form, 42 as 42.0.
  const std::vector<Case> cases = {
      {number_cell(2.5), "2.5"},
      {number_cell(9007199254740991.0), "9007199254740991.0"},
      {number_cell(9007199254740992.0), R"("9007199254740992")"},
      {number_cell(-9007199254740992.0), R"("-9007199254740992")"},
      {number_cell(1152921504606846976.0), R"("1152921504606846976")"},
      {number_cell(1e20), R"("100000000000000000000")"},
      {number_cell(-0.0), "-0.0"},
      {number_cell(kNaN), "null"},
      {number_cell(-kInf), "null"},
      {number_cell(std::int64_t{-9007199254740991}), "-9007199254740991.0"},
      {number_cell(std::int64_t{9007199254740993}), R"("9007199254740993")"},
      {number_cell(std::numeric_limits<std::int64_t>::min()), R"("-9223372036854775808")"},
      {number_cell(std::uint64_t{42}), "42.0"},
      {number_cell(std::numeric_limits<std::uint64_t>::max()), R"("18446744073709551615")"},
      {Cell{"text \"q\""}, R"("text \"q\"")"},
      {Cell{false}, "false"},
  };
  for (const auto& c : cases) {
    // Writes the cell directly, then again through a value tree. The two routes must give the same
    // text, since whole answers use the tree and row measuring goes straight to text.
    auto straight = json::write_compact(c.cell);
    ASSERT_TRUE(straight.has_value());
    EXPECT_EQ(*straight, c.written);
    EXPECT_EQ(tree_text(c.cell), c.written);
  }
  // A row as the query engine measures it: straight to text, in order.
  std::vector<Cell> row = {Cell{}, Cell{true}, Cell{kInf}, number_cell(std::uint64_t{7}), Cell{"x"}};
  EXPECT_EQ(*json::write_compact(row), R"([null,true,null,7.0,"x"])");
  // Cells read back from text and from a value tree.
  auto back = json::read<std::vector<Cell>>(R"([null,true,7.0,"x"])");
  ASSERT_TRUE(back.has_value());
  // 7.0 returns as a number cell and the quoted text as a text cell. Cell equality covers the kind
  // as well as the value.
  EXPECT_EQ(*back, (std::vector<Cell>{Cell{}, Cell{true}, Cell{7.0}, Cell{"x"}}));
  // An array is none of the four kinds a cell accepts. The message names those kinds, and its
  // position is part of the expectation.
  EXPECT_EQ(json::read<Cell>("[1]").error().display(),
            "invalid type: sequence, expected a null, boolean, number or string at line 1 column 3");
}

// ---- the Query writer ----------------------------------------------------------------------

TEST(AnswersTest, QueryWrittenWithEveryMemberAndCursorFreeKey) {
  // A query writes its unset members as null, so each kind always has the same set of keys, unlike
  // the answer records that leave some out.
  EXPECT_EQ(tree_text(Query{query::Node{}}), R"({"columns":[],"id":null,"kind":"node","label":null})");
  EXPECT_EQ(tree_text(Query{query::Neighbors{"a", Direction::Both, std::nullopt, 5, std::nullopt}}),
            R"({"direction":"both","id":"a","kind":"neighbors","limit":null,"offset":5,"order_by":null})");
  // Two queries that differ only in the cursor, as two pages of one table would. The columns,
  // order and limit are shared by copying.
  const query::Table first{{ColumnRef{column_ref::Degree{DegreeDirection::Total}}},
                           OrderBy{ColumnRef{column_ref::Property{"age"}}, true}, 100, std::nullopt};
  query::Table second = first;
  second.cursor = "eyJvIjoxMDB9";
  EXPECT_EQ(tree_text(Query{first}),
            R"({"columns":[{"direction":"total","kind":"degree"}],"cursor":null,"kind":"table","limit":100,)"
            R"("order_by":{"column":{"kind":"property","name":"age"},"descending":true}})");
  // Removes the cursor from the value tree and not from the query, so the argument stays as it
  // was. The dereference relies on a query being written as an object.
  auto without_cursor = [](const Query& q) {
    json::Value v = json::to_value(q);
    auto& members = v.as_object()->members();
    std::erase_if(members, [](const auto& m) { return m.first == "cursor"; });
    return v;
  };
  // The whole trees differ, but without the cursor they are equal, so that form can identify a
  // query regardless of the page.
  EXPECT_NE(json::to_value(Query{first}), json::to_value(Query{second}));
  EXPECT_EQ(without_cursor(Query{first}), without_cursor(Query{second}));
  query::Table other_limit = second;
  other_limit.limit = 50;
  // Changing the limit from 100 to 50 must still make a different key: only the cursor is ignored.
  EXPECT_NE(without_cursor(Query{first}), without_cursor(Query{other_limit}));
}

// ---- written key order, checked by Python's json module ---------------------------------

TEST(AnswersTest, ValueTreeKeysInByteOrderByPythonJsonPeer) {
  // One text per line works as framing because compact JSON has no line breaks and escapes those
  // inside strings.
  std::string input;
  auto add_rows = [&](const std::vector<Row>& rows) {
    for (const auto& row : rows) input += row.written + "\n";
  };
  add_rows(session_rows());
  add_rows(inspect_rows());
  add_rows(work_rows());
  input += tree_text(advertised_features()) + "\n";
  // Free-form members keep byte order too: U+FB00 (EF AC 80) sorts before
  // U+1D11E (F0 9D 84 9E) in UTF-8, after it in UTF-16.
  JobStarted started;
  // The members are given out of order on purpose. By bytes they must come out as Z (5A), a (61),
  // then EF AC 80, then F0 9D 84 9E; a UTF-16 comparison would exchange the last two, as U+1D11E
  // begins with the surrogate D834.
  started.parameters = object({{"\xF0\x9D\x84\x9E", json::Value(1.0)}, {"\xEF\xAC\x80", json::Value(2.0)},
                               {"Z", json::Value()}, {"a", json::Value()}});
  input += tree_text(started) + "\n";
  const auto out = testing::run_python_peer("key_order.py", input);
  ASSERT_TRUE(out.has_value()) << "key_order.py failed";
  // The 2 stands for the advertised features and the free-form job added after the three tables.
  // Comparing the count means the peer cannot pass by reading only some of the lines.
  EXPECT_EQ(*out, "checked " + std::to_string(session_rows().size() + inspect_rows().size() + work_rows().size() + 2) +
                      " texts\n");
}

}  // namespace
}  // namespace orbel::control_api
