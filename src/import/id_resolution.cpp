/*
 * Gives identifiers 32-bit indices in memory, and sorts record sets too large for memory through
 * files on disk. For the sort, sorter_push fills a buffer, write_run turns a full one into a run
 * file through RunWriter, and sorter_finish hands over the paths. merger_open then reads those
 * files through RunReader and a heap of their front records, and merger_next or merger_next_into
 * draws the merged stream. RunWriter and RunReader must agree on one record layout. A full buffer
 * belongs to a pool task until its task group has been waited for, so the sorter waits before
 * reusing it or reading its result.
 */
#include "import/id_resolution.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <span>
#include <utility>

#include <fmt/format.h>

#include <tbb/task_group.h>

#include "core/huge_pages.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"

namespace orbel::import {

using core::CoreError;
using core::Result;
using core::Status;
using core::SystemError;

// ---- TextIdTable ------------------------------------------------------------

namespace {

// A power of two, so that a mask can replace the modulo when probing. 1000 expected texts give
// bit_ceil(2000) = 2048 slots, and 0 gives 32.
std::uint64_t slots_for(std::uint64_t expected) { return std::bit_ceil(2 * std::max<std::uint64_t>(expected, 16)); }

std::uint64_t hash_text(std::string_view text) { return XXH3_64bits(text.data(), text.size()); }

}  // namespace

std::uint64_t hash_id_text(std::string_view text) { return hash_text(text); }

namespace {
// An empty slot array of n slots, its pages advised before the zero fill
// touches them.
std::vector<std::uint64_t> empty_slots(std::uint64_t n) {
  std::vector<std::uint64_t> slots;
  // Reserving first fixes the address that is advised; the resize below fits the capacity and so
  // fills that same block.
  slots.reserve(n);
  core::advise_huge_pages(slots.data(), n * sizeof(std::uint64_t));
  slots.resize(n, 0);
  return slots;
}
}  // namespace

TextIdTable::TextIdTable(std::uint64_t expected) : slots_(empty_slots(slots_for(expected))) {
  mask_ = slots_.size() - 1;
  // The sizes planned_bytes counts (keys at 8 bytes), reserved untouched.
  offsets_.reserve(expected + 1);
  core::advise_huge_pages(offsets_.data(), (expected + 1) * sizeof(std::uint64_t));
  // The leading 0 makes size(), which is the offset count minus one, start at 0, and gives text i
  // both its start at offsets_[i] and its end at offsets_[i + 1].
  offsets_.push_back(0);
  bytes_.reserve(8 * expected);
  core::advise_huge_pages(bytes_.data(), 8 * expected);
}

// For 1000 texts of 8 bytes: 8 * 2048 slots + 8 * 1001 offsets + 8000 key bytes = 32392. Must
// follow the constructor's reservations if those change.
std::uint64_t TextIdTable::planned_bytes(std::uint64_t expected, std::uint64_t mean_key) {
  return 8 * slots_for(expected) + 8 * (expected + 1) + mean_key * expected;
}

namespace {
// Hash 0xAABBCCDD11223344 with index 4 packs to 0xAABBCCDD00000005. The + 1 keeps index 0 apart
// from an empty slot.
std::uint64_t slot_entry(std::uint64_t hash, std::uint32_t index) { return (hash & ~0xFFFFFFFFull) | (index + 1ull); }
bool same_tag(std::uint64_t entry, std::uint64_t hash) { return (entry >> 32) == (hash >> 32); }

// Integer keys are 8 bytes, so that length is compared as one load instead of
// a library call.
bool same_text(std::string_view a, std::string_view b) {
  // Equal lengths are settled first, so the 8-byte loads below stay inside both views. They go
  // through memcpy because a view into the byte buffer may start at any alignment.
  if (a.size() != b.size()) return false;
  if (a.size() == 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data(), 8);
    std::memcpy(&y, b.data(), 8);
    return x == y;
  }
  return a == b;
}
}  // namespace

IdLookup TextIdTable::lookup(std::string_view text) const { return lookup_hashed(text, hash_text(text)); }

