// The built orbel-mcp driven over its standard input and output with real
// JSON-RPC lines, against stand-in windows running in this process.

#include <sys/stat.h>

#include <fstream>

#include "control_api/tool_schemas.hpp"
#include "control_api/tool_table.hpp"
#include "mcp/mcp_server.hpp"
#include "mcp/texts.hpp"
#include "mcp_process.hpp"
#include "mcp_test_support.hpp"
#include "spawn_program.hpp"

namespace orbel::test {
namespace {

// Builds a JSON object inline; calls can be nested to write whole request parameters in one
// expression.
json::Value obj(std::initializer_list<std::pair<std::string_view, json::Value>> members) {
  json::Object o;
  for (const auto& [k, v] : members) o.set(std::string(k), v);
  return json::Value(std::move(o));
}

json::Value id(std::uint64_t n) { return json::Value(n); }

// An absent member and one that is not a string both read as `<missing>`, so a comparison fails
// with readable text instead of following a null pointer.
std::string text_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m && m->as_string() ? *m->as_string() : std::string("<missing>");
}

// Without `args` the request has no `arguments` member at all, which is a different message from
// one with an empty object. The tests use both forms.
json::Value call(McpProcess& p, std::uint64_t n, std::string_view tool, std::optional<json::Value> args = std::nullopt) {
  json::Object params;
  params.set("name", json::Value(tool));
  if (args) params.set("arguments", *args);
  return p.request("tools/call", id(n), json::Value(std::move(params)));
}

// The envelope of a tool result (its structuredContent).
json::Value envelope_of(const json::Value& answer) {
  // Kept in a local because find() points into it; the envelope is copied out before it goes away.
  json::Value result = result_of(answer);
  const json::Value* s = result.find("structuredContent");
  EXPECT_NE(s, nullptr) << compact(answer);
  return s ? *s : json::Value();
}

// A result without a boolean `isError` counts as a success here.
bool is_error(const json::Value& answer) {
  const json::Value result = result_of(answer);
  const json::Value* e = result.find("isError");
  return e && e->as_bool() && *e->as_bool();
}

std::string error_code(const json::Value& envelope) {
  const json::Value* e = envelope.find("error");
  return e ? text_member(*e, "code") : "<no error>";
}

// Every line orbel-mcp wrote is one JSON-RPC 2.0 message.
void expect_only_jsonrpc(const McpProcess& p) {
  // The ASSERT below leaves only this helper, so the calling test goes on after a line that does
  // not parse.
  for (const std::string& line : p.lines()) {
    auto v = json::parse(line);
    ASSERT_TRUE(v) << line;
    EXPECT_EQ(text_member(*v, "jsonrpc"), "2.0") << line;
  }
}

using Program = McpFixture;

// `true` accepts anything and becomes `{}`, while `false` accepts nothing and becomes
// `{"not":{}}`. Only the top level of `properties` is rewritten: the nested `deep` stays `true`,
// as does a `properties` that is itself a boolean.
TEST(ListedToolSchema, BooleanPropertySchemasBecomeObjects) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"properties":{"a":true,"b":false,"c":{"type":"string"}},"type":"object"})",
       R"({"properties":{"a":{},"b":{"not":{}},"c":{"type":"string"}},"type":"object"})"},
      {R"({"properties":{"a":{"properties":{"deep":true}}}})", R"({"properties":{"a":{"properties":{"deep":true}}}})"},
      {R"({"type":"object"})", R"({"type":"object"})"},
      {R"({"properties":true})", R"({"properties":true})"},
  };
  for (const auto& [given, listed] : cases) EXPECT_EQ(compact(mcp::listed_tool_schema(parse(given))), listed) << given;
}

// Before initialization, an end of input or a wrong first message ends the program with status 1,
// one line on standard error and nothing on standard output. Once initialized, an end of input is
// a normal exit with status 0.
TEST(ProgramStartup, EndsByWhatTheInputHoldsBeforeInitialization) {
  struct Case {
    std::string name;
    std::string input;
    int status;
    std::string err;
    std::size_t lines;
  };
  // Has no line feed of its own, so the cases can test the request both with and without one.
  const std::string init =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{}}})";
  // Empty lines are skipped while waiting for the first message, which is why line feeds alone
  // give the same error as no input. A last line that lacks its line feed is still served.
  const std::vector<Case> cases = {
      {"input closed at once", "", 1, "Error: MCP startup: the input ended before initialization\n", 0},
      {"only empty lines", "\n\r\n\n", 1, "Error: MCP startup: the input ended before initialization\n", 0},
      {"ping first", R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n", 1,
       "Error: MCP startup: expected an initialize request\n", 0},
      {"unparsable first line", "{\n", 1, "Error: MCP startup: expected an initialize request\n", 0},
      {"initialize without a version", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})" "\n", 1,
       "Error: MCP startup: expected an initialize request\n", 0},
      {"initialize then the end", init + "\n", 0, "", 1},
      {"initialize without its line feed, CR LF before it", "\r\n" + init, 0, "", 1},
  };
  // A new process for each case, since every one of these inputs ends the program.
  for (const Case& c : cases) {
    McpProcess p({});
    ASSERT_TRUE(p.started());
    p.write_raw(c.input);
    // The status is collected before the error text and lines are compared, so both belong to a
    // finished process.
    EXPECT_EQ(p.wait(), c.status) << c.name;
    EXPECT_EQ(p.err(), c.err) << c.name;
    EXPECT_EQ(p.lines().size(), c.lines) << c.name;
    expect_only_jsonrpc(p);
  }
}

