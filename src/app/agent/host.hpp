#pragma once
// The control service's view of the window: AgentHost over the application
// state. Built for one servicing pass and dropped after it; it keeps nothing
// of its own (the remembered view of take_view_change lives in the bridge).
// Reads are in host_read.cpp, edits in host_edit.cpp.
#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control/agent_host.hpp"

namespace orbel::app {
class AppState;
}
namespace orbel::control {
struct ControlService;
}

namespace orbel::app::agent {

// The text of a NOT_READY answer whose recovery is "Retry in a moment.".
inline constexpr std::string_view kRetryShortly = "Retry in a moment.";

class DesktopHost final : public control::AgentHost {
 public:
  // `service`: the control service while the hook has lent it out of the
  // bridge; otherwise the bridge's own is read.
  explicit DesktopHost(AppState& state, control::ControlService const* service = nullptr)
      : state_(state), service_(service) {}

  std::string host_kind() override;
  store::DatasetHandle dataset() override;
  bool take_view_change() override;
  bool user_is_editing() override;
  std::optional<control_api::ViewState> view_state() override;
  control_api::Readiness readiness() override;
  std::optional<control_api::CameraState> camera() override;
  std::optional<std::string> current_label_field() override;
  bool display_is_filtered() override;
  std::expected<control::NodeSetAnswer, control_api::ControlError> display_nodes() override;
  std::optional<analysis::EdgeSelector> view_edge_selection() override;
  std::expected<control::NodeSetAnswer, control_api::ControlError> selection_nodes() override;
  control::HostPositions positions() override;
  std::vector<control::HostLayoutEntry> layouts() override;
  std::vector<control::HistoryLine> history() override;
  std::size_t history_size() override;
  std::vector<script::ScriptCommand> view_script() override;
  control::ViewOrigins view_origins() override;
  using control::AgentHost::apply_commands;
  control::HostResult<std::vector<script::ScriptCommand>> apply_commands(
      std::vector<script::ScriptCommand> const& commands, std::string_view label,
      std::span<std::string const> withheld_fields) override;
  control::HostResult<void> frame_bounds(std::array<double, 4> rect, double padding) override;
  control::HostResult<void> undo_last() override;
  std::size_t undo_depth() override;
  control::HostResult<std::filesystem::path> save_view(std::string_view name) override;
  void track_job(core::JobHandle const& job) override;
  void result_stored(std::string_view name) override;
  bool holds_writer_lock() override;
  void notify(std::string_view text) override;

 private:
  AppState& state_;
  control::ControlService const* service_;
};

// INVALID_ARGUMENT while the display filters the window shows cannot be
// evaluated (a field the dataset does not have): what waits for them would
// wait for ever.
std::optional<control_api::ControlError> display_filter_failure(AppState const& state);

// "#rrggbb": each channel clamped to 0..1, × 255, rounded half away from zero.
std::string colour_text(std::array<float, 3> rgb);

// The zoom at which the shown scene fits the canvas (1 without a scene).
double view_fit_zoom(AppState const& state);

}  // namespace orbel::app::agent
