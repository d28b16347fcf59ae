/*
 * Renders a composition's animation into a folder of numbered PNG frames with a manifest, then
 * writes a report about the run. The render loop runs on the calling thread and passes each
 * finished pixel buffer through a bounded channel to one writer thread, which encodes it and
 * renames it into place; statuses travel back the same way. A key hashed from the composition and
 * the render settings is stored in the manifest, and frames already in the folder are reused only
 * when that key matches. The manifest must therefore be in place before the first frame, and the
 * channel must be closed before the writer is joined.
 */
#include "compose/video_job.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "compose/composition_io.hpp"
#include "compose/frame_labels.hpp"
#include "compose/still_job.hpp"
#include "compose/timeline.hpp"
#include "core/fd_io.hpp"
#include "core/json/json.hpp"
#include "core/numeric.hpp"
#include "core/png_writer.hpp"
#include "core/stop_signals.hpp"
#include "core/try.hpp"
#include "render/light_background.hpp"
#include "store/staging.hpp"

namespace orbel::compose::detail {

// `kind` is read back by holds_only_a_film and `key` by manifest_key_matches, so their text must
// stay in step with those two.
struct FramesManifest {
  std::string kind = "orbel-frames";
  std::uint32_t schema = 1;
  std::string key;
  std::uint64_t frames = 0;
  double fps = 0;
  std::array<std::uint32_t, 2> size{};
  std::uint32_t supersample = 1;
  // Has to describe the names frame_file_name makes: at least six digits, zero-padded.
  std::string pattern = "frame-%06d.png";
  std::string orbel_version = "1.4.0";
  viewmodel::Composition composition;
};

}  // namespace orbel::compose::detail

namespace orbel::json {

template <>
struct Describe<compose::detail::FramesManifest> {
  using R = compose::detail::FramesManifest;
  // The reading side looks up "kind" and "key" by these names; with either renamed, films already
  // on disk would no longer be recognised.
  static constexpr auto record = json::record<R>(
      "FramesManifest", json::field("kind", &R::kind), json::field("schema", &R::schema), json::field("key", &R::key),
      json::field("frames", &R::frames), json::field("fps", &R::fps), json::field("size", &R::size),
      json::field("supersample", &R::supersample), json::field("pattern", &R::pattern),
      json::field("orbel_version", &R::orbel_version), json::field("composition", &R::composition));
};

}  // namespace orbel::json

namespace orbel::compose {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kManifest = "manifest.json";
constexpr std::size_t kFramesInFlight = 4;  // one rendered, two queued, one written
// The channel's capacity. kFramesInFlight is this plus the frame being rendered and the one being
// written (2 + 1 + 1 = 4), so raising one without the other makes the memory reservation too
// small.
constexpr std::size_t kQueuedFrames = 2;

// stat follows links, so a link to a regular file passes, while a dangling link, a folder or a
// missing name does not.
bool regular_after_links(fs::path const& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The index of a canonical frame name ("frame-000042.png"), else none.
std::optional<std::uint64_t> frame_index(std::string_view name) {
  constexpr std::string_view kPrefix = "frame-", kSuffix = ".png";
  // The shortest name has 6 + 6 + 4 = 16 characters. Checking this first keeps the subtraction
  // below from wrapping when prefix and suffix would overlap.
  if (name.size() < kPrefix.size() + 6 + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix))
    return std::nullopt;
  std::string_view const digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  // UINT64_MAX has 20 digits, so anything longer cannot be an index frame_file_name wrote.
  if (digits.size() > 20) return std::nullopt;
  std::uint64_t i = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // Up to this limit i * 10 + 9 still fits, so the next line cannot wrap. The cost is that the
    // six highest values of the type are refused.
    if (i > (UINT64_MAX - 9) / 10) return std::nullopt;
    i = i * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Writing the index again rejects surplus zeros: "frame-0000042.png" parses as 42, but 42 is
  // written "frame-000042.png". Each index thus has exactly one accepted name.
  if (frame_file_name(i) != name) return std::nullopt;
  return i;
}

// Calls `visit` with the index and path of every canonical frame name below
// `total` in the folder; a folder that cannot be listed has none.
template <class F>
std::error_code for_each_frame(fs::path const& folder, std::uint64_t total, F&& visit) {
  // Holds the error of opening or advancing the listing. Entries visited before an error stay
  // visited, so a caller that needs the complete set has to look at the result.
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    auto const index = frame_index(it->path().filename().string());
    if (index && *index < total) visit(*index, it->path());
  }
  return ec;
}

