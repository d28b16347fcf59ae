// The tool schema documents against their golden files, jq's reformatting
// and outside validators; the tool table.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "control_api/envelope.hpp"
#include "control_api/peer_run.hpp"
#include "control_api/record_draw.hpp"
#include "control_api/request.hpp"
#include "control_api/tool_schemas.hpp"
#include "control_api/tool_table.hpp"

namespace orbel::control_api {
namespace {

namespace fs = std::filesystem;

// Checks each tool's input and output schema both as text and as a set of rules. The text is
// compared with golden files and with what jq makes of them; the rules are compared with the
// request decoder and two outside validators. For the validators a list of cases goes through
// validator_task into one JSON text, a peer script answers with a line per case, and
// expect_verdicts pairs lines and cases by position. The same hand-written cases serve the decoder
// and both peers, so a changed verdict there affects three tests.
fs::path golden_dir() { return testing::source_dir() / "tests" / "control_api" / "golden"; }

// A file that cannot be opened gives an empty string, so a lost golden file fails as a text
// mismatch. Binary mode keeps line ends as they are, which the byte comparison needs.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The file name serves to find the golden file and to label failures; it is left empty where only
// the text matters.
struct Document {
  std::string file;
  std::string text;
};

// The 28 files of every row: "<tool>.input.json" and "<tool>.output.json".
std::vector<Document> all_documents() {
  // Each row adds its input and then its output, in table order. BuiltAfreshAndShared relies on
  // exactly this sequence.
  std::vector<Document> out;
  for (const ToolSpec& row : tool_table()) {
    out.push_back({std::string(row.name) + ".input.json", schema_document_text(row.input_schema())});
    out.push_back({std::string(row.name) + ".output.json", schema_document_text(row.output_schema())});
  }
  return out;
}

TEST(SchemaDocuments, MatchGoldenFiles) {
  // The variable only has to be set; its value is not looked at, so even an empty one turns
  // rewriting on.
  const bool rewrite = std::getenv("ORBEL_WRITE_GOLDEN") != nullptr;
  for (const Document& d : all_documents()) {
    const fs::path p = golden_dir() / d.file;
    // The stream is a temporary that is closed at the end of this statement, so the file is
    // complete before the next line reads it back. In a rewriting run the comparison thus checks
    // only that the write succeeded.
    if (rewrite) std::ofstream(p, std::ios::binary) << d.text;
    EXPECT_EQ(d.text, read_file(p)) << d.file;
  }
}

TEST(SchemaDocuments, JqReproducesEachFile) {
  if (std::system("command -v jq > /dev/null 2>&1") != 0) GTEST_SKIP() << "jq is missing (scripts/install-deps.sh)";
  for (const Document& d : all_documents()) {
    // jq reads the golden file, but its output is compared with the freshly built text. Equality
    // means that our writer sorts keys, indents by two and formats numbers just as jq does. The
    // quotes keep a path with spaces in one piece.
    const std::string cmd = "jq -S --indent 2 . '" + (golden_dir() / d.file).string() + "'";
    std::string out;
    // If the pipe cannot be opened, out stays empty and the comparison after the block fails.
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      char buf[4096];
      while (std::size_t k = std::fread(buf, 1, sizeof buf, p)) out.append(buf, k);
      // pclose waits for jq and returns its status, so it comes after all output has been read. A
      // nonzero status means that jq could not process the file.
      EXPECT_EQ(::pclose(p), 0) << d.file;
    }
    EXPECT_EQ(out, d.text) << d.file;
  }
}

TEST(SchemaDocuments, BuiltAfreshAndShared) {
  // Two builds in either order give equal documents; the three view edits share one.
  const auto first = all_documents();
  std::vector<Document> reversed;
  // Rows run backwards and output comes before input, which makes this list the exact mirror of
  // the first. With 28 documents, first[0] pairs with reversed[27]. A build that depended on what
  // was built before it would show up as a difference.
  for (auto it = tool_table().rbegin(); it != tool_table().rend(); ++it) {
    reversed.push_back({"", schema_document_text(it->output_schema())});
    reversed.push_back({"", schema_document_text(it->input_schema())});
  }
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].text, reversed[first.size() - 1 - i].text);
  // The result of find_tool is followed unchecked here, so these three names must stay in the
  // table.
  const json::Value apply = find_tool("orbel_view_apply")->output_schema();
  EXPECT_EQ(apply, find_tool("orbel_view_frame")->output_schema());
  EXPECT_EQ(apply, find_tool("orbel_view_undo")->output_schema());
  for (const Document& d : first) {
    if (!d.file.ends_with(".output.json")) continue;
    // The search text has the space after the colon that the indented form writes; in compact text
    // it would not be found.
    for (const char* def : {"\"ControlError\": {", "\"ErrorCode\": {"}) {
      const auto at = d.text.find(def);
      // Has to stop the test when nothing is found: at + 1 would otherwise wrap to 0 and the next
      // search would begin at the start again.
      ASSERT_NE(at, std::string::npos) << d.file;
      EXPECT_EQ(d.text.find(def, at + 1), std::string::npos) << d.file;
    }
  }
}

