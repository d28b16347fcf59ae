// The control service's own records: receipts, stored artifacts, cursor
// bodies and the artifact description inside them, written straight to text
// in declaration order and read back by name.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control_api/journal.hpp"

namespace orbel::control_api {
namespace {

// The result is dereferenced without a check, so the text passed in must be valid JSON.
json::Value parsed(std::string_view text) { return *json::parse(text); }

// Fills all three optional members (width, height, expires), which the sparse case later clears.
// The provenance keys are given out of alphabetical order, so the expected texts also show how a
// JSON object is sorted on writing.
ArtifactInfo preview_info() {
  return {"a-1",
          "preview",
          "image/png",
          1024,
          640u,
          480u,
          "2026-12-17T09:00:00Z",
          "2026-12-18T09:00:00Z",
          parsed(R"({"view_revision":4,"omitted":["labels"]})")};
}

TEST(JournalTest, RecordsWrittenInDeclarationOrderAndReadBack) {
  Receipt receipt{1765962000,  "op-1", "orbel_view_apply", "ab12", std::nullopt, std::nullopt,
                  parsed(R"({"ok":true,"api_version":"1.0","data":{"z":[1,{"b":null,"a":2.5}]}})"), "agent"};
  const std::string line = receipt_line(receipt);
  // Two orders meet in this text. The record's own keys keep their declaration order, while
  // objects held in a json::Value come out sorted: `ok, api_version, data` becomes `api_version,
  // data, ok`, and the inner `b, a` becomes `a, b`. The closing newline is part of the line, and
  // read_receipt accepts it.
  EXPECT_EQ(line,
            R"({"t":1765962000,"operation_id":"op-1","tool":"orbel_view_apply","args_hash":"ab12",)"
            R"("session_id":null,"dataset_fingerprint":null,"response":{"api_version":"1.0",)"
            R"("data":{"z":[1,{"a":2.5,"b":null}]},"ok":true},"actor":"agent"})"
            "\n");
  EXPECT_EQ(read_receipt(line), receipt);
  // With both optional members set, the round trip now covers the string form of keys that the
  // first one covered as null.
  receipt.session_id = "s-1";
  receipt.dataset_fingerprint = "";
  EXPECT_EQ(read_receipt(receipt_line(receipt)), receipt);

  // A line without the two optional keys reads them as absent and writes them back as null.
  auto bare = read_receipt(R"({"actor":"a","response":[1,"x",{}],"args_hash":"h","tool":"t","operation_id":"o","t":5})");
  ASSERT_TRUE(bare.has_value()) << bare.error().display();
  EXPECT_FALSE(bare->session_id.has_value());
  EXPECT_FALSE(bare->dataset_fingerprint.has_value());
  EXPECT_EQ(bare->response, parsed(R"([1,"x",{}])"));
  // The keys came in reverse order; writing puts them back in declaration order, so the text
  // depends on the record and not on the line it was read from.
  EXPECT_EQ(receipt_line(*bare),
            R"({"t":5,"operation_id":"o","tool":"t","args_hash":"h","session_id":null,"dataset_fingerprint":null,)"
            R"("response":[1,"x",{}],"actor":"a"})"
            "\n");

  const StoredArtifact stored{preview_info(), "s-1", 1765962000};
  const std::string text = stored_artifact_text(stored);
  EXPECT_EQ(text,
            R"({"info":{"artifact_id":"a-1","kind":"preview","media_type":"image/png","bytes":1024,"width":640,)"
            R"("height":480,"created":"2026-12-17T09:00:00Z","expires":"2026-12-18T09:00:00Z",)"
            R"("provenance":{"omitted":["labels"],"view_revision":4}},"session_id":"s-1","created_unix":1765962000})");
  EXPECT_EQ(read_stored_artifact(text), stored);

  ArtifactInfo sparse = preview_info();
  sparse.width.reset();
  sparse.height.reset();
  sparse.expires.reset();
  // Provenance is a plain JSON value and not an optional, so null is a value it can hold. The key
  // itself stays required: the refusal table has a case where leaving it out is an error.
  sparse.provenance = json::Value();
  EXPECT_EQ(artifact_info_text(sparse),
            R"({"artifact_id":"a-1","kind":"preview","media_type":"image/png","bytes":1024,"width":null,)"
            R"("height":null,"created":"2026-12-17T09:00:00Z","expires":null,"provenance":null})");
  EXPECT_EQ(read_artifact_info(artifact_info_text(sparse)), sparse);
  auto no_optionals = read_stored_artifact(
      R"({"session_id":"s","created_unix":1,"info":{"provenance":{},"created":"c","bytes":0,"media_type":"m",)"
      R"("kind":"k","artifact_id":"a"}})");
  ASSERT_TRUE(no_optionals.has_value()) << no_optionals.error().display();
  EXPECT_FALSE(no_optionals->info.width || no_optionals->info.height || no_optionals->info.expires);

  const CursorBody cursor{100, "0123456789abcdef"};
  EXPECT_EQ(cursor_body_text(cursor), R"({"o":100,"h":"0123456789abcdef"})");
  EXPECT_EQ(read_cursor_body(cursor_body_text(cursor)), cursor);
}

TEST(JournalTest, ExtraKeysSkipped) {
  // The unknown key sits between the two known ones and holds a nested value, so the reader must
  // skip a whole subtree and still find `o` after it. Profiles are stricter and refuse a key they
  // do not know.
  EXPECT_EQ(read_cursor_body(R"({"h":"k","x":{"deep":[1,2]},"o":3})"), (CursorBody{3, "k"}));
  auto info = read_artifact_info(
      R"({"artifact_id":"a","kind":"k","media_type":"m","bytes":1,"created":"c","provenance":null,"extra":[true]})");
  ASSERT_TRUE(info.has_value()) << info.error().display();
  EXPECT_EQ(info->artifact_id, "a");
  auto receipt = read_receipt(
      R"({"t":1,"operation_id":"o","tool":"t","args_hash":"h","response":{},"actor":"a","comment":"x"})");
  EXPECT_TRUE(receipt.has_value());
}

// Whether a reader accepts the text; its error when not.
template <auto Read>
json::Result<bool> decodes(std::string_view text) {
  // The decoded record is dropped and only success or the error is kept. That gives readers of
  // four different record types one signature, so the table below can hold them as plain function
  // pointers.
  auto r = Read(text);
  if (!r) return std::unexpected(r.error());
  return true;
}

TEST(JournalTest, MalformedTextsRefusedWithPosition) {
  struct Case {
    const char* name;
    json::Result<bool> (*read)(std::string_view);
    std::string text;
    std::string message;
  };
  constexpr auto receipt = &decodes<&read_receipt>;
  constexpr auto stored = &decodes<&read_stored_artifact>;
  constexpr auto cursor = &decodes<&read_cursor_body>;
  constexpr auto info = &decodes<&read_artifact_info>;
  // The tail of a receipt: it starts with a comma and closes the object, so a case supplies only
  // the opening brace and the keys under test. All other required keys are present, which leaves
  // the bad value as the sole fault.
  const std::string rest = R"(,"operation_id":"o","tool":"t","args_hash":"h","response":{},"actor":"a"})";
  // Columns count from one and name the last character read when the fault was found. In
  // `{"t":1.5` that is the 5, column 8. A missing field is noticed at the closing brace of its own
  // object, so the artifact without provenance fails at column 79, inside the outer record. A
  // duplicate is noticed at the end of the second key, before its value, and the count restarts
  // after a newline. 4294967296 is 2^32, one more than a u32 holds.
  const std::vector<Case> cases = {
      {"fractional t", receipt, R"({"t":1.5)" + rest, "invalid type: floating point `1.5`, expected u64 at line 1 column 8"},
      {"negative t", receipt, R"({"t":-1)" + rest, "invalid value: integer `-1`, expected u64 at line 1 column 7"},
      {"no response", receipt, R"({"t":1,"operation_id":"o","tool":"t","args_hash":"h","actor":"a"})",
       "missing field `response` at line 1 column 65"},
      {"tool twice", receipt, R"({"t":1,"tool":"t",)" "\n" R"("tool":"u"})", "duplicate field `tool` at line 2 column 6"},
      {"session of the wrong type", receipt, R"({"t":1,"session_id":7)" + rest,
       "invalid type: integer `7`, expected a string at line 1 column 21"},
      {"info without provenance", stored,
       R"({"info":{"artifact_id":"a","kind":"k","media_type":"m","bytes":1,"created":"c"},"session_id":"s",)"
       R"("created_unix":1})",
       "missing field `provenance` at line 1 column 79"},
      {"info of the wrong kind", info, R"("a")", "invalid type: string \"a\", expected struct ArtifactInfo at line 1 column 3"},
      {"width too large", info,
       R"({"artifact_id":"a","kind":"k","media_type":"m","bytes":1,"created":"c","provenance":1,"width":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 104"},
      {"cursor without o", cursor, R"({"h":"k"})", "missing field `o` at line 1 column 9"},
      {"cursor with text after it", cursor, R"({"o":1,"h":"k"} x)", "trailing characters at line 1 column 17"},
      {"cursor that is no JSON", cursor, "eyJvIjox", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto r = c.read(c.text);
    // Reading the error of a successful result is not allowed, so an accepted text must stop the
    // test here.
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().display(), c.message) << c.name;
  }
}

}  // namespace
}  // namespace orbel::control_api