// A fresh partial file, registered for a stop and made in one step
// (core/stop_signals.hpp).
std::expected<int, core::SystemError> made_for_stop(fs::path const& partial, core::StopCleanup& cleanup) {
  // The section covers both the registration and the creation. The registration is kept in the
  // caller's object, so it lasts beyond this call while the file is being filled.
  core::CommitSection const making;
  cleanup = core::StopCleanup(partial, false);
  return create_fresh_file(partial);
}

// Writes a partial file and renames it over the target, so a reader finds the earlier manifest or
// the whole new one, never half of one.
Status write_manifest(fs::path const& folder, std::string const& text) {
  fs::path const target = folder / kManifest;
  fs::path const partial = folder / ".manifest.json.partial";
  core::StopCleanup cleanup;
  auto fd = made_for_stop(partial, cleanup);
  if (!fd) return std::unexpected(ComposeError::io(target, fd.error()));
  bool const ok = core::write_all(*fd, text.data(), text.size());
  // Taken before close, which may overwrite errno. If both the write and the close fail, the
  // write's error is the one reported.
  core::SystemError const write_error = ok ? core::SystemError{} : core::SystemError::last();
  bool const closed = ::close(*fd) == 0;
  if (!ok || !closed) {
    core::SystemError const e = ok ? core::SystemError::last() : write_error;
    ::unlink(partial.c_str());
    return std::unexpected(ComposeError::io(target, e));
  }
  core::commit_step();
  core::CommitSection const section;
  if (std::rename(partial.c_str(), target.c_str()) != 0) {
    // Saved before unlink, which may change errno.
    core::SystemError const e = core::SystemError::last();
    ::unlink(partial.c_str());
    return std::unexpected(ComposeError::io(target, e));
  }
  return {};
}

// Gives the staging commit the same test that made render_video_job choose staging.
store::ReplaceRule film_rule() { return store::ReplaceRule{holds_only_a_film, "a film's frames folder"}; }

// Frames of another key are removed before the new manifest is written,
// those past the new film's end too, so a film never mixes two looks.
Status remove_stale_frames(fs::path const& folder) {
  // Keeps the first failure; the visits after it return at once.
  std::optional<ComposeError> failure;
  // UINT64_MAX as the bound leaves out no frame, since frame_index never returns that value.
  for_each_frame(folder, UINT64_MAX, [&](std::uint64_t, fs::path const& path) {
    if (failure) return;
    struct stat st{};
    // lstat looks at the entry itself, so a link is removed as a link and its target stays. An
    // entry that has vanished meanwhile is skipped.
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;  // a folder is rendered over, not trusted
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) failure = ComposeError::io(path, core::SystemError::last());
  });
  if (failure) return std::unexpected(*failure);
  return {};
}

// The writer's hand-over: frames from the render loop (at most two queued),
// statuses back.
struct FrameMessage {
  // The pixels are RGBA, four bytes each, width * height * 4 in all. The index gives the file its
  // name.
  std::uint64_t index = 0;
  std::vector<std::uint8_t> pixels;
};

// The writer posts Ready first and later one closing status: Done, Failed or a ComposeError. The
// render loop waits for the first and judges the run by the last.
struct WriterReady {};
struct WriterDone {};
struct WriterFailed {};  // ended abnormally
using WriterStatus = std::variant<WriterReady, WriterDone, WriterFailed, ComposeError>;

