/*
 * Pins the JSON form of four message bodies and of the discovery record, down to key order and the
 * exact wording and position of parse errors. Tables of bodies go through fault, which reduces a
 * decode to "ok" or its error text. Selected bodies are then decoded again to check the field
 * values, and records are encoded and compared with literal text. The discovery record takes its
 * own path, with an indented writer and json::read. The expected columns are counted from the
 * literals, so editing a body usually means recounting them.
 */
#include "control_api/wire_records.hpp"

#include <string>

#include <gtest/gtest.h>

#include "control_api/agent_files.hpp"
#include "control_api/envelope.hpp"
#include "control_api/request.hpp"

namespace orbel::control_api {
namespace {

// "ok" when the body decodes, else the error's bare text.
template <class T>
std::string fault(std::string_view body) {
  auto r = decode_body<T>(body);
  if (r) return "ok";
  // A non-fatal check, because gtest's ASSERT macros need a function returning void. The text is
  // still returned after a failure here, so the caller's comparison reports it as well.
  EXPECT_EQ(r.error().kind(), core::CoreError::Kind::Format);
  return bare_message(r.error());
}

// All five keys are required, in any order, and an unknown or repeated key is an error. A bad key
// is reported at its closing quote: 81 characters precede "extra" with its quotes, which takes 7
// more, giving column 88. A missing key is noticed only at the closing brace. Numbers must be
// written as integers, so 1.0 fails although it is whole, and 4294967296 is 2^32, one past the
// largest u32.
TEST(WireRecords, HelloIsStrict) {
  // The message lists the keys in the order encode_body writes them, not in the order they
  // arrived.
  const std::string all_five = "one of `ipc_version`, `api_major`, `profile`, `credential`, `client`";
  struct Case {
    std::string body, expected;
  } cases[] = {
      {R"({"ipc_version":1,"api_major":1,"profile":"desktop","credential":"c","client":"x"})", "ok"},
      {R"({"client":"x","credential":"c","profile":"desktop","api_major":1,"ipc_version":1})", "ok"},
      {R"({"ipc_version":1,"api_major":1,"profile":"desktop","credential":"c","client":"x","extra":0})",
       "unknown field `extra`, expected " + all_five + " at line 1 column 88"},
      {R"({"ipc_version":1.0,"api_major":1,"profile":"p","credential":"c","client":"x"})",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 18"},
      {R"({"ipc_version":-1,"api_major":1,"profile":"p","credential":"c","client":"x"})",
       "invalid value: integer `-1`, expected u32 at line 1 column 17"},
      {R"({"ipc_version":1,"api_major":4294967296,"profile":"p","credential":"c","client":"x"})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 39"},
      {R"({"ipc_version":1,"api_major":1,"profile":"p","credential":"c"})", "missing field `client` at line 1 column 62"},
      {R"({"ipc_version":1,"api_major":1,"profile":"p","profile":"q","credential":"c","client":"x"})",
       "duplicate field `profile` at line 1 column 54"},
      {"{\n  \"ipc_version\": 1,\n  \"api_major\": \"1\"\n}",
       "invalid type: string \"1\", expected u32 at line 3 column 18"},
      {"", "EOF while parsing a value at line 1 column 0"},
      // The body of a frame cut short: the unknown key is met first.
      {R"({"a":)", "unknown field `a`, expected " + all_five + " at line 1 column 4"},
      {R"({"ipc_version":)", "EOF while parsing a value at line 1 column 15"},
  };
  for (const auto& c : cases) EXPECT_EQ(fault<Hello>(c.body), c.expected) << c.body;

  // Picked by index: this is the body with its keys reversed. Encoding it below must give the
  // usual order back, so inserting a case before it would change what is tested.
  auto hello = decode_body<Hello>(cases[1].body);
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->ipc_version, 1u);
  EXPECT_EQ(hello->api_major, 1u);
  EXPECT_EQ(hello->profile, "desktop");
  EXPECT_EQ(hello->credential, "c");
  EXPECT_EQ(hello->client, "x");
  EXPECT_EQ(encode_body(*hello),
            R"({"ipc_version":1,"api_major":1,"profile":"desktop","credential":"c","client":"x"})");
}

// Unknown keys are skipped here, both at the top level ("later") and inside the error ("hint"),
// while a repeated known key, a missing required key or an unknown error code still fails. The
// error itself may be absent or null.
TEST(WireRecords, HelloReplyIsLenient) {
  // These five members are 124 characters long, and the columns after them depend on that. In the
  // case without retryable, 12 characters come before and 47 after, up to the error's own closing
  // brace, which gives 183.
  const std::string identity =
      R"("instance_id":"3f2a000000000001","process_start_unix":1700000000,"build_version":"1.4.0","api_version":"1.0","ipc_version":1)";
  struct Case {
    std::string body, expected;
  } cases[] = {
      {R"({"ok":true,)" + identity + "}", "ok"},
      {R"({"ok":true,)" + identity + R"(,"error":null,"later":{"x":[1]}})", "ok"},
      {R"({"ok":false,)" + identity +
           R"(,"error":{"code":"ACCESS_DENIED","message":"m","retryable":false,"hint":"skipped","details":{"a":1}}})",
       "ok"},
      {R"({"ok":false,)" + identity + R"(,"error":{"code":"ACCESS_DENIED","message":"m"}})",
       "missing field `retryable` at line 1 column 183"},
      {R"({"ok":false,)" + identity + R"(,"error":{"code":"DENIED","message":"m","retryable":false}})",
       "unknown variant `DENIED`, expected one of `NO_SESSION`, `APP_NOT_RUNNING`, `ACCESS_DENIED`, "
       "`INVALID_ARGUMENT`, `UNKNOWN_FIELD`, `UNSUPPORTED_CAPABILITY`, `STALE_REVISION`, `STALE_INPUT`, "
       "`SCOPE_MISMATCH`, `AMBIGUOUS_NODE`, `MISSING_DEPENDENCY`, `RESOURCE_LIMIT`, `WRITER_BUSY`, `NOT_READY`, "
       "`CANCELLED`, `JOB_INTERRUPTED`, `HANDLE_EXPIRED`, `OUTPUT_EXISTS`, `IDEMPOTENCY_CONFLICT`, "
       "`GPU_UNAVAILABLE`, `INTERNAL` at line 1 column 161"},
      {R"({"ok":true,"process_start_unix":1,"build_version":"b","api_version":"1.0","ipc_version":1})",
       "missing field `instance_id` at line 1 column 90"},
      {R"({"ok":true,"ok":true,)" + identity + "}", "duplicate field `ok` at line 1 column 15"},
  };
  for (const auto& c : cases) EXPECT_EQ(fault<HelloReply>(c.body), c.expected) << c.body;

  auto accepted = decode_body<HelloReply>(cases[0].body);
  ASSERT_TRUE(accepted);
  EXPECT_TRUE(accepted->ok);
  EXPECT_FALSE(accepted->error);
  EXPECT_EQ(accepted->process_start_unix, 1700000000u);

  auto refused = decode_body<HelloReply>(cases[2].body);
  // The && keeps the error from being read when decoding failed, and ASSERT ends the test before
  // the lines below dereference it.
  ASSERT_TRUE(refused && refused->error);
  EXPECT_EQ(refused->error->code, ErrorCode::AccessDenied);
  EXPECT_EQ(refused->error->details, json::parse(R"({"a":1})").value());
  // An optional member missing from the error decodes as empty rather than failing, unlike
  // retryable.
  EXPECT_FALSE(refused->error->recovery);
}

// A reply without an error still writes the key, as null, so the set of keys is the same for
// accepted and refused replies.
TEST(WireRecords, HelloReplyWritesAllSevenKeysInOrder) {
  // The values are given by position, and build_version and api_version are both strings, so
  // swapping them would still compile. The literal below would catch it.
  HelloReply reply{true, "3f2a000000000001", 1700000000, "1.4.0", "1.0", 1, std::nullopt};
  EXPECT_EQ(encode_body(reply),
            R"({"ok":true,"instance_id":"3f2a000000000001","process_start_unix":1700000000,"build_version":"1.4.0",)"
            R"("api_version":"1.0","ipc_version":1,"error":null})");

  reply.ok = false;
  ControlError e;
  e.code = ErrorCode::AccessDenied;
  e.message = "profile `desktop` is not enabled or its credential does not match";
  e.recovery = "Enable this profile in Orbel (File ▸ Agent Access) and reconnect.";
  e.details = json::parse(R"({"z":1,"a":2})").value();
  reply.error = e;
  const std::string text = encode_body(reply);
  // The error is written straight to text: declaration order, not byte order
  // (its details, a value tree, keep byte order).
  EXPECT_EQ(text,
            R"({"ok":false,"instance_id":"3f2a000000000001","process_start_unix":1700000000,"build_version":"1.4.0",)"
            R"("api_version":"1.0","ipc_version":1,"error":{"code":"ACCESS_DENIED","message":"profile `desktop` is )"
            R"(not enabled or its credential does not match","retryable":false,"recovery":"Enable this profile in )"
            R"(Orbel (File ▸ Agent Access) and reconnect.","details":{"a":2,"z":1}}})");
  // The details were given with z before a and come back sorted, yet the records compare equal.
  EXPECT_EQ(decode_body<HelloReply>(text).value(), reply);
}

