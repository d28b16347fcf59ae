#pragma once
// Lays a test bundle out with graph-NE and stores it as the active slot, as a
// first layout would, so that the real program opens it with a map.
#include <gtest/gtest.h>

#include "layout/entry.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"

namespace orbel::test {

inline ::testing::AssertionResult lay_out_graph_ne(store::Dataset const& ds) {
  layout::LayoutHooks hooks;
  auto laid_out = layout::run_layout(ds, store::layout_params_for_algorithm(store::AlgorithmId::GraphNe), hooks);
  if (!laid_out) return ::testing::AssertionFailure() << "layout: " << laid_out.error().display();
  if (auto saved = store::save_layout_slot(ds, *laid_out); !saved)
    return ::testing::AssertionFailure() << "save: " << saved.error().display();
  return ::testing::AssertionSuccess();
}

}  // namespace orbel::test