TEST(ProgramStartup, InitializeAnswersTheServerAndAVersionItSpeaks) {
  // A version the server speaks is echoed. `2024-11-05` and an empty string are not among them and
  // are answered with `2026-07-28`, leaving the client to decide whether to go on.
  const std::vector<std::pair<std::string, std::string>> versions = {
      {"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"}, {"2026-07-28", "2026-07-28"},
      {"2024-11-05", "2026-07-28"}, {"", "2026-07-28"}};
  for (const auto& [asked, answered] : versions) {
    McpProcess p({});
    const json::Value result = result_of(p.initialize(asked));
    EXPECT_EQ(text_member(result, "protocolVersion"), answered) << asked;
    EXPECT_EQ(compact(*result.find("capabilities")), R"({"prompts":{},"resources":{},"tools":{}})");
    EXPECT_EQ(compact(*result.find("serverInfo")), R"({"name":"orbel","version":"1.4.0"})");
    EXPECT_EQ(text_member(result, "instructions"), mcp::kInstructions);
    // Pins the length of the instructions. The check above compares the constant with itself as
    // served and would not notice an edit to it.
    EXPECT_EQ(mcp::kInstructions.size(), 626u);
    EXPECT_EQ(p.wait(), 0);
  }
}

// One process takes all these lines in turn, so each later answer also shows that the earlier bad
// line did not end the session.
TEST(ProgramServing, HousekeepingAndMalformedLinesKeepTheSessionGoing) {
  McpProcess p({});
  p.initialize();
  p.write_raw("this is not json\n");
  // -32700 is JSON-RPC's parse error. No id can be read from such a line, so the answer carries a
  // null one.
  EXPECT_EQ(error_of(p.read_message()).first, -32700);
  EXPECT_TRUE(p.lines().back().find(R"("id":null)") != std::string::npos) << p.lines().back();
  // Valid JSON but not a request object, hence -32600, invalid request, instead of the parse error
  // above.
  p.write_raw("[1,2]\n");
  EXPECT_EQ(error_of(p.read_message()).first, -32600);
  // Notifications and empty lines get no answer; the ping after them does.
  p.write_raw("\n\r\n");
  p.send("notifications/whatever", json::Value());
  // Reading this answer next proves that the lines before it produced none; an unexpected one
  // would be in the way.
  EXPECT_EQ(compact(result_of(p.request("ping", json::Value("p1")))), "{}");
  // A carriage return before the line feed is accepted as part of the line ending.
  p.write_raw(R"({"jsonrpc":"2.0","id":7,"method":"ping"})" "\r\n");
  EXPECT_EQ(compact(result_of(p.answer_to(id(7)))), "{}");
  // A second initialize is refused as an invalid request, and the session stays usable afterwards.
  EXPECT_EQ(error_of(p.request("initialize", id(2), obj({{"protocolVersion", "2025-11-25"}}))).first, -32600);
  EXPECT_EQ(error_of(p.request("sampling/createMessage", id(3))), (std::pair<std::int64_t, std::string>{
                                                                     -32601, "unknown method `sampling/createMessage`"}));
  // A line over 16 MiB is skipped to its end and refused; the next line is served.
  std::string huge = R"({"jsonrpc":"2.0","id":9,"method":"ping","params":{"pad":")";
  // 16 MiB is 16777216 bytes; the padding alone is 10 bytes longer, so the line is over the limit
  // whatever surrounds it.
  huge.append((std::size_t{16} << 20) + 10, 'x');
  huge += "\"}}\n";
  p.write_raw(huge);
  const json::Value refused = p.read_message();
  EXPECT_EQ(error_of(refused).first, -32600);
  // The line names id 9, yet the refusal carries null: an oversized line is turned down without
  // its id.
  EXPECT_TRUE(refused.find("id") && refused.find("id")->is_null());
  EXPECT_EQ(compact(result_of(p.request("ping", id(10)))), "{}");
  EXPECT_EQ(p.wait(), 0);
  // Malformed input is reported to the client in answers and leaves nothing on standard error.
  EXPECT_EQ(p.err(), "");
  expect_only_jsonrpc(p);
}