// The hash must be hash_id_text of the same text, or the probe starts at the wrong slot. The probe
// has no bound of its own: it ends at an empty slot, and intern_hashed leaves at least half of
// them empty.
IdLookup TextIdTable::lookup_hashed(std::string_view text, std::uint64_t hash) const {
  for (std::uint64_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
    const std::uint64_t e = slots_[slot];
    const auto v = static_cast<std::uint32_t>(e);
    if (v == 0) return {false, 0};
    if (same_tag(e, hash) && same_text(this->text(v - 1), text)) return {true, v - 1};
  }
}

// Doubles the slot array and places each text again. The hashes are computed anew from the texts,
// since a slot keeps only the high half and the home slot comes from the low bits. The stored
// texts are distinct, so no comparison is needed, and their indices stay as they were.
void TextIdTable::grow() {
  std::vector<std::uint64_t> next = empty_slots(slots_.size() * 2);
  const std::uint64_t mask = next.size() - 1;
  const std::uint64_t n = size();
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t h = hash_text(text(static_cast<std::uint32_t>(i)));
    std::uint64_t slot = h & mask;
    while (next[slot] != 0) slot = (slot + 1) & mask;
    next[slot] = slot_entry(h, static_cast<std::uint32_t>(i));
  }
  slots_ = std::move(next);
  mask_ = mask;
}

IdLookup TextIdTable::intern(std::string_view text) { return intern_hashed(text, hash_text(text)); }

IdLookup TextIdTable::intern_hashed(std::string_view text, std::uint64_t hash) {
  // Grows before probing, because the slot found below is tied to the current array and mask. With
  // 32 slots the 17th text triggers it: 32 < 2 * (16 + 1). The check runs before it is known
  // whether the text is new, so a text already present can trigger it too.
  if (slots_.size() < 2 * (size() + 1)) grow();
  std::uint64_t slot = hash & mask_;
  for (;; slot = (slot + 1) & mask_) {
    const std::uint64_t e = slots_[slot];
    const auto v = static_cast<std::uint32_t>(e);
    if (v == 0) break;
    if (same_tag(e, hash) && same_text(this->text(v - 1), text)) return {true, v - 1};
  }
  // Node counts stop below the u32 sentinel in the builder, so i + 1 fits.
  const auto index = static_cast<std::uint32_t>(size());
  bytes_.append(text);
  // The end of this text is the start of the next, and this push is what raises size().
  offsets_.push_back(bytes_.size());
  slots_[slot] = slot_entry(hash, index);
  return {false, index};
}

// ---- DenseIdTable -----------------------------------------------------------

DenseIdTable::DenseIdTable(std::uint64_t expected) : expected_(std::max<std::uint64_t>(expected, 1024)) {}

