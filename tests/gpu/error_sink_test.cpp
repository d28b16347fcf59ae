/*
 * Tests the sink that collects GPU errors and device losses, with records made by hand so that no
 * GPU is needed. Errors and losses are stored apart, and both are logged. A watch compares the
 * sink's error count with the count at its own creation, so it has to be made before the work it
 * judges.
 */
#include "gpu/error_sink.hpp"

#include <gtest/gtest.h>

#include <string>

#include "gpu/context.hpp"
#include "gpu_support.hpp"

namespace orbel::gpu {
namespace {

using testing::take_logs;

TEST(GpuErrorSink, KeepsTheFirstSixteenAndLogsAndCountsEvery) {
  testing::record_logs();
  take_logs();
  GpuErrorSink sink;
  // One more than the sink keeps: the seventeenth text is missing from the list but still raises
  // the count, becomes the last error and is logged.
  for (int i = 1; i <= 17; ++i) sink.record_error("error " + std::to_string(i));
  auto kept = sink.errors();
  ASSERT_EQ(kept.size(), 16u);
  EXPECT_EQ(kept.front(), "error 1");
  EXPECT_EQ(kept.back(), "error 16");
  EXPECT_EQ(sink.error_count(), 17u);
  EXPECT_EQ(sink.last_error(), "error 17");
  auto logs = take_logs();
  ASSERT_EQ(logs.size(), 17u);
  EXPECT_EQ(logs.back().level, core::LogLevel::Error);
  EXPECT_EQ(logs.back().target, "orbel_gpu::context");
  EXPECT_EQ(logs.back().message, "GPU error: error 17");
}

TEST(GpuErrorSink, LossIgnoresDestroyedAndStoresUnknownText) {
  testing::record_logs();
  take_logs();
  GpuErrorSink sink;
  // A deliberate release is not a loss, so it leaves neither a stored text nor a log line.
  sink.record_loss(GpuLossReason::Destroyed, "released by the program");
  EXPECT_FALSE(sink.lost().has_value());
  EXPECT_TRUE(take_logs().empty());

  sink.record_loss(GpuLossReason::Unknown, "");
  // An empty text falls back to the name of the reason, and a later loss replaces the stored text.
  EXPECT_EQ(sink.lost(), "Unknown");
  sink.record_loss(GpuLossReason::Unknown, "innocent context reset");
  EXPECT_EQ(sink.lost(), "innocent context reset");
  auto logs = take_logs();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[1].message, "GPU device lost (Unknown): innocent context reset");
  EXPECT_EQ(logs[1].target, "orbel_gpu::context");
}

TEST(GpuErrorSink, TextsOfDebugMessagesAndResets) {
  EXPECT_EQ(gpu_error_text("GL_OUT_OF_MEMORY in glBufferData"),
            "the GPU is out of memory (GL_OUT_OF_MEMORY in glBufferData)");
  EXPECT_EQ(gpu_error_text("GL_INVALID_VALUE in glBindBufferRange(offset)"),
            "GL_INVALID_VALUE in glBindBufferRange(offset)");
  EXPECT_FALSE(reset_status_message(GL_NO_ERROR).has_value());
  EXPECT_TRUE(reset_status_message(GL_GUILTY_CONTEXT_RESET)->starts_with("guilty context reset"));
  EXPECT_TRUE(reset_status_message(GL_INNOCENT_CONTEXT_RESET)->starts_with("innocent context reset"));
  EXPECT_TRUE(reset_status_message(GL_UNKNOWN_CONTEXT_RESET)->starts_with("unknown context reset"));
}

TEST(GpuErrorWatch, FailsOnlyWhenErrorsArrivedDuringTheWork) {
  testing::record_logs();
  GpuErrorSink sink;
  sink.record_error("before");
  // Made after one error is already recorded, so its baseline is 1 and the first check passes.
  GpuErrorWatch const watch(sink);
  EXPECT_TRUE(watch.check("drawing").has_value());
  sink.record_error("GL_INVALID_OPERATION in glDrawArrays");
  auto r = watch.check("drawing");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "drawing failed with 1 GPU error: GL_INVALID_OPERATION in glDrawArrays");
  // Drops the records made here so that they do not show up in a later test.
  take_logs();
}

}  // namespace
}  // namespace orbel::gpu
