/*
 * Answers the calls that turn the view into something lasting: a queued preview image, a saved
 * view file, or the reading of a stored artifact. view_preview leaves a job record and a
 * PendingPreview in the service; when the window is about to render, check_preview_render judges
 * the profile again and refreshes the record of what the image is made from. preview_withheld
 * later compares that record with the reading profile's hidden fields. view_save writes during the
 * call itself and returns the fingerprint that a later replacement has to present.
 */
#include "control/dispatch_preview.hpp"

#include <fcntl.h>

#include <system_error>

#include <fmt/format.h>
#include <xxhash.h>

#include "control/artifact_store.hpp"
#include "control/connection.hpp"
#include "control/dispatch_work.hpp"
#include "control/jobs.hpp"
#include "control/service.hpp"
#include "control_api/agent_files.hpp"
#include "control_api/work_answers.hpp"
#include "core/base64.hpp"
#include "core/fd_io.hpp"
#include "core/json/json.hpp"
#include "script/formatter.hpp"
#include "viewmodel/saved_view.hpp"

namespace orbel::control {

namespace ca = control_api;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoPreviewsRecovery =
    "Describe the view from orbel_inspect instead, or ask the user to allow preview images in File ▸ Agent access….";

// AT_FDCWD makes a relative path resolve against the working directory. Every failure becomes an
// empty optional, so callers cannot tell a missing file from an unreadable one.
std::optional<std::string> read_regular(fs::path const& path) {
  std::string bytes;
  if (!core::read_regular_file_at(AT_FDCWD, path.c_str(), bytes)) return std::nullopt;
  return bytes;
}

// The saved file's "fingerprints" member (what the view depends on), null
// when the file does not read as an object holding one.
json::Value saved_view_dependencies(fs::path const& path) {
  // Read back from the file on disk rather than taken from the view, so the answer reports what
  // was really written.
  auto text = read_regular(path);
  if (!text) return json::Value();
  auto doc = json::parse(*text);
  if (!doc) return json::Value();
  const json::Value* member = doc->find("fingerprints");
  return member ? *member : json::Value();
}

// The saved view's dependencies as the profile may see them: a layout
// ("layout:<slot>") or a result ("analysis:<name>") it withholds is left out,
// as the view state leaves them out, and so is a slot no longer listed.
json::Value visible_dependencies(json::Value dependencies, Withholding const& withholding,
                                 std::vector<HostLayoutEntry> const& layouts) {
  // Null from an unreadable file is not an object and passes through here unchanged, as does
  // everything when the profile hides nothing.
  auto* members = dependencies.as_object();
  if (!members || withholding.empty()) return dependencies;
  json::Object kept;
  for (auto const& [key, value] : members->members()) {
    std::string_view name = key;
    bool hidden = false;
    if (name.starts_with("layout:")) {
      // 7 is the length of "layout:", so "layout:main" is looked up as "main". The prefix and the
      // number have to change together.
      name.remove_prefix(7);
      auto const entry = std::ranges::find(layouts, name, &HostLayoutEntry::slot);
      // The end test comes first because a slot that is not listed has no lineage to judge; it
      // counts as hidden.
      hidden = entry == layouts.end() || withholding.layout(entry->lineage);
    } else if (name.starts_with("analysis:")) {
      // 9 is the length of "analysis:"; what remains is the result's name.
      name.remove_prefix(9);
      hidden = withholding.result_named(name);
    }
    // A key with neither prefix keeps hidden at false and is passed on as it stands.
    if (!hidden) kept.set(key, value);
  }
  return json::Value(std::move(kept));
}

// The refusal of a preview that would show a withheld field's values.
std::optional<ca::ControlError> preview_refusal(AgentHost& host, store::Dataset const& dataset,
                                                ca::Profile const& profile) {
  // Tested first so that a profile without hidden fields costs no copy of the view state. Without
  // a view there is nothing to refuse either, and the caller goes on to its next check.
  if (profile.hidden_fields.empty()) return std::nullopt;
  auto state = host.view_state();
  if (!state) return std::nullopt;
  const Withholding withholding(dataset, profile);
  return preview_withheld_error(*state, withholding, host.view_origins(), shown_layout_withheld(host, withholding));
}

// What an image of the view the host shows now is made from; unknown without a view.
std::vector<std::string> shown_view_made_from(AgentHost& host, store::Dataset const& dataset) {
  auto state = host.view_state();
  // The marker keeps an image of an unknown view apart from one recorded as made from nothing.
  if (!state) return {std::string(kUnknownInput)};
  auto const layouts = host.layouts();
  auto const shown = std::ranges::find_if(layouts, [](HostLayoutEntry const& e) { return e.shown; });
  // A null lineage tells view_made_from that none of the host's layouts is marked as shown.
  return view_made_from(dataset, *state, host.view_origins(), shown == layouts.end() ? nullptr : &shown->lineage);
}

}  // namespace

