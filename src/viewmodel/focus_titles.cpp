/*
 * Builds the one-line titles of the focus kinds from counts and a node's id text. The optional
 * parts bring their own leading space or punctuation and are empty strings otherwise, so the
 * format strings leave no gap when a part is absent.
 */
#include "viewmodel/focus_titles.hpp"

#include <fmt/format.h>

#include "core/count_text.hpp"

namespace orbel::viewmodel {

namespace {

// 1 gives "1 node"; 0 and the rest take the plural.
std::string nodes_text(std::uint64_t count) {
  return fmt::format("{} {}", core::grouped_digits(count), count == 1 ? "node" : "nodes");
}

}  // namespace

std::string neighbourhood_title(store::Dataset const& dataset, std::uint32_t hops, std::string_view direction,
                                std::uint32_t node) {
  return fmt::format("{}-hop{} neighborhood of {}", hops,
                     dataset.directed() ? fmt::format(" {}", direction) : std::string(),
                     store::node_id_text(dataset, node));
}

// The counter of expanded nodes is left out at zero, and one hop drops the plural "s".
std::string interest_title(store::Dataset const& dataset, std::size_t shown, std::uint64_t reachable,
                           std::uint32_t hops, std::string_view direction, std::uint32_t node,
                           std::size_t expanded) {
  return fmt::format("{} most interesting of {} within {} hop{}{} of {}{}", core::grouped_digits(shown),
                     nodes_text(reachable), hops, hops == 1 ? "" : "s",
                     dataset.directed() ? fmt::format(" ({})", direction) : std::string(),
                     store::node_id_text(dataset, node),
                     expanded == 0 ? std::string() : fmt::format(" \u00b7 {} expanded", expanded));
}

std::string reach_title(store::Dataset const& dataset, std::uint64_t reached, bool forward, std::uint32_t node,
                        std::optional<std::uint64_t> shown_cap, bool upper_bound) {
  // The start is taken off the count, so 4 reached reads as 3. Zero is kept apart because the
  // count is unsigned and 0 - 1 would wrap to a huge number.
  return fmt::format("{} {} {} by time-respecting paths{}{}", reached == 0 ? 0 : reached - 1,
                     forward ? "nodes reachable from" : "nodes that can reach", store::node_id_text(dataset, node),
                     shown_cap ? fmt::format(" (first {} shown)", *shown_cap) : std::string(),
                     upper_bound ? " \u2014 upper bound: edge times are observation times" : "");
}

std::string path_title(bool directed, std::size_t hops) {
  return fmt::format("shortest {}path ({} hops)", directed ? "directed " : "", hops);
}

}  // namespace orbel::viewmodel
