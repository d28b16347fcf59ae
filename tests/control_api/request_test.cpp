/*
 * Checks how parse_request turns a tool name and JSON arguments into a typed Request, or into a
 * ControlError with an exact code and message. Small helpers assemble JSON text around the part
 * under test, call() reads and decodes it, and check_rows() compares the outcome with a table of
 * expectations. Depth limits are tested apart from the tables, because that error also carries a
 * field path, which check_rows() refuses. The last test goes through decoded() and compares the
 * values held by the request, which the tables do not look at. The tests share no mutable state
 * and can run in any order.
 */
#include "control_api/request.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace orbel::control_api {
namespace {

// One expected outcome for a tool call. The tool and code are views, so what they point at must
// outlive the row; the tables use string literals and the constants below. The arguments are an
// owned string because many rows build them at run time from the helpers.
struct Row {
  std::string_view tool;
  std::string args;           // JSON text
  std::string_view code;      // "" for a call that decodes
  // Compared in full, not as a prefix or substring. Left empty in rows that decode, where it is
  // not read.
  std::string message;
};

// Runs the two stages in sequence: the text reader, then the decoder. Text that is not valid JSON
// is a mistake in the test itself, so it is reported here instead of being taken for a decoder
// error. EXPECT with an explicit return is used because the ASSERT macros need a function
// returning void.
std::expected<Request, ControlError> call(std::string_view tool, std::string_view args) {
  auto v = json::parse(args);
  EXPECT_TRUE(v.has_value()) << args << ": " << v.error().display();
  // The default error only lets the caller carry on after the failure above has been recorded. It
  // stands for no particular decoding result.
  if (!v) return std::unexpected(ControlError{});
  return parse_request(tool, std::move(*v));
}

// Decodes each row and checks either success or the whole error. It has to return void for
// ASSERT_FALSE to compile. When that assertion fails it leaves this function, so the later rows of
// the same table are not run, while failed EXPECT checks let the loop continue.
void check_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    // Adds the tool and arguments to any failure message in this iteration, since the line number
    // alone would not tell the rows apart. The tool is copied to a string because a string_view
    // cannot be joined with + to a literal here.
    SCOPED_TRACE(std::string(row.tool) + " " + row.args);
    auto r = call(row.tool, row.args);
    if (row.code.empty()) {
      // The conditional keeps error() from being read on a value. The streamed text is evaluated
      // when the check fails, but the guard makes the expression valid in either state.
      EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
      if (r) {
        // Maps the decoded alternative back to its tool name, which shows that the arguments were
        // decoded as the type belonging to this tool and not merely that something decoded. The
        // field values are not examined here; DecodedValues does that for selected calls.
        EXPECT_EQ(tool_name(*r), row.tool);
      }
      continue;
    }
    ASSERT_FALSE(r.has_value());
    // Compares the textual name of the code, so the table pins both the chosen code and its
    // spelling.
    EXPECT_EQ(error_code_name(r.error().code), row.code);
    // Exact equality means that the wording, the order of names in an "expected one of" list and
    // the formatting of echoed values are all fixed by the tables. Reordering the members or
    // variants of a type can therefore break rows that seem unrelated.
    EXPECT_EQ(r.error().message, row.message);
    EXPECT_FALSE(r.error().retryable);
    // The table covers errors without a field path. The depth error has one, present but empty,
    // which is why nested(33) is checked outside the tables.
    EXPECT_FALSE(r.error().field_path.has_value());
    // One check for four optional members: if any of them is set, the disjunction is true and the
    // row fails. Decoding errors in the tables carry none of this additional state.
    EXPECT_FALSE(r.error().current_view_revision || r.error().current_catalog_revision || r.error().recovery ||
                 r.error().details);
  }
}

// Doubles as the marker that check_rows() tests with empty(), so a row using it expects a decoded
// request and its message is ignored.
constexpr std::string_view kOk = "";
constexpr std::string_view kInvalid = "INVALID_ARGUMENT";
constexpr std::string_view kUnknown = "UNKNOWN_FIELD";
// Expected when the tool name itself is not recognised, as opposed to a fault in the arguments.
constexpr std::string_view kTool = "UNSUPPORTED_CAPABILITY";

// Arguments of a view edit around a patch, and of a scope around its source and edges.
std::string apply(std::string patch) {
  // The patch is pasted in as raw JSON, so a string must bring its own quotes. The result starts
  // with an opening brace at index 0, and some rows rely on that: insert(1, ...) adds another
  // top-level member, whose text must end with a comma.
  return R"({"session_id":"s","operation_id":"o","expected_view_revision":3,"patch":)" + patch + "}";
}
std::string scope(std::string source, std::string edges) {
  // Edges are written after the source, but the decoder visits keys in byte order, so a fault in
  // the edges is reported before one in the source.
  return R"({"session_id":"s","source":)" + source + R"(,"edges":)" + edges + "}";
}
std::string query(std::string q) { return R"({"session_id":"s","scope_id":"c","query":)" + q + "}"; }
// The extra text is either empty or begins with a comma, as it follows the last fixed member
// directly. It may repeat a fixed key: adding "analysis":5 makes the call fail on the integer 5,
// so the later of the two values is the one decoded.
std::string run(std::string extra) {
  return R"({"session_id":"s","operation_id":"o","analysis":"degree","scope_id":"c")" + extra + "}";
}
// Like apply(), this starts with the opening brace, so rows can insert a further top-level member
// at index 1.
std::string frame(std::string target) {
  return R"({"session_id":"s","operation_id":"o","expected_view_revision":1,"target":)" + target + "}";
}
// Needs a depth of at least 3. At 2 or less neither loop runs, "p" gets no value and the text is
// not valid JSON.
std::string nested(int depth) {
  // An object holding `parameters` holding arrays: total depth `depth`.
  std::string inner;
  // Two levels are already taken by the argument object and the parameters object. A depth of 32
  // therefore gives 30 opening and 30 closing brackets, and a depth of 3 gives a single empty
  // array.
  for (int i = 0; i < depth - 2; ++i) inner += "[";
  for (int i = 0; i < depth - 2; ++i) inner += "]";
  return run(R"(,"parameters":{"p":)" + inner + "}");
}

// A top-level null is read as an empty argument object: it succeeds for tools without required
// members, while orbel_inspect reports its missing session_id. Tool names must match exactly, so a
// different case or a trailing space makes them unknown. The name is looked up before the members
// are decoded, which is why "orbel_sessions " with a bogus key reports the tool and not the key.
TEST(ParseRequestTest, ToolNamesNestingAndNullArguments) {
  // The last row sits exactly on the limit: nested(32) is accepted. The block after the table goes
  // one level further.
  check_rows({
      {"orbel_sessions", "null", kOk, ""},
      {"orbel_capabilities", "null", kOk, ""},
      {"orbel_inspect", "null", kInvalid, "missing field `session_id`"},
      {"orbel_view_apply", "null", kInvalid, "missing field `session_id`"},
      {"orbel_sessions", "5", kInvalid, "invalid type: integer `5`, expected struct SessionsArgs"},
      {"orbel_query", "\"s\"", kInvalid, "invalid type: string \"s\", expected struct QueryArgs"},
      {"orbel_query", "true", kInvalid, "invalid type: boolean `true`, expected struct QueryArgs"},
      {"sessions", "{}", kTool, "unknown tool `sessions`"},
      {"orbel_Sessions", "{}", kTool, "unknown tool `orbel_Sessions`"},
      {"orbel_sessions ", R"({"bogus":1})", kTool, "unknown tool `orbel_sessions `"},
      {"", "{}", kTool, "unknown tool ``"},
      {"orbel_analysis_run", nested(32), kOk, ""},
  });
  // The same error is expected for a real tool and for an unknown one, which fixes the order of
  // the checks: depth is measured before the tool name is looked up.
  for (std::string_view tool : {"orbel_analysis_run", "no_such_tool"}) {
    auto r = call(tool, nested(33));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, ErrorCode::InvalidArgument);
    EXPECT_EQ(r.error().message, "arguments nest too deeply");
    // Has to stop the test on failure, because the next line dereferences the optional. Present
    // but empty differs here from absent, which is what check_rows() demands of the other errors.
    ASSERT_TRUE(r.error().field_path.has_value());
    EXPECT_EQ(*r.error().field_path, "");
  }
}

