#pragma once
// The one entry of the layout engine: a dataset and a request in, a position
// and status byte per node plus the run's metadata out.
//
// The dataset is split into weak components (numbered by decreasing size);
// the largest is laid out first and alone, so that only it may use the GPU,
// the rest in parallel on the pool, one task per component. Components are
// then centred and packed side by side. Results are collected in component
// order, so with deterministic cores the layout is reproducible for a seed
// whatever the thread count.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/json/value.hpp"
#include "layout/hooks.hpp"
#include "layout/kernels.hpp"
#include "store/dataset.hpp"
#include "store/layout/params.hpp"
#include "store/layout/slots.hpp"

namespace orbel::layout {

// Status bytes written by the entry besides the multilevel driver's level.
inline constexpr std::uint8_t kStatusFringe = 253;
inline constexpr std::uint8_t kStatusSingleton = 254;

struct ComponentLayout {
  std::vector<Point> positions;  // component order, core nodes first
  std::uint8_t status = 0;
  json::Value report;  // null unless the component is the largest one
  float radius = 0.5f;
  float natural_radius = 0.5f;  // the radius as laid out, before close nodes were moved apart
};

core::Result<store::LayoutResult> run_layout(store::Dataset const& dataset, store::LayoutParams const& params,
                                             LayoutHooks const& hooks);

// Moves the positions so their mean is the origin; returns the largest
// distance from it (NaN distances skipped) + 0.5.
float center_component(std::span<Point> positions);

// `slot_name` when set, else the algorithm's name, with "+leaves" when the
// request strips leaves or connectors.
std::string default_slot_name(store::LayoutParams const& params);

// The `projection`, `algorithm`, ... texts of a finished run are fixed by the
// request; exposed for the metadata tests.
std::string layout_status_text(store::LayoutParams const& params);

// Epochs used when the request leaves them at 0: 2·10⁹ / E clamped to
// [200, 1000], E the symmetric projection's entry count.
std::uint32_t automatic_epochs(std::uint64_t entries);

}  // namespace orbel::layout