// Unknown top-level keys such as "trace" are skipped, but a repeated id or args is an error. The
// largest id, 18446744073709551615, is 2^64 - 1. The 21-digit one does not fit in 64 bits and is
// read as a floating point number, so the error speaks of a wrong type instead of a value out of
// range.
TEST(WireRecords, WireRequestTakesAnyArguments) {
  struct Case {
    std::string body, expected, args;  // args: compact text of the decoded value
  } cases[] = {
      {R"({"id":7,"tool":"orbel_sessions"})", "ok", "null"},
      {R"({"id":7,"tool":"orbel_sessions","args":{"b":1,"a":[true]},"trace":{"x":1}})", "ok", R"({"a":[true],"b":1})"},
      // Inside the arguments a repeated key keeps its later value.
      {R"({"id":7,"tool":"t","args":{"a":1,"a":2}})", "ok", R"({"a":2})"},
      {R"({"tool":"t","id":18446744073709551615,"args":3})", "ok", "3"},
      {R"({"id":7,"args":{}})", "missing field `tool` at line 1 column 18", ""},
      {R"({"id":7,"id":8,"tool":"t"})", "duplicate field `id` at line 1 column 12", ""},
      {R"({"id":7,"tool":"t","args":1,"args":2})", "duplicate field `args` at line 1 column 34", ""},
      {R"({"id":-1,"tool":"t"})", "invalid value: integer `-1`, expected u64 at line 1 column 8", ""},
      {R"({"id":1.5,"tool":"t"})", "invalid type: floating point `1.5`, expected u64 at line 1 column 9", ""},
      {R"({"id":100000000000000000000,"tool":"t"})",
       "invalid type: floating point `1e20`, expected u64 at line 1 column 27", ""},
      {R"({"id":1,"tool":7})", "invalid type: integer `7`, expected a string at line 1 column 16", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fault<WireRequest>(c.body), c.expected) << c.body;
    // Failing bodies have no decoded arguments to compare, so their args column stays unused.
    if (c.expected != "ok") continue;
    auto r = decode_body<WireRequest>(c.body);
    ASSERT_TRUE(r);
    // Compares text, so it also pins the order: arguments sent as b, a are written as a, b. Absent
    // arguments show up as null.
    EXPECT_EQ(json::write_compact(r->args).value(), c.args) << c.body;
  }

  // Absent arguments reach the request parser as null, which it reads as {}.
  auto bare = decode_body<WireRequest>(cases[0].body).value();
  auto parsed = parse_request(bare.tool, bare.args);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(std::holds_alternative<SessionsArgs>(*parsed));
  // The body had no args key, but encoding writes one, so decoding and encoding again does not
  // always reproduce the same bytes.
  EXPECT_EQ(encode_body(bare), R"({"id":7,"tool":"orbel_sessions","args":null})");
}

