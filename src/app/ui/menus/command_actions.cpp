#include "app/ui/menus/command_actions.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <expected>
#include <functional>
#include <string_view>
#include <system_error>
#include <vector>

#include "analysis/registry.hpp"
#include "app/shell/app_log.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/diagnostics.hpp"
#include "app/state/actions.hpp"
#include "app/state/app_state.hpp"
#include "app/state/export.hpp"
#include "app/state/history.hpp"
#include "app/state/open.hpp"
#include "app/state/prefs.hpp"
#include "app/state/restore.hpp"
#include "app/state/saved_views.hpp"
#include "app/ui/canvas/camera.hpp"
#include "app/tour/tour.hpp"
#include "app/ui/canvas/canvas_input.hpp"
#include "app/ui/dialogs/file_dialogs.hpp"
#include "app/ui/dialogs/pending_dialog.hpp"
#include "app/kit/panel_flags.hpp"
#include "core/durable.hpp"
#include "core/folders.hpp"
#include "core/error.hpp"
#include "core/fd_io.hpp"
#include "core/unicode_space.hpp"
#include "script/command.hpp"
#include "script/preset_library.hpp"
#include "store/dataset.hpp"
#include "store/failure_words.hpp"

// ORBEL_GUIDE_URL and ORBEL_CONTACT_URL, the addresses of the Help menu, are
// build settings (CMake cache variables of the same names).