std::optional<std::string> file_fingerprint(fs::path const& path) {
  auto bytes = read_regular(path);
  if (!bytes) return std::nullopt;
  // Padding to 16 digits keeps the text the same length for every hash: 0x1a2b becomes
  // "0000000000001a2b". Fingerprints are compared as strings, so a change of format here would
  // make the ones agents already hold look stale.
  return fmt::format("{:016x}", XXH3_64bits(bytes->data(), bytes->size()));
}

std::string bundle_path_text(fs::path const& path, fs::path const& bundle) {
  // Purely textual, without touching the disk. With the bundle /data/b, the path
  // /data/b/views/../views/x gives "views/x", while /data/c/x gives "../c/x" and is therefore
  // returned whole. The bundle folder itself gives "." and is returned whole too, and an empty
  // result means that no relative path exists, as between an absolute and a relative one.
  const fs::path relative = path.lexically_normal().lexically_relative(bundle.lexically_normal());
  if (relative.empty() || *relative.begin() == ".." || relative == ".") return path.string();
  std::string out;
  for (auto const& part : relative) {
    if (!out.empty()) out += '/';
    out += part.string();
  }
  return out;
}

// Nothing is queued until every check has passed, and the answer comes back before any image
// exists: it holds a job id in state Queued, which the agent follows with orbel_jobs.
ToolOutcome view_preview(ControlService& service, AgentHost& host, ca::Profile const& profile,
                         ca::ViewPreviewArgs const& args) {
  // Asked before the session and the revision, so a profile without images gets this answer
  // whatever the window shows.
  if (!profile.previews) {
    auto denied = ca::previews_not_allowed_error();
    denied.recovery = std::string(kNoPreviewsRecovery);
    return denied;
  }
  if (!service.session) return no_dataset_error();
  if (auto stale = check_revision(service, args.view_revision, "view_revision")) return std::move(*stale);
  // Both ends are allowed: 64 and 1280 pass, 63 and 1281 are refused. The texts below spell out
  // the limits and the default, so they have to follow the constants in the header.
  const std::uint32_t side = args.max_side_px.value_or(kPreviewDefaultSide);
  if (side < kPreviewMinSide || side > kPreviewMaxSide)
    return ca::make_control_error(ca::ErrorCode::InvalidArgument, "64–1280", false, "max_side_px",
                                  "Pass max_side_px from 64 to 1280, or leave it out for 1024.");
  if (!host.positions())
    return ca::make_control_error(ca::ErrorCode::NotReady, "no layout is shown yet", true, std::nullopt,
                                  "Wait for the dataset to finish loading.");
  // Refusing here spares the agent a job that could not be drawn. It does not replace the check at
  // render time, since the view and the profile can change while the request waits.
  if (auto withheld = preview_refusal(host, *service.session->dataset, profile)) return std::move(*withheld);
  // With four requests waiting, the fifth is refused, which bounds the queue.
  if (service.previews.size() >= kMaxQueuedPreviews)
    return ca::make_control_error(ca::ErrorCode::ResourceLimit, "previews are already queued; wait for them", true,
                                  std::nullopt,
                                  "Follow the queued previews with orbel_jobs until they end, then ask again.");

  JobRecord record;
  record.job_id = "job_" + ca::random_hex(6);
  record.session_id = service.session->session_id;
  record.kind = "preview";
  record.label = fmt::format("preview of revision {}", args.view_revision);
  record.state = ca::JobStateName::Queued;
  record.created = JobClock::now();
  // Copied out because the record is moved into the job table on the next line, while the id is
  // still needed for the queue entry and the answer.
  const std::string job_id = record.job_id;
  service.jobs->insert_job(std::move(record));
  // The job is already in the table at this point, so the queue entry names a known job. The
  // origins stored here are provisional: check_preview_render overwrites them with those of the
  // view that is drawn.
  service.previews.push_back({job_id, service.session->session_id, JobClock::now(), args.view_revision, side,
                              profile.name, shown_view_made_from(host, *service.session->dataset)});
  // The wake callback may be unset, hence the test.
  if (service.wake) service.wake();

  ca::PreviewData data;
  data.job_id = job_id;
  data.state = ca::JobStateName::Queued;
  return ToolSuccess{json::to_value(data), {}};
}