// The envelope must be an object, and even null is refused, unlike the error of a HelloReply. The
// error points at the end of the wrong value: 19 characters come before it, so [1] ends at column
// 22 and null at column 23.
TEST(WireRecords, IpcResponseCarriesAnEnvelopeObject) {
  struct Case {
    std::string body, expected;
  } cases[] = {
      {R"({"id":3,"envelope":{"ok":true},"extra":[1,2]})", "ok"},
      {R"({"envelope":{},"id":0})", "ok"},
      {R"({"id":3})", "missing field `envelope` at line 1 column 8"},
      {R"({"id":3,"envelope":[1]})", "invalid type: sequence, expected a map at line 1 column 22"},
      {R"({"id":3,"envelope":null})", "invalid type: null, expected a map at line 1 column 23"},
      {R"({"id":3,"envelope":{},"envelope":{}})", "duplicate field `envelope` at line 1 column 32"},
  };
  for (const auto& c : cases) EXPECT_EQ(fault<IpcResponse>(c.body), c.expected) << c.body;

  ControlError e;
  e.code = ErrorCode::InvalidArgument;
  e.message = "malformed request: missing field `tool` at line 1 column 18";
  e.field_path = "";
  const IpcResponse response{0, envelope_to_value(error_envelope("req_3f2a0000_1", {}, e))};
  // The recovery and details left unset on the error have no key in the output, whereas retryable,
  // also not set here, is written as false.
  const std::string text = encode_body(response);
  // The envelope is a value tree: its keys, and its error's, in byte order.
  EXPECT_EQ(text, R"({"id":0,"envelope":{"api_version":"1.0","error":{"code":"INVALID_ARGUMENT","field_path":"",)"
                  R"("message":"malformed request: missing field `tool` at line 1 column 18","retryable":false},)"
                  R"("ok":false,"request_id":"req_3f2a0000_1"}})");
  EXPECT_EQ(decode_body<IpcResponse>(text).value(), response);
}