// Depth is the longest chain of nested arrays and objects, not their total number. A scalar adds
// nothing, so 3 has depth 0 and [] has depth 1. In {"a":[],"b":{"c":{"d":[[]]}}} the path through
// b counts three objects and two arrays, giving 5, and the shallow sibling a does not change that.
TEST(ParseRequestTest, NestingDepthCountsContainersAndStopsPastTheLimit) {
  const std::pair<std::string_view, std::uint32_t> cases[] = {
      {"null", 0}, {"3", 0}, {"\"x\"", 0}, {"[]", 1}, {"{}", 1}, {R"({"a":[1,2]})", 2}, {"[[[]]]", 3},
      {R"({"a":[],"b":{"c":{"d":[[]]}}})", 5}, {"[1,[2,[3]],{}]", 3},
  };
  // The parse result is dereferenced without a check, so each text in the list must be valid JSON.
  for (const auto& [text, depth] : cases) EXPECT_EQ(nesting_depth(*json::parse(text)), depth) << text;
  std::string deep(100, '[');
  deep += std::string(100, ']');
  // One hundred nested arrays yield one more than the limit, not 100. The count stops as soon as
  // the limit is passed, so a result of kMaxArgumentDepth + 1 means "too deep" and is not an exact
  // depth.
  EXPECT_EQ(nesting_depth(*json::parse(deep)), kMaxArgumentDepth + 1);
}

// Two separate limits apply, one after the other. Depths from 33 to 127 get through the reader and
// are refused by parse_request, whereas from 128 on the reader fails and there is no value to hand
// over. Raising the decoder's limit beyond 127 would have no effect on text input without changing
// the reader too.
TEST(ParseRequestTest, ReaderDepthLimitBeforeDecoding) {
  // The text reader takes 127 levels and refuses 128; the decoder then
  // refuses anything past 32.
  auto text = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  auto v127 = json::parse(text(127));
  ASSERT_TRUE(v127.has_value());
  // Calls parse_request directly, since the reading step has been checked separately above. An
  // array inside an array is also the wrong type for session_id, but the depth message is expected
  // because that check comes first.
  auto r = parse_request("orbel_sessions", std::move(*v127));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "arguments nest too deeply");
  auto v128 = json::parse(text(128));
  ASSERT_FALSE(v128.has_value());
  // This message belongs to the reader's own error type, not to ControlError, so it is read from
  // the parse result.
  EXPECT_EQ(v128.error().message, "recursion limit exceeded");
}

// Fixes which of several faults is reported. Keys are handled in byte order and the first fault
// ends decoding, be it a bad value or an unknown key; missing members are looked for after the
// keys. For {"zzz":1,"yyy":2} the answer is yyy, although zzz is written first and session_id is
// absent. Tagged objects differ in one point: their tag is resolved before the other keys.
TEST(ParseRequestTest, DecodingRulesAndFaultOrder) {
  // Integer members take integers only: 3.0 is a type fault although its value is whole, while -1
  // and 4294967296 for a u32 are value faults. The limits themselves, 4294967295 for u32 and
  // 18446744073709551615 for u64, decode. In the other direction an integer is accepted where a
  // float is wanted, as with wall_seconds 7. Null is accepted for optional members such as wait_ms
  // and refused for required ones such as session_id.
  check_rows({
      // Keys in byte order: a bad value under an earlier key wins over a later unknown key ...
      {"orbel_analysis_run", run(R"(,"zeta":1,"analysis":5)"), kInvalid,
       "invalid type: integer `5`, expected a string"},
      {"orbel_jobs", R"({"session_id":"s","wait_ms":"x","zzz":1})", kInvalid,
       "invalid type: string \"x\", expected u64"},
      // ... an earlier unknown key wins over a later bad value, and over a missing field.
      {"orbel_sessions", R"({"session_id":5,"aaa":1})", kUnknown, "unknown field `aaa`, expected `session_id`"},
      {"orbel_inspect", R"({"zzz":1,"yyy":2})", kUnknown,
       "unknown field `yyy`, expected one of `session_id`, `sections`, `offset`, `limit`"},
      {"orbel_scope_create", R"({"zzz":1})", kUnknown,
       "unknown field `zzz`, expected one of `session_id`, `source`, `edges`, `expected_view_revision`"},
      // A bad tag is reported before an unknown key that sorts before "kind".
      {"orbel_scope_create", scope(R"({"aaa":1,"kind":"bogus"})", R"({"kind":"all"})"), kInvalid,
       "unknown variant `bogus`, expected one of `all`, `display`, `selection`, `nodes`"},
      // `edges` sorts first, then `session_id`, then `source`.
      {"orbel_scope_create", R"({"session_id":5,"source":{"kind":"x"},"edges":{"kind":"y"}})", kInvalid,
       "unknown variant `y`, expected one of `all`, `display`, `selector`"},
      {"orbel_scope_create", R"({"session_id":5,"source":{"kind":"x"},"edges":{"kind":"all"}})", kInvalid,
       "invalid type: integer `5`, expected a string"},
      // Keys are shown as received, unescaped; the value description escapes.
      {"orbel_sessions", R"({"a\"b":1})", kUnknown, "unknown field `a\"b`, expected `session_id`"},
      {"orbel_jobs", R"({"session_id":"s","wait_ms":"a\"b\\c\t\r\n\u0000\u0001\u200b\u00a0\u2028\ue000\u0378'é x"})",
       kInvalid,
       "invalid type: string \"a\\\"b\\\\c\\t\\r\\n\\0\\u{1}\\u{200b}\\u{a0}\\u{2028}\\u{e000}\\u{378}'é x\", "
       "expected u64"},
      // Numbers through real fields.
      {"orbel_jobs", R"({"session_id":"s","wait_ms":-1})", kInvalid, "invalid value: integer `-1`, expected u64"},
      {"orbel_jobs", R"({"session_id":"s","wait_ms":1.5})", kInvalid,
       "invalid type: floating point `1.5`, expected u64"},
      {"orbel_jobs", R"({"session_id":"s","wait_ms":3.0})", kInvalid,
       "invalid type: floating point `3.0`, expected u64"},
      {"orbel_jobs", R"({"session_id":"s","wait_ms":1000.0})", kInvalid,
       "invalid type: floating point `1000.0`, expected u64"},
      {"orbel_jobs", R"({"session_id":"s","wait_ms":1e21})", kInvalid,
       "invalid type: floating point `1000000000000000000000.0`, expected u64"},
      // A 21-digit integer is beyond 64 bits: the reader keeps it as a float.
      {"orbel_jobs", R"({"session_id":"s","wait_ms":100000000000000000000})", kInvalid,
       "invalid type: floating point `100000000000000000000.0`, expected u64"},
      {"orbel_jobs", R"({"session_id":"s","wait_ms":"7"})", kInvalid, "invalid type: string \"7\", expected u64"},
      {"orbel_jobs", R"({"session_id":"s","wait_ms":18446744073709551615})", kOk, ""},
      {"orbel_jobs", R"({"session_id":"s","wait_ms":null})", kOk, ""},
      {"orbel_jobs", R"({"session_id":null})", kInvalid, "invalid type: unit value, expected a string"},
      {"orbel_inspect", R"({"session_id":"s","limit":4294967296})", kInvalid,
       "invalid value: integer `4294967296`, expected u32"},
      {"orbel_inspect", R"({"session_id":"s","limit":4294967295,"offset":0})", kOk, ""},
      {"orbel_inspect", R"({"session_id":"s","offset":-1})", kInvalid, "invalid value: integer `-1`, expected u32"},
      {"orbel_inspect", R"({"session_id":"s","offset":2.5})", kInvalid,
       "invalid type: floating point `2.5`, expected u32"},
      {"orbel_analysis_run", run(R"(,"limits":{"wall_seconds":7})"), kOk, ""},
      {"orbel_analysis_run", run(R"(,"limits":{"wall_seconds":"7"})"), kInvalid,
       "invalid type: string \"7\", expected f64"},
      // A list fails with its element's message; the position is not named.
      {"orbel_jobs", R"({"session_id":"s","job_ids":["a",1]})", kInvalid,
       "invalid type: integer `1`, expected a string"},
  });
}