// An id comes back byte for byte, whatever a float could hold; a message
// with an id but no method is answered as invalid; a lone surrogate is named.
TEST(ProgramServing, IdsComeBackAsSentAndBadMessagesAreNamed) {
  McpProcess p({});
  p.initialize();
  // The numbers are 2^53 + 1, which a double cannot hold; 2^64 - 1, the largest unsigned 64-bit
  // value; one of thirty digits; one below the smallest signed 64-bit value; and `1.50`, whose
  // final zero a number type would lose.
  for (std::string_view id : {"9007199254740993", "18446744073709551615", "123456789012345678901234567890",
                              "-9223372036854775809", "1.50", "\"a\\u0041\""}) {
    SCOPED_TRACE(id);
    p.write_raw(R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"method":"ping"})" "\n");
    // The raw line is read and compared as text, because parsing the answer could hide a changed
    // digit.
    ASSERT_TRUE(p.read_line());
    EXPECT_EQ(p.lines().back(), R"({"id":)" + std::string(id == "\"a\\u0041\"" ? "\"aA\"" : id) +
                                    R"(,"jsonrpc":"2.0","result":{}})");
  }
  p.write_raw(R"({"jsonrpc":"2.0","id":12})" "\n");
  EXPECT_EQ(error_of(p.read_message()),
            (std::pair<std::int64_t, std::string>{-32600, "not a JSON-RPC 2.0 request: no `method`"}));
  // The message is invalid, but its id was readable, so the client can match the error to what it
  // sent.
  EXPECT_NE(p.lines().back().find(R"("id":12,)"), std::string::npos) << p.lines().back();
  // A response of the client is still left unanswered: the next line is the ping's.
  p.write_raw(R"({"jsonrpc":"2.0","id":13,"result":{}})" "\n");
  EXPECT_EQ(compact(result_of(p.request("ping", id(14)))), "{}");
  // In a raw literal the backslash reaches the program as written, so the JSON parser there meets
  // a leading surrogate with no trailing one. That makes it a parse error, not an invalid request.
  p.write_raw(R"({"jsonrpc":"2.0","id":15,"method":"ping","params":{"a":"\ud800"}})" "\n");
  const auto [code, message] = error_of(p.read_message());
  EXPECT_EQ(code, -32700);
  EXPECT_NE(message.find("lone leading surrogate in hex escape"), std::string::npos) << message;
  EXPECT_EQ(p.wait(), 0);
  expect_only_jsonrpc(p);
}

