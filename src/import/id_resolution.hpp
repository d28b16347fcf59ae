#pragma once
// Turning external identifiers into dense node indices.
//
// TextIdTable interns byte strings (text IDs or ID keys) in memory and gives
// each distinct one a 32-bit index in order of first appearance: one slot
// array probed linearly, all texts in one byte buffer with a u64 offset array,
// so a key costs its bytes plus about 24 bytes and no allocation. A slot holds
// the index and the high half of the text's hash, so a probe past another
// text's slot rarely has to read that text.
//
// ExternalSorter and RunMerger sort (key, order, payload) records that do not
// fit in memory: records gather in one key arena up to a byte budget, each
// full buffer is sorted on the shared pool and written as a run file, and the
// runs are merged by a k-way heap merge. The merge opens at most
// kMergeFanIn runs at a time; beyond that, consecutive groups of runs are first
// merged into intermediate runs, so ties between runs keep run order at every
// level. Keys compare as raw bytes (a proper prefix first).

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/prefetch.hpp"

namespace orbel::import {

// ---- In-memory ID table -----------------------------------------------------

struct IdLookup {
  bool found = false;  // for intern: the text was already present
  std::uint32_t index = 0;
  bool operator==(IdLookup const&) const = default;
};

class TextIdTable {
 public:
  // Slots for max(expected, 16) texts at half load.
  explicit TextIdTable(std::uint64_t expected = 0);

  std::uint64_t size() const { return offsets_.size() - 1; }
  // Text i; callers pass i below size().
  std::string_view text(std::uint32_t i) const {
    return std::string_view(bytes_).substr(offsets_[i], offsets_[i + 1] - offsets_[i]);
  }
  std::size_t slot_count() const { return slots_.size(); }

  IdLookup lookup(std::string_view text) const;
  IdLookup intern(std::string_view text);
  // The same with the text's hash computed ahead (hash_id_text), so that
  // callers can hash on other threads and prefetch the slot.
  IdLookup intern_hashed(std::string_view text, std::uint64_t hash);
  // The same lookup with the text's hash computed ahead. Safe to call from
  // many threads at once while nobody interns.
  IdLookup lookup_hashed(std::string_view text, std::uint64_t hash) const;
  // Loads of a lookup started ahead, in three steps one after the other: the
  // hash's home slot, then the offsets of the text that slot names (the slot
  // loaded by then), then that text's bytes (its offsets loaded by then).
  void prefetch(std::uint64_t hash) const { core::prefetch_line(slots_.data() + (hash & mask_)); }
  void prefetch_text(std::uint64_t hash) const {
    const std::uint32_t v = static_cast<std::uint32_t>(slots_[hash & mask_]);
    if (v != 0) core::prefetch_line(offsets_.data() + (v - 1));
  }
  void prefetch_bytes(std::uint64_t hash) const {
    const std::uint32_t v = static_cast<std::uint32_t>(slots_[hash & mask_]);
    if (v != 0) core::prefetch_line(bytes_.data() + offsets_[v - 1]);
  }

  // Bytes the table takes for `expected` texts of `mean_key` bytes each, as
  // sized at construction; what an import reserves before building one.
  static std::uint64_t planned_bytes(std::uint64_t expected, std::uint64_t mean_key);

 private:
  void grow();
  // Low half: 0 empty, i + 1 refers to text i; high half: hash >> 32.
  std::vector<std::uint64_t> slots_;
  std::uint64_t mask_ = 0;
  std::vector<std::uint64_t> offsets_;
  std::string bytes_;
};

// Integer keys (the 8-byte big-endian keys of integer IDs, read as u64, which
// keeps their order) numbered through one array indexed by the value minus a
// base: a lookup is one load into an array of 4 bytes a slot instead of a
// hash probe that misses the cache three times. Indices follow the order of
// first intern, as in TextIdTable. The table holds while the keys' span stays
// below kDenseIdSpan times max(keys interned, expected): an ID list numbered
// 0 ... n or 1 ... n, or any range not much wider than its count. Past that
// intern refuses the key and the caller moves to a TextIdTable.
inline constexpr std::uint64_t kDenseIdSpan = 4;

class DenseIdTable {
 public:
  explicit DenseIdTable(std::uint64_t expected);

  std::uint64_t size() const { return count_; }
  // The key's index, or 0xFFFFFFFF when absent. Safe to call from many
  // threads at once while nobody interns.
  std::uint32_t lookup(std::uint64_t key) const {
    const std::uint64_t d = key - base_;
    return d < slots_.size() ? slots_[d] - 1 : 0xFFFFFFFFu;
  }
  void prefetch(std::uint64_t key) const {
    const std::uint64_t d = key - base_;
    if (d < slots_.size()) core::prefetch_line(slots_.data() + d);
  }
  // None when the key would widen the span past the limit; the table is
  // then unchanged.
  std::optional<IdLookup> intern(std::uint64_t key);
  // The interned keys in index order, for moving them to a TextIdTable.
  std::vector<std::uint64_t> keys_by_index() const;
  std::uint64_t span_limit() const { return kDenseIdSpan * std::max(count_ + 1, expected_); }

