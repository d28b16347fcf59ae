#include "core/budget.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/allocator_arenas.hpp"
#include "core/pool.hpp"
#include "core/process.hpp"

namespace orbel::core {
namespace {

TEST(MemoryBudget, GrantsUpToTheLimitAndRefusesOneByteMore) {
  auto budget = new_memory_budget(8 * kGiB);
  auto six = reserve_memory(budget, 6 * kGiB, "base");
  ASSERT_TRUE(six);
  auto two = reserve_memory(budget, 2 * kGiB, "rest");
  ASSERT_TRUE(two) << two.error().display();
  EXPECT_EQ(budget.reserved(), 8 * kGiB);
  EXPECT_EQ(budget.peak(), 8 * kGiB);

  auto one = reserve_memory(budget, 1, "FastRP buffers");
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().kind(), CoreError::Kind::AdmissionRefused);
  EXPECT_EQ(one.error().display(), "admission refused: FastRP buffers needs 0.00 GiB; 8.00 of 8.00 GiB already reserved");
  EXPECT_EQ(budget.reserved(), 8 * kGiB);
}

TEST(MemoryBudget, RefusalMessageGivesAmountsInGiB) {
  auto budget = new_memory_budget(8 * kGiB);
  auto held = reserve_memory(budget, 6 * kGiB, "held");
  ASSERT_TRUE(held);
  auto r = reserve_memory(budget, 3 * kGiB + kGiB / 2, "FastRP buffers");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "admission refused: FastRP buffers needs 3.50 GiB; 6.00 of 8.00 GiB already reserved");
}

TEST(MemoryBudget, OverflowingRequestsAndTheLargestLimit) {
  constexpr auto kMax = ~std::uint64_t{0};
  auto small = new_memory_budget(kGiB);
  auto a = reserve_memory(small, 1, "a");
  ASSERT_TRUE(a);
  EXPECT_FALSE(reserve_memory(small, kMax, "b"));
  EXPECT_EQ(small.reserved(), 1u);

  auto unlimited = new_memory_budget(kMax);
  auto x = reserve_memory(unlimited, 1, "x");
  auto y = reserve_memory(unlimited, kMax, "y");  // saturates at the limit
  EXPECT_TRUE(x);
  EXPECT_TRUE(y);
}

TEST(MemoryBudget, EndingReservationsReturnsBytesButKeepsPeak) {
  auto budget = new_memory_budget(100);
  {
    auto a = reserve_memory(budget, 60, "a");
    ASSERT_TRUE(a);
    MemoryReservation moved = std::move(*a);
    EXPECT_EQ(budget.reserved(), 60u);
    auto b = reserve_memory(budget, 40, "b");
    ASSERT_TRUE(b);
    b->release();
    b->release();  // a second release gives nothing back twice
    EXPECT_EQ(budget.reserved(), 60u);
  }
  EXPECT_EQ(budget.reserved(), 0u);
  EXPECT_EQ(budget.peak(), 100u);
  // A reservation may outlive every other handle to its budget.
  auto late = [] {
    auto b = new_memory_budget(10);
    return std::move(*reserve_memory(b, 5, "late"));
  }();
  EXPECT_EQ(late.bytes(), 5u);
}

TEST(MemoryBudget, ConcurrentReservationsNeverExceedTheLimit) {
  auto budget = new_memory_budget(1000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        auto r = reserve_memory(budget, 7, "t");
        if (r) {
          EXPECT_LE(budget.reserved(), 1000u);
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(budget.reserved(), 0u);
  EXPECT_LE(budget.peak(), 1000u);
}

TEST(MemoryBudget, DefaultLimitIsCappedAt24GiB) {
  auto limit = default_memory_limit_bytes();
  EXPECT_GT(limit, 0u);
  EXPECT_LE(limit, kDefaultJobMemoryLimit);
  EXPECT_EQ(kDefaultJobMemoryLimit, 25'769'803'776ull);
  // Linux reports its pages, so the limit is at most three quarters of them.
  std::uint64_t const phys = physical_memory_bytes();
  ASSERT_GT(phys, 0u);
  EXPECT_EQ(phys % static_cast<std::uint64_t>(::sysconf(_SC_PAGE_SIZE)), 0u);
  EXPECT_LE(limit, phys / 4 * 3);
}

// A request counted past 2^64 bytes and held at the largest count says so
// instead of giving that count as a figure.
TEST(MemoryBudget, ASaturatedRequestIsNotGivenAFigure) {
  auto budget = new_memory_budget(8 * kGiB);
  auto r = reserve_memory(budget, ~std::uint64_t{0}, "pair table");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            "admission refused: pair table needs more than 16 EiB (its size does not fit in 64 bits); 0.00 of 8.00 "
            "GiB already reserved");
}

// The default budget is no more than the memory free now, nor than what an
// address-space limit leaves the process: in a child with a limit 256 MiB
// above what it maps, the budget is at most 256 MiB.
TEST(MemoryBudget, DefaultLimitFollowsFreeMemoryAndTheAddressSpaceLimit) {
  auto const free = available_memory_bytes();
  ASSERT_TRUE(free);
  EXPECT_LE(default_memory_limit_bytes(), *free);

  pid_t const child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::uint64_t mapped = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      unsigned long long pages = 0;
      if (std::fscanf(statm, "%llu", &pages) == 1) mapped = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGE_SIZE));
      std::fclose(statm);
    }
    constexpr std::uint64_t kRoom = 256ull << 20;
    struct rlimit const limit{mapped + kRoom, mapped + kRoom};
    if (mapped == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
    auto const room = address_space_headroom_bytes();
    if (!room || *room > kRoom) ::_exit(3);
    ::_exit(default_memory_limit_bytes() <= kRoom ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no limit set, 3: the headroom misread, 4: the budget above it";
}

std::uint64_t mapped_bytes() {
  unsigned long long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGE_SIZE));
}

