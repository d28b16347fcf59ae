/*
 * Draws the panel where the user switches agent access on or off, picks its level and copies the
 * commands that connect a client. The panel is redrawn from the bridge on each call: the widgets
 * edit a copy of its profile, and a copy that differs is handed to control::apply_profile.
 * Session, command, job and activity rows follow only when the bridge has a service. The commands
 * are built from the adapter's path beside the executable, quoted for a shell and shortened for
 * display only.
 */
#include "app/agent/access_panel.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/agent/bridge.hpp"
#include "app/kit/widgets.hpp"
#include "app/lists/panel_lists.hpp"
#include "app/state/app_state.hpp"
#include "app/state/restore.hpp"
#include "app/theme/theme.hpp"
#include "app/ui/dialogs/agent_access_options.hpp"
#include "app/ui/menus/shortcut_rows.hpp"
#include "app/kit/text_looks.hpp"
#include "control/service.hpp"
#include "store/manifest.hpp"
#include "app/jobs/job_list.hpp"

namespace orbel::app::agent {
namespace {

namespace ca = control_api;
namespace fs = std::filesystem;

constexpr ImU32 kAccessErrorColour = IM_COL32(230, 110, 90, 255);
constexpr std::string_view kBuildAdapterCommand = "cmake --build build --target orbel-mcp";

// Characters a shell takes literally without quotes. The ranges are spelled out so the answer does
// not depend on the locale, and bytes of non-ASCII text fail the test and get quoted.
bool bare_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
         c == '_' || c == '+' || c == '-';
}

// Inside double quotes a shell still expands "$" and "`", takes "\" and "\""
// as escapes, and an interactive bash expands "!" from its history; control
// characters are kept out of the short form too.
bool inert_in_double_quotes(char c) {
  // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
  // character; the cast lets accented paths use the double-quoted form.
  auto const u = static_cast<unsigned char>(c);
  if (u < 0x20 || u == 0x7f) return false;
  return c != '$' && c != '`' && c != '\\' && c != '"' && c != '!';
}

// The panel's level: 0 and 1 are the two choices it offers; export shows
// neither until one is picked.
std::uint8_t level_of(ca::AccessLevel access) {
  switch (access) {
    case ca::AccessLevel::Inspect: return ui::kAgentAccessInspect;
    case ca::AccessLevel::Assist: return ui::kAgentAccessAssist;
    case ca::AccessLevel::Export: break;
  }
  return 2;
}

void wrapped(std::string_view text, ImU32 colour) {
  float const width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  (void)ui::styled_label(text, 12.0f, colour, FontFamily::Proportional, width);
}

// The copy's widgets, then the change applied through the service.
void access_controls(AppState& state, AgentBridge& bridge) {
  // Must run before the copy is taken, so that any change it makes to the bridge's profile is both
  // what the widgets show and what the copy is compared with.
  follow_profile_file(bridge);
  ca::Profile copy = bridge.profile;
  ImGui::Separator();
  ImGui::Checkbox("Allow agent access", &copy.enabled);
  std::uint8_t level = level_of(copy.access);
  // Kept so that only a real pick is written back. Export shows as 2, and the mapping below turns
  // everything but Inspect into Assist, so an unconditional write would change an Export profile
  // just by drawing it.
  std::uint8_t const shown_level = level;
  ui::agent_access_options(copy.enabled, level, copy.previews);
  if (level != shown_level)
    copy.access = level == ui::kAgentAccessInspect ? ca::AccessLevel::Inspect : ca::AccessLevel::Assist;

  // This is reached on every frame, so an unchanged copy must stop here or the profile would be
  // applied continuously. Without a service an edit is dropped with the copy, and the next frame
  // shows the old state again.
  if (copy == bridge.profile || !bridge.service) return;
  auto applied = control::apply_profile(*bridge.service, copy);
  if (!applied) {
    bridge.access_error = failure_text(applied.error());
  } else {
    bridge.access_error.reset();
    // The notice follows the resulting state, not the widget touched: changing just the level
    // while access is on also reports "agent access on". The credential's outcome is looked at
    // only when access ends up off.
    if (copy.enabled)
      push_notice(state, fmt::format("agent access on ({} access)", ca::access_level_name(copy.access)), false);
    else if (applied->credential_replaced)
      push_notice(state, "agent access off; the connection credential was revoked", false);
    else
      push_notice(state,
                  fmt::format("agent access off; the connection credential could not be replaced: {}",
                              applied->credential_error),
                  true);
  }
  bridge.profile = std::move(copy);
}

std::string listening_line(control::ControlService const& service) {
  if (!service.server || !service.server->listening()) return "Not listening.";
  std::string client;
  if (service.last_client) client = fmt::format(" · last client: {} (as reported)", *service.last_client);
  return fmt::format("Listening (user-local socket) · {} connection(s){}", service.server->open_connections(), client);
}

std::string writer_lock_text(AgentBridge const& bridge) {
  // "-" stands both for no lock record and for a record that holds no lock; an error is reported
  // ahead of either.
  if (!bridge.writer_lock) return "-";
  if (bridge.writer_lock->error) return fmt::format("unavailable ({})", *bridge.writer_lock->error);
  return bridge.writer_lock->lock ? "held" : "-";
}

// The command as shown in a row `width` points wide: whole when it fits,
// else cut in the middle at code point boundaries with "…", so the start (the
// client) and the end (the adapter and its flags) stay readable and the Copy
// button after it stays inside the panel. Copy still takes the whole command.
std::string fitted_command(std::string const& command, float width) {
  constexpr float kSize = 12.0f;  // the row label's size
  if (measure_text(command, kSize).x <= width) return command;
  std::vector<std::size_t> starts;  // byte offset of each code point
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "é" (0xC3 0xA9) adds one
  // offset and a cut cannot fall inside it.
  for (std::size_t i = 0; i < command.size(); ++i)
    if ((static_cast<unsigned char>(command[i]) & 0xC0) != 0x80) starts.push_back(i);
  // Keeps `keep` code points around the ellipsis, the odd one going to the head: 7 gives 4 in
  // front and 3 behind. A tail of 0 is skipped because its index would be one past the last
  // offset.
  auto cut = [&](std::size_t keep) {
    std::size_t const head = (keep + 1) / 2;
    std::size_t const tail = keep - head;
    std::string out = command.substr(0, head < starts.size() ? starts[head] : command.size());
    out += "…";
    if (tail > 0) out += command.substr(starts[starts.size() - tail]);
    return out;
  };
  // The widest cut that fits: the width grows with the code points kept.
  std::size_t lo = 0;
  // The whole command is already known to be too wide, so at least one code point must go. The
  // subtraction needs a non-empty command, which the literal text in each row guarantees.
  std::size_t hi = starts.size() - 1;
  while (lo < hi) {
    // Rounds up so the search ends: with lo = 4 and hi = 5, rounding down would test 4 again and
    // leave lo where it was.
    std::size_t const mid = (lo + hi + 1) / 2;
    if (measure_text(cut(mid), kSize).x <= width)
      lo = mid;
    else
      hi = mid - 1;
  }
  // When no cut fits, even for a negative width, lo is still 0 and the result is the ellipsis
  // alone.
  return cut(lo);
}

void connect_rows(std::optional<fs::path> const& executable) {
  ImGui::Separator();
  (void)ui::label(ui::StyledText{"Connect a client (run once in a terminal):"});
  std::optional<fs::path> const adapter = adapter_path(executable);
  // Only the path is quoted, since the rest of each command is fixed text. With the executable
  // unknown, the bare name leaves the lookup to the shell's PATH.
  std::string const word = adapter ? shell_word(adapter->string()) : std::string(kAdapterName);
  std::array<std::pair<std::string_view, std::string>, 3> const rows{{
      {"Claude Code", fmt::format("claude mcp add --transport stdio --scope user orbel -- {} --profile desktop", word)},
      {"Codex", fmt::format("codex mcp add orbel -- {} --profile desktop", word)},
      {"Check", fmt::format("{} doctor --profile desktop", word)},
  }};
  KitButton const copy{.text = "Copy", .style = ButtonStyle::Secondary};
  for (auto const& [name, command] : rows) {
    (void)ui::label(ui::StyledText{std::string(name)});
    ImGui::SameLine();
    // Measured after SameLine, so the space taken by the client's name is already gone from the
    // available width.
    float const room =
        ImGui::GetContentRegionAvail().x - kit_button_width(copy) - 2.0f * ImGui::GetStyle().ItemSpacing.x;
    ui::copy_command_row(fitted_command(command, room), command);
  }
  std::error_code ec;
  // The error_code overload keeps a file system error from throwing in the middle of a frame; such
  // an error reads as "not found". The command rows stay on show either way.
  if (!adapter || !fs::exists(*adapter, ec))
    (void)ui::small_grey_label_wrapped(
        fmt::format("orbel-mcp was not found next to Orbel; build it with `{}`.", kBuildAdapterCommand));
}

void job_rows(control::ControlService& service) {
  auto const jobs = service.jobs->list_jobs_locked();
  if (jobs.empty()) return;
  ImGui::Separator();
  (void)ui::label(ui::StyledText{"Agent jobs"});
  // The rows share this one slot, and it is acted on after the loop, so at most one job is stopped
  // per frame.
  std::optional<std::string> stop;
  for (auto const& [job_id, description] : jobs) ui::stop_item_row(description, job_id, stop);
  if (!stop) return;
  (void)service.jobs->cancel_job(*stop);
  std::erase_if(service.heavy_jobs, [&](control::HeavyJobEntry const& entry) { return entry.job_id == *stop; });
}

void activity_rows(AppState& state, control::ControlService const& service) {
  if (service.recent_activity.empty()) return;
  ImGui::Separator();
  (void)ui::label(ui::StyledText{"Recent agent activity"});
  std::deque<lists::ActivityEntry> log;
  for (control::RecentActivity const& entry : service.recent_activity) log.push_back({entry.at, entry.text});
  for (std::string const& line : lists::activity_lines(log, state.now())) (void)ui::small_grey_label(line);
  Response const undo_button = kit_button({.text = "Undo last change", .style = ButtonStyle::Secondary});
  on_hover_text(undo_button, "Edit ▸ Undo: steps back over the latest view change, whoever made it");
  if (undo_button.clicked) undo(state);
}

}  // namespace