// Plain name enums have two accepted forms: the name as a string, or an object with that name as
// its single key and null or {} as the value. Objects with no key or two keys are refused, and so
// is any other payload, such as 1. Names are case sensitive. The list of valid names reads "`a` or
// `b`" for two choices and "one of" for three or more.
TEST(ParseRequestTest, NameEnums) {
  // Takes the whole value of the sections member, brackets included, so that rows can also pass
  // something that is not an array. Null is refused there: the member may be left out, but it is
  // not an optional. The section member of orbel_capabilities, by contrast, does accept null.
  auto inspect = [](std::string sections) { return R"({"session_id":"s","sections":)" + sections + "}"; };
  check_rows({
      {"orbel_inspect", inspect(R"(["state",{"results":null},{"history":{}}])"), kOk, ""},
      {"orbel_inspect", inspect(R"([{"results":1}])"), kInvalid, "invalid type: integer `1`, expected unit"},
      {"orbel_inspect", inspect(R"([{"results":null,"state":null}])"), kInvalid,
       "invalid value: map, expected map with a single key"},
      {"orbel_inspect", inspect("[{}]"), kInvalid, "invalid value: map, expected map with a single key"},
      {"orbel_inspect", inspect("[3]"), kInvalid, "invalid type: integer `3`, expected string or map"},
      {"orbel_inspect", inspect(R"(["State"])"), kInvalid,
       "unknown variant `State`, expected one of `schema`, `state`, `results`, `layouts`, `history`"},
      {"orbel_inspect", inspect(R"([{"bogus":null}])"), kInvalid,
       "unknown variant `bogus`, expected one of `schema`, `state`, `results`, `layouts`, `history`"},
      {"orbel_inspect", inspect("null"), kInvalid, "invalid type: unit value, expected a sequence"},
      {"orbel_inspect", inspect("\"state\""), kInvalid, "invalid type: string \"state\", expected a sequence"},
      {"orbel_capabilities", R"({"section":"Limits"})", kInvalid,
       "unknown variant `Limits`, expected one of `summary`, `analyses`, `limits`, `errors`"},
      {"orbel_capabilities", R"({"section":"summary","analysis":"ppr","session_id":null})", kOk, ""},
      {"orbel_capabilities", R"({"section":null})", kOk, ""},
      {"orbel_artifact_read", R"({"session_id":"s","artifact_id":"a","representation":"IMAGE"})", kInvalid,
       "unknown variant `IMAGE`, expected `metadata` or `image`"},
      {"orbel_artifact_read", R"({"session_id":"s","artifact_id":"a","representation":{}})", kInvalid,
       "invalid value: map, expected map with a single key"},
      {"orbel_artifact_read", R"({"session_id":"s","artifact_id":"a","representation":{"image":1}})", kInvalid,
       "invalid type: integer `1`, expected unit"},
      {"orbel_artifact_read", R"({"session_id":"s","artifact_id":"a","representation":3})", kInvalid,
       "invalid type: integer `3`, expected string or map"},
      {"orbel_artifact_read", R"({"session_id":"s","artifact_id":"a","format":"png"})", kUnknown,
       "unknown field `format`, expected one of `session_id`, `artifact_id`, `representation`"},
  });
}