TEST(ToolTable, RowsAndLookup) {
  const auto rows = tool_table();
  ASSERT_EQ(rows.size(), kToolNames.size());
  std::size_t assist = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, kToolNames[i]);
    // Compares addresses, not contents: the lookup must return the table's own row, and tool_table
    // must hand out the same storage on each call.
    EXPECT_EQ(find_tool(kToolNames[i]), &rows[i]);
    EXPECT_FALSE(rows[i].title.empty());
    EXPECT_FALSE(rows[i].description.empty());
    EXPECT_FALSE(rows[i].destructive);
    // Read-only exactly when inspect access suffices.
    EXPECT_EQ(rows[i].read_only, rows[i].min_access == AccessLevel::Inspect) << rows[i].name;
    // Adds 1 for each row at assist level, as the comparison converts to 0 or 1.
    assist += rows[i].min_access == AccessLevel::Assist;
    // Creating a scope and making a preview are the only two tools not marked as idempotent; a new
    // tool that is not idempotent must be added to this condition.
    EXPECT_EQ(rows[i].idempotent, rows[i].name != "orbel_scope_create" && rows[i].name != "orbel_view_preview");
    // Kept in a variable because find returns a pointer into it; calling find on the temporary
    // would leave title dangling.
    const json::Value input = rows[i].input_schema();
    const json::Value* title = input.find("title");
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->as_string()->ends_with("Args"));
  }
  EXPECT_EQ(assist, 6u);
  EXPECT_EQ(find_tool("orbel_view_save")->min_access, AccessLevel::Assist);
  EXPECT_EQ(find_tool("orbel_view_save")->title, "Save view");
  // Near misses show that the lookup is exact: a changed capital, a trailing space, a missing last
  // letter and a missing prefix all find nothing.
  for (std::string_view bad : {"", "orbel_Query", "orbel_query ", "orbel_quer", "query"}) EXPECT_EQ(find_tool(bad), nullptr) << bad;
}

TEST(ToolTable, AdmissionTakesTheRowsLevel) {
  Profile p = default_profile("agent");
  // Set explicitly, so the test does not depend on the level that the default profile starts with.
  p.access = AccessLevel::Inspect;
  EXPECT_TRUE(admit_tool(p, "orbel_query").has_value());
  const auto refused = admit_tool(p, "orbel_view_apply");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ErrorCode::AccessDenied);
  // The refusal has to name the level that would be enough, not only say that access was denied.
  EXPECT_NE(refused.error().message.find("assist"), std::string::npos) << refused.error().message;
  p.access = AccessLevel::Assist;
  EXPECT_TRUE(admit_tool(p, "orbel_view_apply").has_value());
  // An unknown name is held to the highest level used here, so assist is refused and only export
  // gets through admission.
  EXPECT_FALSE(admit_tool(p, "orbel_unknown").has_value());  // no row: export
  p.access = AccessLevel::Export;
  EXPECT_TRUE(admit_tool(p, "orbel_unknown").has_value());
}

