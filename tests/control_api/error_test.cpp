/*
 * Checks error codes, the two JSON forms of a ControlError and the helpers that build or shorten
 * error text. Codes must survive a trip to their name and back, with near misses rejected. Each
 * error is written both directly and by way of a json::Value, and the two differ only in key
 * order. The remaining tests cover the stale-revision builder, replacing details, and cutting long
 * backquoted spans in messages.
 */
#include "control_api/error.hpp"

#include <gtest/gtest.h>

namespace orbel::control_api {
namespace {

// Streams the members through the writer without building a value, so they keep the order in which
// write_control_error emits them.
std::string compact(const ControlError& e) {
  json::Writer w(json::Layout::Compact);
  write_control_error(w, e);
  return *w.finish();
}
// Goes through a json::Value first, which is why the same error comes out with its keys sorted.
std::string value_text(const ControlError& e) {
  json::Writer w(json::Layout::Compact);
  w.value(control_error_to_value(e));
  return *w.finish();
}

TEST(ErrorCodeTest, EveryNameReadsBackAndOthersAreUnknown) {
  // The table index doubles as the enumerator's numeric value, so the names must stay in
  // enumerator order, starting from zero.
  for (std::size_t i = 0; i < kErrorCodeNames.size(); ++i) {
    const auto code = static_cast<ErrorCode>(i);
    EXPECT_EQ(error_code_name(code), kErrorCodeNames[i]);
    auto back = error_code_from_name(kErrorCodeNames[i]);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, code);
    EXPECT_EQ(*json::write_compact(code), "\"" + std::string(kErrorCodeNames[i]) + "\"");
    EXPECT_EQ(json::to_value(code), json::Value(kErrorCodeNames[i]));
  }
  // Matching is exact: changed case, a trailing space, an empty name or a hyphen for an underscore
  // all fail.
  for (std::string_view bad : {"internal", "Internal", "INTERNAL ", "", "NO-SESSION"}) {
    auto r = error_code_from_name(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    // The accepted names are spelled out rather than built from the table, so adding, renaming or
    // reordering a code means editing this text too.
    EXPECT_EQ(r.error().message,
              "unknown variant `" + std::string(bad) +
                  "`, expected one of `NO_SESSION`, `APP_NOT_RUNNING`, `ACCESS_DENIED`, `INVALID_ARGUMENT`, "
                  "`UNKNOWN_FIELD`, `UNSUPPORTED_CAPABILITY`, `STALE_REVISION`, `STALE_INPUT`, `SCOPE_MISMATCH`, "
                  "`AMBIGUOUS_NODE`, `MISSING_DEPENDENCY`, `RESOURCE_LIMIT`, `WRITER_BUSY`, `NOT_READY`, "
                  "`CANCELLED`, `JOB_INTERRUPTED`, `HANDLE_EXPIRED`, `OUTPUT_EXISTS`, `IDEMPOTENCY_CONFLICT`, "
                  "`GPU_UNAVAILABLE`, `INTERNAL`");
  }
}

TEST(ControlErrorTest, WritersLeaveAbsentMembersOutAndOrderKeys) {
  ControlError bare{ErrorCode::NotReady, "not yet", true};
  EXPECT_EQ(compact(bare), R"({"code":"NOT_READY","message":"not yet","retryable":true})");
  EXPECT_EQ(value_text(bare), R"({"code":"NOT_READY","message":"not yet","retryable":true})");

  // Fills each optional member. The revisions 7 and 9 differ so that swapped fields would show; as
  // a value, catalog sorts before view.
  ControlError full{ErrorCode::AmbiguousNode, "2 nodes match `a`", false, "query.label", 7, 9, "Pick one.",
                    json::Value(json::Value::Array{json::Value("a1"), json::Value("a2")})};
  // Declaration order straight to text, byte order as a value.
  EXPECT_EQ(compact(full),
            R"({"code":"AMBIGUOUS_NODE","message":"2 nodes match `a`","retryable":false,"field_path":"query.label",)"
            R"("current_view_revision":7,"current_catalog_revision":9,"recovery":"Pick one.","details":["a1","a2"]})");
  EXPECT_EQ(value_text(full),
            R"({"code":"AMBIGUOUS_NODE","current_catalog_revision":9,"current_view_revision":7,"details":["a1","a2"],)"
            R"("field_path":"query.label","message":"2 nodes match `a`","recovery":"Pick one.","retryable":false})");

  // A present empty path is "", present null details are null: neither is absent.
  ControlError edge{ErrorCode::InvalidArgument, "arguments nest too deeply", false, std::string(), {}, {}, {},
                    json::Value()};
  EXPECT_EQ(compact(edge),
            R"({"code":"INVALID_ARGUMENT","message":"arguments nest too deeply","retryable":false,"field_path":"",)"
            R"("details":null})");
  EXPECT_EQ(value_text(edge),
            R"({"code":"INVALID_ARGUMENT","details":null,"field_path":"","message":"arguments nest too deeply",)"
            R"("retryable":false})");
}

TEST(ControlErrorTest, StaleRevisionAndDetails) {
  // 41, the revision the caller expected, appears only in the message; 43, the present one,
  // becomes current_view_revision.
  const ControlError e = stale_revision_error("expected_view_revision", 41, 43);
  EXPECT_EQ(value_text(e),
            R"({"code":"STALE_REVISION","current_view_revision":43,"field_path":"expected_view_revision",)"
            R"("message":"The view changed after revision 41.",)"
            R"("recovery":"Inspect the current state and decide whether the edit still applies.","retryable":false})");

  json::Object first;
  first.set("fingerprint", json::Value("abc"));
  // The second call replaces the first details instead of merging with them, so only 5 is left.
  const ControlError once = with_details(e, json::Value(first));
  const ControlError twice = with_details(once, json::Value(std::uint64_t{5}));
  ASSERT_TRUE(twice.details.has_value());
  EXPECT_EQ(*twice.details, json::Value(std::uint64_t{5}));
  // With details removed, the copy must equal the starting error, which shows that with_details
  // changed no other member.
  ControlError rest = twice;
  rest.details.reset();
  EXPECT_EQ(rest, e);
}

}  // namespace
// Agent text quoted in a message stays short however long it is: its first
// bytes (never half a character), an ellipsis and its length.
TEST(ControlErrorTest, QuotedAgentTextIsShortened) {
  // 15 shifted left by 20 is 15728640, the byte count expected in the shortened text.
  const std::string long_id(15u << 20, 'x');
  // In UTF-8 the é takes two bytes, so the span is 63 + 2 + 10 = 75 bytes. Cutting at 64 would
  // split it, so only the 63 letters before it are kept. The later short span in that message
  // stays whole, and a lone backquote opens no span.
  const std::string accented = std::string(63, 'a') + "é" + std::string(10, 'b');  // é straddles byte 64
  struct Case {
    std::string message;
    std::string shortened;
  } cases[] = {
      {"no session `abc`", "no session `abc`"},
      {"no session `" + long_id + "`", "no session `" + std::string(64, 'x') + "…` (15728640 bytes)"},
      {"`" + accented + "` and `x`", "`" + std::string(63, 'a') + "…` (75 bytes) and `x`"},
      {"an odd ` quote", "an odd ` quote"},
      {"", ""},
  };
  // The label is cut to 80 bytes because one of the messages runs to about 15 MB.
  for (auto const& c : cases) EXPECT_EQ(shorten_quoted_spans(c.message), c.shortened) << c.message.substr(0, 80);
  EXPECT_EQ(quoted_text("id"), "`id`");
}

}  // namespace orbel::control_api
