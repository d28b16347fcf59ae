// The log of what one piece of work reads: nested work tells the work it is
// nested in, a paused stretch tells nobody, another thread's reads stay on
// that thread unless it does a piece of the same work (the pool's workers),
// and an edge role's values tell when they are read, not when asked about.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/pool.hpp"
#include "core/reads.hpp"

namespace orbel::core {
namespace {

using Tokens = ReadLog::Tokens;

TEST(ReadLogs, NestedWorkTellsTheWorkItIsNestedInAndNoOneElse) {
  auto outer = std::make_shared<ReadLog>();
  auto inner = std::make_shared<ReadLog>();
  auto after = std::make_shared<ReadLog>();
  note_read("before any work");
  EXPECT_EQ(active_reads(), nullptr);
  {
    ReadScope a(outer);
    note_read("secret");
    {
      ReadScope b(inner);
      note_reads({"role:weight", "analysis:c1"});
      {
        // The window's own reading (labels drawn) is nobody's.
        ReadScope paused(nullptr);
        note_read("name");
        EXPECT_EQ(active_reads(), nullptr);
      }
      note_read("role:time");
      EXPECT_EQ(active_reads(), inner);
    }
    EXPECT_EQ(active_reads(), outer);
    note_read("mark:m1");
  }
  EXPECT_EQ(active_reads(), nullptr);
  {
    ReadScope c(after);
    note_read("seen");
  }
  EXPECT_EQ(inner->tokens(), (Tokens{"analysis:c1", "role:time", "role:weight"}));
  EXPECT_EQ(outer->tokens(), (Tokens{"analysis:c1", "mark:m1", "role:time", "role:weight", "secret"}));
  // Work after the outer one ended is not part of it.
  EXPECT_EQ(after->tokens(), (Tokens{"seen"}));
}

TEST(ReadLogs, ALogActiveAgainInsideItselfDoesNotLoop) {
  auto outer = std::make_shared<ReadLog>();
  auto inner = std::make_shared<ReadLog>();
  ReadScope a(outer);
  {
    ReadScope b(inner);
    {
      // outer → inner → outer would tell itself for ever.
      ReadScope c(outer);
      note_read("secret");
    }
  }
  EXPECT_EQ(outer->tokens(), (Tokens{"secret"}));
  EXPECT_TRUE(inner->tokens().empty());
}

TEST(ReadLogs, AnotherThreadsReadsAreNotThisThreadsWork) {
  auto mine = std::make_shared<ReadLog>();
  auto theirs = std::make_shared<ReadLog>();
  ReadScope a(mine);
  std::thread other([&] {
    note_read("unlogged");
    ReadScope b(theirs);
    note_read("secret");
  });
  other.join();
  note_read("name");
  EXPECT_EQ(mine->tokens(), (Tokens{"name"}));
  EXPECT_EQ(theirs->tokens(), (Tokens{"secret"}));
}

// Two pieces of work on two threads share the pool's workers at once; each
// piece is read into the log of the work it belongs to, whichever thread
// runs it, also in a pool of its own and in nested parallel loops.
TEST(ReadLogs, PoolWorkersReadIntoTheLogOfTheWorkTheyDoAPieceOf) {
  std::vector<float> const values(1 << 16, 1.0f);
  auto work = [&](std::shared_ptr<ReadLog> const& log, std::string const& token, bool weights) {
    ReadScope scope(log);
    std::atomic<std::uint64_t> threads_seen{0};
    parallel_for(0, 1 << 16, 64, [&](std::size_t lo, std::size_t hi) {
      note_read(token);
      if (weights) {
        WeightValues const w{std::span<const float>(values)};
        float sum = 0;
        for (std::size_t i = lo; i < hi; ++i) sum += (*w)[i];
        EXPECT_EQ(sum, float(hi - lo));
      }
      parallel_pieces(8, 4, [&](std::size_t, std::size_t, std::size_t) { note_read(token + "/inner"); });
      threads_seen.fetch_add(1);
    });
    PrivatePool(3).run([&] { parallel_for(0, 1000, 10, [&](std::size_t, std::size_t) { note_read(token + "/own pool"); }); });
  };
  for (int round = 0; round < 20; ++round) {
    auto x = std::make_shared<ReadLog>();
    auto y = std::make_shared<ReadLog>();
    std::thread tx([&] { work(x, "x", true); });
    std::thread ty([&] { work(y, "y", false); });
    tx.join();
    ty.join();
    ASSERT_EQ(x->tokens(), (Tokens{"role:weight", "x", "x/inner", "x/own pool"}));
    ASSERT_EQ(y->tokens(), (Tokens{"y", "y/inner", "y/own pool"}));
  }
}

TEST(ReadLogs, RoleValuesTellWhenReadAndNotWhenAskedAbout) {
  std::vector<std::int64_t> const times = {5, 7};
  TimeValues const declared{std::span<const std::int64_t>(times)};
  TimeValues const absent;
  auto outer = std::make_shared<ReadLog>();
  auto log = std::make_shared<ReadLog>();
  {
    ReadScope a(log);
    EXPECT_TRUE(declared);
    EXPECT_FALSE(absent.has_value());
    EXPECT_TRUE(declared.unrecorded().has_value());
    EXPECT_TRUE(log->tokens().empty());
    EXPECT_EQ(declared->size(), 2u);
    EXPECT_EQ((*declared)[1], 7);
  }
  EXPECT_EQ(log->tokens(), (Tokens{"role:time"}));
  {
    // Read again once the log is nested in other work: the other work is
    // told what the log read before, as well as after.
    ReadScope a(outer);
    ReadScope b(log);
    EXPECT_EQ(declared.value()[0], 5);
  }
  EXPECT_EQ(outer->tokens(), (Tokens{"role:time"}));
  // Logs made one after another, perhaps at one address, each hear of it.
  for (int i = 0; i < 3; ++i) {
    auto fresh = std::make_shared<ReadLog>();
    ReadScope a(fresh);
    EXPECT_EQ((*declared)[0], 5);
    EXPECT_EQ(fresh->tokens(), (Tokens{"role:time"}));
  }
}

}  // namespace
}  // namespace orbel::core
