#pragma once
// The bodies of the render workspace's Look tab: the preset buttons, the
// node, edge and light values, and the decorative effects with their seed.
// Each writes straight into the current composition's look (the tab's
// autosave stores it); a value the animation drives at the playhead is
// marked beside its slider. UI thread only.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "compose/timeline.hpp"
#include "viewmodel/composition.hpp"

namespace orbel::app::ui {

// (key, value at the playhead) for each look key the timeline animates, as
// the Look tab works them out before its sections.
using AnimatedValues = std::span<std::pair<compose::TrackKind, float> const>;

// The first value given for `key`; none when the animation leaves it alone.
std::optional<float> animated_value_of(AnimatedValues animated, compose::TrackKind key);

void look_preset_body(viewmodel::Look& look);
void look_nodes_body(viewmodel::Look& look, AnimatedValues animated);
void look_edges_body(viewmodel::Look& look, AnimatedValues animated);
void look_light_body(viewmodel::Look& look, AnimatedValues animated, compose::Timeline const& timeline);
void look_effects_body(viewmodel::Look& look, AnimatedValues animated, std::uint64_t& seed);

}  // namespace orbel::app::ui