// Moves the table to a window that covers both the interned keys and this one, or returns false
// with nothing changed. It does not record the key: intern fills the slot and updates lo_, hi_ and
// count_ afterwards.
bool DenseIdTable::widen(std::uint64_t key) {
  const std::uint64_t lo = count_ == 0 ? key : std::min(lo_, key);
  const std::uint64_t hi = count_ == 0 ? key : std::max(hi_, key);
  const std::uint64_t limit = span_limit();
  // With expected_ at 1024 and few keys interned the limit is 4096, so keys 4095 apart still fit
  // and keys 4096 apart are refused. Comparing the difference before adding 1 avoids overflow when
  // the keys span the whole u64 range.
  if (hi - lo >= limit) return false;
  const std::uint64_t span = hi - lo + 1;
  // Room for the span twice over (within the limit), so that a range met in
  // random order widens a few times, not at every new extreme. A first key
  // gets the expected count's room around it, starting at the ID 0 when
  // that is near: most lists number from 0 or 1.
  std::uint64_t size = std::min(limit, std::max<std::uint64_t>({2 * span, expected_ + expected_ / 4, slots_.size()}));
  std::uint64_t base;
  constexpr std::uint64_t kZero = 1ull << 63;  // the key of the ID 0
  if (count_ == 0) {
    // With expected_ at 1024 the first window has 1280 slots. A first key of kZero + 1 is less
    // than 640 above kZero, so the window starts at kZero; one further away gets 640 slots below
    // it, or as many as there are above 0.
    base = key >= kZero && key - kZero < size / 2 ? kZero : key - std::min(key, size / 2);
  } else if (key < base_) {
    // Growing downward: the old top stays in the window.
    base = hi + 1 >= size ? hi + 1 - size : 0;
  } else {
    base = lo;
  }
  // Keeps the window's last key within u64. At the corrected base the last slot stands for
  // UINT64_MAX exactly.
  if (base > UINT64_MAX - size) base = UINT64_MAX - size + 1;
  std::vector<std::uint32_t> next;
  next.reserve(size);
  core::advise_huge_pages(next.data(), size * sizeof(std::uint32_t));
  next.resize(size, 0);
  if (count_ > 0) {
    // Only lo_ to hi_ can hold entries, so copying that stretch moves them all. The slot values
    // are indices plus one and do not depend on the base.
    std::copy(slots_.begin() + static_cast<std::ptrdiff_t>(lo_ - base_),
              slots_.begin() + static_cast<std::ptrdiff_t>(hi_ - base_ + 1),
              next.begin() + static_cast<std::ptrdiff_t>(lo_ - base));
  }
  slots_ = std::move(next);
  base_ = base;
  return true;
}

std::optional<IdLookup> DenseIdTable::intern(std::uint64_t key) {
  // Unsigned wraparound turns a key below base_ into a huge distance, so the one comparison
  // catches keys on both sides of the window, and also the first key, when there are no slots yet.
  std::uint64_t d = key - base_;
  if (d >= slots_.size()) {
    if (!widen(key)) return std::nullopt;
    // The distance must be taken again because widen moved base_.
    d = key - base_;
  }
  if (slots_[d] != 0) return IdLookup{true, slots_[d] - 1};
  const auto index = static_cast<std::uint32_t>(count_);
  slots_[d] = index + 1;
  if (count_ == 0) {
    lo_ = hi_ = key;
  } else {
    lo_ = std::min(lo_, key);
    hi_ = std::max(hi_, key);
  }
  ++count_;
  return IdLookup{false, index};
}

// Inverts the slot array by walking the interned range once. Indices run from 0 to count_ - 1
// without gaps or repeats, so each element of the result is set exactly once.
std::vector<std::uint64_t> DenseIdTable::keys_by_index() const {
  std::vector<std::uint64_t> keys(count_);
  // Without this an empty table would read slot 0 of an empty array, as lo_ and hi_ are both 0.
  if (count_ == 0) return keys;
  for (std::uint64_t d = lo_ - base_; d <= hi_ - base_; ++d) {
    if (slots_[d] != 0) keys[slots_[d] - 1] = base_ + d;
  }
  return keys;
}

// Most significant byte first, so that comparing the bytes orders keys as their numbers: 258 ends
// in the bytes 01 02, and sorts after 257, ending in 01 01.
void append_integer_key(std::string& out, std::uint64_t value) {
  char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(value >> (8 * (7 - i)));
  out.append(b, 8);
}

// ---- Run files --------------------------------------------------------------

namespace {

// Also the memory each open run costs: a merge of kMergeFanIn = 128 runs holds 128 MiB of read
// buffers.
constexpr std::size_t kRunBuffer = 1u << 20;

// Run file integers are written least significant byte first by shifting, so the layout does not
// depend on the host's byte order. The get functions below must mirror this.
void put_u32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}
void put_u64(char* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<char>(v >> (8 * i));
}
std::uint32_t get_u32(char const* p) {
  std::uint32_t v = 0;
  // The cast to unsigned char matters where char is signed: a byte 0xFF would otherwise widen to
  // all ones and overwrite the higher bytes.
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(p[i])) << (8 * i);
  return v;
}
std::uint64_t get_u64(char const* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
  return v;
}

