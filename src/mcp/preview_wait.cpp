/*
 * Carries one preview request through to its picture, with each step fed by the envelope of the
 * step before. wait_for_preview takes the job id from the preview answer, polls until that job
 * reaches an end state or time runs out, then asks for the artifact the job names. A relay that
 * fails ends the chain with its own envelope. The member helpers accept a null object, so lookups
 * into a window's answer can be chained without checking each level.
 */
#include "mcp/preview_wait.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace orbel::mcp {

namespace {

// A missing `ok`, or one that is not a boolean, counts as failure.
bool is_success(const json::Value& envelope) {
  const auto* ok = envelope.find("ok");
  return ok && ok->as_bool() && *ok->as_bool();
}

// The text at data.<key> (or the first element of the array there); empty otherwise.
std::string text_member(const json::Value* object, std::string_view key) {
  const auto* v = object ? object->find(key) : nullptr;
  // A value of another type, an array included, reads as empty text, just like a missing one.
  const auto* s = v ? v->as_string() : nullptr;
  return s ? *s : std::string();
}

// The result points into the given object and lives only as long as it does; an empty array gives
// null.
const json::Value* first_of(const json::Value* object, std::string_view key) {
  const auto* v = object ? object->find(key) : nullptr;
  const auto* list = v ? v->as_array() : nullptr;
  return list && !list->empty() ? &list->front() : nullptr;
}

// A missing member becomes an explicit null, so the caller can set it without a test.
json::Value member_or_null(const json::Value* object, std::string_view key) {
  const auto* v = object ? object->find(key) : nullptr;
  return v ? *v : json::Value();
}

// A copy of an envelope object with some members replaced.
json::Value with_members(json::Value envelope, std::initializer_list<std::pair<std::string_view, json::Value>> members) {
  // An envelope that is not an object comes back unchanged.
  if (auto* object = envelope.as_object())
    for (const auto& [key, value] : members) object->set(std::string(key), value);
  return envelope;
}

}  // namespace

// A `wait_ms` of 20000 is cut to 10000, "5" as text gives the default 5000, and 0 stays 0, which
// means no poll at all.
std::uint64_t preview_wait_budget(const json::Value& args) {
  const auto* v = args.find("wait_ms");
  const auto* ms = v ? v->as_unsigned() : nullptr;
  return ms ? std::min(*ms, kMaxPreviewWaitMs) : kDefaultPreviewWaitMs;
}

ToolCallOutcome wait_for_preview(const AdapterConfig& config, const json::Value& args, const MonotonicClock& now) {
  using std::chrono::milliseconds;
  // An empty std::function tests false, so the default argument selects the steady clock, which
  // wall clock changes do not move.
  const MonotonicClock clock = now ? now : MonotonicClock([] { return std::chrono::steady_clock::now(); });

  json::Value preview = call_app_tool(config, "orbel_view_preview", args);
  if (!is_success(preview)) return {std::move(preview), std::nullopt};

  const std::uint64_t budget = preview_wait_budget(args);
  const std::string job_id = text_member(preview.find("data"), "job_id");
  const json::Value session_id = member_or_null(&args, "session_id");
  // The deadline is set after the preview call has returned, so the time that call took is not
  // charged to the budget.
  const auto deadline = clock() + milliseconds(budget);

  // The preview envelope first, later the latest job envelope of a job still running.
  json::Value last_seen = preview;
  for (;;) {
    if (clock() >= deadline) break;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - clock()).count();
    // With a budget of 10000 the first poll asks for at most 5000. The clock is read again after
    // the deadline test, so `left` can already be negative; the clamp makes it 0 before the cast
    // to unsigned, which would otherwise give a huge wait.
    const auto poll_wait = static_cast<std::uint64_t>(std::clamp<std::int64_t>(left, 0, kMaxPollWaitMs));
    json::Object poll;
    poll.set("session_id", session_id);
    poll.set("job_ids", json::Value(json::Value::Array{json::Value(job_id)}));
    poll.set("wait_ms", json::Value(poll_wait));
    json::Value jobs = call_app_tool(config, "orbel_jobs", json::Value(std::move(poll)));
    if (!is_success(jobs)) return {std::move(jobs), std::nullopt};

    const json::Value* job = first_of(jobs.find("data"), "jobs");
    // An answer without a job gives an empty state, which matches no branch below, so polling goes
    // on until the deadline.
    const std::string state = text_member(job, "state");
    if (state == "completed") {
      const json::Value* artifact = first_of(job, "artifacts");
      const auto* artifact_id = artifact ? artifact->as_string() : nullptr;
      json::Object read;
      read.set("session_id", session_id);
      read.set("artifact_id", artifact_id ? *artifact_id : std::string());
      read.set("representation", "image");
      json::Value envelope = call_app_tool(config, "orbel_artifact_read", json::Value(std::move(read)));
      if (!is_success(envelope)) return {std::move(envelope), std::nullopt};

      const json::Value* data = envelope.find("data");
      std::optional<ToolImage> image;
      // Without base64 text the call still succeeds, only with no image beside the envelope.
      if (const auto* v = data ? data->find("image_base64") : nullptr; v && v->as_string())
        image = ToolImage{*v->as_string(), std::string(kPngMediaType)};
      json::Object summary;
      summary.set("job_id", job_id);
      summary.set("state", "completed");
      summary.set("artifact", member_or_null(data, "artifact"));
      // The base64 text travels only in the image item.
      return {with_members(std::move(envelope), {{"data", json::Value(std::move(summary))}}), std::move(image)};
    }
    // The orbel_jobs call itself succeeded here; it is the job that ended badly. So `ok` is turned
    // to false and the job's own error is lifted to the envelope.
    if (state == "failed" || state == "cancelled" || state == "interrupted")
      return {with_members(std::move(jobs), {{"ok", false}, {"error", member_or_null(job, "error")}, {"data", nullptr}}),
              std::nullopt};
    last_seen = std::move(jobs);
  }

  json::Value::Array warnings{json::Value(fmt::format(
      "the preview is not ready after {} ms; follow job {} with orbel_jobs, then read its artifact with "
      "orbel_artifact_read",
      budget, job_id))};
  // Running out of time is not a failure: the preview envelope keeps its `ok` and its data. The
  // revision comes from the last poll, or from the preview itself when no poll was made.
  return {with_members(std::move(preview), {{"warnings", json::Value(std::move(warnings))},
                                            {"view_revision", member_or_null(&last_seen, "view_revision")}}),
          std::nullopt};
}

}  // namespace orbel::mcp