// Every worker (and the calling thread) takes one piece, allocates (its
// first allocation makes its arena) and waits for the others, so that all of
// them run at once; the wait gives up after a while rather than hang where
// fewer start. How many arrived.
std::uint64_t allocate_on_every_worker_at_once(std::uint64_t workers) {
  std::atomic<std::uint64_t> arrived{0};
  auto const give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  parallel_pieces(workers + 1, workers + 1, [&](std::size_t, std::size_t, std::size_t) {
    void* volatile block = std::malloc(64);
    std::free(block);
    arrived.fetch_add(1);
    while (arrived.load() < workers + 1 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  });
  return arrived.load();
}

constexpr char kFreshProcess[] = "ORBEL_TEST_FRESH_PROCESS";

// Whether this is the test's first run: then it runs the test again in a
// fresh run of this program, whose pool has not started, and expects it to
// pass there; the fresh run measures.
bool reran_in_a_fresh_process() {
  if (std::getenv(kFreshProcess) != nullptr) return false;
  auto const self = running_program_path();
  EXPECT_TRUE(self) << (self ? "" : self.error().display());
  if (!self) return true;
  auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::vector<std::string> const args = {fmt::format("--gtest_filter={}.{}", info->test_suite_name(), info->name())};
  ::setenv(kFreshProcess, "1", 1);
  auto const ran = run_program_io(*self, args);
  ::unsetenv(kFreshProcess);
  EXPECT_TRUE(ran) << (ran ? "" : ran.error().display());
  if (ran) {
    EXPECT_TRUE(ran->exit.success()) << ran->out << ran->err;
  }
  return true;
}

// What the pool's workers map once they run (their stacks and allocator
// arenas) is deducted from the address-space headroom before they start,
// and it is what they then map, no more and no less: the headroom told
// before they start is what a buffer can then take. Measured in a fresh run
// of this program, whose pool has not started.
TEST(ProcessOverhead, TheHeadroomLeavesRoomForThePoolsWorkers) {
  if (reran_in_a_fresh_process()) return;
  std::uint64_t const workers = thread_count() - 1;
  std::uint64_t const pending = pending_process_overhead_bytes();
  ASSERT_EQ(pending, workers * pool_thread_reservation_bytes());
  std::uint64_t const before = mapped_bytes();
  constexpr std::uint64_t kRoom = 2 * kGiB;
  struct rlimit const limit{before + kRoom, before + kRoom};
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
  auto const room = address_space_headroom_bytes();
  ASSERT_TRUE(room);
  EXPECT_LE(*room, kRoom - pending);

  ASSERT_EQ(allocate_on_every_worker_at_once(workers), workers + 1);
  std::uint64_t const after = mapped_bytes();
  EXPECT_EQ(pending_process_overhead_bytes(), 0u);
  // The scheduler's own bookkeeping (and its allocator library) comes on
  // top: a few MiB, never another worker's worth.
  std::uint64_t const slack = 32ull << 20;
  std::cout << fmt::format("workers {} predicted {} MiB mapped {} MiB\n", workers, pending >> 20,
                           (after - before) >> 20);
  EXPECT_LE(after - before, pending + slack);
  EXPECT_GE(after - before + slack, pending);

  // With the workers running, the headroom told before they started can be
  // taken, and not much more.
  void* volatile admitted = std::malloc(*room - slack);
  EXPECT_NE(admitted, nullptr);
  std::free(admitted);
  void* volatile beyond = std::malloc(*room + 2 * slack);
  EXPECT_EQ(beyond, nullptr);
  std::free(beyond);
}

// Under an address-space limit set before the pool starts, the workers share
// the allocator's capped arenas: all of them allocating at once map their
// stacks and the cap's arenas (none under 2 GiB), not an arena each, and
// what they map is what the headroom told before they started. In a fresh
// run of this program, whose pool has not started.
TEST(ProcessOverhead, UnderAnAddressSpaceLimitTheWorkersShareCappedArenas) {
  if (reran_in_a_fresh_process()) return;
  std::uint64_t const before = mapped_bytes();
  struct rlimit const limit{before + kGiB, before + kGiB};
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
  std::uint64_t const workers = thread_count() - 1;
  ArenaCap const cap = allocator_arena_cap();
  ASSERT_TRUE(cap.capped);
  EXPECT_EQ(cap.extra_arenas, 0u);
  std::uint64_t const pending = pending_process_overhead_bytes();
  EXPECT_EQ(pending, pool_workers_reservation_bytes(workers));

  ASSERT_EQ(allocate_on_every_worker_at_once(workers), workers + 1);
  std::uint64_t const grown = mapped_bytes() - before;
  std::cout << fmt::format("workers {} predicted {} MiB mapped {} MiB\n", workers, pending >> 20, grown >> 20);
  // The scheduler's own bookkeeping comes on top: a few MiB, well under one
  // arena.
  EXPECT_LE(grown, pending + (32ull << 20));
}

// Under a data limit (ulimit -d) a little above what the process takes, the
// pool starts only the workers whose stacks fit in half of the room left,
// parallel work still runs to its end, the room told leaves out what those
// workers take, and the default budget is no larger than that room. In a
// fresh run of this program, whose pool has not started.
TEST(ProcessOverhead, UnderADataLimitThePoolStartsOnlyTheWorkersThatFit) {
  if (reran_in_a_fresh_process()) return;
  auto const unlimited = private_memory_room_now();
  ASSERT_FALSE(unlimited) << "the test runs without a data limit of its own";
  std::ifstream status("/proc/self/status");
  std::string key;
  std::uint64_t data_kib = 0;
  while (status >> key && key != "VmData:") std::getline(status, key);
  ASSERT_TRUE(status >> data_kib);
  std::uint64_t const per_worker = pool_thread_private_bytes();
  constexpr std::uint64_t kWorkers = 2;
  // Room for the workers' stacks twice over, and a little for the test.
  std::uint64_t const room = 2 * kWorkers * per_worker + per_worker / 2;
  struct rlimit const limit{data_kib * 1024 + room, data_kib * 1024 + room};
  ASSERT_EQ(::setrlimit(RLIMIT_DATA, &limit), 0);
  auto const told = private_memory_room_now();
  ASSERT_TRUE(told);
  EXPECT_LE(*told, room);
  EXPECT_LE(thread_count(), kWorkers + 1);
  auto const headroom = private_memory_headroom_bytes();
  ASSERT_TRUE(headroom);
  EXPECT_LE(default_memory_limit_bytes(), *headroom);
  std::atomic<std::uint64_t> pieces{0};
  parallel_pieces(64, 64, [&](std::size_t, std::size_t, std::size_t) { pieces.fetch_add(1); });
  EXPECT_EQ(pieces.load(), 64u);
}

// The resident figure follows memory the process touches: 64 MiB written
// page by page show up (allowing for the allocator and other threads), and go
// again once released to the system.
TEST(ResidentMemory, FollowsTouchedPages) {
  std::uint64_t const before = resident_memory_bytes();
  EXPECT_GT(before, 0u);
  std::size_t const bytes = 64u << 20;
  std::vector<char> block(bytes, 1);  // zero-filled pages would not count
  std::uint64_t const during = resident_memory_bytes();
  EXPECT_GE(during, before + bytes / 2) << before << " -> " << during;
  EXPECT_EQ(during % 4096, 0u);
  EXPECT_EQ(block[bytes - 1], 1);
}

TEST(FreeDiskBytes, ProbesTheNearestExistingAncestor) {
  auto dir = std::filesystem::temp_directory_path() / fmt::format("orbel-disk-{}", ::getpid());
  std::filesystem::create_directories(dir);
  auto here = free_disk_bytes(dir);
  auto deeper = free_disk_bytes(dir / "new" / "deeper" / "file.bin");
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(here);
  ASSERT_TRUE(deeper);
  // Other processes may write in between; the figures are of one volume.
  auto diff = *here > *deeper ? *here - *deeper : *deeper - *here;
  EXPECT_LE(diff, *here / 20 + (64u << 20));

  EXPECT_FALSE(free_disk_bytes(std::string("/tmp/a\0b", 8)));
  EXPECT_TRUE(free_disk_bytes("no-such-relative-folder/x"));  // the working folder's volume
}

}  // namespace
}  // namespace orbel::core
