#include "core/budget.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <utility>

#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <tbb/global_control.h>

#include "core/allocator_arenas.hpp"
#include "core/numeric.hpp"
#include "core/pool.hpp"

namespace orbel::core {

struct MemoryBudget::State {
  std::mutex mu;
  std::uint64_t limit = 0;
  std::uint64_t reserved = 0;
  std::uint64_t peak = 0;
};

namespace {
double gib(std::uint64_t bytes) { return static_cast<double>(bytes) / static_cast<double>(kGiB); }
}  // namespace

MemoryBudget::MemoryBudget(std::uint64_t limit) : s_(std::make_shared<State>()) { s_->limit = limit; }

std::uint64_t MemoryBudget::limit() const {
  std::lock_guard lock(s_->mu);
  return s_->limit;
}

std::uint64_t MemoryBudget::reserved() const {
  std::lock_guard lock(s_->mu);
  return s_->reserved;
}

std::uint64_t MemoryBudget::peak() const {
  std::lock_guard lock(s_->mu);
  return s_->peak;
}

Result<MemoryReservation> MemoryBudget::reserve(std::uint64_t bytes, std::string_view what) const {
  std::uint64_t reserved = 0;
  std::uint64_t limit = 0;
  {
    std::lock_guard lock(s_->mu);
    std::uint64_t need = 0;
    if (__builtin_add_overflow(s_->reserved, bytes, &need)) need = std::numeric_limits<std::uint64_t>::max();
    if (need <= s_->limit) {
      s_->reserved = need;
      s_->peak = std::max(s_->peak, need);
      return MemoryReservation(s_, bytes);
    }
    reserved = s_->reserved;
    limit = s_->limit;
  }
  // The message is built outside the lock: nothing is allocated under it.
  // A size that was counted past 2^64 bytes and held at the largest count
  // says so rather than giving that count as a figure.
  if (bytes == std::numeric_limits<std::uint64_t>::max())
    return std::unexpected(CoreError::admission(
        fmt::format("{} needs more than 16 EiB (its size does not fit in 64 bits); {:.2f} of {:.2f} GiB already reserved",
                    what, gib(reserved), gib(limit))));
  return std::unexpected(CoreError::admission(fmt::format("{} needs {:.2f} GiB; {:.2f} of {:.2f} GiB already reserved",
                                                          what, gib(bytes), gib(reserved), gib(limit))));
}

MemoryReservation::MemoryReservation(MemoryReservation&& o) noexcept
    : s_(std::move(o.s_)), bytes_(std::exchange(o.bytes_, 0)) {}

MemoryReservation& MemoryReservation::operator=(MemoryReservation&& o) noexcept {
  if (this != &o) {
    release();
    s_ = std::move(o.s_);
    bytes_ = std::exchange(o.bytes_, 0);
  }
  return *this;
}

MemoryReservation::~MemoryReservation() { release(); }

void MemoryReservation::release() {
  if (!s_) return;
  {
    std::lock_guard lock(s_->mu);
    s_->reserved = s_->reserved >= bytes_ ? s_->reserved - bytes_ : 0;
  }
  s_.reset();
  bytes_ = 0;
}

namespace {

// A cgroup limit file holds a byte count, or "max" (v2) / a huge number (v1)
// for no limit.
std::optional<std::uint64_t> read_limit_file(std::filesystem::path const& p) {
  std::ifstream in(p);
  std::string text;
  if (!(in >> text) || text == "max") return std::nullopt;
  try {
    std::size_t used = 0;
    auto v = std::stoull(text, &used);
    if (used != text.size()) return std::nullopt;
    // cgroup v1 reports "unlimited" as a page-rounded maximum.
    if (v >= (std::numeric_limits<std::uint64_t>::max() >> 2)) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

// The smallest memory limit on the way from this process's cgroup to the root.
std::optional<std::uint64_t> cgroup_memory_limit() {
  std::optional<std::uint64_t> best;
  auto take = [&](std::optional<std::uint64_t> v) {
    if (v && (!best || *v < *best)) best = v;
  };
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    // v2: "0::/user.slice/..."; v1: "7:memory:/docker/..."
    auto a = line.find(':');
    auto b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    auto controllers = line.substr(a + 1, b - a - 1);
    std::filesystem::path rel = line.substr(b + 1);
    std::filesystem::path root;
    std::string file;
    if (line.starts_with("0::")) {
      root = "/sys/fs/cgroup";
      file = "memory.max";
    } else if (controllers == "memory" || controllers.find("memory") != std::string::npos) {
      root = "/sys/fs/cgroup/memory";
      file = "memory.limit_in_bytes";
    } else {
      continue;
    }
    auto dir = root / rel.relative_path();
    while (true) {
      take(read_limit_file(dir / file));
      if (dir == root || !dir.has_relative_path() || dir.parent_path() == dir) break;
      dir = dir.parent_path();
    }
  }
  return best;
}

}  // namespace

std::uint64_t physical_memory_bytes() {
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long page = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page <= 0) return 0;
  std::uint64_t phys = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(page), &phys))
    phys = std::numeric_limits<std::uint64_t>::max();
  return phys;
}

std::uint64_t resident_memory_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  if (!(statm >> size >> resident)) return 0;
  long const page = ::sysconf(_SC_PAGE_SIZE);
  std::uint64_t const page_bytes = page < 4097 ? 4096 : static_cast<std::uint64_t>(page);
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(resident, page_bytes, &bytes)) return std::numeric_limits<std::uint64_t>::max();
  return bytes;
}