// Sole owner of a descriptor, with -1 for none. Declaring the moves rules out copies, so two
// objects cannot close the same descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Buffered writer of one new run file.
class RunWriter {
 public:
  static Result<RunWriter> create(std::filesystem::path path) {
    // Run files hold the import's identifiers: private to the owner, and never
    // written over an existing file.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(core::last_io_error_at(path));
    RunWriter w;
    w.path_ = std::move(path);
    w.fd_ = Fd(fd);
    w.buf_.reserve(kRunBuffer);
    return w;
  }

  // A record is a u32 key length, the key, then order and payload as u64, 20 bytes plus the key.
  // For a 3-byte key the order starts at byte 7 and the payload at byte 15, 23 bytes in all. Both
  // branches must write the same layout, since RunReader cannot tell them apart.
  Status record(std::string_view key, std::uint64_t order, std::uint64_t payload) {
    // A short record is put together here and appended in one piece.
    if (key.size() <= 32) {
      char rec[4 + 32 + 16];
      put_u32(rec, static_cast<std::uint32_t>(key.size()));
      std::memcpy(rec + 4, key.data(), key.size());
      put_u64(rec + 4 + key.size(), order);
      put_u64(rec + 12 + key.size(), payload);
      return append(std::string_view(rec, 20 + key.size()));
    }
    char head[4];
    put_u32(head, static_cast<std::uint32_t>(key.size()));
    ORBEL_TRY_VOID(append(std::string_view(head, 4)));
    ORBEL_TRY_VOID(append(key));
    char tail[16];
    put_u64(tail, order);
    put_u64(tail + 8, payload);
    return append(std::string_view(tail, 16));
  }

  // A write may take only part of the bytes, so it goes on from where the last one stopped, and
  // one interrupted by a signal is repeated.
  Status flush() {
    std::size_t done = 0;
    while (done < buf_.size()) {
      ssize_t n = ::write(fd_.get(), buf_.data() + done, buf_.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(core::last_io_error_at(path_));
      }
      done += static_cast<std::size_t>(n);
    }
    buf_.clear();
    return {};
  }

  // Must be called to complete a run: the destructor closes the descriptor but does not write what
  // is still buffered, and has no way to report an error.
  Status close() {
    ORBEL_TRY_VOID(flush());
    // close() releases the descriptor even when it reports an error.
    if (::close(fd_.release()) != 0) return std::unexpected(core::last_io_error_at(path_));
    return {};
  }

 private:
  // Splits the bytes at the buffer's edge, so the buffer stays within kRunBuffer even for a key of
  // several MiB.
  Status append(std::string_view bytes) {
    while (!bytes.empty()) {
      if (buf_.size() == kRunBuffer) ORBEL_TRY_VOID(flush());
      std::size_t take = std::min(bytes.size(), kRunBuffer - buf_.size());
      buf_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
    }
    return {};
  }

  std::filesystem::path path_;
  Fd fd_;
  std::string buf_;
};

// Buffered sequential reader of one run file.
class RunReader {
 public:
  static Result<RunReader> open(std::filesystem::path path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(core::last_io_error_at(path));
    RunReader r;
    r.path_ = std::move(path);
    r.fd_ = Fd(fd);
    // Resized, not just reserved: read_exact uses the string's size as the length of each read.
    r.buf_.resize(kRunBuffer);
    return r;
  }

  // False at the end of the run (including 1 to 3 stray bytes after the last
  // record).
  Result<bool> next(SortRecord& out) {
    // A record held whole by the buffer is decoded in place.
    if (end_ - pos_ >= 4) {
      char const* p = buf_.data() + pos_;
      const std::uint32_t len = get_u32(p);
      // When the record crosses the buffer's end or its length is out of range, pos_ has not moved
      // yet, so the slower path below reads the length again and decides.
      if (len <= kMaxRunKeyBytes && end_ - pos_ >= 4 + std::size_t{len} + 16) {
        out.key.assign(p + 4, len);
        out.order = get_u64(p + 4 + len);
        out.payload = get_u64(p + 12 + len);
        pos_ += 4 + std::size_t{len} + 16;
        return true;
      }
    }
    char head[4];
    ORBEL_TRY(std::size_t got, read_exact(head, 4));
    if (got < 4) return false;
    const std::uint32_t len = get_u32(head);
    // Checked before the resize, so a damaged length cannot ask for up to 4 GiB of memory.
    if (len > kMaxRunKeyBytes) {
      return std::unexpected(CoreError::format(fmt::format("{}: corrupt run record", path_.string())));
    }
    out.key.resize(len);
    ORBEL_TRY(std::size_t key_got, read_exact(out.key.data(), len));
    if (key_got < len) return std::unexpected(truncated());
    char tail[16];
    ORBEL_TRY(std::size_t tail_got, read_exact(tail, 16));
    if (tail_got < 16) return std::unexpected(truncated());
    out.order = get_u64(tail);
    out.payload = get_u64(tail + 8);
    return true;
  }