namespace orbel::app::ui {

namespace {

namespace fs = std::filesystem;

// The guide shipped beside the program (its README) when there is one,
// else the address of the online guide; either way the user is told where
// it opens, as a browser may take a while or not come up at all.
void open_user_guide(AppState& state) {
  auto const readme = find_resource("README.md", state.resource_program);
  std::string const where = readme ? core::path_text(*readme) : std::string(ORBEL_GUIDE_URL);
  // An opener that fails, now or once it has looked for a program, takes the
  // "opening" notice back: the person is told where the guide is instead.
  open_url_watched(readme ? readme->string() : std::string(ORBEL_GUIDE_URL),
                   [tx = state.result_tx, where](std::string const& why) mutable {
                     tx.send(msg::Failed{fmt::format("the user guide could not be opened ({}): it is at {}", why, where)});
                   });
  push_notice(state, readme ? "opening the user guide, " + where : "opening the user guide at " + where, false);
}

// Commands from menus and keys are the user's own: their exports replace
// files as asked, unlike commands read from a stored script.
constexpr analysis::RequestOrigin kMenuOrigin = analysis::RequestOrigin::CommandLine;

// The chosen path; none when cancelled or failed, a failure with its notice.
std::optional<fs::path> answer_of(AppState& state, DialogResult result) {
  if (!result) {
    push_notice(state, fmt::format("file dialog: {}", result.error()), true);
    return std::nullopt;
  }
  return std::move(*result);
}

using PathThen = std::function<void(AppState&, fs::path)>;

// Asks `question` and hands the chosen path to `then` once the user has
// answered; a cancel does nothing, a failure is a notice.
void ask_path(AppState& state, DialogQuestion question, PathThen then) {
  ask_file_dialog(state, std::move(question), [then = std::move(then)](AppState& s, DialogResult result) {
    if (auto path = answer_of(s, std::move(result))) then(s, std::move(*path));
  });
}

// `then` for the dataset open when the dialog was asked: the window keeps
// taking input while it is open, and a path chosen for one dataset (its
// views folder, an export of its map) is not applied to another one.
PathThen for_open_dataset(AppState const& state, PathThen then) {
  Epoch const epoch = state.workspace ? state.workspace->epoch : 0;
  return [epoch, then = std::move(then)](AppState& s, fs::path path) {
    if (!s.workspace || s.workspace->epoch != epoch) {
      push_notice(s, "the dataset changed while the file dialog was open: nothing was done", true);
      return;
    }
    then(s, std::move(path));
  };
}

void pick_folder(AppState& state, std::string title, PathThen then) {
  ask_path(state, {.kind = DialogQuestion::Kind::Folder, .title = std::move(title)}, std::move(then));
}

// `title` names the dialog's purpose: the window title the user sees.
void pick_file(AppState& state, std::string title, std::optional<fs::path> start, std::vector<FileFilter> filters,
               PathThen then) {
  ask_path(state,
           {.kind = DialogQuestion::Kind::OpenFile,
            .title = std::move(title),
            .start_folder = std::move(start),
            .filters = std::move(filters)},
           std::move(then));
}

std::optional<fs::path> home_folder() {
  if (char const* home = std::getenv("HOME"); home && *home == '/') return fs::path(home);
  return std::nullopt;
}

// Whether `folder` lies in one of the folders the program keeps for itself.
// The samples are installed into the configuration folder, and a newer
// sample replaces its copy there: nothing a person saves belongs in it.
bool in_program_folder(fs::path const& folder) {
  std::error_code ec;
  fs::path const at = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  for (auto const& own : {core::config_dir(), core::logs_dir(), core::agent_dir(), core::locks_dir()}) {
    if (!own) continue;
    fs::path kept = fs::weakly_canonical(*own, ec);
    if (!kept.has_filename()) kept = kept.parent_path();
    if (ec || kept.empty()) continue;
    auto const [mismatch, _] = std::mismatch(kept.begin(), kept.end(), at.begin(), at.end());
    if (mismatch == kept.end()) return true;
  }
  return false;
}

// Where a save starts: the caller's folder, else beside the open bundle (the
// folder the user keeps the data in), else the home folder; never a bare name
// in whatever folder the program was started from, and never inside the
// program's own folders, where an opened sample lives.
std::optional<fs::path> save_start_folder(AppState const& state, std::optional<fs::path> start) {
  if (!start && state.workspace && state.workspace->dataset) {
    std::error_code ec;
    fs::path const absolute = fs::absolute(state.workspace->dataset->root(), ec);
    if (!ec && absolute.has_parent_path()) start = absolute.parent_path();
  }
  if (start && !in_program_folder(*start)) return start;
  return home_folder();
}

void save_file(AppState& state, std::string title, std::optional<fs::path> start, std::string name,
               std::vector<FileFilter> filters, PathThen then) {
  ask_path(state,
           {.kind = DialogQuestion::Kind::SaveFile,
            .title = std::move(title),
            .start_folder = save_start_folder(state, std::move(start)),
            .default_name = std::move(name),
            .filters = std::move(filters)},
           std::move(then));
}


std::optional<fs::path> bundle_folder(AppState const& state) {
  if (!state.workspace || !state.workspace->dataset) return std::nullopt;
  return state.workspace->dataset->root();
}

void open_sample(AppState& state, std::string_view name, bool render_when_ready) {
  auto installed = install_sample_bundle(name, state.resource_program);
  if (!installed) {
    push_notice(state, std::move(installed).error(), true);
    return;
  }
  if (render_when_ready) state.render_mode_when_ready = true;
  request_open_dataset(state, std::move(*installed));
}

void invert_panel(std::string_view panel) { set_panel_flag(panel, !panel_shown(panel)); }

void toggle_timeline(AppState& state) {
  bool const showing = menu_command_state(state, 27).check == CheckMark::on;
  set_panel_flag("table", !showing);
  state.bottom_tab = 1;
}

void toggle_recording(AppState& state) {
  state.prefs.record_sessions = !state.prefs.record_sessions;
  save_prefs(state.prefs);
  if (state.prefs.record_sessions && state.workspace && state.workspace->dataset) {
    start_session(state.history, *state.workspace->dataset);
  } else {
    end_session(state.history);
  }
}

void save_view(AppState& state) {
  auto const bundle = bundle_folder(state);
  if (!bundle) return;
  fs::path const views = *bundle / "views";
  std::error_code ignored;
  fs::create_directories(views, ignored);
  save_file(state, "Save view", views, "view.json", {},
            for_open_dataset(state, [](AppState& s, fs::path path) { save_view_to_path(s, path); }));
}

void load_view(AppState& state) {
  auto const bundle = bundle_folder(state);
  if (!bundle) return;
  pick_file(state, "Open view", *bundle / "views", {{"view", {"json"}}},
            for_open_dataset(state, [](AppState& s, fs::path path) {
              // As Save view tells where it wrote, Load view tells what it read.
              if (open_view_file(s, path)) push_notice(s, fmt::format("loaded view from {}", core::path_text(path)), false);
            }));
}

void compare_with_earlier(AppState& state) {
  pick_folder(state, "Earlier version (bundle)", for_open_dataset(state, [](AppState& s, fs::path folder) {
                auto applied = apply_action(s, script::CompareCommand{folder.string()}, kMenuOrigin);
                if (!applied) {
                  push_notice(s, std::move(applied).error(), true);
                  return;
                }
                // The comparison is read in its window, which the menu opens.
                s.show_compare_window = true;
              }));
}

// A FIFO or device is refused rather than waited on, which would block the frame.
std::expected<std::string, core::SystemError> read_script_file(fs::path const& path) {
  std::string text;
  if (core::read_regular_file(path.c_str(), text)) return text;
  core::SystemError error = core::SystemError::last();
  if (error.code == EINVAL) error = core::SystemError::with_text(EINVAL, "it is a pipe or a device, not a file");
  return std::unexpected(std::move(error));
}

void run_script_path(AppState& state, fs::path const& path) {
  auto text = read_script_file(path);
  if (!text) {
    push_notice(state, store::failure_words(core::CoreError::io_at(path, text.error())), true);
    return;
  }
  if (!core::is_valid_utf8(*text)) {
    push_notice(state, fmt::format("{}: the file is not valid UTF-8", path.string()), true);
    return;
  }
  if (queue_script(state, *text)) push_notice(state, fmt::format("running {}", path.string()), false);
}

void run_script_file(AppState& state) {
  pick_file(state, "Run script", std::nullopt, {{"Orbel Script", {"orbel-script", "txt"}}}, run_script_path);
}

// A folder shown in the desktop's file manager; an opener that cannot start
// or fails is told, with the folder's place, so the person can go there.
void show_folder(AppState& state, std::string_view what, fs::path const& folder) {
  std::string const where = core::path_text(folder);
  open_url_watched(folder.string(), [tx = state.result_tx, what = std::string(what), where](std::string const& why) mutable {
    tx.send(msg::Failed{fmt::format("the {} could not be shown ({}): it is {}", what, why, where)});
  });
}

void show_presets_folder(AppState& state) {
  auto folder = script::presets_dir();
  if (!folder) {
    push_notice(state, "the presets folder cannot be shown: there is no folder for app data", true);
    return;
  }
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) {
    push_notice(state, "the presets folder cannot be made: " + unwritable_folder_words(*folder, ec), true);
    return;
  }
  show_folder(state, "presets folder", *folder);
}

void show_log_folder(AppState& state) {
  auto log = log_file_path();
  if (!log) {
    push_notice(state, "no log file", true);
    return;
  }
  show_folder(state, "log folder", log->parent_path());
}

void copy_diagnostics(AppState const& state) { ImGui::SetClipboardText(diagnostics_text(&state).c_str()); }

}  // namespace