// Call this while the request is still in service.previews. The request itself is const, so the
// refreshed origins are written to the queue entry with the same job id, and nothing is recorded
// when there is no such entry.
std::optional<ca::ControlError> check_preview_render(ControlService& service, AgentHost& host,
                                                     PendingPreview const& request) {
  // The profile may have changed since the request was queued (its hidden
  // fields edited, previews switched off) without the view changing.
  ProfileEntry profile = service.profiles->find(request.profile_name);
  // The queue holds a profile name, not the profile, so one removed in the meantime is noticed
  // here and refused.
  if (!profile) return profile_refused(request.profile_name);
  if (!profile->previews) return ca::previews_not_allowed_error();
  auto dataset = host.dataset();
  if (!dataset) return std::nullopt;
  if (auto refused = preview_refusal(host, *dataset, *profile)) return refused;
  // The view may have changed since the request without a new revision.
  if (auto it = std::ranges::find(service.previews, request.job_id, &PendingPreview::job_id);
      it != service.previews.end())
    it->made_from = shown_view_made_from(host, *dataset);
  return std::nullopt;
}

json::Value preview_style_value(ControlService const& service, AgentHost& host, PendingPreview const& request) {
  ProfileEntry profile = service.profiles->find(request.profile_name);
  auto state = host.view_state();
  auto dataset = host.dataset();
  if (!state || !profile || !dataset) return json::Value(nullptr);
  // Worked out before the state is moved from below. A style without a label field of its own
  // falls back to the label the host currently uses, so that the masking judges the label actually
  // drawn.
  auto label = state->style.label_field ? state->style.label_field : host.current_label_field();
  return json::to_value(
      mask_view_state(std::move(*state), Withholding(*dataset, *profile), label, host.view_origins()).style);
}

// The name is checked before a path is built from it, and an existing file is dealt with before
// the host writes.
ToolOutcome view_save(ControlService& service, AgentHost& host, ca::Profile const& profile,
                      ca::ViewSaveArgs const& args) {
  if (!service.session) return no_dataset_error();
  if (auto stale = check_revision(service, args.view_revision, "view_revision")) return std::move(*stale);
  // check_name admits neither "." nor "/", so a name such as "../x" cannot lead out of the folder
  // for saved views.
  if (auto bad = check_name(args.name, "name")) return std::move(*bad);
  if (!host.holds_writer_lock())
    return ca::make_control_error(ca::ErrorCode::WriterBusy, "another process holds this bundle's writer lock", true);

  auto const& bundle = service.session->dataset->root();
  auto target = viewmodel::saved_view_path(bundle, args.name);
  if (!target) return ca::make_control_error(ca::ErrorCode::Internal, target.error().display(), false);
  std::error_code ec;
  // symlink_status looks at the link and not its target, so a dangling link counts as existing. A
  // status that cannot be determined is not not_found either, and takes the same careful path.
  if (fs::symlink_status(*target, ec).type() != fs::file_type::not_found) {
    const std::string current = file_fingerprint(*target).value_or("");
    json::Object details;
    details.set("fingerprint", current);
    // Replacing takes two calls: the first is refused with the current fingerprint in its details,
    // and the second presents that value.
    if (!args.replace_fingerprint)
      return ca::with_details(ca::make_control_error(ca::ErrorCode::OutputExists,
                                                     fmt::format("a saved view `{}` exists", args.name), false, "name",
                                                     "Choose another name, or pass replace_fingerprint to replace it."),
                              json::Value(std::move(details)));
    // A file rewritten between those two calls no longer matches; the details then carry the new
    // fingerprint.
    if (*args.replace_fingerprint != current)
      return ca::with_details(ca::make_control_error(ca::ErrorCode::StaleInput,
                                                     "the saved view changed since its fingerprint was read", false,
                                                     "replace_fingerprint"),
                              json::Value(std::move(details)));
  }

  auto written = host.save_view(args.name);
  if (!written)
    return ca::make_control_error(ca::ErrorCode::Internal, fmt::format("save view: {}", written.error()), false);
  ca::ViewSaveData data;
  data.name = args.name;
  data.view_revision = args.view_revision;
  data.path = bundle_path_text(*written, bundle);
  // Hashed after the write, so this is the value to pass as replace_fingerprint next time.
  data.fingerprint = file_fingerprint(*written).value_or("");
  const Withholding withholding(*service.session->dataset, profile);
  data.dependencies = visible_dependencies(saved_view_dependencies(*written), withholding, host.layouts());
  // The replay is masked as the history is; it describes the view as it is,
  // so its domain, node set and marks are what the view made them from (the
  // script may give a hidden colour's domain before the colour command itself).
  // Each line is judged as the state judges the part it sets, too.
  auto const origins = host.view_origins();
  auto const state = host.view_state();
  auto const label = state && state->style.label_field ? state->style.label_field : host.current_label_field();
  const bool layout_hidden = shown_layout_withheld(host, withholding);
  CommandMask mask(withholding, origins);
  if (state) mask.assume_colour(state->style.color.source);
  for (auto const& command : host.view_script()) {
    // mask.withheld stands first in the test below so that it sees each line in script order,
    // whatever the second test would say.
    auto text = script::format_script_command(command);
    const bool withheld =
        mask.withheld(text) ||
        (state && describes_withheld_part(text, *state, withholding, label, origins, layout_hidden));
    // A withheld line is replaced and not dropped, so the replay keeps its length and order.
    data.replay.push_back(withheld ? std::string(kWithheld) : std::move(text));
  }
  // The name passed check_name: nothing in it needs escaping.
  host.notify(fmt::format("Agent saved view `{}`", args.name));
  record_activity(service, fmt::format("saved view `{}`", args.name));
  return ToolSuccess{json::to_value(data), {}};
}

