#include "compose_fixture.hpp"

// GCC 12 reports the text alternative of the builder's property cells as
// possibly uninitialised once the small bundle is inlined here; it is not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "store/small_bundle.hpp"

namespace orbel::compose::testing {

Bundle::Bundle() {
  auto root = store::testing::build_small(dir / "bundle", store::testing::worked_graph());
  if (!root) {
    ADD_FAILURE() << root.error().display();
    return;
  }
  auto ds = store::open_dataset(*root);
  if (!ds) {
    ADD_FAILURE() << ds.error().display();
    return;
  }
  dataset = *ds;
}

}  // namespace orbel::compose::testing