  std::filesystem::path const& path() const { return path_; }

 private:
  CoreError truncated() const {
    return CoreError::io_at(path_, SystemError::with_text(EIO, "the run ends inside a record"));
  }

  // Returns less than n only at the end of the file, which is how next tells a finished run from a
  // cut record. The buffer is refilled only once it is used up, so no unread bytes are
  // overwritten.
  Result<std::size_t> read_exact(char* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
      if (pos_ == end_) {
        if (eof_) break;
        ssize_t got = ::read(fd_.get(), buf_.data(), buf_.size());
        if (got < 0) {
          if (errno == EINTR) continue;
          return std::unexpected(core::last_io_error_at(path_));
        }
        pos_ = 0;
        end_ = static_cast<std::size_t>(got);
        if (got == 0) {
          eof_ = true;
          break;
        }
      }
      std::size_t take = std::min(n - done, end_ - pos_);
      std::memcpy(out + done, buf_.data() + pos_, take);
      pos_ += take;
      done += take;
    }
    return done;
  }

  std::filesystem::path path_;
  Fd fd_;
  std::string buf_;
  std::size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
};

}  // namespace

// ---- ExternalSorter ---------------------------------------------------------

ExternalSorter::ExternalSorter(std::filesystem::path work_dir, std::string prefix, std::uint64_t budget,
                               bool sort_runs)
    : work_dir_(std::move(work_dir)), prefix_(std::move(prefix)), budget_(budget), sort_runs_(sort_runs) {}

namespace {

// Sorts (when asked) and writes one buffer as the run file at `path`.
Status write_run(std::string_view arena, std::vector<ExternalSorter::Entry>& entries, bool sort,
                 std::filesystem::path const& path) {
  if (sort) {
    core::parallel_sort(entries.begin(), entries.end(),
                        [arena](ExternalSorter::Entry const& a, ExternalSorter::Entry const& b) {
                          if (a.prefix != b.prefix) return a.prefix < b.prefix;
                          // Equal prefixes of two short keys leave only the length to compare,
                          // without touching the arena: "a" and "a" followed by a zero byte both
                          // have the prefix 0x61 and seven zero bytes, and the shorter goes first.
                          // If either key is longer than 8 bytes, the full bytes are compared.
                          if (a.key_len <= 8 && b.key_len <= 8) {
                            if (a.key_len != b.key_len) return a.key_len < b.key_len;
                            return a.order < b.order;
                          }
                          auto ka = arena.substr(a.key_offset, a.key_len);
                          auto kb = arena.substr(b.key_offset, b.key_len);
                          int c = ka.compare(kb);  // char_traits<char> compares as unsigned char
                          if (c != 0) return c < 0;
                          return a.order < b.order;
                        });
  }
  ORBEL_TRY(auto writer, RunWriter::create(path));
  // Sorted entries visit the arena out of order: a key of at most 8 bytes is
  // read back from its prefix instead, a longer one fetched a few entries
  // ahead.
  constexpr std::size_t kAhead = 16;
  char short_key[8];
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto const& e = entries[i];
    if (i + kAhead < entries.size() && entries[i + kAhead].key_len > 8)
      core::prefetch_line(arena.data() + entries[i + kAhead].key_offset);
    std::string_view key;
    if (e.key_len <= 8) {
      // Undoes key_prefix: prefix 0x6162000000000000 with length 2 gives back "ab". The length is
      // needed because padding looks the same as zero bytes of the key.
      for (std::uint32_t b = 0; b < e.key_len; ++b) short_key[b] = static_cast<char>(e.prefix >> (8 * (7 - b)));
      key = std::string_view(short_key, e.key_len);
    } else {
      key = arena.substr(e.key_offset, e.key_len);
    }
    ORBEL_TRY_VOID(writer.record(key, e.order, e.payload));
  }
  return writer.close();
}

}  // namespace