// One mutex guards both queues and the flags. A sender waits on `space_`, the writer on `filled_`
// and the reader of statuses on `status_`. Only the frame queue is bounded: posting a status never
// waits for room, so the writer can report while the render loop is blocked in send.
class WriterChannel {
 public:
  // False when the writer has stopped taking frames.
  bool send(FrameMessage frame) {
    std::unique_lock lock(mutex_);
    // With two frames queued a third send waits here until receive takes one, or until the writer
    // stops and would never make room.
    space_.wait(lock, [&] { return frames_.size() < kQueuedFrames || receiver_gone_; });
    // Tested after the wait because either condition may have ended it; the frame is then dropped.
    if (receiver_gone_) return false;
    frames_.push_back(std::move(frame));
    filled_.notify_one();
    return true;
  }
  // Without this call the writer would wait for ever on an empty queue, and joining it would hang.
  void close_frames() {
    std::lock_guard lock(mutex_);
    sender_closed_ = true;
    filled_.notify_all();
  }
  // The next frame; none once the sender closed and the queue is empty.
  std::optional<FrameMessage> receive() {
    std::unique_lock lock(mutex_);
    filled_.wait(lock, [&] { return !frames_.empty() || sender_closed_; });
    // Tests the queue and not `sender_closed_`, so frames queued before the close are still handed
    // out.
    if (frames_.empty()) return std::nullopt;
    FrameMessage m = std::move(frames_.front());
    frames_.pop_front();
    space_.notify_one();
    return m;
  }
  // Drops the queued frames, freeing their pixels, and wakes a sender waiting on a full queue so
  // that it returns false.
  void stop_receiving() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    frames_.clear();
    space_.notify_all();
  }
  void post(WriterStatus status) {
    std::lock_guard lock(mutex_);
    statuses_.push_back(std::move(status));
    status_.notify_all();
  }
  // Has to follow the writer's last post. It releases both kinds of waiter, so neither a send nor
  // a next_status waits for a thread that has gone.
  void writer_ended() {
    std::lock_guard lock(mutex_);
    writer_ended_ = true;
    receiver_gone_ = true;
    space_.notify_all();
    status_.notify_all();
  }
  // The next status; none when the writer ended without one.
  std::optional<WriterStatus> next_status() {
    std::unique_lock lock(mutex_);
    status_.wait(lock, [&] { return !statuses_.empty() || writer_ended_; });
    // Statuses posted before the end are handed out first; none is returned only when they are
    // used up.
    if (statuses_.empty()) return std::nullopt;
    WriterStatus s = std::move(statuses_.front());
    statuses_.pop_front();
    return s;
  }

 private:
  std::mutex mutex_;
  std::condition_variable space_, filled_, status_;
  std::deque<FrameMessage> frames_;
  std::deque<WriterStatus> statuses_;
  // These flags only ever go from false to true, so a channel serves a single run.
  bool sender_closed_ = false, receiver_gone_ = false, writer_ended_ = false;
};

// The frame gets its final name only by the rename after a complete encode and close. Resuming
// depends on this, as it checks that a frame file exists and not what it contains. frame_index
// does not accept the ".partial" name, so an unfinished frame is never counted.
Status write_frame(fs::path const& folder, std::uint32_t width, std::uint32_t height, FrameMessage const& frame) {
  fs::path const path = folder / frame_file_name(frame.index);
  fs::path partial = path;
  partial += ".partial";
  core::StopCleanup cleanup;
  auto fd = made_for_stop(partial, cleanup);
  if (!fd) return std::unexpected(ComposeError::io(partial, fd.error()));
  // The lambda gathers the early returns of the encoder steps into one result, so the descriptor
  // is closed once below whether they succeed or not.
  auto encoded = [&]() -> core::Status {
    ORBEL_TRY(auto stream, core::start_png_stream(*fd, width, height, core::PngColour::Rgba, core::PngProfile::Frame));
    ORBEL_TRY_VOID(core::png_stream_write(stream, frame.pixels));
    return core::png_stream_finish(stream);
  }();
  bool const closed = ::close(*fd) == 0;
  core::SystemError const close_error = closed ? core::SystemError{} : core::SystemError::last();
  // A frame that is not complete under its own name leaves no temporary file.
  auto fail = [&](ComposeError error) -> Status {
    ::unlink(partial.c_str());
    return std::unexpected(std::move(error));
  };
  if (!encoded) return fail(ComposeError::format(encoded.error().display()));
  if (!closed) return fail(ComposeError::format(close_error.text()));
  core::commit_step();
  core::CommitSection const section;
  // The error is read while the argument is built, before `fail` calls unlink and may change
  // errno.
  if (std::rename(partial.c_str(), path.c_str()) != 0) return fail(ComposeError::io(path, core::SystemError::last()));
  return {};
}

