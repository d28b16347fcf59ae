/*
 * Checks the JSON text of reply envelopes and the members their builders set. The first test puts
 * success and failure envelopes through envelope_text and compares whole strings, so key order and
 * the absence of unset members are checked along with the values. The second reads the fields
 * directly: a success carries data and no error, a failure carries an error and no data, and both
 * copy the caller's context.
 */
#include "control_api/envelope.hpp"

#include <gtest/gtest.h>

namespace orbel::control_api {
namespace {

// Inserts zeta before alpha on purpose: the expected texts list alpha first, which shows that
// output order does not follow insertion order.
json::Value object_data() {
  json::Object o;
  o.set("zeta", json::Value(std::uint64_t{1}));
  o.set("alpha", json::Value(json::Value::Array{json::Value(1.5), json::Value()}));
  return json::Value(std::move(o));
}

TEST(EnvelopeTest, WrittenForms) {
  const EnvelopeContext none;
  // The view revision is a real 0, so a writer that tested the number rather than its presence
  // would drop it from the text.
  const EnvelopeContext full{"sess-1", "fp", 0, 12};
  struct Case {
    const char* what;
    Envelope envelope;
    std::string text;
  };
  // Warnings are not a builder argument; they are assigned to the finished envelope, and an empty
  // list leaves the key out.
  Envelope warned = success_envelope("r2", none, json::Value());
  warned.warnings = {"history shows the last 50 of 80 commands"};
  // Sets data beside an error, which error_envelope itself leaves unset, so that one text can show
  // the position of each member. Revision 5 lands inside the error, 4 only in its message, and the
  // context's 0 at the top level.
  Envelope everything = error_envelope("r3", full, stale_revision_error("expected_view_revision", 4, 5));
  everything.data = object_data();
  everything.warnings = {"w1", "w2"};
  everything.provenance = json::Value("agent");
  const Case cases[] = {
      {"success, empty context", success_envelope("r1", none, object_data()),
       R"({"api_version":"1.0","data":{"alpha":[1.5,null],"zeta":1},"ok":true,"request_id":"r1"})"},
      {"success with null data and one warning", warned,
       R"({"api_version":"1.0","data":null,"ok":true,"request_id":"r2",)"
       R"("warnings":["history shows the last 50 of 80 commands"]})"},
      {"failure, empty request id and context",
       error_envelope("", none, ControlError{ErrorCode::UnknownField, "unknown field `x`, expected `id`", false}),
       R"({"api_version":"1.0","error":{"code":"UNKNOWN_FIELD","message":"unknown field `x`, expected `id`",)"
       R"("retryable":false},"ok":false,"request_id":""})"},
      {"failure with a full context: revision 0 is present", error_envelope("r4", full, ControlError{}),
       R"({"api_version":"1.0","catalog_revision":12,"dataset_fingerprint":"fp","error":{"code":"INTERNAL",)"
       R"("message":"","retryable":false},"ok":false,"request_id":"r4","session_id":"sess-1","view_revision":0})"},
      {"every member, in byte order", everything,
       R"({"api_version":"1.0","catalog_revision":12,"data":{"alpha":[1.5,null],"zeta":1},"dataset_fingerprint":"fp",)"
       R"("error":{"code":"STALE_REVISION","current_view_revision":5,"field_path":"expected_view_revision",)"
       R"("message":"The view changed after revision 4.","recovery":"Inspect the current state and decide whether )"
       R"(the edit still applies.","retryable":false},"ok":false,"provenance":"agent","request_id":"r3",)"
       R"("session_id":"sess-1","view_revision":0,"warnings":["w1","w2"]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(envelope_text(c.envelope), c.text) << c.what;
}

TEST(EnvelopeTest, BuildersKeepTheSuccessAndFailureInvariants) {
  // Mixes set and unset members, so copying and leaving out are both checked.
  const EnvelopeContext ctx{"s", std::nullopt, 3, std::nullopt};
  const Envelope ok = success_envelope("r", ctx, json::Value(true));
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.api_version, "1.0");
  EXPECT_EQ(ok.data, json::Value(true));
  EXPECT_FALSE(ok.error.has_value());
  EXPECT_EQ(ok.session_id, "s");
  EXPECT_EQ(ok.view_revision, 3u);
  EXPECT_FALSE(ok.dataset_fingerprint || ok.catalog_revision || ok.provenance);
  EXPECT_TRUE(ok.warnings.empty());

  // The error's revisions 1 and 2 differ from the context's 3, so the check on view_revision below
  // would notice if they were mixed up.
  const Envelope failed = error_envelope("r", ctx, stale_revision_error("view_revision", 1, 2));
  EXPECT_FALSE(failed.ok);
  EXPECT_FALSE(failed.data.has_value());
  ASSERT_TRUE(failed.error.has_value());
  EXPECT_EQ(failed.error->code, ErrorCode::StaleRevision);
  EXPECT_EQ(failed.view_revision, 3u);
  EXPECT_TRUE(failed.warnings.empty());
}

}  // namespace
}  // namespace orbel::control_api