// A buffer being written on the pool. Waited for before it is dropped.
struct ExternalSorter::Spill {
  tbb::task_group group;
  std::string arena;
  std::vector<Entry> entries;
  // Set by the pool task; to be read only after group.wait().
  Status result;
  // The task works on this object through a plain pointer, so the buffers must outlive it.
  ~Spill() { group.wait(); }
};

namespace {

// Waits for the run being written; its buffers, emptied, become the next
// ones to fill.
Status wait_spill(std::shared_ptr<ExternalSorter::Spill>& spill, std::string& arena,
                  std::vector<ExternalSorter::Entry>& entries) {
  if (!spill) return {};
  spill->group.wait();
  Status result = std::move(spill->result);
  // sorter_push arrives with empty buffers and takes these over with their capacity.
  // sorter_spill_run may arrive with records still to be written, which must not be replaced.
  if (arena.empty() && entries.empty()) {
    arena = std::move(spill->arena);
    entries = std::move(spill->entries);
    arena.clear();
    entries.clear();
  }
  // Dropping the spill means its error is reported once; a later call finds nothing to wait for.
  spill.reset();
  return result;
}

}  // namespace

Status sorter_push(ExternalSorter& s, std::string_view key, std::uint64_t order, std::uint64_t payload) {
  if (key.size() > kMaxRunKeyBytes) {
    return std::unexpected(CoreError::limit(
        fmt::format("a sort key of {} bytes is longer than a run record holds ({} bytes)", key.size(),
                    kMaxRunKeyBytes)));
  }
  constexpr std::uint64_t kU32Max = 0xFFFFFFFFull;
  // Entry stores the key's offset in 32 bits, so the arena is written out before it could pass 4
  // GiB, however large the budget.
  if (s.arena_.size() + key.size() > kU32Max) ORBEL_TRY_VOID(sorter_spill_run(s));
  s.entries_.push_back(ExternalSorter::Entry{order, static_cast<std::uint32_t>(s.arena_.size()),
                                             static_cast<std::uint32_t>(key.size()), payload, key_prefix(key)});
  s.arena_.append(key);
  if (s.arena_.size() + sizeof(ExternalSorter::Entry) * s.entries_.size() < s.budget_) return {};
  // The full buffer goes to the pool; pushes go on into the buffers of the
  // run written before, once that one is done.
  auto spill = std::make_shared<ExternalSorter::Spill>();
  spill->arena = std::move(s.arena_);
  spill->entries = std::move(s.entries_);
  // A moved-from string or vector has no promised content; clearing makes both truly empty, which
  // wait_spill checks before handing over the old buffers.
  s.arena_.clear();
  s.entries_.clear();
  // Waiting before the new task starts keeps at most one run in the making, and so at most two
  // buffers.
  ORBEL_TRY_VOID(wait_spill(s.spill_, s.arena_, s.entries_));
  auto path = s.work_dir_ / fmt::format("{}-{:04}.run", s.prefix_, s.runs_.size());
  // Listed before it is written, because the next run takes its number from the size of this list.
  // A failure to write it surfaces at the next wait_spill.
  s.runs_.push_back(path);
  ExternalSorter::Spill* job = spill.get();
  const bool sort = s.sort_runs_;
  job->group.run([job, sort, path] { job->result = write_run(job->arena, job->entries, sort, path); });
  s.spill_ = std::move(spill);
  return {};
}