// Linux keeps this link pointing at the running binary, whatever the working directory or argv[0].
// If the file was replaced while running, the link's text gains " (deleted)", which adapter_path
// drops along with the file name.
std::optional<fs::path> running_executable() {
  std::error_code ec;
  fs::path const exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

// Only composes the path; whether a file is there is checked by connect_rows.
std::optional<fs::path> adapter_path(std::optional<fs::path> const& executable) {
  if (!executable) return std::nullopt;
  return executable->parent_path() / kAdapterName;
}

// Picks the plainest form that survives a shell: /opt/orbel-mcp stays bare, /opt/My Apps/orbel-mcp
// gets double quotes, and /opt/a$b/orbel-mcp gets single quotes. An empty path needs the explicit
// test, because all_of holds for an empty range; it comes out as a pair of double quotes and so
// remains an argument.
std::string shell_word(std::string_view path) {
  if (!path.empty() && std::ranges::all_of(path, bare_character)) return std::string(path);
  if (std::ranges::all_of(path, inert_in_double_quotes)) return fmt::format("\"{}\"", path);
  std::string word = "'";
  for (char const c : path) {
    // Nothing can be escaped inside single quotes, so an apostrophe closes the word, adds an
    // escaped quote and reopens it: it's$ becomes 'it'\''s$'.
    if (c == '\'')
      word += "'\\''";
    else
      word += c;
  }
  word += '\'';
  return word;
}

void agent_access_panel(AppState& state, std::optional<fs::path> const& executable) {
  if (!state.agent_bridge) {
    (void)ui::small_grey_label("Agent access is not available in this build.");
    return;
  }
  AgentBridge& bridge = *state.agent_bridge;
  wrapped("Let a local AI agent (Codex, Claude Code) inspect this window's dataset, run analyses and edit the view "
          "while you watch. Every change is undoable.",
          theme::kText);
  (void)ui::small_grey_label_wrapped(
      "Tool results travel to the agent's model provider: what the agent reads leaves this computer. Choose what it "
      "may do.");
  access_controls(state, bridge);
  // Read after access_controls, so a failure from this frame's edit is shown at once.
  if (bridge.access_error) wrapped(*bridge.access_error, kAccessErrorColour);
  if (!bridge.service) return;
  control::ControlService& service = *bridge.service;

  ImGui::Separator();
  (void)ui::small_grey_label(listening_line(service));
  if (service.session) {
    (void)ui::label(ui::StyledText{fmt::format("Session {} · view revision {} · writer lock: {}",
                                               service.session->session_id, service.session->view_revision,
                                               writer_lock_text(bridge))});
    // A hidden field the dataset lacks (or names in another case) hides nothing.
    std::vector<std::string> fields;
    for (auto const* schema : {&service.session->dataset->manifest().nodes, &service.session->dataset->manifest().edges})
      for (auto const& f : schema->fields) fields.push_back(f.name);
    for (auto const& warning : control_api::hidden_field_warnings(bridge.profile, fields))
      wrapped(warning, kAccessErrorColour);
  }
  // The profile is read again here, so the commands appear in the same frame in which access is
  // switched on. Jobs and activity do not depend on the switch, which leaves a running job's stop
  // row in reach after access is turned off.
  if (bridge.profile.enabled) connect_rows(executable);
  job_rows(service);
  activity_rows(state, service);
}

}  // namespace orbel::app::agent