// ---- outside validators -----------------------------------------------------------

std::optional<std::string> run_schema_check(const std::string& input) {
  return testing::run_node_peer("schema_check.js", input);
}

// Like the Python check, this returns an empty string when the package is present and otherwise
// the reason, which the tests print when they skip.
std::string node_peer_missing() { return testing::npm_package_missing("ajv"); }

struct Case {
  std::string document;  // file name without ".json"
  std::string instance;  // JSON text
  // The verdict expected of the schema document, not of the decoder, which may refuse more.
  bool valid;
  // A unit alternative with extra keys: the decoder ignores the keys, the
  // closed alternative refuses them (the one known case where the decoder is wider).
  bool unit_with_extra_keys = false;
};

// Drawn from the documented edge cases: roots, defaults, enumerations, unions, envelopes.
std::vector<Case> validator_cases() {
  // Input documents refuse an unknown key, as with "x":1 for orbel_sessions, while the output
  // envelope accepts "extra":1. Types and signs are checked, so a limit of -1 fails, but large
  // values such as a wait_ms of 99999 pass. A null is accepted wherever a field is optional. Each
  // document name must be a tool name with ".input" or ".output", as validator_task registers
  // them.
  std::vector<Case> cases = {
      {"orbel_sessions.input", "{}", true},
      {"orbel_sessions.input", R"({"session_id":null})", true},
      {"orbel_sessions.input", R"({"session_id":"s","x":1})", false},
      {"orbel_capabilities.input", R"({"section":"analyses","analysis":"ppr"})", true},
      {"orbel_capabilities.input", R"({"section":"Summary"})", false},
      {"orbel_capabilities.input", R"({"section":null})", true},
      {"orbel_inspect.input", R"({"session_id":"s"})", true},
      {"orbel_inspect.input", "{}", false},
      {"orbel_inspect.input", R"({"session_id":"s","section":"state"})", false},
      {"orbel_inspect.input", R"({"session_id":"s","sections":["state","state","history"],"offset":null})", true},
      {"orbel_inspect.input", R"({"session_id":"s","sections":["summary"]})", false},
      {"orbel_inspect.input", R"({"session_id":"s","limit":-1})", false},
      {"orbel_scope_create.input", R"({"session_id":"s","source":{"kind":"all"},"edges":{"kind":"all"}})", true},
      {"orbel_scope_create.input", R"({"session_id":"s","source":{"kind":"all","ids":[]},"edges":{"kind":"all"}})", false, true},
      {"orbel_scope_create.input", R"({"session_id":"s","source":{"kind":"nodes","ids":["a"]},"edges":{"kind":"selector","min_weight":0.5}})", true},
      {"orbel_scope_create.input", R"({"session_id":"s","source":{"kind":"nodes"},"edges":{"kind":"all"}})", false},
      {"orbel_scope_create.input", R"({"session_id":"s","source":{"kind":"all"}})", false},
      {"orbel_query.input", R"({"session_id":"s","scope_id":"c","query":{"kind":"node","id":"7"}})", true},
      {"orbel_query.input", R"({"session_id":"s","scope_id":"c","query":{"kind":"neighbors","id":"7","direction":"both"}})", true},
      {"orbel_query.input", R"({"session_id":"s","scope_id":"c","query":{"kind":"neighbors","id":"7","direction":"Both"}})", false},
      {"orbel_query.input", R"({"session_id":"s","scope_id":"c","query":{"kind":"top_k","column":{"kind":"degree","direction":"total"},"k":5}})", true},
      {"orbel_query.input", R"({"session_id":"s","scope_id":"c","query":{"kind":"top_k","column":{"kind":"degree","direction":"both"},"k":5}})", false},
      {"orbel_query.input", R"({"session_id":"s","scope_id":"c","query":{"kind":"table","columns":[{"kind":"result","result_id":"r"}],"order_by":{"column":{"kind":"property","name":"age"},"descending":true}}})", true},
      {"orbel_query.input", R"({"session_id":"s","scope_id":"c","query":{"kind":"table"}})", false},
      {"orbel_analysis_run.input", R"({"session_id":"s","operation_id":"o","analysis":"degree","scope_id":"c","parameters":{"a":[1,"x",null]},"limits":{}})", true},
      {"orbel_analysis_run.input", R"({"session_id":"s","operation_id":"o","analysis":"degree","scope_id":"c","parameters":[]})", false},
      {"orbel_analysis_run.input", R"({"session_id":"s","operation_id":"o","analysis":"degree","scope_id":"c","limits":{"memory_bytes":1024}})", false},
      {"orbel_jobs.input", R"({"session_id":"s","wait_ms":99999})", true},
      {"orbel_job_cancel.input", R"({"session_id":"s","job_id":"j"})", false},
      {"orbel_view_apply.input", R"({"session_id":"s","operation_id":"o","expected_view_revision":3,"patch":{}})", true},
      {"orbel_view_apply.input", R"({"session_id":"s","operation_id":"o","expected_view_revision":3,"patch":{"selection":{"kind":"clear","id":"x"}}})", false, true},
      {"orbel_view_apply.input", R"({"session_id":"s","operation_id":"o","expected_view_revision":3,"patch":{"color":{"domain":[0,1,2]}}})", false},
      {"orbel_view_apply.input", R"({"session_id":"s","operation_id":"o","expected_view_revision":3,"patch":{"focus":{"kind":"neighborhood","id":"a","direction":"out","hops":2},"filters":[{"field":"age","op":">","value":"3"}]}})", true},
      {"orbel_view_apply.input", R"({"session_id":"s","operation_id":"o","expected_view_revision":3,"patch":{"filters":[{"field":"age","op":">","value":3}]}})", false},
      {"orbel_view_frame.input", R"({"session_id":"s","operation_id":"o","expected_view_revision":3,"target":{"kind":"all"},"padding_fraction":0.9})", true},
      {"orbel_view_frame.input", R"({"session_id":"s","operation_id":"o","expected_view_revision":3,"target":{"kind":"all","id":"a"}})", false, true},
      {"orbel_view_preview.input", R"({"session_id":"s","view_revision":0,"max_side_px":null})", true},
      {"orbel_view_save.input", R"({"session_id":"s","operation_id":"o","view_revision":0})", false},
      {"orbel_view_undo.input", R"({"session_id":"s","operation_id":"o","transaction_id":"t","expected_view_revision":1})", true},
      {"orbel_artifact_read.input", R"({"session_id":"s","artifact_id":"a","representation":"image"})", true},
      {"orbel_artifact_read.input", R"({"session_id":"s","artifact_id":"a","representation":"png"})", false},
      {"orbel_jobs.output", R"({"api_version":"1","ok":true,"request_id":"r","data":{"jobs":[{"job_id":"j","kind":"k","label":"l","state":"publishing","elapsed_seconds":1}],"waited_without_change":false}})", true},
      {"orbel_jobs.output", R"({"api_version":"1","ok":true,"request_id":"r","data":{"jobs":[{"job_id":"j","kind":"k","label":"l","state":"paused","elapsed_seconds":1}],"waited_without_change":false}})", false},
      {"orbel_query.output", R"({"api_version":"1","ok":true,"request_id":"r","data":{"kind":"table","scope_id":"c","columns":["id"],"column_notes":[],"rows":[["a",1.5,null,true,"9007199254740993"]],"total":1,"truncated":false,"semantics":"exact","nulls":0}})", true},
      {"orbel_query.output", R"({"api_version":"1","ok":true,"request_id":"r","data":{"kind":"table","scope_id":"c","columns":["id"],"column_notes":[],"rows":[[{"x":1}]],"total":1,"truncated":false,"semantics":"exact","nulls":0}})", false},
      {"orbel_inspect.output", R"({"api_version":"1","ok":true,"request_id":"r","data":{},"extra":1})", true},
      {"orbel_capabilities.output", R"({"api_version":"1","ok":true,"request_id":"r","view_revision":-1})", false},
  };
  // Every output document: the three required members alone, null data, each code.
  for (const ToolSpec& row : tool_table()) {
    const std::string doc = std::string(row.name) + ".output";
    // An answer with ok true but no data is valid: the document does not tie ok to the presence of
    // data or error.
    cases.push_back({doc, R"({"api_version":"1","ok":true,"request_id":"r"})", true});
    cases.push_back({doc, R"({"api_version":"1","ok":true,"request_id":"r","data":null})", true});
    cases.push_back({doc, R"({"ok":true,"request_id":"r"})", false});
    // Running over the name table means a new error code is covered here without a change to this
    // list.
    for (std::string_view code : kErrorCodeNames)
      cases.push_back({doc, R"({"api_version":"1","ok":false,"request_id":"r","error":{"code":")" + std::string(code) +
                                R"(","message":"m","retryable":false}})", true});
    // The code "internal" must stay outside kErrorCodeNames, or this case would contradict the
    // loop above.
    cases.push_back({doc, R"({"api_version":"1","ok":false,"request_id":"r","error":{"code":"internal","message":"m","retryable":false}})", false});
  }
  return cases;
}