bool preview_withheld(store::Dataset const* dataset, ca::Profile const& profile, ca::StoredArtifact const& stored) {
  // Decided before the record is looked at: a profile that hides nothing may see a preview without
  // recorded origins, even with no dataset open.
  if (profile.hidden_fields.empty()) return false;
  if (!stored.made_from || !dataset) return true;
  const Withholding withholding(*dataset, profile);
  return withholding.made_from(Origins(stored.made_from->begin(), stored.made_from->end()));
}

ToolOutcome artifact_read(ServiceReads const& service, ca::Profile const& profile, ca::ArtifactReadArgs const& args) {
  // The description is read first because both the origins to judge and the recorded size come
  // from it. The withholding check that follows applies to the metadata as well as to the image.
  auto stored = read_artifact_info(service.artifacts, args.artifact_id, args.session_id);
  if (!stored) return std::move(stored.error());
  // A preview drawn before the profile withheld a field it shows is not
  // served after.
  if (preview_withheld(service.session ? service.session->dataset.get() : nullptr, profile, *stored))
    return ca::make_control_error(ca::ErrorCode::AccessDenied, "this preview shows a field this profile withholds",
                                  false, "artifact_id",
                                  "Ask for a new preview with orbel_view_preview once the view uses only fields "
                                  "this profile may see.");
  ca::ArtifactData data;
  data.artifact = std::move(stored->info);
  if (args.representation.value_or(ca::ArtifactRepresentation::Metadata) == ca::ArtifactRepresentation::Image) {
    // Asked for the image alone; a profile without previews can still read the metadata.
    if (!profile.previews)
      return ca::make_control_error(ca::ErrorCode::AccessDenied, "this profile does not return images", false,
                                    std::nullopt, std::string(kNoPreviewsRecovery));
    auto too_large = [] {
      return ca::make_control_error(ca::ErrorCode::ResourceLimit, "the image is larger than the inline limit", true,
                                    std::nullopt,
                                    "Ask for a smaller preview with orbel_view_preview (max_side_px) and read that "
                                    "artifact, or read this one's metadata.");
    };
    // Testing the recorded size first spares reading a large file.
    if (data.artifact.bytes > kMaxInlineImageBytes) return too_large();
    auto bytes = read_artifact_data(service.artifacts, args.artifact_id);
    if (!bytes) return std::move(bytes.error());
    // The data file is checked too: its size is what would be sent.
    if (bytes->size() > kMaxInlineImageBytes) return too_large();
    // Base64 turns three bytes into four characters, so an image of exactly 2,097,152 bytes, the
    // largest let through, is sent as 2,796,204 characters.
    data.image_base64 = core::encode_base64(*bytes);
  }
  return ToolSuccess{json::to_value(data), {}};
}

}  // namespace orbel::control