std::optional<std::uint64_t> available_memory_bytes() {
  std::ifstream in("/proc/meminfo");
  std::string key, unit;
  std::uint64_t value = 0;
  while (in >> key >> value) {
    std::getline(in, unit);
    if (key != "MemAvailable:") continue;
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(value, std::uint64_t{1024}, &bytes)) return std::numeric_limits<std::uint64_t>::max();
    return bytes;
  }
  return std::nullopt;
}

namespace {

// The threads of this process now: "Threads:" of /proc/self/status; 1 when
// it cannot be read.
std::uint64_t running_threads() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "Threads:") {
      std::uint64_t n = 0;
      return in >> n && n > 0 ? n : 1;
    }
    std::getline(in, key);
  }
  return 1;
}

}  // namespace

std::uint64_t pool_thread_reservation_bytes() {
  // Each worker maps its stack and, uncapped, on its first allocation an
  // allocator arena of its own.
  auto const stack = static_cast<std::uint64_t>(
      tbb::global_control::active_value(tbb::global_control::thread_stack_size));
  return allocator_arena_cap().capped ? stack : stack + kAllocatorArenaBytes;
}

std::uint64_t pool_workers_reservation_bytes(std::uint64_t workers) {
  std::uint64_t const own = saturating_mul(workers, pool_thread_reservation_bytes());
  ArenaCap const cap = allocator_arena_cap();
  if (!cap.capped) return own;
  // Capped, the arenas are shared: no more than the cap's, however many
  // workers run.
  return saturating_add(own, saturating_mul(std::min(workers, cap.extra_arenas), kAllocatorArenaBytes));
}

namespace {

// The pool's workers not running yet. Threads already running (the pool's or
// others) have mapped theirs; the count is of the process as a whole, so a
// pool that has started is not counted twice.
std::uint64_t pending_workers() {
  std::uint64_t const workers = thread_count() > 0 ? thread_count() - 1 : 0;
  std::uint64_t const started = running_threads() - 1;
  return workers > started ? workers - started : 0;
}

}  // namespace

std::uint64_t pending_process_overhead_bytes() { return pool_workers_reservation_bytes(pending_workers()); }

std::optional<std::uint64_t> address_space_room_now() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0;
  if (!(statm >> size)) return std::nullopt;
  long const page = ::sysconf(_SC_PAGE_SIZE);
  std::uint64_t mapped = 0;
  if (page <= 0 || __builtin_mul_overflow(size, static_cast<std::uint64_t>(page), &mapped)) return std::uint64_t{0};
  auto const cap = static_cast<std::uint64_t>(limit.rlim_cur);
  return cap > mapped ? cap - mapped : 0;
}

std::optional<std::uint64_t> address_space_headroom_bytes() {
  auto room = address_space_room_now();
  if (!room) return std::nullopt;
  // What the process will map on its own once its pool runs is no room for
  // a buffer either.
  std::uint64_t const pending = pending_process_overhead_bytes();
  return *room > pending ? *room - pending : 0;
}

std::optional<std::uint64_t> private_memory_room_now() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_DATA, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  std::ifstream in("/proc/self/status");
  std::string key;
  std::uint64_t data_kib = 0;
  bool found = false;
  while (!found && in >> key) {
    if (key == "VmData:") found = static_cast<bool>(in >> data_kib);
    std::getline(in, key);
  }
  // A limit whose use cannot be read leaves no room that can be promised.
  if (!found) return std::uint64_t{0};
  std::uint64_t const used = saturating_mul(data_kib, std::uint64_t{1024});
  auto const cap = static_cast<std::uint64_t>(limit.rlim_cur);
  return cap > used ? cap - used : 0;
}

std::uint64_t pool_thread_private_bytes() {
  // A worker's stack is private writable memory from its start; its arena
  // maps its first heap writable only as it is used.
  auto const stack = static_cast<std::uint64_t>(
      tbb::global_control::active_value(tbb::global_control::thread_stack_size));
  return stack + (1ull << 20);
}

std::optional<std::uint64_t> private_memory_headroom_bytes() {
  auto room = private_memory_room_now();
  if (!room) return std::nullopt;
  std::uint64_t const pending = saturating_mul(pending_workers(), pool_thread_private_bytes());
  return *room > pending ? *room - pending : 0;
}

std::uint64_t default_memory_limit_bytes() {
  std::uint64_t limit = kDefaultJobMemoryLimit;
  if (std::uint64_t phys = physical_memory_bytes(); phys > 0) limit = std::min(limit, phys / 4 * 3);
  if (auto cg = cgroup_memory_limit(); cg && *cg < limit) limit = *cg;
  // What the machine has free now, and what this process may still map:
  // a budget above either admits work that the kernel then ends.
  if (auto free = available_memory_bytes(); free && *free < limit) limit = *free;
  if (auto room = address_space_headroom_bytes(); room && *room < limit) limit = *room;
  if (auto room = private_memory_headroom_bytes(); room && *room < limit) limit = *room;
  return limit;
}

std::optional<std::uint64_t> free_disk_bytes(std::filesystem::path const& path) {
  // A path holding a NUL byte cannot be passed to the system.
  if (path.native().find('\0') != std::string::npos) return std::nullopt;
  std::filesystem::path p = path;
  struct stat st {};
  while (::stat(p.c_str(), &st) != 0) {
    if (p.empty() || p == "." || p == p.root_path()) return std::nullopt;
    auto parent = p.parent_path();
    // The parent of a one-component relative path is the working folder.
    p = parent.empty() ? std::filesystem::path(".") : parent;
  }
  struct statvfs vfs {};
  if (::statvfs(p.c_str(), &vfs) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
}

}  // namespace orbel::core