// Builds {"documents":{name: schema},"cases":[[name, instance],...]}. All schemas are sent once
// and each case refers to its own by name, so one run of a peer covers every case.
std::string validator_task(const std::vector<Case>& cases) {
  json::Object documents;
  for (const ToolSpec& row : tool_table()) {
    documents.set(std::string(row.name) + ".input", row.input_schema());
    documents.set(std::string(row.name) + ".output", row.output_schema());
  }
  json::Value::Array list;
  for (const Case& c : cases) {
    auto instance = json::parse(c.instance);
    // Uses EXPECT because ASSERT returns without a value and so compiles only in a void function.
    // Text that does not parse is reported and replaced by null, which keeps the later cases at
    // their positions.
    EXPECT_TRUE(instance.has_value()) << c.instance;
    list.push_back(json::Value(json::Value::Array{json::Value(c.document), instance.value_or(json::Value())}));
  }
  json::Object task;
  task.set("documents", json::Value(std::move(documents)));
  task.set("cases", json::Value(std::move(list)));
  return json::write_compact(json::Value(std::move(task))).value_or("");
}

// A line "1" means that the peer accepted the instance; any other line without the "bad " prefix
// counts as a refusal.
void expect_verdicts(const std::string& peer, const std::string& out, const std::vector<Case>& cases) {
  std::istringstream lines(out);
  std::string line;
  std::size_t i = 0;
  while (std::getline(lines, line)) {
    // These lines carry no verdict for a case, so they fail the test without moving i on; counting
    // them would shift every later verdict by one.
    if (line.starts_with("bad ")) {
      ADD_FAILURE() << peer << ": " << line;
      continue;
    }
    // Stops before reading past the end when the peer prints more verdicts than there are cases.
    ASSERT_LT(i, cases.size()) << peer;
    EXPECT_EQ(line == "1", cases[i].valid) << peer << ": " << cases[i].document << " " << cases[i].instance;
    ++i;
  }
  // Catches the opposite: a peer that stopped early would otherwise pass on the lines it did
  // print.
  EXPECT_EQ(i, cases.size()) << peer;
}