// The body of the writer thread. Each way out posts a closing status and then calls writer_ended,
// on which the render loop's waits depend.
void write_frames(WriterChannel& channel, fs::path const& folder, std::uint32_t width, std::uint32_t height) {
  try {
    channel.post(WriterReady{});
    while (auto frame = channel.receive()) {
      if (auto written = write_frame(folder, width, height, *frame); !written) {
        // Comes first so that a render loop blocked in send is released before the error is
        // posted.
        channel.stop_receiving();
        channel.post(written.error());
        channel.writer_ended();
        return;
      }
    }
    channel.post(WriterDone{});
  } catch (...) {
    // An exception leaving a thread's function would end the process through std::terminate, so it
    // becomes a status instead.
    channel.stop_receiving();
    channel.post(WriterFailed{});
  }
  channel.writer_ended();
}

}  // namespace

Status check_video_settings(viewmodel::Composition const& c) {
  double const d = c.animation.duration, fps = c.output.fps;
  // The isfinite tests turn away NaN and infinity before frame_total multiplies the two values.
  if (!(std::isfinite(d) && d > 0 && std::isfinite(fps) && fps > 0))
    return std::unexpected(ComposeError::format("a video needs a length and a frame rate"));
  if (c.output.format != viewmodel::VideoFormat::Frames)
    return std::unexpected(ComposeError::format(
        fmt::format("{} needs the macOS video encoder; choose PNG frames", video_format_label(c.output.format))));
  return {};
}


// True for a real folder, not a link to one, whose manifest has the right kind and whose other
// entries are all canonical frame names. One foreign entry makes it false, as does a listing
// error. The key is not compared, so a film of any look qualifies.
bool holds_only_a_film(fs::path const& folder) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return false;
  std::string text;
  if (!core::read_file_text((folder / kManifest).c_str(), text)) return false;
  auto const parsed = json::parse(text);
  if (!parsed) return false;
  json::Value const* kind = parsed->as_object() ? parsed->find("kind") : nullptr;
  if (!kind || !kind->as_string() || *kind->as_string() != "orbel-frames") return false;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string const name = it->path().filename().string();
    if (name != kManifest && !frame_index(name)) return false;
  }
  return !ec;
}


// 2.5 s at 30 fps gives 75 frames. A tiny product such as 0.01 s at 30 fps (0.3) still gives one
// frame.
std::uint64_t frame_total(viewmodel::Composition const& c) {
  return std::max<std::uint64_t>(1, core::saturating_round<std::uint64_t>(c.animation.duration * c.output.fps));
}

// Six digits are a minimum: 42 gives "frame-000042.png", 1234567 gives "frame-1234567.png".
// frame_index relies on this exact form.
std::string frame_file_name(std::uint64_t index) { return fmt::format("frame-{:06}.png", index); }


// Sets the name, version, mode, time and output choices to fixed values, so compositions that
// differ only in those share a key and can reuse each other's frames. The size, sampling and edge
// settings stay in. Any change to this text or its order changes the keys, and existing films are
// then no longer resumed.
Result<std::string> manifest_key_text(viewmodel::Composition const& composition, RenderSettings const& settings) {
  viewmodel::Composition c = composition;
  c.name.clear();
  c.orbel_version.clear();
  c.mode = viewmodel::Mode::Video;
  c.time = 0.0;
  c.output.destination.reset();
  // Only a constant that goes into the key, whatever format was chosen.
  c.output.format = viewmodel::VideoFormat::H264;
  c.output.keep_frames = false;
  auto json = composition_to_compact_json(c);
  if (!json) return std::unexpected(ComposeError::format(json.error().display()));
  std::string const budget =
      settings.edge_budget ? fmt::format("Some({})", *settings.edge_budget) : std::string("None");
  return fmt::format("1.4.0|{}|[{}, {}]|{}|{}|{}|{}|{}", *json, settings.width, settings.height, settings.supersample,
                     budget, settings.segments, settings.batch_capacity, frame_total(composition));
}