Status sorter_spill_run(ExternalSorter& s) {
  // The earlier run is settled first. If it failed, its error is returned before this buffer is
  // touched.
  ORBEL_TRY_VOID(wait_spill(s.spill_, s.arena_, s.entries_));
  if (s.entries_.empty()) return {};
  auto path = s.work_dir_ / fmt::format("{}-{:04}.run", s.prefix_, s.runs_.size());
  ORBEL_TRY_VOID(write_run(s.arena_, s.entries_, s.sort_runs_, path));
  // This write happens in the calling thread, so the path is listed only after it has succeeded.
  s.runs_.push_back(std::move(path));
  s.entries_.clear();
  s.arena_.clear();
  return {};
}

Result<std::vector<std::filesystem::path>> sorter_finish(ExternalSorter&& s) {
  // The status is held back until the buffers have been freed.
  auto status = sorter_spill_run(s);
  // Swapping with a temporary gives the memory back, where clear() would keep the capacity.
  std::string().swap(s.arena_);
  std::vector<ExternalSorter::Entry>().swap(s.entries_);
  s.spill_.reset();
  if (!status) return std::unexpected(std::move(status).error());
  return std::move(s.runs_);
}

// ---- RunMerger --------------------------------------------------------------

namespace {

struct Head {
  SortRecord rec;
  std::size_t run = 0;
  std::uint64_t prefix = 0;  // key_prefix(rec.key)
};

// The run index as the last tie-break makes the merge stable: equal key and order come out in run
// order.
bool head_less(Head const& a, Head const& b) {
  if (a.prefix != b.prefix) return a.prefix < b.prefix;
  int c = std::string_view(a.rec.key).compare(b.rec.key);
  if (c != 0) return c < 0;
  if (a.rec.order != b.rec.order) return a.rec.order < b.rec.order;
  return a.run < b.run;
}

// One level: a binary min-heap over the heads of the open runs.
struct HeapMerge {
  std::vector<RunReader> readers;
  std::vector<Head> heap;

  void sift_up(std::size_t i) {
    while (i > 0) {
      std::size_t parent = (i - 1) / 2;
      if (!head_less(heap[i], heap[parent])) break;
      std::swap(heap[i], heap[parent]);
      i = parent;
    }
  }
  void sift_down(std::size_t i) {
    const std::size_t n = heap.size();
    for (;;) {
      std::size_t l = 2 * i + 1, best = i;
      if (l < n && head_less(heap[l], heap[best])) best = l;
      if (l + 1 < n && head_less(heap[l + 1], heap[best])) best = l + 1;
      if (best == i) return;
      std::swap(heap[i], heap[best]);
      i = best;
    }
  }

  // Puts the first record of each run on the heap. The heap thus holds at most one record a run,
  // enough because each run is read in ascending order.
  static Result<HeapMerge> open(std::span<const std::filesystem::path> runs) {
    HeapMerge m;
    m.readers.reserve(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
      ORBEL_TRY(auto reader, RunReader::open(runs[i]));
      Head h;
      ORBEL_TRY(bool any, reader.next(h.rec));
      // An empty run keeps its reader too, so that readers[i] still belongs to run i, as Head::run
      // assumes.
      m.readers.push_back(std::move(reader));
      if (any) {
        h.run = i;
        h.prefix = key_prefix(h.rec.key);
        m.heap.push_back(std::move(h));
        m.sift_up(m.heap.size() - 1);
      }
    }
    return m;
  }

  // The next record into `out` (its old key's room reused); false at the end.
  Result<bool> next_into(SortRecord& out) {
    if (heap.empty()) return false;
    // The smallest record goes out and the caller's old string comes in, so the read below can
    // reuse its memory for the same run's next record.
    std::swap(out, heap.front().rec);
    Head& top = heap.front();
    ORBEL_TRY(bool more, readers[top.run].next(top.rec));
    if (more) {
      top.prefix = key_prefix(top.rec.key);
      sift_down(0);
    } else {
      // The run is used up: the last head takes its place at the top. With a single head left that
      // would be a move onto itself, hence the test.
      if (heap.size() > 1) heap.front() = std::move(heap.back());
      heap.pop_back();
      if (!heap.empty()) sift_down(0);
    }
    return true;
  }

