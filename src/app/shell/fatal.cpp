/*
 * Words the errors that stop the program, shows them and either exits or starts a new instance.
 * show_fatal_error and show_fatal_gpu_error log first, block on a box and then end the process
 * with status 1. report_gpu_failure and restart_app return to their caller, which still has to end
 * the current process.
 */
#include "app/shell/fatal.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include "app/shell/app_log.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/diagnostics.hpp"
#include "app/state/app_state.hpp"
#include "core/log.hpp"
#include "core/process.hpp"
#include "store/dataset.hpp"

namespace orbel::app {
namespace {

constexpr std::string_view kTarget = "orbel_app::support";

// The dataset's folder, handed to the new instance so it can open the same one; nothing when no
// dataset is open.
std::optional<std::filesystem::path> open_bundle(AppState const& state) {
  if (state.workspace && state.workspace->dataset) return state.workspace->dataset->root();
  return std::nullopt;
}

}  // namespace

std::string log_location_text() {
  auto path = log_file_path();
  // The fallback is worded to fit the sentences that use it: "send the log from the logs folder".
  return path ? path->string() : std::string("the logs folder");
}

std::string fatal_error_text(std::string_view error) {
  return fmt::format("{}\n\nIf this keeps happening, please send the log from {} to Korvanth.", error,
                     log_location_text());
}

std::string fatal_gpu_error_text(std::string_view error) {
  return fmt::format("{}\n\n{}\n\nIf it keeps happening, copy the diagnostics and send them to Korvanth with the log "
                     "from {}.",
                     error, kDriverHint, log_location_text());
}

std::string gpu_failure_text(std::string_view reason) {
  return fmt::format("The graphics driver reset or the GPU stopped responding ({}). Orbel has to start again to keep "
                     "drawing. Saved layouts, analyses and views are kept; a job that was running is not.\n\n{}",
                     reason, kDriverHint);
}

void show_fatal_error(std::string_view title, std::string_view error) {
  // Logged before the box, which blocks until answered and may not appear at all.
  core::log_error(kTarget, "{}: {}", title, error);
  MessageBox box;
  box.title = std::string(title);
  box.text = fatal_error_text(error);
  box.level = BoxLevel::Error;
  show_message_box(box);
  ::_exit(1);
}

void show_fatal_gpu_error(std::string_view title, std::string_view error) {
  core::log_error(kTarget, "{}: {}", title, error);
  MessageBox box;
  box.title = std::string(title);
  box.text = fatal_gpu_error_text(error);
  box.level = BoxLevel::Error;
  box.buttons = BoxButtons{"Copy Diagnostics", "Quit"};
  // The accepting button copies the title, the error and the diagnostics; after either answer the
  // process ends.
  if (show_message_box(box)) copy_to_clipboard(fmt::format("{}: {}\n\n{}", title, error, diagnostics_text(nullptr)));
  ::_exit(1);
}

// Starts the new process detached, with the bundle as its only argument if there is one. A failure
// is only logged, so the caller cannot tell whether a new instance is running.
void restart_app(std::optional<std::filesystem::path> const& bundle, std::optional<std::filesystem::path> program) {
  if (!program) {
    auto self = core::running_program_path();
    if (!self) {
      core::log_error(kTarget, "restart: {}", self.error().display());
      return;
    }
    program = *self;
  }
  std::vector<std::string> args;
  if (bundle) args.push_back(bundle->string());
  if (auto started = core::spawn_detached(*program, args); !started)
    core::log_error(kTarget, "restart: {}", started.error().display());
}

void report_gpu_failure(AppState const& state, std::string_view reason, std::optional<std::filesystem::path> program) {
  // Without zenity the box would return false at once, which reads as "Quit". Restarting without
  // asking keeps a missing dialog program from closing the application for good.
  if (!zenity_available()) {
    restart_app(open_bundle(state), std::move(program));
    return;
  }
  MessageBox box;
  box.title = "The GPU stopped responding";
  box.text = gpu_failure_text(reason);
  box.level = BoxLevel::Error;
  box.buttons = BoxButtons{"Restart Orbel", "Quit"};
  // "Quit" and a closed box both skip the restart.
  if (show_message_box(box)) restart_app(open_bundle(state), std::move(program));
}

}  // namespace orbel::app