Result<std::string> manifest_key(viewmodel::Composition const& composition, RenderSettings const& settings) {
  ORBEL_TRY(std::string const text, manifest_key_text(composition, settings));
  return fmt::format("{:016x}", fnv1a64(text));
}

// A manifest that is missing, unreadable or of another shape counts as no match, which leads to a
// fresh render and not to an error.
bool manifest_key_matches(fs::path const& folder, std::string_view key) {
  std::string text;
  if (!core::read_file_text((folder / kManifest).c_str(), text)) return false;
  auto value = json::parse(text);
  if (!value) return false;
  json::Value const* found = value->as_object() ? value->find("key") : nullptr;
  auto const* s = found ? found->as_string() : nullptr;
  return s && *s == key;
}

// Applies the render loop's own tests, so the count foretells what a run would skip. Frames need
// not be contiguous: with 0, 1 and 5 present it is 3.
std::uint64_t resumable_frame_count(viewmodel::Composition const& composition, RenderSettings const& settings,
                                    fs::path const& folder) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(folder, ec))) return 0;  // replaced, never resumed through
  auto key = manifest_key(composition, settings);
  if (!key || !manifest_key_matches(folder, *key)) return 0;
  std::uint64_t count = 0;
  for_each_frame(folder, frame_total(composition), [&](std::uint64_t, fs::path const& path) {
    if (regular_after_links(path)) ++count;
  });
  return count;
}

json::Result<std::string> video_report_json(VideoReport const& report) { return json::write_pretty(report); }

