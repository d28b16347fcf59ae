#pragma once
// Making a composition from what the user sees: the view's layout, scope and
// style, and a camera and sizes carried over from the canvas to a picture
// 1080 pixels high.

#include <array>
#include <span>
#include <string>

#include "render/style.hpp"
#include "render/view.hpp"
#include "viewmodel/composition.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::compose {

// Borrowed from the caller for the duration of one call.
struct ViewCapture {
  store::Dataset const& dataset;
  std::string layout;  // the active layout slot
  render::Style const& style;
  std::span<const render::Predicate> filters;
  render::EdgeView const& edges;
  std::array<double, 2> center{};
  double zoom = 1.0;
  std::array<float, 2> canvas_px{};  // physical pixels
  float pixels_per_point = 1.0f;
};

// Schema 1, seed 1, version "1.4.0", the default look and output, then the
// view taken in by capture_view_into_composition.
viewmodel::Composition new_composition_from_view(std::string name, ViewCapture const& capture);

// Takes the dataset revision, layout, scope and style, sets the camera to
// hold the canvas's region in a 1080-line picture of the output's aspect,
// sizes nodes and edges by the same factor, and refreshes the fingerprints.
void capture_view_into_composition(viewmodel::Composition& composition, ViewCapture const& capture);

}  // namespace orbel::compose