  Result<std::optional<SortRecord>> next() {
    SortRecord out;
    ORBEL_TRY(bool got, next_into(out));
    if (!got) return std::optional<SortRecord>();
    return std::optional<SortRecord>(std::move(out));
  }
};

}  // namespace

struct RunMerger::Impl {
  HeapMerge merge;
  std::vector<std::filesystem::path> intermediates;  // ours to remove

  ~Impl() {
    // Closes the files before their names are removed.
    merge.readers.clear();
    for (auto const& p : intermediates) {
      // The error code overload keeps a failed removal from throwing out of a destructor.
      std::error_code ec;
      std::filesystem::remove(p, ec);
    }
  }
};

// Defined here, where Impl is complete, because destroying the unique_ptr needs the full type.
RunMerger::RunMerger() = default;
RunMerger::RunMerger(RunMerger&&) noexcept = default;
RunMerger& RunMerger::operator=(RunMerger&&) noexcept = default;
RunMerger::~RunMerger() = default;

// Reduces the runs level by level until one merge can open them all. 300 runs become three
// intermediates of 128, 128 and 44 runs, and the final merge reads those three. The given runs
// must each be sorted by key and order, as the heap looks only at their front records. On an early
// return the Impl removes the intermediates listed so far.
Result<RunMerger> merger_open(std::vector<std::filesystem::path> const& runs) {
  auto impl = std::make_unique<RunMerger::Impl>();
  std::vector<std::filesystem::path> level(runs);
  // Intermediate names continue the first run's name with "-merge", so they
  // never take the "{prefix}-{n:04}.run" form of the sorter's own runs.
  std::string stem;
  std::filesystem::path dir;
  if (!runs.empty()) {
    stem = runs.front().stem().string();
    dir = runs.front().parent_path();
  }
  for (std::size_t depth = 1; level.size() > kMergeFanIn; ++depth) {
    std::vector<std::filesystem::path> next;
    for (std::size_t lo = 0; lo < level.size(); lo += kMergeFanIn) {
      std::size_t hi = std::min(level.size(), lo + kMergeFanIn);
      auto out_path = dir / fmt::format("{}-merge{}-{:04}.run", stem, depth, next.size());
      ORBEL_TRY(auto writer, RunWriter::create(out_path));
      // Listed only once created: create refuses an existing file, and one that was there before
      // must not be removed by the destructor.
      impl->intermediates.push_back(out_path);
      {
        ORBEL_TRY(auto group, HeapMerge::open(std::span(level).subspan(lo, hi - lo)));
        for (;;) {
          ORBEL_TRY(auto rec, group.next());
          if (!rec) break;
          ORBEL_TRY_VOID(writer.record(rec->key, rec->order, rec->payload));
        }
      }
      // The intermediate must be complete on return from here, since the next level opens it by
      // path.
      ORBEL_TRY_VOID(writer.close());
      next.push_back(std::move(out_path));
    }
    // The previous level's intermediates are consumed; the caller's runs stay.
    if (depth > 1) {
      // At depth 1 the level is the caller's own list, so removal starts at depth 2. This frees
      // disk space early; erasing the path also keeps the destructor from trying again.
      for (auto const& p : level) {
        std::error_code ec;
        std::filesystem::remove(p, ec);
        std::erase(impl->intermediates, p);
      }
    }
    level = std::move(next);
  }
  ORBEL_TRY(impl->merge, HeapMerge::open(level));
  RunMerger m;
  m.impl_ = std::move(impl);
  return m;
}

Result<std::optional<SortRecord>> merger_next(RunMerger& merger) {
  // A merger made by the default constructor or moved from has no Impl, and reads as an empty
  // stream.
  if (!merger.impl_) return std::optional<SortRecord>();
  return merger.impl_->merge.next();
}

Result<bool> merger_next_into(RunMerger& merger, SortRecord& out) {
  if (!merger.impl_) return false;
  return merger.impl_->merge.next_into(out);
}

}  // namespace orbel::import
