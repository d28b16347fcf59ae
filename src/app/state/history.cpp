/*
 * Keeps the undo and redo lists of the view and logs the commands behind each change, in memory
 * and, while one is open, in a session file. settle_history receives the view as captured at each
 * wake-up, waits for a change to hold still, asks the diff for commands and passes both to
 * history_push. Undo and redo share one step that moves snapshots between the two lists. These
 * paths meet in record_commands, which writes log and file in the same order. SessionFile owns the
 * descriptor, so resetting the optional that holds it closes the file.
 */
#include "app/state/history.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "core/fd_io.hpp"
#include "core/log.hpp"
#include "render/scene.hpp"
#include "script/formatter.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace orbel::app {
namespace {

std::string errno_text(int error) { return std::generic_category().message(error); }

// Characters of valid UTF-8 text: every byte that does not continue a
// sequence starts one.
std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  // The mask keeps the top two bits, which are 10 in a continuation byte. "é" is C3 A9: C3 masks
  // to C0 and counts, A9 masks to 80 and does not, so the result is 1.
  for (unsigned char const c : text) n += (c & 0xC0u) != 0x80u;
  return n;
}

}  // namespace

SessionFile::SessionFile(std::filesystem::path path, AppClock::time_point started, int fd)
    : path_(std::move(path)), started_(started), fd_(fd) {}

// Leaving -1 in the source keeps its destructor from closing the descriptor that now belongs here.
SessionFile::SessionFile(SessionFile&& other) noexcept
    : path_(std::move(other.path_)), started_(other.started_), fd_(std::exchange(other.fd_, -1)) {}

SessionFile& SessionFile::operator=(SessionFile&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far would leak if it were overwritten unclosed. The self-check above
    // keeps this from closing the one that has to stay open.
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    started_ = other.started_;
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

SessionFile::~SessionFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool SessionFile::append(std::string_view text) const {
  // One write per line keeps lines whole under O_APPEND; write_all retries an
  // interrupted or short write.
  return core::write_all(fd_, text.data(), text.size());
}

void history_push(History& history, Snapshot snapshot, std::span<script::ScriptCommand const> commands) {
  if (history.current) {
    // Room is made before the push: at 200 entries the oldest goes, leaving 199, and the push
    // brings the list back to 200.
    if (history.undo.size() >= kUndoLimit) history.undo.pop_front();
    history.undo.push_back(std::move(*history.current));
  }
  // If there was a current snapshot, its contents were moved out above, so it has to be replaced
  // before anything reads it.
  history.current = std::move(snapshot);
  history.redo.clear();
  record_commands(history, commands);
}

namespace {

// Moves the last entry of `from` into current, the old current to the end of
// `to`, and records the command. No cap on `to`: every commit empties redo,
// so both lists together never exceed the limit.
std::optional<Snapshot> history_step(History& history, std::deque<Snapshot>& from, std::deque<Snapshot>& to,
                                     script::ScriptCommand const& command) {
  if (from.empty()) return std::nullopt;
  Snapshot entry = std::move(from.back());
  from.pop_back();
  // Without a current snapshot there is nothing to return to, so the other list stays as it is.
  if (history.current) to.push_back(std::move(*history.current));
  // Copied rather than moved, because the same snapshot is also returned for the caller to
  // restore.
  history.current = entry;
  record_commands(history, std::span(&command, 1));
  return entry;
}

}  // namespace

std::optional<Snapshot> history_undo(History& history) {
  return history_step(history, history.undo, history.redo, script::UndoCommand{});
}

std::optional<Snapshot> history_redo(History& history) {
  return history_step(history, history.redo, history.undo, script::RedoCommand{});
}

// A change still waiting to settle is held by the caller of settle_history, so it is not cleared
// here.
void history_reset(History& history) {
  history.current.reset();
  history.undo.clear();
  history.redo.clear();
  history.session_log.clear();
  end_session(history);
}

bool settle_history(History& history, std::optional<PendingSnapshot>& pending, std::optional<Snapshot> const& snap,
                    AppClock::time_point now, AppClock::time_point not_before, double fit_zoom,
                    ViewDiffFn const& diff) {
  if (!snap) return false;
  if (!history.current) {
    // The first view: recorded against the default view with the same
    // camera, so opening never records a camera command.
    Snapshot initial;
    initial.camera = snap->camera;
    auto const commands = diff(initial, *snap, 1.0);
    record_commands(history, commands);
    // Set directly instead of through history_push, which gives the first view no undo entry.
    history.current = *snap;
    return false;
  }
  // A view that returns to the committed one before the delay has passed drops the waiting change,
  // so the detour leaves no entry and no command.
  if (*snap == *history.current) {
    pending.reset();
    return false;
  }
  // Each different view restarts the wait. With changes at 0 ms and 300 ms, the commit comes at
  // 700 ms at the earliest.
  if (!pending || pending->first != *snap) {
    pending = PendingSnapshot{*snap, now};
    return true;
  }
  // The first-seen time is kept while `not_before` holds the commit back, so the delay is not
  // served a second time afterwards.
  if (now - pending->second < kSettleDelay || now < not_before) return true;
  pending.reset();
  auto const commands = diff(*history.current, *snap, fit_zoom);
  history_push(history, *snap, commands);
  return false;
}

double fit_zoom(render::Scene const* scene, std::array<float, 2> canvas_size) {
  if (!scene) return 1.0;
  auto const& b = scene->bounds;
  // Widened to double before subtracting. The lower bound keeps a scene without extent, such as a
  // single point, from dividing by zero.
  double const width = std::max(static_cast<double>(b[2]) - b[0], 0.001);
  double const height = std::max(static_cast<double>(b[3]) - b[1], 0.001);
  double const rx = canvas_size[0] / width;
  double const ry = canvas_size[1] / height;
  double const ratio = std::isnan(ry) ? rx : std::min(rx, ry);
  // A 200 by 100 scene on a 1000 by 800 canvas gives ratios 5 and 8. The smaller one fits both
  // directions, and the margin makes it 4.6.
  return ratio * 0.92;
}

std::string session_file_name(std::int64_t unix_seconds, long pid) {
  return fmt::format("{}-{}.orbel-script", unix_seconds, pid);
}

std::string session_header(SessionDataset const& dataset, std::int64_t unix_seconds) {
  return fmt::format(
      "# Orbel session · {} · dataset {} ({}) · started {} (unix) · orbel 1.4.0\n"
      "# Replay with ORBEL_SCRIPT=\"$(cat <this file>)\" or File ▸ Run script…\n",
      dataset.name, dataset.dataset_id, dataset.root.string(), unix_seconds);
}

std::string session_command_line(std::string_view canonical, double elapsed) {
  std::string line(canonical);
  std::size_t const n = scalar_count(canonical);
  // Counting characters instead of bytes lines up the time comments after non-ASCII text too.
  // "undo" gets 56 spaces; a text of 60 characters or more gets none.
  if (n < kSessionCommandWidth) line.append(kSessionCommandWidth - n, ' ');
  fmt::format_to(std::back_inserter(line), " # +{:.1f}s\n", elapsed);
  return line;
}

void start_session(History& history, SessionDataset const& dataset, std::int64_t unix_seconds, long pid) {
  // An open file is kept even if `dataset` is a different one, so end_session has to come before
  // recording moves to another dataset.
  if (history.session_file) return;
  auto const folder = dataset.root / "derived" / "sessions";
  auto const path = folder / session_file_name(unix_seconds, pid);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::string failure;
  if (ec) {
    failure = fmt::format("create {}: {}", folder.string(), ec.message());
  } else {
    // Without O_TRUNC or O_EXCL, an existing file of this name is continued, not emptied.
    // O_CLOEXEC keeps the descriptor out of programs this process executes.
    int const fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      failure = fmt::format("open {}: {}", path.string(), errno_text(errno));
    } else {
      std::string const header = session_header(dataset, unix_seconds);
      if (core::write_all(fd, header.data(), header.size())) {
        // Ownership of the descriptor passes to the session file here. The start time comes from
        // the history's own clock because record_commands subtracts it from that clock, not from
        // wall time.
        history.session_file.emplace(path, history.clock->now(), fd);
        return;
      }
      // A partial header may remain; the file is closed and not used.
      failure = fmt::format("write {}: {}", path.string(), errno_text(errno));
      ::close(fd);
    }
  }
  core::log_message(core::LogLevel::Warn, kSessionTarget, fmt::format("session log disabled: {}", failure));
}