TEST(WireRecords, DiscoveryRecordFile) {
  // Given by position, with several strings side by side. The "desktop" after the endpoint is the
  // host; the one in the braces is a profile.
  DiscoveryRecord rec{"3f2a000000000001", 4242, 1700000000, "/run/user/1000/orbel-agent/instances/3f2a00000000.sock",
                      "desktop", "1.4.0", "1.0", 1, {"desktop", "ci"}};
  // Indented by two spaces and ending at the closing brace, without a final newline.
  const std::string text = discovery_record_text(rec);
  EXPECT_EQ(text, R"({
  "instance_id": "3f2a000000000001",
  "pid": 4242,
  "process_start_unix": 1700000000,
  "endpoint": "/run/user/1000/orbel-agent/instances/3f2a00000000.sock",
  "host": "desktop",
  "build_version": "1.4.0",
  "api_version": "1.0",
  "ipc_version": 1,
  "profiles": [
    "desktop",
    "ci"
  ]
})");
  // Whitespace after the record is accepted.
  EXPECT_EQ(json::read<DiscoveryRecord>(text + " \t\r\n").value(), rec);
  EXPECT_EQ(json::read<DiscoveryRecord>(text + "\n{}").error().display(), "trailing characters at line 15 column 1");
  // The bad pid is reported as soon as it is read, at its last digit, before the many missing keys
  // are noticed.
  EXPECT_EQ(json::read<DiscoveryRecord>(R"({"instance_id":"a","pid":-3})").error().display(),
            "invalid value: integer `-3`, expected u32 at line 1 column 27");
}

}  // namespace
}  // namespace orbel::control_api
