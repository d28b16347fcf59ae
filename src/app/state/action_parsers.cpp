/*
 * Turns the words and IDs of view commands into values, and offers two helpers that work on the
 * view. A word or number that does not match comes back as an empty optional, which leaves the
 * error text to the caller.
 */
#include "app/state/action_parsers.hpp"

#include <bit>
#include <charconv>

#include <fmt/format.h>

#include "app/state/app_state.hpp"
#include "store/dataset.hpp"

namespace orbel::app {
namespace {

// The float's bits as a signed integer whose order is the IEEE total order.
std::int32_t total_order_key(float value) {
  auto const bits = std::bit_cast<std::int32_t>(value);
  // For a negative float the shifts give 0x7FFFFFFF, which flips all bits but the sign, so that
  // larger magnitudes sort lower: -1.0 becomes 0xC07FFFFF and -2.0 becomes 0xBFFFFFFF. Positive
  // values pass unchanged.
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

}  // namespace

std::expected<std::uint32_t, std::string> resolve_node_id(AppState const& state, std::string_view id) {
  if (!state.workspace || !state.workspace->dataset) return std::unexpected(std::string("no dataset is open"));
  store::Dataset const& dataset = *state.workspace->dataset;
  auto const node = store::find_node_by_id(dataset, id);
  if (!node || *node >= dataset.node_count()) return std::unexpected(fmt::format("no node `{}`", id));
  return *node;
}

void center_on_node(AppState& state, std::uint32_t node) {
  if (!state.workspace || !state.workspace->dataset) return;
  Workspace& ws = *state.workspace;
  // Without a position for the node the camera stays put, and the caller is not told.
  if (!ws.scene || !ws.scene->positions || node >= ws.scene->positions->size()) return;
  auto const [x, y] = (*ws.scene->positions)[node];
  ws.camera.center = {static_cast<double>(x), static_cast<double>(y)};
}

std::optional<std::uint32_t> top_group_in_view(render::VisiblePacket const& packet) {
  // The two arrays are parallel; the shorter one bounds the loop, so each index is valid in both.
  std::size_t const n = std::min(packet.groups.size(), packet.group_cells.size());
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < n; ++i)
    if (!best || total_order_key(packet.groups[i].count) >= total_order_key(packet.groups[*best].count)) best = i;
  if (!best) return std::nullopt;
  return packet.group_cells[*best];
}

std::optional<render::GroupRule> parse_group_rule(std::string_view text) {
  if (text == "mean") return render::GroupRule::Mean;
  if (text == "max") return render::GroupRule::Max;
  return std::nullopt;
}

std::optional<CvdMode> parse_cvd_mode(std::string_view text) {
  // A filled optional holding no deficiency, which callers can tell from the empty one returned
  // for an unknown word.
  if (text == "none") return CvdMode{};
  if (text == "protan") return CvdMode{render::Cvd::Protan};
  if (text == "deutan") return CvdMode{render::Cvd::Deutan};
  if (text == "tritan") return CvdMode{render::Cvd::Tritan};
  return std::nullopt;
}

std::optional<std::uint8_t> parse_lens_kind(std::string_view text) {
  if (text == "off") return 0;
  if (text == "raw") return 1;
  if (text == "category") return 2;
  if (text == "fisheye") return 3;
  return std::nullopt;
}

std::optional<store::AlgorithmId> parse_layout_algorithm(std::string_view text) {
  using enum store::AlgorithmId;
  if (text == "default" || text == "multilevel") return Multilevel;
  if (text == "snap-tfdp") return SnapTfdp;
  if (text == "graph-ne") return GraphNe;
  if (text == "community-first") return CommunityFirst;
  if (text == "imported") return Imported;
  return std::nullopt;
}

std::optional<std::uint64_t> parse_seed(std::string_view text) {
  // from_chars takes no "+", so one is removed here: "+7" reads as 7, while "++7" still begins
  // with a sign and is refused. "-1" fails because the target is unsigned.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto const [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test refuses trailing characters, as in "12x".
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace orbel::app
