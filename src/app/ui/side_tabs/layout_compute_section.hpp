#pragma once
// The Layout tab's "Compute" body: the algorithm and the few parameters a
// user tunes, the fringe options, category regions, staying close to the
// layout on screen, the GPU switch and the Compute button. Edits go into the
// lent request at once; the button only fills the pending request, which
// the tab hands to the layout job after the section.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "store/layout/params.hpp"
#include "store/schema.hpp"

namespace orbel::app::ui {

// What each algorithm does, by algorithm index (4: imported positions).
inline constexpr std::array<std::string_view, 5> algorithm_descriptions{
    "Coarsen, solve and refine level by level with Barnes\u2013Hut repulsion. Deterministic for a given seed.",
    "t-distribution forces with sparse negative sampling (Zhong et al., 2023): O(|E|) per epoch, low memory, tight "
    "clusters. Stochastic: results vary between runs.",
    "Graph t-SNE (B\u00f6hm et al., 2025): Cauchy attraction along row-normalised adjacency, node-uniform "
    "negative-sampling repulsion, early exaggeration. Best local neighbourhoods; trades some global structure. "
    "Stochastic.",
    "Lay out the community graph by sparse stress SGD with one disc per community (radius growing as \u221asize), then "
    "each community inside its disc. Needs a partition (Leiden by default); optional hyperbolic focus + context.",
    "Positions supplied with the data.",
};

// `enabled` is the section's switch state; the section widget dims the
// body itself. `current_slot` is the slot of the layout on screen.
void layout_compute_section(bool enabled, std::span<store::FieldDef const> schema,
                            std::optional<std::string> const& current_slot, store::LayoutParams& request, bool& use_gpu,
                            std::optional<store::LayoutParams>& pending);

}  // namespace orbel::app::ui
