/*
 * Takes the operation out of its slot, then calls it unless empty.
 */
#include "app/ui/deferred_op.hpp"

namespace orbel::app::ui {

void DeferredOp::run(AppState& state) {
  Op op = std::exchange(op_, nullptr);
  if (op) op(state);
}

}  // namespace orbel::app::ui
