/*
 * Checks a one-slot holder of deferred callables: each test stores operations, runs the slot
 * against an AppState and looks at what the operations left behind.
 */
#include "app/ui/deferred_op.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"

namespace orbel::app::ui {
namespace {

TEST(DeferredOp, TheLastStoreOfAFrameRunsOnceAndAnEmptySlotRunsNothing) {
  AppState state(no_resources());
  std::vector<int> ran;
  DeferredOp op;
  op.run(state);
  EXPECT_TRUE(ran.empty());
  op.store([&](AppState&) { ran.push_back(1); });
  op.store([&](AppState&) { ran.push_back(2); });
  EXPECT_TRUE(op.pending());
  op.run(state);
  op.run(state);
  EXPECT_EQ(ran, std::vector<int>{2});
  EXPECT_FALSE(op.pending());
}

TEST(DeferredOp, AnOperationCapturesItsArgumentsByValue) {
  AppState state(no_resources());
  DeferredOp op;
  std::string seen;
  {
    std::string text = "n1";
    op.store([&seen, text](AppState&) { seen = text; });
    // Changing the local here shows that the stored closure holds its own copy; only `seen` is
    // captured by reference.
    text = "changed after the click";
  }
  op.run(state);
  EXPECT_EQ(seen, "n1");
}

}  // namespace
}  // namespace orbel::app::ui