// What the decoder accepts the input document accepts too (the reverse need
// not hold: the decoder also refuses integers beyond their width and the like).
TEST(SchemaDocuments, DecoderAcceptsNothingTheInputDocumentRefuses) {
  for (const Case& c : validator_cases()) {
    // The marked cases are left out because there the decoder accepts what the document refuses,
    // such as {"kind":"all","ids":[]} as a source.
    if (!c.document.ends_with(".input") || c.unit_with_extra_keys) continue;
    // Six is the length of ".input", so "orbel_query.input" becomes "orbel_query".
    const std::string tool = c.document.substr(0, c.document.size() - 6);
    auto args = json::parse(c.instance);
    ASSERT_TRUE(args.has_value());
    // Only an accepted instance proves anything here; when the decoder refuses a valid one, the
    // case passes in silence. The comparison is with the table's verdict, which the two peer tests
    // check against the real documents.
    if (parse_request(tool, std::move(*args)).has_value()) {
      EXPECT_TRUE(c.valid) << c.document << " " << c.instance;
    }
  }
}

// Written records of every tool, drawn at random: arguments against the input
// document, answers in a success envelope against the output document.
using AnswerData = std::tuple<CapabilitiesData, SessionsData, InspectData, ScopeData, QueryData, JobStarted, JobsData,
                              JobCancelData, ViewEditData, ViewEditData, PreviewData, ViewSaveData, ViewEditData,
                              ArtifactData>;