// Structs can also be given as arrays, with members in declared order. Trailing members may be
// left out if they are optional or have a default. When a required one is missing, the reported
// length is its index, not the array's size: ["s","o",1] for orbel_view_apply has three elements,
// the absent label at index 3 is allowed, and the absent patch at index 4 gives "invalid length
// 4". With too many elements the real size is reported, and the wording changes to "elements in
// sequence".
TEST(ParseRequestTest, PositionalForms) {
  // For tagged unions the first element is the tag and lengths count what follows it, so ["nodes"]
  // has length 0 and ["all",1] has length 1. Elements are decoded before the size is judged:
  // ["selector",1,2,3,4,5] fails on the integer 1, whereas the same array with four nulls before
  // the 5 reaches the length check and reports 5 against 4. An empty array has no tag and reports
  // the missing kind.
  check_rows({
      {"orbel_sessions", "[]", kOk, ""},
      {"orbel_capabilities", "[]", kOk, ""},
      {"orbel_sessions", R"(["s",1])", kInvalid, "invalid length 2, expected 1 element in sequence"},
      {"orbel_capabilities", R"([null,null,null,null])", kInvalid, "invalid length 4, expected 3 elements in sequence"},
      {"orbel_inspect", "[]", kInvalid, "invalid length 0, expected struct InspectArgs with 4 elements"},
      {"orbel_inspect", R"(["s"])", kOk, ""},
      {"orbel_inspect", R"(["s",[],null,null,1])", kInvalid, "invalid length 5, expected 4 elements in sequence"},
      {"orbel_scope_create", R"(["s",{"kind":"all"}])", kInvalid,
       "invalid length 2, expected struct ScopeCreateArgs with 4 elements"},
      {"orbel_scope_create", R"(["s",["all"],["selector",["t"],null,"9",0.5]])", kOk, ""},
      {"orbel_scope_create", R"(["s",["all"],["all"],1,2])", kInvalid,
       "invalid length 5, expected 4 elements in sequence"},
      {"orbel_scope_create", R"(["s",["nodes"],["all"]])", kInvalid,
       "invalid length 0, expected struct variant ScopeSource::Nodes with 1 element"},
      {"orbel_scope_create", R"(["s",["all",1],["all"]])", kInvalid,
       "invalid length 1, expected 0 elements in sequence"},
      {"orbel_scope_create", R"(["s",["all"],["selector",1,2,3,4,5]])", kInvalid,
       "invalid type: integer `1`, expected a sequence"},
      {"orbel_scope_create", R"(["s",["all"],["selector",null,null,null,null,5]])", kInvalid,
       "invalid length 5, expected 4 elements in sequence"},
      {"orbel_scope_create", R"(["s",[],["all"]])", kInvalid, "missing field `kind`"},
      {"orbel_query", R"(["s","c",["top_k",{"kind":"property","name":"x"}]])", kInvalid,
       "invalid length 1, expected struct variant Query::TopK with 4 elements"},
      {"orbel_query", R"(["s","c",["top_k",{"kind":"property","name":"x"},5]])", kOk, ""},
      {"orbel_query", R"(["s","c",["node"]])", kOk, ""},
      {"orbel_query", R"(["s","c"])", kInvalid, "invalid length 2, expected struct QueryArgs with 3 elements"},
      {"orbel_query", R"(["s","c",["node"],1])", kInvalid, "invalid length 4, expected 3 elements in sequence"},
      {"orbel_query", R"(["s","c",["neighbors","n"]])", kInvalid,
       "invalid length 1, expected struct variant Query::Neighbors with 5 elements"},
      {"orbel_query", R"(["s","c",["table"]])", kInvalid,
       "invalid length 0, expected struct variant Query::Table with 4 elements"},
      {"orbel_query", R"(["s","c",["table",[["result"]]]])", kInvalid,
       "invalid length 0, expected struct variant ColumnRef::Result with 2 elements"},
      {"orbel_query", R"(["s","c",["table",[],[]]])", kInvalid,
       "invalid length 0, expected struct OrderBy with 2 elements"},
      {"orbel_view_apply", R"(["s","o"])", kInvalid,
       "invalid length 2, expected struct ViewApplyArgs with 6 elements"},
      {"orbel_view_apply", R"(["s","o",1])", kInvalid,
       "invalid length 4, expected struct ViewApplyArgs with 6 elements"},
      {"orbel_view_apply", R"(["s","o",1,null])", kInvalid,
       "invalid length 4, expected struct ViewApplyArgs with 6 elements"},
      {"orbel_view_apply", R"(["s","o",1,null,{}])", kOk, ""},
      {"orbel_view_apply", R"(["s","o",1,null,{},true,1])", kInvalid,
       "invalid length 7, expected 6 elements in sequence"},
      {"orbel_view_apply", apply("[null,null,null,null,null,null,null,null,null,null]"), kInvalid,
       "invalid length 10, expected 9 elements in sequence"},
      {"orbel_view_apply", apply(R"({"labels":[true,"name"]})"), kOk, ""},
      {"orbel_view_apply", apply(R"({"labels":[true,"name",false,1]})"), kInvalid,
       "invalid length 4, expected 3 elements in sequence"},
      {"orbel_view_apply", apply(R"({"focus":["path","a","b"]})"), kOk, ""},
      {"orbel_view_apply", apply(R"({"focus":["path","a"]})"), kInvalid,
       "invalid length 1, expected struct variant FocusPatch::Path with 2 elements"},
      {"orbel_view_apply", apply(R"({"focus":["neighborhood","a","out"]})"), kInvalid,
       "invalid length 2, expected struct variant FocusPatch::Neighborhood with 3 elements"},
      {"orbel_view_apply", apply(R"({"focus":["neighborhood","a","out",1,2]})"), kInvalid,
       "invalid length 4, expected 3 elements in sequence"},
      {"orbel_view_apply", apply(R"({"focus":["clear",1]})"), kInvalid,
       "invalid length 1, expected 0 elements in sequence"},
      {"orbel_view_apply", apply(R"({"selection":["node"]})"), kInvalid,
       "invalid length 0, expected struct variant SelectionPatch::Node with 1 element"},
      {"orbel_analysis_run", R"(["s","o","a","c"])", kOk, ""},
      {"orbel_analysis_run", R"(["s","o","a"])", kInvalid,
       "invalid length 3, expected struct AnalysisRunArgs with 7 elements"},
      {"orbel_analysis_run", R"(["s","o","a","c",{},null,null,1])", kInvalid,
       "invalid length 8, expected 7 elements in sequence"},
      {"orbel_analysis_run", run(R"(,"limits":[])"), kOk, ""},
      {"orbel_analysis_run", run(R"(,"limits":[30,"1024",3])"), kInvalid,
       "invalid length 3, expected 2 elements in sequence"},
      {"orbel_jobs", R"(["s"])", kOk, ""},
      {"orbel_jobs", "[]", kInvalid, "invalid length 0, expected struct JobsArgs with 3 elements"},
      {"orbel_job_cancel", R"(["s","j"])", kInvalid,
       "invalid length 2, expected struct JobCancelArgs with 3 elements"},
      {"orbel_job_cancel", R"(["s","j","o","x"])", kInvalid, "invalid length 4, expected 3 elements in sequence"},
      {"orbel_artifact_read", R"(["s"])", kInvalid,
       "invalid length 1, expected struct ArtifactReadArgs with 3 elements"},
      {"orbel_artifact_read", R"(["s","a"])", kOk, ""},
      {"orbel_view_frame", R"(["s","o",1])", kInvalid,
       "invalid length 3, expected struct ViewFrameArgs with 5 elements"},
      {"orbel_view_frame", R"(["s","o",1,["nodes",["a"]]])", kOk, ""},
      {"orbel_view_frame", R"(["s","o",1,["all"],0.1,1])", kInvalid,
       "invalid length 6, expected 5 elements in sequence"},
      {"orbel_view_frame", R"(["s","o",1,["scope"]])", kInvalid,
       "invalid length 0, expected struct variant FrameTarget::Scope with 1 element"},
      {"orbel_view_preview", R"(["s"])", kInvalid,
       "invalid length 1, expected struct ViewPreviewArgs with 4 elements"},
      {"orbel_view_preview", R"(["s",1])", kOk, ""},
      {"orbel_view_save", R"(["s","o",1])", kInvalid, "invalid length 3, expected struct ViewSaveArgs with 5 elements"},
      {"orbel_view_save", R"(["s","o",1,"n","f",1])", kInvalid, "invalid length 6, expected 5 elements in sequence"},
      {"orbel_view_undo", R"(["s","o","t"])", kInvalid,
       "invalid length 3, expected struct ViewUndoArgs with 4 elements"},
      {"orbel_view_undo", R"(["s","o","t",1])", kOk, ""},
  });
}

