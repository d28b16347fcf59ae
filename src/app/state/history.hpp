#pragma once
// The undo history of the view and the session recording of one open
// dataset. A commit moves the last committed snapshot to the undo list and
// records the commands that turn it into the new one; the recording keeps
// those commands in memory and, while a session file is open, appends them
// to it as lines of a replayable script.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/state/clock.hpp"
#include "app/state/records.hpp"
#include "control/view_origins.hpp"
#include "script/command.hpp"

namespace orbel::render {
struct Scene;
}
namespace orbel::store {
class Dataset;
}

namespace orbel::app {

inline constexpr std::string_view kSessionTarget = "orbel_app::session";
inline constexpr std::size_t kUndoLimit = 200;
// A changed view is committed once it has stayed the same this long.
inline constexpr AppClock::duration kSettleDelay = std::chrono::milliseconds(400);
// Command texts are padded to this many characters before their time comment.
inline constexpr std::size_t kSessionCommandWidth = 60;

struct SessionEntry {
  double elapsed = 0;  // seconds since the session file's start; 0 without a file
  script::ScriptCommand command;
  // What the thing the command made or describes was made from, stamped
  // once the action that recorded it is done; none until then.
  std::optional<control::Origins> made_from;
};

// An open session file, appended to line by line.
class SessionFile {
 public:
  SessionFile(std::filesystem::path path, AppClock::time_point started, int fd);
  SessionFile(SessionFile&& other) noexcept;
  SessionFile& operator=(SessionFile&& other) noexcept;
  ~SessionFile();

  std::filesystem::path const& path() const { return path_; }
  AppClock::time_point started() const { return started_; }
  // Writes the whole text with one append; false (errno set) on failure.
  bool append(std::string_view text) const;

 private:
  std::filesystem::path path_;
  AppClock::time_point started_;
  int fd_ = -1;
};

struct History {
  explicit History(ClockHandle clock = steady_clock_handle()) : clock(std::move(clock)) {}
  ClockHandle clock;
  std::optional<Snapshot> current;
  std::deque<Snapshot> undo;  // oldest first, at most kUndoLimit
  std::deque<Snapshot> redo;  // the most recently undone last
  std::vector<SessionEntry> session_log;
  std::optional<SessionFile> session_file;
};

using PendingSnapshot = std::pair<Snapshot, AppClock::time_point>;

// Turns one snapshot into another as script commands, given the zoom at
// which the scene fits the canvas.
using ViewDiffFn =
    std::function<std::vector<script::ScriptCommand>(Snapshot const& prev, Snapshot const& next, double fit_zoom)>;

// Makes `snapshot` current: the old current goes to the end of the undo list
// (dropping the oldest beyond the limit), the redo list empties, and the
// commands are recorded.
void history_push(History& history, Snapshot snapshot, std::span<script::ScriptCommand const> commands);

// Steps back (or forward) one entry and records "undo" (or "redo"). Returns
// the snapshot to restore; none when its list is empty.
std::optional<Snapshot> history_undo(History& history);
std::optional<Snapshot> history_redo(History& history);

// Forgets the view history and the session log and closes the session file.
void history_reset(History& history);

// The settle check, run at every wake-up with the view as captured now (none
// when it cannot be captured). The first view is recorded against the default
// view without an undo entry; a later change is committed once it has stayed
// the same for kSettleDelay and `now` is not before `not_before`. True while a
// change waits to be committed.
bool settle_history(History& history, std::optional<PendingSnapshot>& pending, std::optional<Snapshot> const& snap,
                    AppClock::time_point now, AppClock::time_point not_before, double fit_zoom,
                    ViewDiffFn const& diff);

// The zoom at which the whole scene fits the canvas, with a margin; 1.0
// without a scene.
double fit_zoom(render::Scene const* scene, std::array<float, 2> canvas_size);

// Session recording.

// What a session file's header names.
struct SessionDataset {
  std::filesystem::path root;
  std::string name;
  std::string dataset_id;
};

// The file name of a session started at `unix_seconds` by process `pid`.
std::string session_file_name(std::int64_t unix_seconds, long pid);
// The two header lines, each ending in a newline.
std::string session_header(SessionDataset const& dataset, std::int64_t unix_seconds);
// One command line: the canonical text padded to kSessionCommandWidth
// characters, then " # +{elapsed:.1f}s" and a newline.
std::string session_command_line(std::string_view canonical, double elapsed);

// Opens derived/sessions/<unix seconds>-<pid>.orbel-script under the bundle
// for appending and writes the header, unless a file is open. A failure is
// logged as a warning and leaves recording in memory only.
void start_session(History& history, SessionDataset const& dataset, std::int64_t unix_seconds, long pid);
// The same, named by the wall clock and this process.
void start_session(History& history, store::Dataset const& dataset);
void end_session(History& history);

// Appends the commands to the session log and, with a file open, to the file.
void record_commands(History& history, std::span<script::ScriptCommand const> commands);
// Stamps the entries recorded since the last stamp with what the things
// they make or describe were made from, as `now` holds it.
void stamp_recorded(History& history, control::ViewOrigins const& now);
// Writes "# {text}" (newlines turned into spaces) when a file is open.
void record_note(History& history, std::string_view text);
// Every recorded command in its canonical text, one a line.
std::string session_as_script(History const& history);

}  // namespace orbel::app
