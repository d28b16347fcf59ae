#pragma once
// A film of a composition as a resumable folder of PNG frames:
// frame-%06d.png beside a manifest.json whose key names everything that
// reaches the pixels, so an interrupted render resumes from the frames it
// finished, and a report beside the folder (<folder stem>.render.json).
// Only the "frames" format is produced; the video containers are refused.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compose/error.hpp"
#include "compose/fingerprints.hpp"
#include "core/fnv1a.hpp"
#include "compose/frame_renderer.hpp"
#include "compose/tile_sinks.hpp"
#include "core/budget.hpp"
#include "core/json/record.hpp"
#include "viewmodel/composition.hpp"

namespace orbel::compose {

struct VideoReport {
  std::filesystem::path output;
  viewmodel::VideoFormat format = viewmodel::VideoFormat::Frames;
  viewmodel::Composition composition;
  std::uint64_t frames = 0;
  double fps = 0;
  double duration = 0;
  std::array<std::uint32_t, 2> size{};
  std::uint32_t supersample = 1;
  std::uint64_t resumed = 0;
  std::optional<std::filesystem::path> frames_dir;
  std::optional<std::uint64_t> sampled;  // of the last frame rendered in this run
  std::uint64_t edges_in_scope = 0;
  std::uint64_t nodes_in_scope = 0;
  double render_ms = 0;  // the frames rendered in this run
  double total_ms = 0;   // the whole job
  Fingerprints fingerprints;
  std::vector<std::string> notes;
  RendererInfo renderer;
  std::uint64_t created = 0;
};

struct FrameHooks {
  std::function<bool()> is_cancelled;                      // asked before every frame and batch
  std::function<void(FrameProgress const&)> progress;      // on the job's thread
};

// A film needs a finite positive duration and frame rate ("a video needs a
// length and a frame rate"), and the "frames" format: the video containers
// are refused with "{label} needs the macOS video encoder; choose PNG frames".
Status check_video_settings(viewmodel::Composition const& composition);

// max(1, round(duration × fps)), halves away from zero, saturating.
std::uint64_t frame_total(viewmodel::Composition const& composition);
// "frame-000000.png"; more digits from a million on.
std::string frame_file_name(std::uint64_t index);
// The 64-bit FNV-1a hash.
using core::fnv1a64;
// The text the key hashes: the version, the composition with what does not
// reach the pixels neutralised, the size and render settings, the frame
// count. Format when a path in the composition is not UTF-8.
Result<std::string> manifest_key_text(viewmodel::Composition const& composition, RenderSettings const& settings);
// 16 lowercase hexadecimal digits of the text's hash.
Result<std::string> manifest_key(viewmodel::Composition const& composition, RenderSettings const& settings);
// The folder's manifest.json parses as an object whose "key" is `key`.
bool manifest_key_matches(std::filesystem::path const& folder, std::string_view key);
// A folder of a film of ours and nothing else: its manifest (kind
// "orbel-frames") and numbered frames. Such a folder is replaced whole by a
// new film; any other folder that is not empty is not the film's to take.
bool holds_only_a_film(std::filesystem::path const& folder);
// Frames of an earlier render of the same key that a render would reuse.
std::uint64_t resumable_frame_count(viewmodel::Composition const& composition, RenderSettings const& settings,
                                    std::filesystem::path const& folder);

// Renders every frame not already in the folder while a writer thread
// encodes and writes the frames (at most four frames in memory, reserved
// from `budget` as "render frames" before anything is created).
Result<VideoReport> render_video_job(FrameRenderer& renderer, PreparedScene const& scene,
                                     viewmodel::Composition composition, RenderSettings const& settings,
                                     std::filesystem::path const& folder, FrameHooks const& hooks,
                                     core::MemoryBudget const& budget =
                                         core::MemoryBudget(core::default_memory_limit_bytes()));

json::Result<std::string> video_report_json(VideoReport const& report);

}  // namespace orbel::compose

namespace orbel::json {

template <>
struct Describe<compose::VideoReport> {
  using R = compose::VideoReport;
  static constexpr auto record = json::record<R>(
      "VideoReport", json::field("output", &R::output), json::field("format", &R::format),
      json::field("composition", &R::composition), json::field("frames", &R::frames), json::field("fps", &R::fps),
      json::field("duration", &R::duration), json::field("size", &R::size),
      json::field("supersample", &R::supersample), json::field("resumed", &R::resumed),
      json::field("frames_dir", &R::frames_dir), json::field("sampled", &R::sampled),
      json::field("edges_in_scope", &R::edges_in_scope), json::field("nodes_in_scope", &R::nodes_in_scope),
      json::field("render_ms", &R::render_ms), json::field("total_ms", &R::total_ms),
      json::field("fingerprints", &R::fingerprints), json::field("notes", &R::notes),
      json::field("renderer", &R::renderer), json::field("created", &R::created));
};

}  // namespace orbel::json