void start_session(History& history, store::Dataset const& dataset) {
  auto const secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  // A wall clock set before 1970 would give a negative count, so the name uses 0 instead.
  start_session(history,
                SessionDataset{dataset.root(), dataset.manifest().name, dataset.manifest().dataset_id},
                std::max<std::int64_t>(secs, 0), static_cast<long>(::getpid()));
}

void end_session(History& history) { history.session_file.reset(); }

void record_commands(History& history, std::span<script::ScriptCommand const> commands) {
  // Read once per call, so commands recorded together carry the same time.
  double const elapsed =
      history.session_file
          ? std::chrono::duration<double>(history.clock->now() - history.session_file->started()).count()
          : 0.0;
  for (auto const& command : commands) {
    // The memory log comes first, so a failed write loses nothing there. The file stays open after
    // a failure and the next command tries it again.
    history.session_log.push_back(SessionEntry{elapsed, command});
    if (!history.session_file) continue;
    auto const line = session_command_line(script::format_script_command(command), elapsed);
    if (!history.session_file->append(line)) {
      core::log_message(core::LogLevel::Warn, kSessionTarget, fmt::format("session log: {}", errno_text(errno)));
    }
  }
}

void stamp_recorded(History& history, control::ViewOrigins const& now) {
  // Walks back from the newest entry and stops at the first stamped one, so earlier stamps keep
  // what held when they were made.
  for (auto it = history.session_log.rbegin(); it != history.session_log.rend() && !it->made_from; ++it)
    it->made_from = control::describes(now, it->command);
}

void record_note(History& history, std::string_view text) {
  if (!history.session_file) return;
  std::string line = "# ";
  // A newline inside the note would end the comment, and a replay would read the rest as a
  // command.
  for (char const c : text) line.push_back(c == '\n' ? ' ' : c);
  line.push_back('\n');
  (void)history.session_file->append(line);
}

std::string session_as_script(History const& history) {
  std::string out;
  for (auto const& entry : history.session_log) {
    script::format_script_command(out, entry.command);
    out.push_back('\n');
  }
  return out;
}

}  // namespace orbel::app