// Compares the listing with the tool table the program is built on, then pins the resource,
// template and prompt listings as exact text.
TEST(ProgramServing, ListsEveryToolResourceTemplateAndPrompt) {
  McpProcess p({});
  p.initialize();
  const json::Value tools = result_of(p.request("tools/list", id(1)));
  const auto& list = *tools.find("tools")->as_array();
  const auto table = control_api::tool_table();
  // Must hold before the loop, which uses one index for both lists; the tools are expected in
  // table order.
  ASSERT_EQ(list.size(), table.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const control_api::ToolSpec& row = table[i];
    const json::Value& tool = list[i];
    EXPECT_EQ(text_member(tool, "name"), row.name);
    EXPECT_EQ(text_member(tool, "title"), row.title);
    EXPECT_EQ(text_member(tool, "description"), row.description);
    // Schemas are compared after the same rewriting that the listing applies, since the table's
    // own may still hold boolean property schemas.
    EXPECT_EQ(*tool.find("inputSchema"), mcp::listed_tool_schema(row.input_schema())) << row.name;
    EXPECT_EQ(*tool.find("outputSchema"), mcp::listed_tool_schema(row.output_schema())) << row.name;
    // The schema files keep `true`; the listing has only object property schemas.
    for (const char* kind : {"inputSchema", "outputSchema"})
      for (const auto& [key, property] : *tool.find(kind)->find("properties")->as_object())
        EXPECT_TRUE(property.as_object()) << row.name << " " << kind << " " << key;
    // Two hints come from the table row. The destructive and open-world hints are false for every
    // tool.
    const json::Value expected = obj({{"title", json::Value(row.title)},
                                      {"readOnlyHint", row.read_only},
                                      {"destructiveHint", false},
                                      {"idempotentHint", row.idempotent},
                                      {"openWorldHint", false}});
    EXPECT_EQ(*tool.find("annotations"), expected) << row.name;
  }
  // The two tools that only read but are not idempotent.
  EXPECT_EQ(compact(*list[3].find("annotations")->find("idempotentHint")), "false");
  // Index 10 is a position in the tool table, so a tool added before it moves this one. The name
  // is checked first to make such a shift obvious.
  EXPECT_EQ(text_member(list[10], "name"), "orbel_view_preview");
  EXPECT_EQ(compact(*list[10].find("annotations")),
            R"({"destructiveHint":false,"idempotentHint":false,"openWorldHint":false,"readOnlyHint":true,"title":"Preview view"})");

  // From here on the whole answer is compared as text, so changing a title, description or URI
  // means changing it here too.
  EXPECT_EQ(compact(result_of(p.request("resources/list", id(2)))),
            R"({"resources":[{"description":"Interaction sequence, scope and completion rules","mimeType":"text/markdown","name":"quickstart","title":"Orbel agent quickstart","uri":"orbel://docs/quickstart"}]})");
  EXPECT_EQ(
      compact(result_of(p.request("resources/templates/list", id(3)))),
      R"j({"resourceTemplates":[{"description":"orbel_inspect state of a session, with revisions","mimeType":"application/json","name":"session-state","title":"Session state","uriTemplate":"orbel://sessions/{session_id}/state"},{"description":"Metadata and provenance of an artifact (images via orbel_artifact_read)","mimeType":"application/json","name":"artifact","title":"Artifact manifest","uriTemplate":"orbel://artifacts/{session_id}/{artifact_id}"}]})j");
  EXPECT_EQ(
      compact(result_of(p.request("prompts/list", id(4)))),
      R"j({"prompts":[{"arguments":[{"description":"What the user wants to learn (optional)","name":"goal","required":false}],"description":"Orient in an open Orbel dataset: structure, notable nodes, a readable view.","name":"explore_graph"},{"arguments":[{"description":"The question about the selected node, e.g. 'what feeds it?'","name":"question","required":false}],"description":"Explain the selected node's neighbourhood with evidence and a saved view.","name":"explain_selection"}]})j");
  EXPECT_EQ(p.wait(), 0);
}

// Runs without a window: the quickstart text and the prompts are answered by the program itself.
TEST(ProgramServing, QuickstartAndPromptsComeFromTheAdapter) {
  McpProcess p({});
  p.initialize();
  const json::Value read = result_of(p.request("resources/read", id(1), obj({{"uri", "orbel://docs/quickstart"}})));
  EXPECT_EQ(compact(read), compact(obj({{"contents", json::Value(json::Value::Array{obj(
                                                         {{"uri", "orbel://docs/quickstart"},
                                                          {"mimeType", "text/markdown"},
                                                          {"text", json::Value(mcp::kQuickstart)}})})}})));
  // The comparison above uses the same constant on both sides; the fixed length is what notices an
  // edit to the text.
  EXPECT_EQ(mcp::kQuickstart.size(), 2526u);
  // The goal has blanks at both ends and a line feed inside. The blanks are trimmed before it is
  // put into the sentence, and the line feed is kept.
  const json::Value got = result_of(p.request(
      "prompts/get", id(2), obj({{"name", "explore_graph"}, {"arguments", obj({{"goal", " hubs\nand bridges "}})}})));
  const std::string text = *got.find("messages")->as_array()->at(0).find("content")->find("text")->as_string();
  EXPECT_TRUE(text.starts_with("Help me explore the graph open in Orbel \u2014 goal: hubs\nand bridges.\n\n")) << text;
  EXPECT_EQ(text_member(got.find("messages")->as_array()->at(0), "role"), "user");
  // The description appears in the prompt listing but not in the answer to a get.
  EXPECT_EQ(got.find("description"), nullptr);
  // Prompt names are matched with case, so a capital letter makes the name unknown.
  EXPECT_EQ(error_of(p.request("prompts/get", id(3), obj({{"name", "Explore_graph"}}))),
            (std::pair<std::int64_t, std::string>{-32602, "no prompt `Explore_graph`"}));
  EXPECT_EQ(p.wait(), 0);
}

TEST_F(Program, ResourceUrisThatNameNothingAreNotFound) {
  McpProcess p({});
  p.initialize();
  // Near misses of the real URIs: a trailing slash, a scheme in capitals, a missing last segment
  // and a wrong one. Matching is exact, with no normalizing.
  for (const std::string uri : {"orbel://docs/quickstart/", "ORBEL://docs/quickstart", "orbel://sessions/ses_1_1/state/",
                                "orbel://sessions/ses_1_1", "orbel://artifacts/ses_1_1", "orbel://sessions/x/status",
                                "file:///etc/passwd", ""}) {
    // The URI plus `?` serves as a string id, which stays distinct for each request and is not
    // empty even for the empty URI.
    EXPECT_EQ(error_of(p.request("resources/read", json::Value(uri + "?"), obj({{"uri", json::Value(uri)}}))),
              (std::pair<std::int64_t, std::string>{-32002, "no resource `" + uri + "`"}));
  }
  EXPECT_EQ(p.wait(), 0);
}

TEST_F(Program, ToolCallsWithoutAnyWindow) {
  McpProcess p({});
  p.initialize();
  // Capabilities is the one call here that succeeds without a window: it reports the missing host
  // in its data instead of failing.
  const json::Value caps = call(p, 1, "orbel_capabilities", obj({}));
  EXPECT_FALSE(is_error(caps));
  const json::Value caps_env = envelope_of(caps);
  EXPECT_EQ(compact(*caps_env.find("data")->find("host_connected")), "false");
  EXPECT_NE(compact(caps_env).find("no Orbel window is reachable"), std::string::npos);

  // A known tool that cannot do its work gives a normal result marked as an error, with the reason
  // in its envelope.
  const json::Value sessions = call(p, 2, "orbel_sessions");
  EXPECT_TRUE(is_error(sessions));
  EXPECT_EQ(error_code(envelope_of(sessions)), "APP_NOT_RUNNING");

  // An unknown tool is a JSON-RPC error and not a tool result. Two of the names differ from a real
  // tool by case alone.
  for (const std::string name : {"orbel_nothing", "ORBEL_SESSIONS", "Orbel_sessions"}) {
    EXPECT_EQ(error_of(call(p, 3, name, obj({}))),
              (std::pair<std::int64_t, std::string>{-32602, "unknown tool `" + name + "`"}));
  }
  // The content text is the envelope as compact JSON.
  const json::Value result = result_of(sessions);
  EXPECT_EQ(*result.find("content")->as_array()->at(0).find("text")->as_string(), compact(envelope_of(sessions)));

  // A templated read with no window is a readable failure envelope.
  const json::Value artifact =
      result_of(p.request("resources/read", id(4), obj({{"uri", "orbel://artifacts/ses_0123abcd45678901_1/art_1"}})));
  // A reference into `artifact`, which therefore has to stay a named local.
  const json::Value& item = artifact.find("contents")->as_array()->at(0);
  EXPECT_EQ(text_member(item, "mimeType"), "application/json");
  EXPECT_EQ(text_member(item, "uri"), "orbel://artifacts/ses_0123abcd45678901_1/art_1");
  const std::string body = text_member(item, "text");
  // A resource's text is indented JSON, unlike the compact text in a tool result.
  EXPECT_TRUE(body.starts_with("{\n  \"api_version\": \"1.0\",\n")) << body;
  auto envelope = json::parse(body);
  ASSERT_TRUE(envelope);
  EXPECT_EQ(compact(*envelope->find("ok")), "false");
  EXPECT_EQ(error_code(*envelope), "APP_NOT_RUNNING");
  EXPECT_EQ(p.wait(), 0);
}

// A name the adapter does not know is quoted back cut to its first bytes,
// whatever the request names: a method, a tool, a resource or a prompt.
TEST_F(Program, HugeUnknownNamesAreQuotedShort) {
  McpProcess p({});
  p.initialize();
  // 1 << 20 is 1048576 bytes, the count quoted in the message. It stays well below the 16 MiB line
  // limit, so the request is parsed and fails on its name.
  const std::string huge(1 << 20, 'x');
  // The expected quote: the first 64 characters, an ellipsis inside the backquotes, then the full
  // size in bytes.
  const std::string quoted = "`" + std::string(64, 'x') + "…` (1048576 bytes)";
  struct Case {
    std::string method;
    json::Value params;
    std::pair<std::int64_t, std::string> error;
  };
  // The cut is the same in all four cases; the code differs: -32601 for a method, -32602 for a
  // tool or prompt and -32002 for a resource.
  const std::vector<Case> cases = {
      {huge, obj({}), {-32601, "unknown method " + quoted}},
      {"tools/call", obj({{"name", json::Value(huge)}, {"arguments", obj({})}}), {-32602, "unknown tool " + quoted}},
      {"resources/read", obj({{"uri", json::Value(huge)}}), {-32002, "no resource " + quoted}},
      {"prompts/get", obj({{"name", json::Value(huge)}}), {-32602, "no prompt " + quoted}},
  };
  std::uint64_t n = 0;
  for (auto const& c : cases) {
    // Traces with the short error text, as the first case's method name is itself a megabyte long.
    SCOPED_TRACE(c.error.second);
    EXPECT_EQ(error_of(p.request(c.method, id(++n), c.params)), c.error);
  }
  EXPECT_EQ(p.wait(), 0);
}

// A profile file that a window would refuse keeps access off there; the agent
// hears that the profile is broken, not that Orbel is not running.
TEST_F(Program, ABrokenProfileIsToldAsSuch) {
  const fs::path file = folders.agent() / "profiles" / "desktop.json";
  fs::create_directories(file.parent_path());
  // The profile is enabled, but one misspelled field name breaks it as a whole. The stream is a
  // temporary, so the file is flushed and closed at the end of this statement, before the program
  // starts.
  std::ofstream(file) << R"({"name":"desktop","enabled":true,"access":"assist","hiddenfields":["email"]})";
  McpProcess p({});
  p.initialize();
  const json::Value envelope = envelope_of(call(p, 1, "orbel_sessions"));
  // The code is the same for a broken profile as for no window; only the message tells the two
  // apart.
  EXPECT_EQ(error_code(envelope), "APP_NOT_RUNNING");
  const std::string message = text_at(envelope, {"error", "message"});
  // The file is named within the agent folder: its absolute path names the user's home.
  EXPECT_TRUE(message.starts_with("Orbel keeps agent access off: the profile `desktop` is broken "
                                  "(profiles/desktop.json: unknown field `hiddenfields`"))
      << message;
  EXPECT_EQ(message.find(folders.agent().string()), std::string::npos) << message;
  // The file is removed while the program runs. The next call gives the plain message, so the
  // profile is looked at again for each call and no restart is needed after repairing it.
  fs::remove(file);
  const json::Value plain = envelope_of(call(p, 2, "orbel_sessions"));
  EXPECT_EQ(text_at(plain, {"error", "message"}), "No Orbel window with agent access is running.");
  EXPECT_EQ(p.wait(), 0);
}

TEST_F(Program, LocallyRefusedArgumentsNeverReachTheWindow) {
  // A reachable window is needed here: without one, a call that stays in the adapter could not be
  // told from one that had nowhere to go.
  FakeWindow& window = start_window("0123abcd45678901");
  McpProcess p({});
  p.initialize();
  // `surprise` is not a field of this tool, so the arguments fail the adapter's own check.
  const json::Value answer =
      call(p, 1, "orbel_query", obj({{"session_id", "ses_0123abcd45678901_1"}, {"scope_id", "s"}, {"surprise", 1}}));
  EXPECT_TRUE(is_error(answer));
  const json::Value envelope = envelope_of(answer);
  EXPECT_EQ(error_code(envelope), "UNKNOWN_FIELD");
  // This request id marks an envelope made by the adapter itself.
  EXPECT_EQ(text_member(envelope, "request_id"), "adapter");
  // A call that does reach it, after the refused one: only it is seen.
  call(p, 2, "orbel_sessions");
  EXPECT_EQ(p.wait(), 0);
  // Two calls were made and one arrived. The sessions call shows that the window was reachable, so
  // the missing query was held back and not lost.
  ASSERT_EQ(window.seen().size(), 1u);
  EXPECT_EQ(window.seen()[0].tool, "orbel_sessions");
}

TEST_F(Program, ForwardedCallsReachTheWindowAsSent) {
  FakeWindow& window = start_window("0123abcd45678901");
  const std::string session = "ses_0123abcd45678901_1";
  const std::string png = "iVBORw0KGgo=";
  // The canned answer carries its image as base64 inside the data, the form the adapter has to
  // take apart.
  window.script("orbel_artifact_read",
                {CallScript::Kind::Canned,
                 parse(fmt::format(R"({{"api_version":"1.0","ok":true,"request_id":"r","data":{{"artifact":{{"id":"art_1"}},"image_base64":"{}"}}}})",
                                   png))});
  // The variable sets the client name that the window is told, checked at the end of this test.
  McpProcess p({}, {{"ORBEL_MCP_CLIENT", "host under test"}});
  p.initialize();
  // No arguments at all: validated and forwarded as an empty object.
  // The window has no dataset open: the gathered answer is NO_SESSION.
  EXPECT_EQ(error_code(envelope_of(call(p, 1, "orbel_sessions"))), "NO_SESSION");

  // Reading the state resource is turned into an orbel_inspect call for the `state` section, as
  // the recorded arguments show below.
  const json::Value state =
      result_of(p.request("resources/read", id(2), obj({{"uri", json::Value("orbel://sessions/" + session + "/state")}})));
  const std::string state_text = text_member(state.find("contents")->as_array()->at(0), "text");
  EXPECT_NE(state_text.find("\"ok\": true"), std::string::npos) << state_text;

  const json::Value artifact =
      call(p, 3, "orbel_artifact_read", obj({{"session_id", json::Value(session)}, {"artifact_id", "art_1"},
                                             {"representation", "image"}}));
  EXPECT_FALSE(is_error(artifact)) << compact(artifact);
  const json::Value artifact_result = result_of(artifact);
  const auto& content = *artifact_result.find("content")->as_array();
  // Text first, then the image as an item of its own; the count must hold before the second is
  // read.
  ASSERT_EQ(content.size(), 2u) << compact(artifact);
  EXPECT_EQ(compact(content[1]), compact(obj({{"type", "image"}, {"data", json::Value(png)}, {"mimeType", "image/png"}})));
  // The base64 is taken out of the envelope text, so the picture is sent once, as the image item.
  EXPECT_EQ(text_member(content[0], "text").find("image_base64"), std::string::npos);

  // An empty session segment is forwarded as it stands: the adapter refuses
  // the empty id itself, as a readable envelope.
  const json::Value empty =
      result_of(p.request("resources/read", id(4), obj({{"uri", "orbel://sessions//state"}})));
  auto empty_envelope = json::parse(text_member(empty.find("contents")->as_array()->at(0), "text"));
  ASSERT_TRUE(empty_envelope);
  EXPECT_EQ(compact(*empty_envelope->find("ok")), "false");
  EXPECT_EQ(p.wait(), 0);

  const auto seen = window.seen();
  // Four requests were made, but the one with the empty session id was refused by the adapter.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].tool, "orbel_sessions");
  // The call had no arguments at all, and the window receives an empty object.
  EXPECT_EQ(compact(seen[0].args), "{}");
  EXPECT_EQ(seen[0].client, "host under test");
  EXPECT_EQ(seen[0].profile_name, "desktop");
  EXPECT_EQ(seen[1].tool, "orbel_inspect");
  EXPECT_EQ(compact(seen[1].args), R"({"sections":["state"],"session_id":")" + session + "\"}");
  EXPECT_EQ(seen[2].tool, "orbel_artifact_read");
  expect_only_jsonrpc(p);
}

TEST_F(Program, ManyCallsInFlightEachGetTheirAnswer) {
  FakeWindow& window = start_window("0123abcd45678901");
  // Held calls stay unanswered until release_held(), which keeps them in flight for as long as the
  // test needs.
  window.script("orbel_inspect", {CallScript::Kind::Hold, {}});
  McpProcess p({});
  p.initialize();
  const std::string session = "ses_0123abcd45678901_1";
  // Sent without reading answers: waiting for the first one would block, because the window holds
  // it.
  for (std::uint64_t n = 1; n <= 4; ++n) {
    json::Object params;
    params.set("name", "orbel_inspect");
    params.set("arguments", obj({{"session_id", json::Value(session)}, {"sections", json::Value(json::Value::Array{json::Value("state")})}}));
    p.send("tools/call", id(n), json::Value(std::move(params)));
  }
  // Makes sure that all four calls are at the window before the ping, so the ping's answer really
  // overtakes them.
  ASSERT_TRUE(window.wait_for_calls(4));
  // While the window holds every call, the reader still answers.
  EXPECT_EQ(compact(result_of(p.request("ping", id(99)))), "{}");
  // A cancelled call's answer is dropped.
  p.send("notifications/cancelled", json::Value(), obj({{"requestId", id(4)}}));
  // Lines are read in order, so this answer shows that the cancellation was taken in before the
  // calls are released. Without it the release could win the race.
  EXPECT_EQ(compact(result_of(p.request("ping", id(98)))), "{}");
  // Still four: cancelling drops the answer in the adapter but does not withdraw the call from the
  // window.
  EXPECT_EQ(window.release_held(), 4u);
  for (std::uint64_t n = 1; n <= 3; ++n) {
    const json::Value answer = p.answer_to(id(n));
    EXPECT_FALSE(is_error(answer)) << compact(answer);
  }
  EXPECT_EQ(p.wait(), 0);
  // Looked at after the program has ended, when a late answer to the cancelled call would be among
  // the lines.
  for (const std::string& line : p.lines()) EXPECT_EQ(line.find(R"("id":4,)"), std::string::npos) << line;
}

// Past the cap of running calls the next ones wait their turn, in order, and
// are served once earlier ones return; the window is reached over a few kept
// connections with many calls in flight on each, not one per call.
TEST_F(Program, ForwardedCallsPastTheCapWaitTheirTurnOverAFewConnections) {
  FakeWindow& window = start_window("0123abcd45678901");
  window.script("orbel_inspect", {CallScript::Kind::Hold, {}});
  McpProcess p({});
  p.initialize();
  const std::string session = "ses_0123abcd45678901_1";
  // Sends one inspect call and returns without waiting, so that many can pile up.
  auto inspect = [&](std::uint64_t n) {
    json::Object params;
    params.set("name", "orbel_inspect");
    params.set("arguments", obj({{"session_id", json::Value(session)},
                                 {"sections", json::Value(json::Value::Array{json::Value("state")})}}));
    p.send("tools/call", id(n), json::Value(std::move(params)));
  };
  constexpr std::uint64_t kCalls = 100;
  // 100 calls against a cap of 32 leave 68 waiting in the adapter.
  for (std::uint64_t n = 1; n <= kCalls; ++n) inspect(n);
  ASSERT_TRUE(window.wait_for_calls(32));
  // The first 32 run; the rest wait in the adapter, not at the window.
  EXPECT_EQ(window.seen().size(), 32u);
  // Each round waits for one call more than have been released, then lets go of what is held.
  // After the first 32 it waits for call 33, which can arrive only because finished calls made
  // room.
  std::size_t released = 0;
  while (released < kCalls && window.wait_for_calls(released + 1)) released += window.release_held();
  EXPECT_EQ(released, kCalls);
  for (std::uint64_t n = 1; n <= kCalls; ++n) EXPECT_FALSE(is_error(p.answer_to(id(n)))) << n;
  // Each connection numbers its requests from 1: few first numbers, many calls.
  const auto seen = window.seen();
  ASSERT_EQ(seen.size(), kCalls);
  // Request ids end in the connection's own counter. A single connection carrying all 100 calls
  // would give one id ending in `_1`; ids ending in `_11` or `_21` do not match, thanks to the
  // underscore.
  const auto first_calls = std::ranges::count_if(seen, [](const SeenCall& c) { return c.request_id.ends_with("_1"); });
  EXPECT_GE(first_calls, 1);
  // One connection per call would give 100 here.
  EXPECT_LE(first_calls, 4);
  EXPECT_EQ(p.wait(), 0);
}

TEST_F(Program, ProfileAndClientAsTheWindowSeesThem) {
  // 32 characters is the longest profile name accepted; the command line test below shows 33 being
  // refused.
  const std::string p32(32, 'p');
  struct Case {
    std::vector<std::string> args;
    std::string profile;
    std::optional<std::string> client_env;  // none: unset
    std::string client;
  };
  // Words after the options that do not start a command are ignored, even `doctor` behind a
  // profile. The last `--profile` wins, and the word after it is taken as the name even when it
  // looks like an option. An empty client variable stays empty, while an unset one gives `mcp
  // client`.
  const std::vector<Case> cases = {
      {{"--profile", "work", "doctor"}, "work", std::nullopt, "mcp client"},
      {{"two", "words"}, "desktop", std::string(""), ""},
      {{"--profile", "a", "--profile=b"}, "b", std::string("agent host"), "agent host"},
      {{"--profile", "--help"}, "--help", std::nullopt, "mcp client"},
      {{"--profile=" + p32}, p32, std::nullopt, "mcp client"},
  };
  // One window serves all cases, so it has to enable every profile they name.
  std::vector<ca::Profile> profiles;
  for (const Case& c : cases) profiles.push_back(enabled_profile(c.profile));
  FakeWindow& window = start_window("0123abcd45678901", profiles);
  for (const Case& c : cases) {
    std::map<std::string, std::string> env;
    std::set<std::string> unset;
    // The variable is removed explicitly where a case wants none, since the test's own environment
    // might have it set.
    if (c.client_env)
      env["ORBEL_MCP_CLIENT"] = *c.client_env;
    else
      unset.insert("ORBEL_MCP_CLIENT");
    // The window keeps its record across cases, so each one counts from here and expects exactly
    // one more call.
    const std::size_t before = window.seen().size();
    McpProcess p(c.args, env, unset);
    p.initialize();
    call(p, 1, "orbel_sessions", obj({}));
    EXPECT_EQ(p.wait(), 0);
    const auto seen = window.seen();
    ASSERT_EQ(seen.size(), before + 1) << c.profile;
    EXPECT_EQ(seen.back().profile_name, c.profile);
    EXPECT_EQ(seen.back().client, c.client) << c.profile;
  }
}

// These command lines end by themselves without serving: the answer goes to standard output with
// status 0, or an error to standard error with status 1.
TEST(ProgramCommandLine, OneShotCommandsAndRefusals) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  // The dash between 1 and 32 is an en dash, so the expected text is not plain ASCII.
  const std::string profile_message = "Error: a profile name is 1\u201332 letters, digits, `-` or `_`\n";
  const std::string help =
      "orbel-mcp 1.4.0: MCP adapter for Orbel\n"
      "\n"
      "usage:\n"
      "  orbel-mcp [--profile NAME]          serve MCP over stdio\n"
      "  orbel-mcp doctor [--profile NAME]   check setup and running Orbel windows\n"
      "  orbel-mcp schemas DIR               write tool JSON Schemas\n";
  // A version or help option in first place settles the matter: what follows is ignored, even a
  // `--profile` without its name. `--profile=` gives an empty name and fails the name rule, while
  // a bare `--profile` has no name at all and gets its own message. Letters outside ASCII and
  // bytes that are not valid UTF-8 are refused as well.
  const std::vector<Case> cases = {
      {{"-V"}, 0, "orbel-mcp 1.4.0 (build 107)\n", ""},
      {{"--version", "--profile"}, 0, "orbel-mcp 1.4.0 (build 107)\n", ""},
      {{"-V", "extra"}, 0, "orbel-mcp 1.4.0 (build 107)\n", ""},
      {{"-h"}, 0, help, ""},
      {{"--help", "x"}, 0, help, ""},
      {{"--profile="}, 1, "", profile_message},
      {{"--profile"}, 1, "", "Error: --profile needs a name\n"},
      {{"--profile", std::string(33, 'p')}, 1, "", profile_message},
      {{"--profile", "caf\u00e9"}, 1, "", profile_message},
      {{"--profile", "a.b"}, 1, "", profile_message},
      {{"--profile", std::string("bad\xff")}, 1, "", profile_message},
      {{"doctor", "--profile"}, 1, "", "Error: --profile needs a name\n"},
      {{"schemas"}, 1, "", "Error: give an output directory\n"},
  };
  for (const Case& c : cases) {
    McpProcess p(c.args);
    EXPECT_EQ(p.wait(), c.status) << c.args[0];
    // The output is read as lines without their ends, so a line feed is put back after each before
    // comparing with the full text.
    std::string out;
    for (const auto& l : p.lines()) out += l + "\n";
    EXPECT_EQ(out, c.out) << c.args[0];
    EXPECT_EQ(p.err(), c.err) << c.args[0];
  }
}

}  // namespace
}  // namespace orbel::test
