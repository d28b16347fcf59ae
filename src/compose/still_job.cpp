#include "compose/still_job.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "compose/frame_labels.hpp"
#include "compose/tile_sinks.hpp"
#include "compose/timeline.hpp"
#include "core/durable.hpp"
#include "core/durable_stream.hpp"
#include "core/held_temporary.hpp"
#include "core/json/json.hpp"
#include "core/numeric.hpp"
#include "core/try.hpp"
#include "render/light_background.hpp"
#include "store/commit_group.hpp"
#include "store/file_checksum.hpp"
#include "store/staging.hpp"

namespace orbel::compose {
namespace {

// Closes the descriptor and removes the temporary file unless released. A
// temporary of ours keeps its lock on a duplicate of the descriptor until
// the file is renamed or removed, so no sweep takes it in between.
class PartialFile {
 public:
  PartialFile(std::filesystem::path path, int fd, core::StopCleanup cleanup = {})
      : path_(std::move(path)), fd_(fd), cleanup_(std::move(cleanup)) {}
  PartialFile(PartialFile const&) = delete;
  PartialFile& operator=(PartialFile const&) = delete;
  ~PartialFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
    if (lock_fd_ >= 0) ::close(lock_fd_);
  }
  void hold_lock() { lock_fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0); }
  int fd() const { return fd_; }
  // Closes; the system error of the close, if any.
  std::optional<core::SystemError> close() {
    int const fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0) return core::SystemError::last();
    return std::nullopt;
  }
  void keep() {
    kept_ = true;
    cleanup_.dismiss();
  }

 private:
  std::filesystem::path path_;
  int fd_;
  int lock_fd_ = -1;
  bool kept_ = false;
  core::StopCleanup cleanup_;
};

ComposeError encoder_error(core::CoreError const& e) { return ComposeError::format(e.display()); }

}  // namespace

std::filesystem::path render_report_path(std::filesystem::path const& output) {
  // A film folder named with a final separator ("film/") gets its report
  // beside it, as without one: inside, the report would be a stranger to
  // the film it describes.
  std::filesystem::path out = output.filename().empty() && output.has_parent_path() ? output.parent_path() : output;
  std::string const name = out.filename().string();
  std::size_t const dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return out.replace_filename(name + ".render.json");
  return out.replace_filename(name.substr(0, dot) + ".render.json");
}

std::uint64_t unix_seconds_now() {
  auto const s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return s.count() < 0 ? 0 : static_cast<std::uint64_t>(s.count());
}

std::expected<int, core::SystemError> create_fresh_file(std::filesystem::path const& path) {
  // unlink removes a planted link itself, never its target; O_EXCL and
  // O_NOFOLLOW then refuse whatever appears under the name in between.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != EISDIR && errno != EPERM) {
    return std::unexpected(core::SystemError::last());
  }
  int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(core::SystemError::last());
  return fd;
}

Status write_render_report(std::filesystem::path const& report_path, std::filesystem::path const& named,
                           std::string_view text) {
  if (auto written = core::write_file_durable(report_path, text); !written) {
    auto const& e = written.error();
    return std::unexpected(e.system_error() ? ComposeError::io(named, *e.system_error()) : ComposeError::orbel(e));
  }
  return {};
}

json::Result<std::string> render_report_json(RenderReport const& report) { return json::write_pretty(report); }