 private:
  bool widen(std::uint64_t key);
  std::uint64_t expected_;
  std::uint64_t base_ = 0;
  std::uint64_t lo_ = 0, hi_ = 0;  // smallest and largest key interned (when count_ > 0)
  std::uint64_t count_ = 0;
  std::vector<std::uint32_t> slots_;  // index + 1, 0 empty
};

// The u64 of an 8-byte integer key, and back.
inline std::uint64_t integer_key_value(std::string_view key) {
  std::uint64_t v = 0;
  for (char c : key) v = (v << 8) | static_cast<unsigned char>(c);
  return v;
}
void append_integer_key(std::string& out, std::uint64_t value);

// XXH3-64 of the text, seed 0: the table's hash.
std::uint64_t hash_id_text(std::string_view text);

inline TextIdTable text_id_table_new(std::uint64_t expected) { return TextIdTable(expected); }
inline IdLookup text_id_lookup(TextIdTable const& table, std::string_view text) { return table.lookup(text); }
inline IdLookup text_id_intern(TextIdTable& table, std::string_view text) { return table.intern(text); }

// ---- External sort ----------------------------------------------------------

// Longest key a run record holds; a longer key is refused when pushed.
inline constexpr std::uint32_t kMaxRunKeyBytes = 16u << 20;
// Runs one merge reads at once; more runs are merged in levels.
inline constexpr std::size_t kMergeFanIn = 128;

struct SortRecord {
  std::string key;
  std::uint64_t order = 0;
  std::uint64_t payload = 0;
  bool operator==(SortRecord const&) const = default;
};

class ExternalSorter {
 public:
  // Run files are "{prefix}-{n:04}.run" inside `work_dir`, created as new
  // files readable by the owner only. `budget` bounds the arena plus one
  // Entry per buffered record. Without `sort_runs` runs keep push order.
  // A buffer that a push fills is sorted and written on the pool while the
  // next one fills, so the sorter holds up to two buffers; a failure of that
  // run comes back from a later push, spill or finish.
  ExternalSorter(std::filesystem::path work_dir, std::string prefix, std::uint64_t budget, bool sort_runs);

  std::vector<std::filesystem::path> const& runs() const { return runs_; }
  std::size_t buffered() const { return entries_.size(); }

  struct Entry {
    std::uint64_t order;
    std::uint32_t key_offset;
    std::uint32_t key_len;
    std::uint64_t payload;
    std::uint64_t prefix;  // key_prefix of the key: most comparisons end on it
  };
  struct Spill;  // a full buffer being sorted and written

 private:
  friend core::Status sorter_push(ExternalSorter&, std::string_view, std::uint64_t, std::uint64_t);
  friend core::Status sorter_spill_run(ExternalSorter&);
  friend core::Result<std::vector<std::filesystem::path>> sorter_finish(ExternalSorter&&);

  std::filesystem::path work_dir_;
  std::string prefix_;
  std::string arena_;
  std::vector<Entry> entries_;
  std::vector<std::filesystem::path> runs_;
  std::uint64_t budget_;
  bool sort_runs_;
  std::shared_ptr<Spill> spill_;  // the run being written, at most one
};

// The first 8 bytes of a key, big-endian, zero-padded: keys whose prefixes
// differ compare as their prefixes do, and two keys of at most 8 bytes with
// the same prefix differ only in length (the shorter first).
inline std::uint64_t key_prefix(std::string_view key) {
  std::uint64_t v = 0;
  const std::size_t n = std::min<std::size_t>(key.size(), 8);
  for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t(static_cast<unsigned char>(key[i])) << (8 * (7 - i));
  return v;
}

// A key longer than kMaxRunKeyBytes is a limit error; nothing is buffered.
core::Status sorter_push(ExternalSorter& sorter, std::string_view key, std::uint64_t order, std::uint64_t payload);
// Writes the buffered records as the next run; nothing when none are buffered.
// On failure the records stay buffered and the partial file stays on disk.
core::Status sorter_spill_run(ExternalSorter& sorter);
// Spills the last run and hands over the run list; the buffers are freed
// whatever the outcome.
core::Result<std::vector<std::filesystem::path>> sorter_finish(ExternalSorter&& sorter);

// The merged stream of a list of runs, ascending by (key, order, run index).
// Intermediate runs of a multi-level merge are written beside the first run
// and removed by the merger; the given runs are left for the caller.
class RunMerger {
 public:
  RunMerger();
  RunMerger(RunMerger&&) noexcept;
  RunMerger& operator=(RunMerger&&) noexcept;
  ~RunMerger();
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  friend core::Result<RunMerger> merger_open(std::vector<std::filesystem::path> const& runs);
  friend core::Result<std::optional<SortRecord>> merger_next(RunMerger& merger);
  friend core::Result<bool> merger_next_into(RunMerger& merger, SortRecord& out);
};

core::Result<RunMerger> merger_open(std::vector<std::filesystem::path> const& runs);
// The next record, or none at the end.
core::Result<std::optional<SortRecord>> merger_next(RunMerger& merger);
// The same into a record the caller keeps (its key's room is reused); false
// at the end, `out` then unspecified.
core::Result<bool> merger_next_into(RunMerger& merger, SortRecord& out);

}  // namespace orbel::import