// Pairs Request and AnswerData by index, so both must follow the order of kToolNames; ViewEditData
// appears three times because apply, frame and undo give the same kind of answer. With 14 tools,
// 40 rounds and two records each, this makes 1120 cases. All draws come from one fixed-seed
// generator in tool order, so adding or moving a tool changes the records drawn for those after
// it.
template <std::size_t... I>
std::vector<Case> written_records(std::index_sequence<I...>) {
  std::vector<Case> cases;
  testing::Draw draw(20261217);
  // The index arrives as the type of an argument, so the lambda can deduce K and use it as a
  // template argument for the record types.
  auto add = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
    const std::string tool(kToolNames[K]);
    for (int round = 0; round < 40; ++round) {
      const auto args = draw.make<std::variant_alternative_t<K, Request>>();
      // A failed write gives an empty text, which validator_task then reports as an instance that
      // does not parse.
      cases.push_back({tool + ".input", json::write_compact(args).value_or(""), true});
      const auto data = draw.make<std::tuple_element_t<K, AnswerData>>();
      cases.push_back({tool + ".output", envelope_text(success_envelope("r", {}, json::to_value(data))), true});
    }
  };
  (add(std::integral_constant<std::size_t, I>{}), ...);
  return cases;
}

TEST(SchemaDocuments, WrittenRecordsValidateUnderBothPeers) {
  const auto cases = written_records(std::make_index_sequence<std::variant_size_v<Request>>{});
  // Each peer runs if it is present, whether or not the other is. That is why the skip comes last:
  // placed first, it would end the test before the available peer had run.
  if (auto why = testing::python_module_missing("jsonschema"); why.empty()) {
    const auto out = testing::run_python_peer("schema_check.py", validator_task(cases));
    ASSERT_TRUE(out.has_value());
    expect_verdicts("jsonschema", *out, cases);
  }
  if (auto why = node_peer_missing(); why.empty()) {
    const auto out = run_schema_check(validator_task(cases));
    ASSERT_TRUE(out.has_value());
    expect_verdicts("ajv", *out, cases);
  }
  // Marks the run as incomplete when at least one peer did not take part. Failures recorded above
  // still count as failures.
  if (!testing::python_module_missing("jsonschema").empty() || !node_peer_missing().empty())
    GTEST_SKIP() << "python3-jsonschema or npm ajv is missing (scripts/install-deps.sh)";
}

TEST(SchemaDocuments, PythonJsonschemaPeerAcceptsDocumentsAndAgreesWithTable) {
  if (auto why = testing::python_module_missing("jsonschema"); !why.empty()) GTEST_SKIP() << why;
  const auto cases = validator_cases();
  const auto out = testing::run_python_peer("schema_check.py", validator_task(cases));
  // A peer that cannot be run ends the test here, as there would be no output to pair with the
  // cases.
  ASSERT_TRUE(out.has_value());
  expect_verdicts("jsonschema", *out, cases);
}

// Repeats the table under a second, independent validator, so a verdict does not rest on how one
// library reads the schema.
TEST(SchemaDocuments, AjvPeerCompilesDocumentsAndAgreesWithTable) {
  if (auto why = node_peer_missing(); !why.empty()) GTEST_SKIP() << why;
  const auto cases = validator_cases();
  const auto out = run_schema_check(validator_task(cases));
  ASSERT_TRUE(out.has_value());
  expect_verdicts("ajv", *out, cases);
}

}  // namespace
}  // namespace orbel::control_api