// The kind member selects the variant by name or by zero-based index in the order of the listed
// names. For a scope source, 3 means nodes and 4 is out of range; for edges, with three variants,
// 3 is already out of range. A negative or fractional number is not treated as an index at all and
// is reported as the wrong type. Unlike a name enum, a tagged union does not accept a bare string
// such as "all".
TEST(ParseRequestTest, TaggedUnions) {
  const std::string all = R"({"kind":"all"})";
  // Variants without members ignore extra keys, so {"kind":"all","ids":5,"zz":{}} decodes.
  // Variants with members reject unknown keys, and the message lists that variant's own members
  // without kind. This leniency holds for the object form; the positional ["all",1] is refused.
  check_rows({
      {"orbel_scope_create", scope(R"({"kind":3,"ids":[]})", all), kOk, ""},
      {"orbel_scope_create", scope(R"({"kind":"all","ids":5,"zz":{}})", R"({"kind":"display","types":["t"]})"), kOk,
       ""},
      {"orbel_scope_create", scope(all, R"({"kind":"selector"})"), kOk, ""},
      {"orbel_scope_create", scope(all, R"({"kind":3})"), kInvalid,
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {"orbel_scope_create", scope(R"({"kind":4})", all), kInvalid,
       "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {"orbel_scope_create", scope(R"({"kind":-1})", all), kInvalid,
       "invalid type: integer `-1`, expected variant identifier"},
      {"orbel_scope_create", scope(R"({"kind":1.5})", all), kInvalid,
       "invalid type: floating point `1.5`, expected variant identifier"},
      {"orbel_scope_create", scope(R"({"kind":null})", all), kInvalid,
       "invalid type: unit value, expected variant identifier"},
      {"orbel_scope_create", scope(R"({"kind":[]})", all), kInvalid,
       "invalid type: sequence, expected variant identifier"},
      {"orbel_scope_create", scope(R"({"kind":"Nodes"})", all), kInvalid,
       "unknown variant `Nodes`, expected one of `all`, `display`, `selection`, `nodes`"},
      {"orbel_scope_create", scope(R"("all")", all), kInvalid,
       "invalid type: string \"all\", expected internally tagged enum ScopeSource"},
      {"orbel_scope_create", scope(all, "5"), kInvalid,
       "invalid type: integer `5`, expected internally tagged enum EdgeChoice"},
      {"orbel_scope_create", scope("{}", all), kInvalid, "missing field `kind`"},
      {"orbel_scope_create", scope(R"({"kind":"nodes"})", all), kInvalid, "missing field `ids`"},
      {"orbel_scope_create", scope(R"({"kind":"nodes","ids":[],"x":1})", all), kUnknown,
       "unknown field `x`, expected `ids`"},
      {"orbel_scope_create", scope(R"({"kind":"nodes","ids":"a"})", all), kInvalid,
       "invalid type: string \"a\", expected a sequence"},
      {"orbel_scope_create", scope(R"({"kind":"nodes","ids":["a",1]})", all), kInvalid,
       "invalid type: integer `1`, expected a string"},
      {"orbel_scope_create", scope(all, R"({"kind":"selector","foo":1})"), kUnknown,
       "unknown field `foo`, expected one of `types`, `window_from`, `window_to`, `min_weight`"},
      {"orbel_scope_create", scope(all, R"({"kind":"selector","window_from":1})"), kInvalid,
       "invalid type: integer `1`, expected a string"},
      {"orbel_scope_create", scope(all, R"({"kind":"selector","min_weight":"1"})"), kInvalid,
       "invalid type: string \"1\", expected f32"},
      {"orbel_scope_create", scope(all, R"({"kind":"selector","types":[1]})"), kInvalid,
       "invalid type: integer `1`, expected a string"},
      {"orbel_scope_create", R"({"session_id":"s","source":{"kind":"all"},"edges":{"kind":"all"},)"
                             R"("expected_view_revision":-1})",
       kInvalid, "invalid value: integer `-1`, expected u64"},
      {"orbel_scope_create", R"({"session_id":"s","source":{"kind":"all"},"edges":{"kind":"all"},)"
                             R"("expected_view_revision":0.5})",
       kInvalid, "invalid type: floating point `0.5`, expected u64"},
      {"orbel_scope_create", R"({"source":{"kind":"all"},"edges":{"kind":"all"}})", kInvalid,
       "missing field `session_id`"},
      {"orbel_view_frame", frame(R"({"kind":"all","id":5})"), kOk, ""},
      {"orbel_view_frame", frame(R"({"kind":"node","idx":1})"), kUnknown, "unknown field `idx`, expected `id`"},
      {"orbel_view_frame", frame(R"({"kind":"scope"})"), kInvalid, "missing field `scope_id`"},
      {"orbel_view_frame", frame(R"({"kind":4})"), kInvalid,
       "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {"orbel_view_frame", frame(R"({"kind":"everything"})"), kInvalid,
       "unknown variant `everything`, expected one of `all`, `node`, `nodes`, `scope`"},
      {"orbel_view_frame", R"({"session_id":"s","expected_view_revision":1})", kInvalid,
       "missing field `operation_id`"},
      {"orbel_view_frame", frame(R"({"kind":"all"})").insert(1, R"("padding_fraction":"x",)"), kInvalid,
       "invalid type: string \"x\", expected f64"},
  });
}

// Covers the four query variants and the column references and ordering nested in them. Two
// similar direction sets must not be mixed up: neighbors take out, in or both, while a degree
// column takes in, out or total. Each refuses the word that belongs to the other.
TEST(ParseRequestTest, Queries) {
  // A complete column reference, spliced into rows whose fault lies elsewhere, so that the column
  // itself cannot be the cause of the error.
  const std::string degree = R"({"kind":"degree","direction":"in"})";
  // Null is fine for optional members such as limit, offset, order_by and cursor, but not for
  // members that merely have a default, such as ascending or the columns of a node query. Columns
  // are required for a table, though the list may be empty. Decoding checks the type and not
  // whether the value is sensible, so k of 0 passes. Unknown keys win over missing members:
  // neighbors with just x reports x, not the absent id.
  check_rows({
      {"orbel_query", query(R"({"kind":"node"})"), kOk, ""},
      {"orbel_query", query(R"({"kind":"table"})"), kInvalid, "missing field `columns`"},
      {"orbel_query", query(R"({"kind":"table","columns":[]})"), kOk, ""},
      {"orbel_query", query(R"({"kind":"top_k","column":)" + degree + R"(,"k":10})"), kOk, ""},
      {"orbel_query", query(R"({"kind":3,"column":)" + degree + R"(,"k":0})"), kOk, ""},
      {"orbel_query", query(R"({"kind":4})"), kInvalid,
       "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {"orbel_query", query(R"({"kind":"top_k","column":)" + degree + R"(,"k":-1})"), kInvalid,
       "invalid value: integer `-1`, expected u32"},
      {"orbel_query", query(R"({"kind":"top_k","column":)" + degree + R"(,"k":10.0})"), kInvalid,
       "invalid type: floating point `10.0`, expected u32"},
      {"orbel_query", query(R"({"kind":"top_k","column":)" + degree + R"(,"k":4294967296})"), kInvalid,
       "invalid value: integer `4294967296`, expected u32"},
      {"orbel_query", query(R"({"kind":"top_k","column":)" + degree + R"(,"k":1,"ascending":null})"), kInvalid,
       "invalid type: unit value, expected a boolean"},
      {"orbel_query", query(R"({"kind":"node","columns":null})"), kInvalid,
       "invalid type: unit value, expected a sequence"},
      {"orbel_query",
       query(R"({"kind":"neighbors","id":"a","direction":"in","limit":null,"offset":null,"order_by":null})"), kOk,
       ""},
      {"orbel_query", query(R"({"kind":"table","columns":[],"order_by":null,"limit":null,"cursor":null})"), kOk, ""},
      {"orbel_query", query(R"({"kind":"neighbors","id":"a"})"), kInvalid, "missing field `direction`"},
      {"orbel_query", query(R"({"kind":"neighbours"})"), kInvalid,
       "unknown variant `neighbours`, expected one of `node`, `neighbors`, `table`, `top_k`"},
      {"orbel_query", query(R"({"kind":"neighbors","id":"a","direction":"total"})"), kInvalid,
       "unknown variant `total`, expected one of `out`, `in`, `both`"},
      {"orbel_query", query(R"({"kind":"top_k","k":1,"column":{"kind":"degree","direction":"both"}})"), kInvalid,
       "unknown variant `both`, expected one of `in`, `out`, `total`"},
      {"orbel_query", query(R"({"kind":"node","scope_id":"c"})"), kUnknown,
       "unknown field `scope_id`, expected one of `id`, `label`, `columns`"},
      {"orbel_query", query(R"({"kind":"neighbors","x":1})"), kUnknown,
       "unknown field `x`, expected one of `id`, `direction`, `limit`, `offset`, `order_by`"},
      {"orbel_query", query(R"({"kind":"table","x":1})"), kUnknown,
       "unknown field `x`, expected one of `columns`, `order_by`, `limit`, `cursor`"},
      {"orbel_query", query(R"({"kind":"top_k","x":1})"), kUnknown,
       "unknown field `x`, expected one of `column`, `k`, `ascending`, `include`"},
      {"orbel_query", query(R"({"kind":"node","columns":[{"kind":"property","name":"a","x":1}]})"), kUnknown,
       "unknown field `x`, expected `name`"},
      {"orbel_query", query(R"({"kind":"node","columns":[{"kind":"result","result_id":"r","col":1}]})"), kUnknown,
       "unknown field `col`, expected `result_id` or `column`"},
      {"orbel_query", query(R"({"kind":"node","columns":[{"kind":"degree","x":1}]})"), kUnknown,
       "unknown field `x`, expected `direction`"},
      {"orbel_query", query(R"({"kind":"node","columns":[["degree"]]})"), kInvalid,
       "invalid length 0, expected struct variant ColumnRef::Degree with 1 element"},
      {"orbel_query", query(R"({"kind":"node","columns":[5]})"), kInvalid,
       "invalid type: integer `5`, expected internally tagged enum ColumnRef"},
      {"orbel_query", query(R"({"kind":"node","columns":[{"kind":"none"}]})"), kInvalid,
       "unknown variant `none`, expected one of `property`, `result`, `degree`"},
      {"orbel_query", query(R"({"kind":"node","columns":[{"kind":3}]})"), kInvalid,
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {"orbel_query", query(R"({"kind":"table","columns":[],"order_by":{"column":)" + degree + R"(,"desc":true}})"),
       kUnknown, "unknown field `desc`, expected `column` or `descending`"},
      {"orbel_query", query(R"({"kind":"table","columns":[],"order_by":{"descending":true}})"), kInvalid,
       "missing field `column`"},
      {"orbel_query", query("\"node\""), kInvalid,
       "invalid type: string \"node\", expected internally tagged enum Query"},
      {"orbel_query", query("{}"), kInvalid, "missing field `kind`"},
      {"orbel_query", R"({"session_id":"s","scope_id":"c","query":{"kind":"node"},"x":1})", kUnknown,
       "unknown field `x`, expected one of `session_id`, `scope_id`, `query`"},
  });
}

// An empty patch decodes, but the patch member itself must be present and must not be null,
// although null stands for empty arguments at the top level. Members of the patch may be null. The
// flags inside a style patch, such as clear and clear_field, have defaults and refuse null, just
// as allow_context_result does next to an optional label.
TEST(ParseRequestTest, ViewApplyAndPatches) {
  // A pair such as domain needs exactly two elements, and its errors depend on where decoding
  // stops. [1] reports an array of length 2 as expected, and [1,2,3] reports 2 elements in
  // sequence. A surplus element is counted but not decoded, so [1,2,"x"] is a length fault, while
  // [1,"x",3] fails on the string. The order of the two values is not checked: [1,0] decodes.
  check_rows({
      {"orbel_view_apply", apply("{}"), kOk, ""},
      {"orbel_view_apply", R"({"session_id":"s","operation_id":"o","expected_view_revision":3})", kInvalid,
       "missing field `patch`"},
      {"orbel_view_apply", R"({"session_id":"s","expected_view_revision":3})", kInvalid,
       "missing field `operation_id`"},
      {"orbel_view_apply", apply("{}").insert(1, R"("allow_context_result":null,)"), kInvalid,
       "invalid type: unit value, expected a boolean"},
      {"orbel_view_apply", apply("{}").insert(1, R"("label":null,)"), kOk, ""},
      {"orbel_view_apply", apply("{}").insert(1, R"("label":5,)"), kInvalid,
       "invalid type: integer `5`, expected a string"},
      {"orbel_view_apply", apply("null"), kInvalid, "invalid type: unit value, expected struct ViewPatch"},
      {"orbel_view_apply", apply(R"({"colour":{}})"), kUnknown,
       "unknown field `colour`, expected one of `color`, `size`, `labels`, `edges`, `node_px`, `selection`, "
       "`focus`, `filters`, `layout_id`"},
      {"orbel_view_apply",
       apply(R"({"color":null,"size":null,"labels":null,"edges":null,"node_px":null,"selection":null,)"
             R"("focus":null,"filters":null,"layout_id":null})"),
       kOk, ""},
      {"orbel_view_apply", apply(R"({"node_px":"x"})"), kInvalid, "invalid type: string \"x\", expected f32"},
      {"orbel_view_apply", apply(R"({"filters":{}})"), kInvalid, "invalid type: map, expected a sequence"},
      {"orbel_view_apply", apply(R"({"filters":[{"field":"age","op":">","value":30}]})"), kInvalid,
       "invalid type: integer `30`, expected a string"},
      {"orbel_view_apply", apply(R"({"filters":[{"field":"age","op":"between","value":"30"}]})"), kOk, ""},
      {"orbel_view_apply", apply(R"({"filters":[{"field":"age","op":"=","value":"1","x":1}]})"), kUnknown,
       "unknown field `x`, expected one of `field`, `op`, `value`"},
      {"orbel_view_apply", apply(R"({"layout_id":1})"), kInvalid, "invalid type: integer `1`, expected a string"},
      {"orbel_view_apply", apply(R"({"selection":{"kind":"clear","id":"a"}})"), kOk, ""},
      {"orbel_view_apply", apply(R"({"selection":{"kind":1}})"), kOk, ""},
      {"orbel_view_apply", apply(R"({"selection":{"kind":2}})"), kInvalid,
       "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {"orbel_view_apply", apply(R"({"selection":{"kind":"node","id":"a","hops":1}})"), kUnknown,
       "unknown field `hops`, expected `id`"},
      {"orbel_view_apply", apply(R"({"selection":{"kind":"nodes"}})"), kInvalid,
       "unknown variant `nodes`, expected `node` or `clear`"},
      {"orbel_view_apply", apply(R"({"selection":5})"), kInvalid,
       "invalid type: integer `5`, expected internally tagged enum SelectionPatch"},
      {"orbel_view_apply", apply(R"({"selection":[]})"), kInvalid, "missing field `kind`"},
      {"orbel_view_apply", apply(R"({"focus":{"kind":"neighborhood","id":"a","direction":"out"}})"), kInvalid,
       "missing field `hops`"},
      {"orbel_view_apply", apply(R"({"focus":{"direction":"out","hops":9,"id":"a","kind":"neighborhood"}})"), kOk,
       ""},
      {"orbel_view_apply", apply(R"({"focus":{"kind":"neighborhood","id":"a","direction":"out","hops":-1}})"),
       kInvalid, "invalid value: integer `-1`, expected u32"},
      {"orbel_view_apply", apply(R"({"focus":{"kind":"neighborhood","id":"a","direction":"out","hops":1.0}})"),
       kInvalid, "invalid type: floating point `1.0`, expected u32"},
      {"orbel_view_apply", apply(R"({"focus":{"kind":"path","from":"a","x":1}})"), kUnknown,
       "unknown field `x`, expected `from` or `to`"},
      {"orbel_view_apply", apply(R"({"focus":{"kind":"ring"}})"), kInvalid,
       "unknown variant `ring`, expected one of `neighborhood`, `path`, `clear`"},
      {"orbel_view_apply", apply(R"({"focus":{"kind":true}})"), kInvalid,
       "invalid type: boolean `true`, expected variant identifier"},
      {"orbel_view_apply", apply(R"({"focus":"clear"})"), kInvalid,
       "invalid type: string \"clear\", expected internally tagged enum FocusPatch"},
      // The style patches.
      {"orbel_view_apply", apply(R"({"color":{}})"), kOk, ""},
      {"orbel_view_apply", apply(R"({"color":{"clear":null}})"), kInvalid,
       "invalid type: unit value, expected a boolean"},
      {"orbel_view_apply", apply(R"({"color":{"clear":1}})"), kInvalid,
       "invalid type: integer `1`, expected a boolean"},
      {"orbel_view_apply", apply(R"({"color":{"palette":null,"source":null,"domain":null}})"), kOk, ""},
      {"orbel_view_apply", apply(R"({"color":{"source":{"kind":"none"}}})"), kInvalid,
       "unknown variant `none`, expected one of `property`, `result`, `degree`"},
      {"orbel_view_apply", apply(R"({"color":{"domain":[1,0],"source":{"kind":"property","name":"a"},"clear":true}})"),
       kOk, ""},
      {"orbel_view_apply", apply(R"({"color":{"domain":[1]}})"), kInvalid,
       "invalid length 1, expected an array of length 2"},
      {"orbel_view_apply", apply(R"({"color":{"domain":[]}})"), kInvalid,
       "invalid length 0, expected an array of length 2"},
      {"orbel_view_apply", apply(R"({"color":{"domain":[1,2,3]}})"), kInvalid,
       "invalid length 3, expected 2 elements in sequence"},
      {"orbel_view_apply", apply(R"({"color":{"domain":[1,2,"x"]}})"), kInvalid,
       "invalid length 3, expected 2 elements in sequence"},
      {"orbel_view_apply", apply(R"({"color":{"domain":[1,"x",3]}})"), kInvalid,
       "invalid type: string \"x\", expected f64"},
      {"orbel_view_apply", apply(R"({"color":{"domain":["x"]}})"), kInvalid,
       "invalid type: string \"x\", expected f64"},
      {"orbel_view_apply", apply(R"({"color":{"domain":"x"}})"), kInvalid,
       "invalid type: string \"x\", expected an array of length 2"},
      {"orbel_view_apply", apply(R"({"color":{"x":1}})"), kUnknown,
       "unknown field `x`, expected one of `source`, `clear`, `palette`, `scale`, `domain`, `auto_domain`, "
       "`node_color`"},
      {"orbel_view_apply", apply(R"({"color":[null,false,"ice","log",[0,1],false,"#fff",1]})"), kInvalid,
       "invalid length 8, expected 7 elements in sequence"},
      {"orbel_view_apply", apply(R"({"size":{"range_px":[1,"x"]}})"), kInvalid,
       "invalid type: string \"x\", expected f32"},
      {"orbel_view_apply", apply(R"({"size":"x"})"), kInvalid, "invalid type: string \"x\", expected struct SizePatch"},
      {"orbel_view_apply", apply(R"({"size":{"x":1}})"), kUnknown,
       "unknown field `x`, expected one of `source`, `clear`, `scale`, `range_px`"},
      {"orbel_view_apply", apply(R"({"size":[null,false,null,[1,2],1]})"), kInvalid,
       "invalid length 5, expected 4 elements in sequence"},
      {"orbel_view_apply", apply(R"({"labels":{"show":"x","zoom":1}})"), kInvalid,
       "invalid type: string \"x\", expected a boolean"},
      {"orbel_view_apply", apply(R"({"labels":{"zoom":1}})"), kUnknown,
       "unknown field `zoom`, expected one of `show`, `field`, `clear_field`"},
      {"orbel_view_apply", apply(R"({"labels":{"clear_field":null}})"), kInvalid,
       "invalid type: unit value, expected a boolean"},
      {"orbel_view_apply", apply(R"({"edges":{"visible":true}})"), kUnknown,
       "unknown field `visible`, expected one of `show`, `width_px`, `alpha`, `color`, `clear_color`, `arrows`"},
      {"orbel_view_apply", apply(R"({"edges":{"alpha":"x"}})"), kInvalid, "invalid type: string \"x\", expected f32"},
      {"orbel_view_apply", apply(R"({"edges":[null,null,null,null,false,null,1]})"), kInvalid,
       "invalid length 7, expected 6 elements in sequence"},
      {"orbel_view_apply", apply(R"({"edges":5})"), kInvalid, "invalid type: integer `5`, expected struct EdgePatch"},
      {"orbel_view_apply", apply(R"({"labels":5})"), kInvalid, "invalid type: integer `5`, expected struct LabelPatch"},
      {"orbel_view_apply", apply(R"({"color":5})"), kInvalid, "invalid type: integer `5`, expected struct ColorPatch"},
  });
}

// Missing members are reported in declared order, unlike present keys, which go in byte order. An
// analysis call that lacks both session_id and analysis names session_id, although analysis sorts
// first. Parameters must be an object, so null and [] are refused, whereas limits is an optional
// struct and takes null or a positional array.
TEST(ParseRequestTest, JobsArtifactsAndOtherViewTools) {
  // The final row sends the text "unknown field" as a section name. The code must remain
  // INVALID_ARGUMENT, so it has to follow from the kind of fault and not from a search through the
  // finished message, which can contain text supplied by the caller.
  check_rows({
      {"orbel_analysis_run", run(""), kOk, ""},
      {"orbel_analysis_run", R"({"operation_id":"o","scope_id":"c"})", kInvalid, "missing field `session_id`"},
      {"orbel_analysis_run", run(R"(,"parameters":null)"), kInvalid, "invalid type: unit value, expected a map"},
      {"orbel_analysis_run", run(R"(,"parameters":[])"), kInvalid, "invalid type: sequence, expected a map"},
      {"orbel_analysis_run", run(R"(,"result_name":null,"limits":null,"parameters":{})"), kOk, ""},
      {"orbel_analysis_run", run(R"(,"limits":{"x":1})"), kUnknown,
       "unknown field `x`, expected `wall_seconds` or `memory_bytes`"},
      {"orbel_analysis_run", run(R"(,"limits":{"memory_bytes":5})"), kInvalid,
       "invalid type: integer `5`, expected a string"},
      {"orbel_analysis_run", run(R"(,"limits":5)"), kInvalid, "invalid type: integer `5`, expected struct RunLimits"},
      {"orbel_analysis_run", run(R"(,"limits":{"wall_seconds":0})"), kOk, ""},
      {"orbel_jobs", R"({"session_id":"s","job_ids":null})", kInvalid, "invalid type: unit value, expected a sequence"},
      {"orbel_jobs", R"({"session_id":"s","wait_ms":60000})", kOk, ""},
      {"orbel_jobs", R"({"session_id":"s","job_ids":[],"x":1})", kUnknown,
       "unknown field `x`, expected one of `session_id`, `job_ids`, `wait_ms`"},
      {"orbel_job_cancel", R"({"session_id":"s","job_id":"j"})", kInvalid, "missing field `operation_id`"},
      {"orbel_job_cancel", R"({"session_id":"s","job_id":"j","operation_id":"o","x":1})", kUnknown,
       "unknown field `x`, expected one of `session_id`, `job_id`, `operation_id`"},
      {"orbel_view_preview", R"({"session_id":"s","view_revision":0,"max_side_px":4294967296})", kInvalid,
       "invalid value: integer `4294967296`, expected u32"},
      {"orbel_view_preview", R"({"session_id":"s","view_revision":0,"max_side_px":null,"wait_ms":null})", kOk, ""},
      {"orbel_view_preview", R"({"session_id":"s","view_revision":0,"x":1})", kUnknown,
       "unknown field `x`, expected one of `session_id`, `view_revision`, `max_side_px`, `wait_ms`"},
      {"orbel_view_save", R"({"session_id":"s","operation_id":"o","view_revision":1,"name":"n"})", kOk, ""},
      {"orbel_view_save", R"({"session_id":"s","operation_id":"o","view_revision":1})", kInvalid,
       "missing field `name`"},
      {"orbel_view_save", R"({"session_id":"s","x":1})", kUnknown,
       "unknown field `x`, expected one of `session_id`, `operation_id`, `view_revision`, `name`, "
       "`replace_fingerprint`"},
      {"orbel_view_undo", R"({"session_id":"s","operation_id":"o","transaction_id":"t"})", kInvalid,
       "missing field `expected_view_revision`"},
      {"orbel_view_undo", R"({"x":1})", kUnknown,
       "unknown field `x`, expected one of `session_id`, `operation_id`, `transaction_id`, `expected_view_revision`"},
      {"orbel_view_frame", frame(R"({"kind":"all"})").insert(1, R"("x":1,)"), kUnknown,
       "unknown field `x`, expected one of `session_id`, `operation_id`, `expected_view_revision`, `target`, "
       "`padding_fraction`"},
      {"orbel_view_apply", R"({"x":1})", kUnknown,
       "unknown field `x`, expected one of `session_id`, `operation_id`, `expected_view_revision`, `label`, `patch`, "
       "`allow_context_result`"},
      {"orbel_capabilities", R"({"x":1})", kUnknown,
       "unknown field `x`, expected one of `session_id`, `section`, `analysis`"},
      // Echoed agent text that reads like another form keeps the form of the message.
      {"orbel_capabilities", R"({"section":"unknown field"})", kInvalid,
       "unknown variant `unknown field`, expected one of `summary`, `analyses`, `limits`, `errors`"},
  });
}

// Decodes a call and returns the requested alternative by value. T must be one of the alternatives
// of Request and default constructible, because an empty T is returned when decoding fails. A
// request of a different type also yields an empty T without its own failure message, so it shows
// up in the caller's comparison.
template <class T>
T decoded(std::string_view tool, std::string_view args) {
  auto r = call(tool, args);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  // The success test comes first, as the second condition dereferences the result.
  if (!r || !std::holds_alternative<T>(*r)) return T{};
  return std::get<T>(*r);
}

// The tables establish which inputs decode; here the contents are compared, with attention to
// defaults, numeric conversion and order.
TEST(ParseRequestTest, DecodedValues) {
  // Absent and null optionals are none; defaulted members take their defaults.
  const auto v = decoded<ViewApplyArgs>("orbel_view_apply", R"(["s","o",0,null,{}])");
  // The array stops after the patch, so the final false is the default of the omitted flag. The
  // explicit null in fourth place becomes an empty optional.
  EXPECT_EQ(v, (ViewApplyArgs{"s", "o", 0, std::nullopt, ViewPatch{}, false}));

  const auto q = decoded<QueryArgs>("orbel_query", R"(["s","c",["top_k",{"kind":"property","name":"x"},5]])");
  // Only the column and k were supplied, so false and the empty list are the defaults for
  // ascending and include.
  EXPECT_EQ(q.query, Query(query::TopK{column_ref::Property{"x"}, 5, false, {}}));
  // Combines two alternative spellings: index 1 selects neighbors, the second variant, and the
  // direction is written as an object with an empty payload.
  const auto n = decoded<QueryArgs>("orbel_query", query(R"({"kind":1,"id":"a","direction":{"both":{}}})"));
  EXPECT_EQ(n.query, Query(query::Neighbors{"a", Direction::Both, std::nullopt, std::nullopt, std::nullopt}));

  // Integers become floats; beyond the 32-bit range a 32-bit float is infinite.
  const auto s = decoded<ScopeCreateArgs>(
      "orbel_scope_create", scope(R"({"kind":"all"})", R"({"kind":"selector","min_weight":1})"));
  EXPECT_EQ(std::get<edge_choice::Selector>(s.edges).min_weight, 1.0f);
  EXPECT_FALSE(s.expected_view_revision.has_value());
  const auto e = decoded<ViewApplyArgs>("orbel_view_apply", apply(R"({"edges":{"width_px":1e300,"alpha":-1e39}})"));
  // Stops the test before the dereferences below if either optional is empty.
  ASSERT_TRUE(e.patch.edges && e.patch.edges->width_px && e.patch.edges->alpha);
  // Both numbers fit a 64-bit float, but the largest finite 32-bit float is about 3.4e38. 1e300
  // therefore becomes infinity and -1e39 negative infinity; overflow is not reported as a decoding
  // error.
  EXPECT_EQ(*e.patch.edges->width_px, std::numeric_limits<float>::infinity());
  EXPECT_EQ(*e.patch.edges->alpha, -std::numeric_limits<float>::infinity());
  const auto l = decoded<AnalysisRunArgs>("orbel_analysis_run", run(R"(,"limits":[30,"1024"])"));
  // A positional form nested inside an object. The integer 30 is widened to a float, while the
  // memory limit remains text and is not converted to a number.
  EXPECT_EQ(l.limits, (RunLimits{30.0, "1024"}));

  // Free-form parameters are kept as given, in byte order of their names.
  const auto p = decoded<AnalysisRunArgs>(
      "orbel_analysis_run", run(R"(,"parameters":{"seeds":["a","b"],"directed":true,"alpha":0.85,"k":-3,"n":3})"));
  // Joins the names in iteration order, each followed by a comma, so one comparison checks both
  // the set of names and their order. The input starts with seeds and the result with alpha.
  std::string names;
  for (const auto& [name, value] : p.parameters) names += name + ",";
  EXPECT_EQ(names, "alpha,directed,k,n,seeds,");
  // Parameters have no declared type, so the reader's distinction between numbers survives: 3 is
  // kept as unsigned, -3 as signed and 0.85 as a float. Code that consumes an integer parameter
  // has to expect both integer kinds.
  EXPECT_EQ(p.parameters.find("n")->kind(), json::Value::Kind::Unsigned);
  EXPECT_EQ(p.parameters.find("k")->kind(), json::Value::Kind::Signed);
  EXPECT_EQ(*p.parameters.find("alpha"), json::Value(0.85));

  // The three spellings of one enum value, a bare name and a single-key object holding null or {},
  // must give the same result. The form is streamed into the failure message to show which one
  // differed.
  for (std::string_view form : {R"("image")", R"({"image":null})", R"({"image":{}})"}) {
    const auto a = decoded<ArtifactReadArgs>(
        "orbel_artifact_read", R"({"session_id":"s","artifact_id":"a","representation":)" + std::string(form) + "}");
    EXPECT_EQ(a.representation, ArtifactRepresentation::Image) << form;
  }
  const auto i = decoded<InspectArgs>("orbel_inspect", R"({"session_id":"s","sections":["history",{"schema":null}]})");
  // List order is kept as sent: history stays ahead of schema, although schema comes first in the
  // list of variants. The elements may also mix the two spellings.
  EXPECT_EQ(i.sections, (std::vector{InspectSection::History, InspectSection::Schema}));
}

}  // namespace
}  // namespace orbel::control_api
