#pragma once
// The tools that turn the view into something kept: an offscreen preview
// queued for the window to render at an exact revision (it becomes an
// artifact of a job), the view saved as a named file in the bundle (an
// existing file is replaced only by an agent that presents its current
// fingerprint), and the reading of an artifact's description or image.
// UI thread only.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "control/agent_host.hpp"
#include "control/dispatch.hpp"
#include "control_api/job_args.hpp"
#include "control_api/profile.hpp"
#include "control_api/view_args.hpp"

namespace orbel::control {

struct ControlService;

inline constexpr std::uint32_t kPreviewDefaultSide = 1024;
inline constexpr std::uint32_t kPreviewMinSide = 64;
inline constexpr std::uint32_t kPreviewMaxSide = 1280;
inline constexpr std::size_t kMaxQueuedPreviews = 4;
inline constexpr std::uint64_t kMaxInlineImageBytes = 2'097'152;

// 16 lower-case hexadecimal digits of the XXH3-64 hash of the file's whole
// content; none unless `path` is a regular file that reads (a link or FIFO
// there counts as unreadable and is never followed or waited on).
std::optional<std::string> file_fingerprint(std::filesystem::path const& path);

// A path inside the bundle as its components below the bundle folder joined
// with "/"; any other path as the system prints it.
std::string bundle_path_text(std::filesystem::path const& path, std::filesystem::path const& bundle);

ToolOutcome view_preview(ControlService& service, AgentHost& host, control_api::Profile const& profile,
                         control_api::ViewPreviewArgs const& args);
struct PendingPreview;

// Run by the window just before it renders a queued preview: the refusal that
// applies now (the profile gone or without previews, the view drawn
// with a withheld field), none when it may be drawn. The queued request
// then records what the view it draws is made from, which the stored image
// keeps.
std::optional<control_api::ControlError> check_preview_render(ControlService& service, AgentHost& host,
                                                              PendingPreview const& request);
// The view's style for a preview's provenance, with what the requesting
// profile withholds masked as in orbel_inspect; null without a view.
json::Value preview_style_value(ControlService const& service, AgentHost& host, PendingPreview const& request);

ToolOutcome view_save(ControlService& service, AgentHost& host, control_api::Profile const& profile,
                      control_api::ViewSaveArgs const& args);
ToolOutcome artifact_read(ServiceReads const& service, control_api::Profile const& profile,
                          control_api::ArtifactReadArgs const& args);
// Whether a stored preview shows what `profile` withholds: what it recorded
// it was made from meets the profile, or it recorded nothing (drawn before
// the record was kept) while the profile withholds anything. Without an
// open dataset nothing can be judged, so anything withheld holds it back.
bool preview_withheld(store::Dataset const* dataset, control_api::Profile const& profile,
                      control_api::StoredArtifact const& stored);

}  // namespace orbel::control
