#pragma once
// Memory admission. Large working buffers are reserved from a budget before
// they are allocated; a request that would take the reserved total above the
// limit is refused with a message naming what needed how much, so the
// operation fails early instead of exhausting memory. A reservation gives its
// bytes back when it ends.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "core/error.hpp"

namespace orbel::core {

inline constexpr std::uint64_t kGiB = 1ull << 30;
// The default limit of a background job's budget.
inline constexpr std::uint64_t kDefaultJobMemoryLimit = 24 * kGiB;

class MemoryReservation;

// A shared handle to one budget (reference counted; copies share the state).
// Thread-safe: every access takes the budget's own mutex for a few steps.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t limit);
  std::uint64_t limit() const;
  std::uint64_t reserved() const;
  std::uint64_t peak() const;
  // `what` names the buffers in the refusal message.
  Result<MemoryReservation> reserve(std::uint64_t bytes, std::string_view what) const;

  struct State;

 private:
  std::shared_ptr<State> s_;
};

// Bytes held from one budget; move-only; gives them back when destroyed.
class MemoryReservation {
 public:
  MemoryReservation() = default;
  MemoryReservation(MemoryReservation&& o) noexcept;
  MemoryReservation& operator=(MemoryReservation&& o) noexcept;
  MemoryReservation(const MemoryReservation&) = delete;
  MemoryReservation& operator=(const MemoryReservation&) = delete;
  ~MemoryReservation();
  std::uint64_t bytes() const { return bytes_; }
  // Gives the bytes back now (also done by the destructor).
  void release();

 private:
  friend class MemoryBudget;
  MemoryReservation(std::shared_ptr<MemoryBudget::State> s, std::uint64_t bytes) : s_(std::move(s)), bytes_(bytes) {}
  std::shared_ptr<MemoryBudget::State> s_;
  std::uint64_t bytes_ = 0;
};

inline MemoryBudget new_memory_budget(std::uint64_t limit) { return MemoryBudget(limit); }
inline std::uint64_t budget_limit(MemoryBudget const& b) { return b.limit(); }
// AdmissionRefused: "{what} needs {:.2} GiB; {:.2} of {:.2} GiB already reserved".
inline Result<MemoryReservation> reserve_memory(MemoryBudget const& b, std::uint64_t bytes, std::string_view what) {
  return b.reserve(bytes, what);
}

// The limit every "24 GiB" default uses: min(24 GiB, 3/4 of physical memory,
// the cgroup memory limit when one is set, the memory available now, the
// address space this process may still map under its limit, the private
// memory it may still take under its data limit), so that
// admission refuses before the system's out-of-memory handling kills the
// process.
std::uint64_t default_memory_limit_bytes();

// MemAvailable of /proc/meminfo in bytes; none when it cannot be read.
std::optional<std::uint64_t> available_memory_bytes();
// The address-space limit (RLIMIT_AS) less what the process maps now and
// what its pool's workers that have not started yet will map
// (pending_process_overhead_bytes); none without a limit.
std::optional<std::uint64_t> address_space_headroom_bytes();
// The same without the pool's part: RLIMIT_AS less what is mapped now.
std::optional<std::uint64_t> address_space_room_now();

// The private writable memory (RLIMIT_DATA, ulimit -d: heap, stacks,
// private mappings) this process may still take, less what its pool's
// workers that have not started yet will take; none without a limit.
std::optional<std::uint64_t> private_memory_headroom_bytes();
// The same without the pool's part: RLIMIT_DATA less VmData of
// /proc/self/status now (0 when that cannot be read).
std::optional<std::uint64_t> private_memory_room_now();
// The private writable memory one worker of the pool takes on its own.
std::uint64_t pool_thread_private_bytes();

// The address space one worker of the pool maps on its own: its stack, and
// its allocator arena where the arenas are not capped (allocator_arenas.hpp).
std::uint64_t pool_thread_reservation_bytes();
// What `workers` workers map together: their own reservations and, where
// the arenas are capped, the shared arenas they may make.
std::uint64_t pool_workers_reservation_bytes(std::uint64_t workers);
// That of every worker of the process-wide pool not running yet, taking the
// process's running threads for started workers.
std::uint64_t pending_process_overhead_bytes();

// Physical memory as pages x page size; 0 when the system reports no
// positive value for either.
std::uint64_t physical_memory_bytes();

// The process's resident set now: the resident page count of /proc/self/statm
// times the page size (a page size below 4097 counts as 4096); 0 when it
// cannot be read.
std::uint64_t resident_memory_bytes();

// Free bytes for unprivileged users on the file system holding `path`. A path
// that does not exist yet is probed through its nearest existing ancestor.
// None when it cannot tell.
std::optional<std::uint64_t> free_disk_bytes(std::filesystem::path const& path);

}  // namespace orbel::core