// The settings, the script, the key and the memory reservation are all dealt with before the disk
// is changed, so a refusal there leaves the folder as it was.
Result<VideoReport> render_video_job(FrameRenderer& renderer, PreparedScene const& scene,
                                     viewmodel::Composition composition, RenderSettings const& settings,
                                     fs::path const& folder, FrameHooks const& hooks,
                                     core::MemoryBudget const& budget) {
  auto const started = Clock::now();
  ORBEL_TRY_VOID(check_video_settings(composition));
  ORBEL_TRY_VOID(check_output_size(settings.width, settings.height));
  auto timeline = parse_timeline_script(composition.animation.script);
  if (!timeline) return std::unexpected(ComposeError::format("animation: " + timeline.error().display()));
  std::uint64_t const total = frame_total(composition);
  ORBEL_TRY(std::string const key, manifest_key(composition, settings));
  detail::FramesManifest manifest;
  manifest.key = key;
  manifest.frames = total;
  manifest.fps = composition.output.fps;
  manifest.size = {settings.width, settings.height};
  manifest.supersample = settings.supersample;
  manifest.composition = composition;
  auto manifest_text = json::write_pretty(manifest);
  if (!manifest_text) return std::unexpected(ComposeError::format(manifest_text.error().display()));

  // 1920 x 1080 needs 8,294,400 bytes a frame and 33,177,600 for the four in flight. Saturating
  // keeps a huge size from wrapping to a small reservation.
  std::uint64_t const frame_bytes = core::saturating_mul<std::uint64_t>(
      core::saturating_mul<std::uint64_t>(settings.width, settings.height), 4);
  auto frames_reservation = budget.reserve(core::saturating_mul<std::uint64_t>(frame_bytes, kFramesInFlight),
                                           "render frames");
  if (!frames_reservation) return std::unexpected(ComposeError::orbel(frames_reservation.error()));

  // A link at the film's name is replaced by the film's own folder, never
  // followed into a folder it names.
  std::error_code link_ec;
  bool const at_link = fs::is_symlink(fs::symlink_status(folder, link_ec));
  // The link test has to come first, because manifest_key_matches would read a manifest through
  // the link.
  bool const resuming = !at_link && manifest_key_matches(folder, key);
  // An earlier film of another look is replaced as a whole: the new one is
  // made in a staging folder beside it and moved into its place at the end,
  // so a stop or a failure on the way leaves the earlier film as it was.
  // A new folder, or a film of this look being resumed, is written in place
  // (a stopped run then resumes from the frames it finished).
  std::optional<store::StagingDir> staging;
  if (!resuming && holds_only_a_film(folder)) {
    auto made = store::create_staging_dir(folder);
    if (!made) return std::unexpected(ComposeError::orbel(made.error()));
    staging = std::move(*made);
  }
  fs::path const target = staging ? staging->root : folder;
  // Removes the link and not the folder it names. No staging is in use here, since
  // holds_only_a_film refuses links, so `target` is `folder` and the next step makes a real one.
  if (at_link && ::unlink(folder.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(ComposeError::io(folder, core::SystemError::last()));
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(ComposeError::io(folder, core::SystemError::from_code(ec.value())));
  // Stale frames go before the manifest is written: under the new key they would pass for finished
  // frames. A stop between the two steps leaves no matching key, and the next run starts afresh.
  if (!resuming) {
    ORBEL_TRY_VOID(remove_stale_frames(target));
    ORBEL_TRY_VOID(write_manifest(target, *manifest_text));
  }

  std::uint64_t rendered = 0, resumed = 0;
  double render_ms = 0;
  // Follows the latest rendered frame, and stays empty when all frames were reused.
  std::optional<std::uint64_t> sampled;
  std::optional<ComposeError> loop_error;
  std::optional<std::string> labels_note;  // the same for every frame
  bool cancelled = false;
  bool writer_stopped = false;  // it stopped taking frames; its own error follows
  std::optional<ComposeError> writer_error;
  {
    // Declared before the thread that refers to it, so it is destroyed after that thread has been
    // joined.
    WriterChannel channel;
    std::jthread writer([&] { write_frames(channel, target, settings.width, settings.height); });
    auto const first = channel.next_status();
    if (!first) {
      writer_error = ComposeError::format("video encoder did not start");
    } else if (auto const* e = std::get_if<ComposeError>(&*first)) {
      writer_error = *e;
    } else if (!std::holds_alternative<WriterReady>(*first)) {
      writer_error = ComposeError::format("video encoder failed");
    }
    auto const report = [&](FrameProgress const& p) {
      if (hooks.progress) hooks.progress(p);
    };
    LayoutBounds const bounds = scene_layout_bounds(scene);
    double const fps = composition.output.fps;
    for (std::uint64_t i = 0; !writer_error && i < total; ++i) {
      if (hooks.is_cancelled && hooks.is_cancelled()) {
        cancelled = true;
        break;
      }
      if (resuming && regular_after_links(folder / frame_file_name(i))) {
        ++resumed;
        FrameProgress p;
        p.frame = i + 1;
        p.frames = total;
        p.reused = resumed;
        p.fraction = static_cast<float>(static_cast<double>(i + 1) / static_cast<double>(total));
        report(p);
        continue;
      }
      // Frame 45 at 30 fps shows 1.5 s. The last of 75 frames shows 74 / 30, about 2.47 s, so the
      // end time itself is not sampled.
      SampledFrame const frame =
          sample_timeline(*timeline, composition, bounds, static_cast<double>(i) / fps);
      FrameMessage message{i, std::vector<std::uint8_t>(frame_bytes, 0)};
      // The sink writes into the message's own buffer, so the message may be moved to the channel
      // only after render_frame has returned.
      FrameSink const sink{message.pixels, settings.width, settings.height};
      RenderHooks frame_hooks;
      frame_hooks.is_cancelled = hooks.is_cancelled;
      frame_hooks.progress = [&](float f) { report(frame_progress(i, total, resumed, rendered, render_ms, f)); };
      auto labels = frame_node_labels(scene, composition.style, frame, settings);
      if (!labels) {
        loop_error = labels.error();
        break;
      }
      // Read here because the next statement moves the labels away.
      if (*labels && (*labels)->note) labels_note = (*labels)->note;
      TileSink const to_frame =
          labelled_tile_sink(*labels ? std::make_shared<render::NodeLabels const>(std::move(**labels)) : nullptr,
                             render::is_light_background(frame.look.background),
                             [&](RenderedTile const& t) { return frame_tile_sink(sink, t); });
      auto stats = renderer.render_frame(scene, frame, settings, frame_hooks, to_frame);
      if (!stats) {
        // A cancel noticed inside the renderer ends the run just as one noticed at the top of the
        // loop does.
        if (stats.error().is(ComposeError::Kind::Cancelled)) cancelled = true;
        else loop_error = stats.error();
        break;
      }
      render_ms += stats->render_ms;
      ++rendered;
      sampled = stats->sampled ? std::optional<std::uint64_t>(stats->stride) : std::nullopt;
      if (!channel.send(std::move(message))) {
        writer_stopped = true;
        break;
      }
    }
    // Sent before the wait below, while queued frames may still be on their way to disk.
    if (!cancelled && !loop_error && !writer_error && !writer_stopped) {
      FrameProgress p;
      p.frame = total;
      p.frames = total;
      p.reused = resumed;
      p.fraction = 1.0f;
      p.finishing = true;
      report(p);
    }
    // A cancelled run comes through here too, so frames already queued are still written; in a
    // folder written in place, a later run can reuse them.
    channel.close_frames();
    writer.join();
    if (!writer_error) {
      // After the join all statuses are queued and the writer has ended, so this loop cannot
      // block. The last status decides; having none left after Ready counts as a failure.
      std::optional<WriterStatus> last;
      while (auto s = channel.next_status()) last = std::move(s);
      if (!last || std::holds_alternative<WriterFailed>(*last)) writer_error = ComposeError::format("video encoder failed");
      else if (auto const* e = std::get_if<ComposeError>(&*last)) writer_error = *e;
    }
  }
  // A cancel takes precedence over an error of the loop, and that over an error of the writer.
  if (cancelled) return std::unexpected(ComposeError::cancelled());
  if (loop_error) return std::unexpected(*loop_error);
  if (writer_error) return std::unexpected(*writer_error);
  // Reached only after the writer has finished without an error, so the folder moved into place is
  // complete.
  if (staging) {
    auto committed = store::commit_staged_bundle(std::move(*staging), film_rule());
    if (!committed) return std::unexpected(ComposeError::orbel(committed.error()));
  }

  VideoReport report;
  // Names the final folder and not `target`, which may have been the staging folder.
  report.output = folder;
  report.format = composition.output.format;
  report.frames = total;
  report.fps = composition.output.fps;
  report.duration = composition.animation.duration;
  report.size = {settings.width, settings.height};
  report.supersample = settings.supersample;
  report.resumed = resumed;
  report.frames_dir = folder;
  report.sampled = sampled;
  report.edges_in_scope = scene.edges.size();
  report.nodes_in_scope = scene.draw_order.size();
  // Covers only the frames rendered in this run, whereas `total_ms` spans the whole call.
  report.render_ms = render_ms;
  report.fingerprints = scene.fingerprints;
  report.notes = scene.notes;
  if (labels_note) report.notes.push_back(*labels_note);
  report.renderer = renderer.describe();
  // Moved only after the fields above have been copied from it.
  report.composition = std::move(composition);
  report.created = unix_seconds_now();
  report.total_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  auto text = video_report_json(report);
  if (!text) return std::unexpected(ComposeError::format(text.error().display()));
  // The frames are in place by now. If the report fails, the call returns an error but the film
  // stays, and a run with the same key can reuse its frames.
  fs::path const report_path = render_report_path(folder);
  ORBEL_TRY_VOID(write_render_report(report_path, report_path, *text));
  return report;
}

}  // namespace orbel::compose