void pick_folder_titled(AppState& state, std::string const& title,
                        std::function<void(AppState&, std::filesystem::path)> then) {
  pick_folder(state, title, std::move(then));
}

void open_bundle_dialog(AppState& state) {
  pick_folder(state, "Open a dataset bundle (.orbel)",
              [](AppState& s, fs::path folder) { request_open_dataset(s, std::move(folder)); });
}

void save_session_script(AppState& state) {
  save_file(state, "Save session script", std::nullopt, "session.orbel-script", {}, [](AppState& s, fs::path path) {
    std::string const text = session_as_script(s.history);
    if (auto written = core::write_file_durable(path, text); !written) {
      push_notice(s, store::failure_words(written.error()), true);
      return;
    }
    push_notice(s, fmt::format("saved session to {}", path.string()), false);
  });
}

void run_menu_command(AppState& state, MenuCommand command) {
  if (!menu_command_state(state, command).enabled) return;
  switch (command) {
    case 0: open_bundle_dialog(state); break;
    case 1: open_sample(state, "ChannelNetwork.orbel", false); break;
    case 2: open_sample(state, "NightSky.orbel", true); break;
    case 3: open_sample(state, "SocialMedia.orbel", false); break;
    case 4:
      clear_recent(state.prefs);
      state.recent_changed = true;
      break;
    case 5: state.show_import_dialog = true; break;
    case 6:
    case 47: state.quit_requested = true; break;
    case 7: save_view(state); break;
    case 8: load_view(state); break;
    case 9:
      save_file(state, "Export positions", std::nullopt, "positions.csv", {},
                for_open_dataset(state, [](AppState& s, fs::path path) { export_positions(s, path, kMenuOrigin); }));
      break;
    case 10:
      pick_folder(state, "Folder for nodes.csv, edges.csv and manifest.json",
                  for_open_dataset(state, [](AppState& s, fs::path folder) { export_subgraph(s, folder, kMenuOrigin); }));
      break;
    case 11: compare_with_earlier(state); break;
    case 12:
      save_file(state, "Export graph", std::nullopt, "graph.gexf", {{"GEXF 1.2", {"gexf"}}, {"GraphML", {"graphml"}}},
                for_open_dataset(state, [](AppState& s, fs::path path) { export_graph(s, path, kMenuOrigin); }));
      break;
    case 13:
      save_file(state, "Export image", std::nullopt, "view.png", {}, for_open_dataset(state, [](AppState& s, fs::path path) {
                  request_image_export(s, std::move(path), kMenuOrigin);
                }));
      break;
    case 14: run_script_file(state); break;
    case 15: save_session_script(state); break;
    case 16: undo(state); break;
    case 17: redo(state); break;
    case 18:
    case 19:
    case 20:
    case 21: state.pending_edit_commands.push_back(command); break;
    case 22: state.show_session_history = true; break;
    case 23: toggle_recording(state); break;
    case 24: invert_panel("controls"); break;
    case 25: invert_panel("inspector"); break;
    case 26: invert_panel("table"); break;
    case 27: toggle_timeline(state); break;
    case 28: invert_panel("legend"); break;
    case 29: invert_panel("canvas-controls"); break;
    case 30: state.show_charts = !state.show_charts; break;
    // The Communities and Arrangement views belong to the open dataset.
    case 31:
      if (state.workspace) state.workspace->show_communities = !state.workspace->show_communities;
      break;
    case 32:
      if (state.workspace) state.workspace->show_arrangement = !state.workspace->show_arrangement;
      break;
    case 33: state.show_alluvial = !state.show_alluvial; break;
    case 34: fit_graph(state); break;
    case 35: clear_selection_and_focus(state); break;
    case 36: state.show_keyboard_shortcuts = true; break;
    case 37: state.show_questions = true; break;
    case 38: state.show_compare_window = true; break;
    case 39: open_user_guide(state); break;
    case 40: tour::open_social_sample_for_tour(state); break;
    case 41: show_presets_folder(state); break;
    case 42: show_log_folder(state); break;
    case 43:
      copy_diagnostics(state);
      push_notice(state, "diagnostics copied to the clipboard", false);
      break;
    case 44:
      copy_diagnostics(state);
      open_url_external(ORBEL_CONTACT_URL);
      push_notice(state, "diagnostics copied to the clipboard: paste them into your report", false);
      break;
    case 45:
      if (state.acknowledgements_path) open_url_external(state.acknowledgements_path->string());
      break;
    case 46: state.show_agent_access = true; break;
    default: break;
  }
}

}  // namespace orbel::app::ui
