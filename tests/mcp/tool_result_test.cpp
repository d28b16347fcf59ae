// Tool results: the envelope as text and as structured content, and the
// artifact image moved out of the envelope into an image item.

#include "mcp/tool_result.hpp"
#include "mcp_test_support.hpp"

namespace orbel::test {
namespace {

using mcp::ToolImage;

// This id ties the pieces together: the scripted window and the published record use it, and the
// session ids embed it, as in ses_1111111111111111_1. The last test spells the digits out in its
// own session id, so changing them here means changing them there too.
constexpr std::string_view kA = "1111111111111111";

// A tool result taken apart for the checks. A missing content array leaves the vector empty, so
// the size checks on it fail before anything is indexed.
struct ResultView {
  std::vector<json::Value> content;
  json::Value structured;
  bool is_error = false;
};

// The three as_ calls give pointers that are null on a type mismatch, so each is tested before it
// is read. A result without a boolean isError fails the expectation here but does not stop the
// test; is_error is then false.
ResultView view(const json::Value& result) {
  ResultView r;
  if (const auto* c = result.find("content"); c && c->as_array()) r.content = *c->as_array();
  if (const auto* s = result.find("structuredContent")) r.structured = *s;
  const auto* e = result.find("isError");
  EXPECT_TRUE(e && e->as_bool());
  r.is_error = e && e->as_bool() && *e->as_bool();
  return r;
}

// Each envelope is sent through tool_call_result without an image, and the one text item, once
// parsed, must equal both the envelope and structuredContent. The image variant follows at the
// end.
TEST(ToolCallResult, TextAndStructuredContentCarryTheSameEnvelope) {
  struct Case {
    std::string envelope;
    bool is_error;
  };
  // Only a boolean true under ok makes a result a success. A false, a missing ok, the string
  // "true", the number 1 and an envelope that is null all have to come out as errors.
  const std::vector<Case> cases = {
      {R"({"api_version":"1.0","ok":true,"request_id":"r","data":{"z":1,"a":"é"}})", false},
      {R"({"api_version":"1.0","ok":false,"request_id":"r","error":{"code":"NOT_READY","message":"m","retryable":true}})",
       true},
      {R"({"api_version":"1.0","request_id":"r"})", true},
      {R"({"ok":"true"})", true},
      {R"({"ok":1})", true},
      {"null", true},
  };
  for (const auto& c : cases) {
    // Names the envelope in a failure, since all the cases run through the same lines.
    SCOPED_TRACE(c.envelope);
    const json::Value envelope = parse(c.envelope);
    auto r = view(mcp::tool_call_result(envelope, std::nullopt));
    EXPECT_EQ(r.is_error, c.is_error);
    EXPECT_EQ(r.structured, envelope);
    ASSERT_EQ(r.content.size(), 1u);
    EXPECT_EQ(text_at(r.content[0], {"type"}), "text");
    const std::string text = text_at(r.content[0], {"text"});
    EXPECT_EQ(parse(text), envelope);
    // Parsing back proves the meaning is kept; this proves the exact bytes, the compact spelling.
    // The search for a space below works because none of the envelopes has one inside a string.
    EXPECT_EQ(text, compact(envelope));
    EXPECT_EQ(text.find(' '), std::string::npos);
  }

  // An image adds a second item and leaves the text item first. Its media type is passed as mime
  // text and appears under the key mimeType.
  auto with_image = view(mcp::tool_call_result(parse(R"({"ok":true})"), ToolImage{"iVBORw0KGgo=", "image/png"}));
  EXPECT_FALSE(with_image.is_error);
  ASSERT_EQ(with_image.content.size(), 2u);
  EXPECT_EQ(with_image.content[1], parse(R"({"type":"image","data":"iVBORw0KGgo=","mimeType":"image/png"})"));
}

using ToolCalls = McpFixture;

// The scripted window answers with whatever the current case put in `answer`; run_tool_call splits
// that into envelope and image, and tool_call_result joins them again as content items. Both
// stages are checked per case.
TEST_F(ToolCalls, ArtifactImagesMoveOutOfTheEnvelopeOnlyForArtifactReads) {
  ensure_credential();
  const std::string png = "iVBORw0KGgoAAAANSUhEUg==";
  const json::Value with_image = parse(fmt::format(
      R"({{"api_version":"1.0","ok":true,"request_id":"r","view_revision":3,)"
      R"("data":{{"artifact":{{"id":"art_1","bytes":9}},"image_base64":"{}"}}}})",
      png));
  // The expected envelope is the sent one less the second member of data. Position 1 is
  // image_base64 because artifact comes first, both as written and in sorted order; a new member
  // in data could shift it.
  json::Value without_image = with_image;
  without_image.as_object()->find("data")->as_object()->members().erase(
      without_image.as_object()->find("data")->as_object()->members().begin() + 1);
  const json::Value refused = parse(R"({"api_version":"1.0","ok":false,"request_id":"r",)"
                                    R"("error":{"code":"HANDLE_EXPIRED","message":"gone","retryable":false}})");
  // The number 17 stands where text belongs, so there is no image to move and the envelope must
  // come back unchanged.
  const json::Value odd_image =
      parse(R"({"api_version":"1.0","ok":true,"request_id":"r","data":{"image_base64":17}})");
  const json::Value failed_with_image = parse(fmt::format(
      R"({{"api_version":"1.0","ok":false,"request_id":"r","data":{{"image_base64":"{}"}}}})", png));

  // Shared by the loop, which writes it, and the window's handler, which reads it while serving a
  // call; the mutex guards both. They are declared before the window so that they outlive the
  // handler that refers to them.
  json::Value answer;
  std::mutex answer_mutex;
  ScriptedWindow window(folders.runtime(), std::string(kA), [&](const ca::WireRequest&) {
    std::lock_guard lock(answer_mutex);
    return answer;
  });
  const json::Value args = parse(fmt::format(R"({{"session_id":"ses_{}_1","artifact_id":"art_1"}})", kA));

  struct Case {
    std::string name;
    std::string tool;
    json::Value sent;
    json::Value envelope;  // as the outcome holds it
    std::optional<ToolImage> image;
  };
  const std::vector<Case> cases = {
      {"artifact read with an image", "orbel_artifact_read", with_image, without_image, ToolImage{png, "image/png"}},
      {"artifact read refused", "orbel_artifact_read", refused, refused, std::nullopt},
      {"image that is not text", "orbel_artifact_read", odd_image, odd_image, std::nullopt},
      // ok is not consulted: the image is moved all the same.
      {"failure carrying an image", "orbel_artifact_read", failed_with_image,
       parse(R"({"api_version":"1.0","ok":false,"request_id":"r","data":{}})"), ToolImage{png, "image/png"}},
      {"another tool's image_base64 stays", "orbel_inspect", with_image, with_image, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The lock ends with this inner block, before the call is made. Held any longer, it would
      // keep the handler from reading the answer the call is waiting for.
      std::lock_guard lock(answer_mutex);
      answer = c.sent;
    }
    auto outcome = mcp::run_tool_call(config, c.tool, args);
    EXPECT_EQ(outcome.envelope, c.envelope);
    EXPECT_EQ(outcome.image, c.image);
    auto r = view(mcp::tool_call_result(outcome.envelope, outcome.image));
    // The count must be right before items are read by index, hence the assertion. With an image,
    // the text item must no longer hold the key image_base64, so the data is not sent twice.
    ASSERT_EQ(r.content.size(), c.image ? 2u : 1u);
    if (c.image) {
      EXPECT_EQ(text_at(r.content[0], {"text"}).find("image_base64"), std::string::npos);
    }
  }
  // One request per case shows that each call reached the window once, the refused ones included.
  // The first is checked for its tool and arguments, which must arrive as they were given.
  ASSERT_EQ(window.requests().size(), cases.size());
  EXPECT_EQ(window.requests()[0].args, args);
  EXPECT_EQ(window.requests()[0].tool, "orbel_artifact_read");
}

// A raw server writes the reply bytes itself, so the members arrive unsorted and the order of the
// output is the adapter's own work. Arrays keep their order; the objects inside them are sorted
// too.
TEST_F(ToolCalls, AWindowsEnvelopeIsWrittenBackWithSortedMembers) {
  ensure_credential();
  const std::string id(kA);
  const fs::path endpoint = publish_record(folders.runtime(), id).endpoint;
  const std::string body = R"({"id":1,"envelope":{"ok":true,"api_version":"1.0","request_id":"r7",)"
                           R"("data":{"z":[{"b":1,"a":2}],"m":null}}})";
  // The steps follow the exchange on the wire: hello in, acceptance out, request in, reply out.
  // The body must wait for the request, and each read has the frame limit of its stage.
  RawServer server(endpoint, [&](int fd) {
    (void)ca::read_frame(fd, ca::kHelloFrameLimit);
    (void)ca::send_record(fd, accepting_reply(id));
    (void)ca::read_frame(fd, ca::kRequestFrameLimit);
    (void)ca::write_frame(fd, body);
  });
  auto outcome = mcp::run_tool_call(config, "orbel_inspect", parse(R"({"session_id":"ses_1111111111111111_2"})"));
  server.join();
  auto r = view(mcp::tool_call_result(outcome.envelope, outcome.image));
  ASSERT_EQ(r.content.size(), 1u);
  EXPECT_EQ(text_at(r.content[0], {"text"}),
            R"({"api_version":"1.0","data":{"m":null,"z":[{"a":2,"b":1}]},"ok":true,"request_id":"r7"})");
  EXPECT_FALSE(r.is_error);

  // The resource worker relays the same way, without an image.
  EXPECT_EQ(envelope_error(mcp::run_internal_call(config, "orbel_inspect", parse(R"({"session_id":"x"})"))).code,
            ca::ErrorCode::NoSession);
}

}  // namespace
}  // namespace orbel::test