Result<RenderReport> render_still_job(FrameRenderer& renderer, PreparedScene const& scene,
                                      viewmodel::Composition composition, RenderSettings const& settings,
                                      std::filesystem::path const& output, double time, RenderHooks const& hooks,
                                      core::MemoryBudget const& budget) {
  ORBEL_TRY_VOID(check_output_size(settings.width, settings.height));
  auto timeline = parse_timeline_script(composition.animation.script);
  if (!timeline) return std::unexpected(ComposeError::format("animation: " + timeline.error().display()));
  SampledFrame const frame = sample_timeline(*timeline, composition, scene_layout_bounds(scene), time);

  std::uint64_t const band_bytes = core::saturating_mul<std::uint64_t>(
      core::saturating_mul<std::uint64_t>(settings.width, band_rows_bound(settings)), 4);
  auto band_reservation = budget.reserve(band_bytes, "render band");
  if (!band_reservation) return std::unexpected(ComposeError::orbel(band_reservation.error()));

  // A pipe, a device or /dev/stdout is written in place: replacing it by a
  // regular file would send the picture nowhere the user looks.
  bool const in_place = core::writes_in_place(output);
  std::filesystem::path partial = output;
  int fd = -1;
  core::StopCleanup cleanup;
  if (in_place) {
    auto opened = core::open_in_place(output);
    if (!opened) return std::unexpected(ComposeError::orbel(opened.error()));
    fd = *opened;
  } else {
    core::remove_ended_temporaries(output.parent_path());
    auto made = core::create_own_temporary(output);
    if (!made)
      return std::unexpected(ComposeError::io(output, made.error().system_error().value_or(core::SystemError::last())));
    partial = std::move(made->path);
    fd = made->fd;
    cleanup = std::move(made->cleanup);
  }
  PartialFile file(partial, fd, std::move(cleanup));
  if (in_place) file.keep();  // never unlinked: it is not ours
  else file.hold_lock();

  auto stream = core::start_png_stream(file.fd(), settings.width, settings.height, core::PngColour::Rgba,
                                       core::PngProfile::Still);
  if (!stream) return std::unexpected(encoder_error(stream.error()));
  BandSink band{.stream = &*stream,
                .width = settings.width,
                .height = settings.height,
                .max_band_rows = band_rows_bound(settings),
                .path = output};
  ORBEL_TRY(std::optional<render::NodeLabels> labels, frame_node_labels(scene, composition.style, frame, settings));
  std::optional<std::string> const labels_note = labels ? labels->note : std::nullopt;
  TileSink const to_band =
      labelled_tile_sink(labels ? std::make_shared<render::NodeLabels const>(std::move(*labels)) : nullptr,
                         render::is_light_background(frame.look.background),
                         [&](RenderedTile const& tile) { return png_band_sink(band, tile); });
  ORBEL_TRY(RenderStats const stats, renderer.render_frame(scene, frame, settings, hooks, to_band));
  if (auto finished = core::png_stream_finish(*stream); !finished) return std::unexpected(encoder_error(finished.error()));
  if (auto closed = file.close()) return std::unexpected(ComposeError::io(output, *closed));
  // The report names the picture by this checksum, so that a report beside
  // another picture (one the user put there) is told apart.
  std::optional<std::uint64_t> const checksum = in_place ? std::nullopt : store::file_checksum(partial);

  RenderReport report;
  report.output = output;
  if (checksum) report.output_xxh3_64 = store::checksum_text(*checksum);
  report.composition = std::move(composition);
  report.time = time;
  report.size = {settings.width, settings.height};
  report.supersample = settings.supersample;
  if (stats.sampled) report.sampled = stats.stride;
  report.edges_drawn = stats.edges_drawn;
  report.nodes_drawn = stats.nodes_drawn;
  report.edges_in_scope = scene.edges.size();
  report.nodes_in_scope = scene.draw_order.size();
  report.tiles = stats.tiles;
  report.render_ms = stats.render_ms;
  report.fingerprints = scene.fingerprints;
  report.notes = scene.notes;
  if (labels_note) report.notes.push_back(*labels_note);
  report.renderer = renderer.describe();
  report.created = unix_seconds_now();

  if (in_place) {
    // Beside /dev/stdout or a pipe there is no folder of the user's to hold it.
    report.notes.push_back(fmt::format("{} is not a regular file, so the render report ({}) was not written",
                                       core::path_text(output), render_report_path(output).filename().string()));
    return report;
  }
  auto text = render_report_json(report);
  if (!text) return std::unexpected(ComposeError::format(text.error().display()));
  // The picture and its report are one group: a stop or a kill between the
  // two renames never leaves an earlier report beside the new picture.
  std::filesystem::path const report_path = render_report_path(output);
  auto staged_report = core::HeldTemporary::create(report_path);
  if (!staged_report) return std::unexpected(ComposeError::orbel(std::move(staged_report).error()));
  if (auto written = store::write_file_synced(staged_report->path(), *text); !written)
    return std::unexpected(ComposeError::orbel(std::move(written).error()));
  store::GroupMove const moves[] = {{partial, output}, {staged_report->path(), report_path}};
  core::commit_step();
  // A failure leaves both names as they were; the temporaries go with their
  // guards.
  if (auto moved = store::commit_group(moves); !moved) return std::unexpected(ComposeError::orbel(std::move(moved).error()));
  file.keep();
  return report;
}

}  // namespace orbel::compose
