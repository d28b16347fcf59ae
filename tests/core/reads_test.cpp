// The log of what one piece of work reads: nested work tells the work it is
// nested in, a paused stretch tells nobody, and another thread's reads stay
// on that thread.
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace orbel::core
