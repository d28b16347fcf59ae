// External ID values, their order, the sorted node-ID index and lookups.
//
// Sorting keeps only the 4-byte row numbers in memory and compares IDs in the
// mapped column; ties are broken by row so that any unstable parallel sort
// gives one fixed order, and the duplicate scan then only looks at neighbours.

#include "store/ids.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "core/csv_field.hpp"
#include "core/pool.hpp"
#include "core/unicode_space.hpp"
#include "core/try.hpp"
#include "store/array.hpp"
#include "store/staging.hpp"

namespace orbel::store {

namespace {

// Items per chunk in the parallel loops. place_dense_rows also cuts its blocks by this number, so
// the block borders depend on n alone and not on the thread count.
constexpr std::size_t kScanGrain = 1 << 15;

[[noreturn]] void mixed_id_types() {
  std::fputs("fatal internal error: comparing IDs of different declared types\n", stderr);
  std::abort();
}

// Bytes compare as unsigned values, and a text that is a prefix of another comes first: "ab" <
// "abc", and a byte 0xC3 sorts after 'z'. find_id_row and text_id_lower_bound search by this
// order, so the sort must produce the same one.
int compare_bytes(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  // An empty view may carry a null pointer, which memcmp must not be given even for length 0.
  if (common != 0) {
    if (int c = std::memcmp(a.data(), b.data(), common); c != 0) return c < 0 ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Digits with an optional sign; the sign rules differ per type.
template <class T>
std::optional<T> parse_integer(std::string_view text, bool allow_minus) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    if (text[0] == '-') {
      if (!allow_minus) return std::nullopt;
      negative = true;
    }
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // At most one sign has been removed, so the second sign of "+-5" fails here, as do spaces and
  // decimal points.
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parse the magnitude as u64, then apply the sign within T's range.
  std::uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
  if constexpr (std::is_signed_v<T>) {
    constexpr std::uint64_t kMaxPos = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    if (negative) {
      // For i64 the limit is 9223372036854775808, one more than the largest positive value. That
      // magnitude cannot be cast to T and then negated, so the minimum is returned directly.
      if (magnitude > kMaxPos + 1) return std::nullopt;
      if (magnitude == kMaxPos + 1) return std::numeric_limits<T>::min();
      return -static_cast<T>(magnitude);
    }
    if (magnitude > kMaxPos) return std::nullopt;
    return static_cast<T>(magnitude);
  } else {
    return magnitude;
  }
}

// With offsets {0, 2, 2, 5} row 1 is the empty text and row 2 is bytes 2 to 4. The row itself is
// not checked and must be below rows(); the test covers the offsets' values.
std::string_view text_at(IdColumn const& column, std::uint64_t row) {
  const std::uint64_t begin = column.offsets[row];
  const std::uint64_t end = column.offsets[row + 1];
  if (begin > end || end > column.bytes.size()) return {};
  return {reinterpret_cast<const char*>(column.bytes.data()) + begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace

// IdRef's alternatives and IdType's values must keep the same order: find_id_row compares the
// index with the enum's number directly instead of calling this function.
IdType id_ref_type(IdRef const& id) {
  switch (id.index()) {
    case 0:
      return IdType::Utf8;
    case 1:
      return IdType::I64;
    default:
      return IdType::U64;
  }
}

std::uint64_t IdColumn::rows() const {
  switch (type) {
    case IdType::Utf8:
      // A default column has no offsets at all, and subtracting 1 from 0 would wrap to a huge row
      // count.
      return offsets.empty() ? 0 : offsets.size() - 1;
    case IdType::I64:
      return i64.size();
    case IdType::U64:
      return u64.size();
  }
  return 0;
}

IdColumn text_id_column(std::span<const std::uint64_t> offsets, std::span<const std::uint8_t> bytes) {
  IdColumn c;
  c.type = IdType::Utf8;
  c.offsets = offsets;
  c.bytes = bytes;
  return c;
}

IdColumn i64_id_column(std::span<const std::int64_t> values) {
  IdColumn c;
  c.type = IdType::I64;
  c.i64 = values;
  return c;
}

IdColumn u64_id_column(std::span<const std::uint64_t> values) {
  IdColumn c;
  c.type = IdType::U64;
  c.u64 = values;
  return c;
}

IdRef external_id_at(IdColumn const& column, std::uint64_t row) {
  switch (column.type) {
    case IdType::Utf8:
      return text_at(column, row);
    case IdType::I64:
      return column.i64[row];
    case IdType::U64:
      return column.u64[row];
  }
  return std::string_view{};
}

std::string id_text(IdRef const& id) {
  switch (id.index()) {
    case 0:
      return core::lossy_utf8(std::get<0>(id));
    case 1:
      return fmt::format("{}", std::get<1>(id));
    default:
      return fmt::format("{}", std::get<2>(id));
  }
}

void append_id_csv_field(std::string& out, IdRef const& id, bool table_form) {
  auto append_field = [&](std::string_view text) {
    if (table_form) core::append_table_csv_field(out, text);
    else core::append_csv_field(out, text);
  };
  // The longest values, -9223372036854775808 and 18446744073709551615, take 20 characters, so
  // to_chars cannot run out of room and its error code is not read. Digits and a minus need no
  // quoting, so integers skip append_field.
  char buf[24];
  switch (id.index()) {
    case 0: {
      std::string_view const text = std::get<0>(id);
      if (core::is_valid_utf8(text)) append_field(text);
      else append_field(core::lossy_utf8(text));
      return;
    }
    case 1: out.append(buf, std::to_chars(buf, buf + sizeof buf, std::get<1>(id)).ptr); return;
    default: out.append(buf, std::to_chars(buf, buf + sizeof buf, std::get<2>(id)).ptr); return;
  }
}

int compare_ids(IdRef const& a, IdRef const& b) {
  if (a.index() != b.index()) mixed_id_types();
  switch (a.index()) {
    case 0:
      return compare_bytes(std::get<0>(a), std::get<0>(b));
    case 1: {
      auto x = std::get<1>(a), y = std::get<1>(b);
      // Compared rather than subtracted, since the difference of two 64-bit values can overflow
      // and need not fit an int.
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    default: {
      auto x = std::get<2>(a), y = std::get<2>(b);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
  }
}

namespace {

// The rows sorted by ID (ties by row), or the first pair of rows sharing an ID.
template <class Key>
SortedIdRows checked_sorted_rows(std::vector<std::uint32_t> rows, Key key) {
  // Equal IDs are neighbours in row order after the sort, so the lowest matching position gives
  // the two smallest rows of the first repeated ID. For IDs a, b, b, b from rows 4, 1, 3, 7 that
  // position is 1 and the pair is (1, 3).
  const std::uint64_t n = rows.size();
  // Lowest position p whose pair (p, p + 1) shares an ID.
  std::atomic<std::uint64_t> first_dup{std::numeric_limits<std::uint64_t>::max()};
  if (n >= 2) {
    core::parallel_for(0, n - 1, kScanGrain, [&](std::size_t lo, std::size_t hi) {
      // A chunk may be skipped once a duplicate is known before its start. Chunks that start
      // earlier must still run, as they may hold a lower position; this keeps the answer
      // independent of thread timing.
      if (first_dup.load(std::memory_order_relaxed) < lo) return;
      for (std::size_t p = lo; p < hi; ++p) {
        if (key(rows[p]) == key(rows[p + 1])) {
          auto cur = first_dup.load(std::memory_order_relaxed);
          // Lowers first_dup to p unless another thread has stored something smaller. A failed
          // exchange reloads cur, so the test is repeated against the newest value.
          while (p < cur && !first_dup.compare_exchange_weak(cur, p)) {
          }
          return;
        }
      }
    });
  }
  const auto p = first_dup.load();
  if (p != std::numeric_limits<std::uint64_t>::max()) return DuplicateIdRows{rows[p], rows[p + 1]};
  return rows;
}

// Integer IDs of a dense range (max - min under kDenseSpan times the count,
// as edge lists and generators number nodes) are placed by value instead of
// sorted: each row goes to its ID's slot, then the filled slots are read in
// order. The slots take at most twice the rows' bytes. Nothing when the
// range is sparse or an ID repeats (the sort then names the pair).
constexpr std::uint64_t kDenseSpan = 2;

// Finds the smallest and largest ID by blocks, lets rows claim slots, counts the filled slots and
// copies them out in slot order. IDs 12, 10, 13 give minimum 10 and span 3; the slots become 1,
// empty, 0, 2 and the rows 1, 0, 2. With unique IDs this equals the sorted order.
template <class Key>
std::optional<std::vector<std::uint32_t>> place_dense_rows(std::uint64_t n, Key key) {
  if (n < 2) return std::nullopt;
  using K = decltype(key(0));
  struct Bounds {
    K lo, hi;
  };
  const std::size_t blocks = (n + kScanGrain - 1) / kScanGrain;
  std::vector<Bounds> bounds(blocks);
  core::parallel_for(0, blocks, 1, [&](std::size_t lo_b, std::size_t hi_b) {
    for (std::size_t b = lo_b; b < hi_b; ++b) {
      const std::uint64_t end = std::min<std::uint64_t>(n, (b + 1) * kScanGrain);
      Bounds m{key(static_cast<std::uint32_t>(b * kScanGrain)), key(static_cast<std::uint32_t>(b * kScanGrain))};
      for (std::uint64_t r = b * kScanGrain; r < end; ++r) {
        m.lo = std::min(m.lo, key(static_cast<std::uint32_t>(r)));
        m.hi = std::max(m.hi, key(static_cast<std::uint32_t>(r)));
      }
      bounds[b] = m;
    }
  });
  Bounds all = bounds[0];
  for (auto const& m : bounds) all = Bounds{std::min(all.lo, m.lo), std::max(all.hi, m.hi)};
  // The span as unsigned, wrapping like the difference of two's complements.
  const std::uint64_t span = static_cast<std::uint64_t>(all.hi) - static_cast<std::uint64_t>(all.lo);
  // With n = 3 a span of 5 passes (5 / 2 = 2) and 6 does not. IDs covering the whole 64-bit range,
  // where span + 1 would wrap to 0, are also turned away here.
  if (span / kDenseSpan >= n) return std::nullopt;
  constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();  // rows are below n <= kEmpty
  std::vector<std::uint32_t> slot(span + 1, kEmpty);
  std::atomic<bool> repeated{false};
  core::parallel_for(0, n, kScanGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r) {
      // The same wrapping subtraction as for the span: with a minimum of -2, the ID 3 lands in
      // slot 5.
      const std::uint64_t at = static_cast<std::uint64_t>(key(static_cast<std::uint32_t>(r))) -
                               static_cast<std::uint64_t>(all.lo);
      // Rows sharing an ID race for one slot; the first to replace kEmpty keeps it and the others
      // raise the flag. expected is set anew for each row because a failed exchange overwrites it.
      std::uint32_t expected = kEmpty;
      if (!std::atomic_ref<std::uint32_t>(slot[at]).compare_exchange_strong(expected, static_cast<std::uint32_t>(r),
                                                                            std::memory_order_relaxed)) {
        repeated.store(true, std::memory_order_relaxed);
      }
    }
  });
  // Which of the repeated rows won the slot depends on timing, so the slots cannot name the pair.
  if (repeated.load()) return std::nullopt;
  // Unique IDs fill exactly n slots; each block of slots copies its filled
  // ones to where the earlier blocks' counts put them.
  const std::size_t slot_blocks = (slot.size() + kScanGrain - 1) / kScanGrain;
  // Counts are stored one place to the right, so that after the running sum filled[b] is the
  // number of rows before block b. Counts 3, 0, 2 are held as 0, 3, 0, 2 and become 0, 3, 3, 5.
  std::vector<std::uint64_t> filled(slot_blocks + 1, 0);
  core::parallel_for(0, slot_blocks, 1, [&](std::size_t lo_b, std::size_t hi_b) {
    for (std::size_t b = lo_b; b < hi_b; ++b) {
      const std::size_t end = std::min(slot.size(), (b + 1) * kScanGrain);
      filled[b + 1] = static_cast<std::uint64_t>(
          std::count_if(slot.begin() + b * kScanGrain, slot.begin() + end, [](std::uint32_t v) { return v != kEmpty; }));
    }
  });
  for (std::size_t b = 0; b < slot_blocks; ++b) filled[b + 1] += filled[b];
  std::vector<std::uint32_t> rows(n);
  core::parallel_for(0, slot_blocks, 1, [&](std::size_t lo_b, std::size_t hi_b) {
    for (std::size_t b = lo_b; b < hi_b; ++b) {
      const std::size_t end = std::min(slot.size(), (b + 1) * kScanGrain);
      // Block b writes from filled[b] up to filled[b + 1], so the threads' output ranges do not
      // overlap.
      std::copy_if(slot.begin() + b * kScanGrain, slot.begin() + end, rows.begin() + filled[b],
                   [](std::uint32_t v) { return v != kEmpty; });
    }
  });
  return rows;
}

template <class Key>
SortedIdRows sort_rows_by(std::uint64_t n, Key key) {
  // No placement means fewer than two rows, a sparse range or a repeated ID; the full sort below
  // handles all three.
  if (auto placed = place_dense_rows(n, key)) return std::move(*placed);
  std::vector<std::uint32_t> rows(n);
  core::parallel_for(0, n, kScanGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) rows[i] = static_cast<std::uint32_t>(i);
  });
  core::parallel_sort(rows.begin(), rows.end(), [&](std::uint32_t a, std::uint32_t b) {
    auto ka = key(a);
    auto kb = key(b);
    if (ka != kb) return ka < kb;
    return a < b;
  });
  return checked_sorted_rows(std::move(rows), key);
}

// The first 8 bytes of a text as a big-endian number, zero-padded: numbers
// in this order are texts in byte order, as far as the 8 bytes tell.
std::uint64_t text_prefix(std::string_view text) {
  // The zeroes are the padding of a short text. unsigned char keeps bytes from 0x80 up from being
  // sign-extended when they enter the number.
  unsigned char head[8] = {};
  std::memcpy(head, text.data(), std::min<std::size_t>(text.size(), 8));
  std::uint64_t prefix = 0;
  // "ab" becomes 0x6162000000000000 and "abc" 0x6162630000000000. Padding looks the same as real
  // zero bytes, so equal prefixes do not prove equal texts.
  for (unsigned char c : head) prefix = (prefix << 8) | c;
  return prefix;
}

// Text IDs are sorted as (prefix, row) entries: most comparisons end on the
// prefixes, which sit in the entries, and only equal prefixes read the IDs.
SortedIdRows sort_text_rows(IdColumn const& column, std::uint64_t n) {
  struct Entry {
    std::uint64_t prefix;
    std::uint32_t row;
  };
  std::vector<Entry> entries(n);
  core::parallel_for(0, n, kScanGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      entries[i] = Entry{text_prefix(text_at(column, i)), static_cast<std::uint32_t>(i)};
    }
  });
  core::parallel_sort(entries.begin(), entries.end(), [&](Entry const& a, Entry const& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    // "customer1" and "customer2" share all 8 prefix bytes and are told apart here. string_view
    // compares chars as unsigned bytes, which agrees with the prefix order and with compare_bytes
    // in the lookups.
    const std::string_view ta = text_at(column, a.row);
    const std::string_view tb = text_at(column, b.row);
    if (ta != tb) return ta < tb;
    return a.row < b.row;
  });
  std::vector<std::uint32_t> rows(n);
  core::parallel_for(0, n, kScanGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) rows[i] = entries[i].row;
  });
  entries = {};
  return checked_sorted_rows(std::move(rows), [&](std::uint32_t r) { return text_at(column, r); });
}

}  // namespace

Result<SortedIdRows> sort_id_rows(IdColumn const& column) {
  const std::uint64_t n = column.rows();
  // Rows are stored as u32. The largest accepted count, 4294967295, has 4294967294 as its last
  // row, which leaves the maximum free to mark empty slots in place_dense_rows.
  if (n > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(CoreError::limit(fmt::format("{} = {} exceeds u32 range", "ID rows", n)));
  }
  switch (column.type) {
    case IdType::Utf8:
      return sort_text_rows(column, n);
    case IdType::I64:
      return sort_rows_by(n, [&](std::uint32_t r) { return column.i64[r]; });
    case IdType::U64:
      return sort_rows_by(n, [&](std::uint32_t r) { return column.u64[r]; });
  }
  return SortedIdRows{};
}

// A text key is returned as a view of the caller's bytes, which must outlive the result. Integers
// go by value: "007" and "+7" both parse to the I64 ID 7, while "-1" and even "-0" are no U64
// keys.
std::optional<IdRef> parse_id_key(IdType type, std::string_view key) {
  switch (type) {
    case IdType::Utf8:
      return IdRef{key};
    case IdType::I64:
      if (auto v = parse_integer<std::int64_t>(key, true)) return IdRef{*v};
      return std::nullopt;
    case IdType::U64:
      if (auto v = parse_integer<std::uint64_t>(key, false)) return IdRef{*v};
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> find_id_row(IdColumn const& column, std::span<const std::uint32_t> sorted,
                                         IdRef const& key) {
  // A key of another type finds nothing; without this test compare_ids would abort the process.
  if (sorted.empty() || key.index() != static_cast<std::size_t>(column.type)) return std::nullopt;
  const std::uint64_t n = column.rows();
  std::size_t base = 0;
  std::size_t size = sorted.size();
  // If the key is present, it lies in the size entries starting at base. base moves up when the
  // middle ID is not above the key, and size shrinks either way: 5 entries go 5, 3, 2, 1 in three
  // comparisons.
  while (size > 1) {
    const std::size_t half = size / 2;
    const std::size_t mid = base + half;
    if (sorted[mid] >= n) return std::nullopt;
    if (compare_ids(external_id_at(column, sorted[mid]), key) <= 0) base = mid;
    size -= half;
  }
  // The entry at base may not have been a middle yet, as in an index of one entry, so it needs its
  // own range test.
  if (sorted[base] >= n) return std::nullopt;
  if (compare_ids(external_id_at(column, sorted[base]), key) == 0) return sorted[base];
  return std::nullopt;
}

std::uint64_t text_id_lower_bound(std::span<const std::uint32_t> sorted, IdColumn const& column,
                                  std::string_view key) {
  if (sorted.empty()) return 0;
  const std::uint64_t n = column.rows();
  auto less = [&](std::uint32_t row) {
    // An entry without a usable text counts as not less, so the search keeps to the front and does
    // not read the column for it. A non-text column therefore yields 0.
    if (column.type != IdType::Utf8 || row >= n) return false;
    return compare_bytes(text_at(column, row), key) < 0;
  };
  std::size_t base = 0;
  std::size_t size = sorted.size();
  while (size > 1) {
    const std::size_t half = size / 2;
    if (less(sorted[base + half])) base += half;
    size -= half;
  }
  // Decides the one entry left. For a, b, d, e and the key c the probes are d, then b; base ends
  // at 1, b is less, and the result is 2.
  return less(sorted[base]) ? base + 1 : base;
}

std::vector<std::uint32_t> search_id_prefix(IdColumn const& column, std::span<const std::uint32_t> sorted,
                                            std::string_view key, std::size_t limit) {
  std::vector<std::uint32_t> out;
  if (column.type != IdType::Utf8) {
    // Integer IDs match as whole values, so the key 1 does not find 12, and limit is not
    // consulted.
    if (auto parsed = parse_id_key(column.type, key)) {
      if (auto row = find_id_row(column, sorted, *parsed)) out.push_back(*row);
    }
    return out;
  }
  if (limit == 0) return out;
  const std::uint64_t n = column.rows();
  // IDs with the prefix stand together from the first ID not less than the key. For "ab" among
  // "aa", "ab", "abc", "b" the walk starts at "ab" and stops at "b". An empty key matches from the
  // start and gives the first limit rows.
  for (std::uint64_t p = text_id_lower_bound(sorted, column, key); p < sorted.size() && out.size() < limit; ++p) {
    const std::uint32_t row = sorted[p];
    if (row >= n) break;
    const std::string_view id = text_at(column, row);
    if (id.size() < key.size() || id.compare(0, key.size(), key) != 0) break;
    out.push_back(row);
  }
  return out;
}

// ---- Column files ------------------------------------------------------------

struct IdColumnWriter::Impl {
  // File names are this base plus an ending per array; creating, finishing and opening a column
  // must use the same endings.
  std::string base;
  IdType type = IdType::Utf8;
  std::optional<ArrayWriter<std::uint64_t>> offsets;  // Utf8
  std::optional<ArrayWriter<std::uint8_t>> bytes;     // Utf8
  // Bytes pushed so far, which is also the end offset of the latest text.
  std::uint64_t total = 0;
  std::optional<ArrayWriter<std::int64_t>> i64;
  std::optional<ArrayWriter<std::uint64_t>> u64;
};

IdColumnWriter::IdColumnWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to destroy it.
IdColumnWriter::IdColumnWriter(IdColumnWriter&&) noexcept = default;
IdColumnWriter& IdColumnWriter::operator=(IdColumnWriter&&) noexcept = default;
IdColumnWriter::~IdColumnWriter() = default;
std::string const& IdColumnWriter::base() const { return impl_->base; }
IdType IdColumnWriter::id_type() const { return impl_->type; }

namespace {

template <class T>
Result<ArrayWriter<T>> create_in(StagingDir const& staging, std::string const& name) {
  ORBEL_TRY(auto path, bundle_child_path(staging, name));
  return create_array_writer<T>(path);
}

// finish uses up the writer, and the file is recorded once its checksum is known, so a failed
// finish leaves no record.
template <class T>
Status finish_and_record(std::optional<ArrayWriter<T>>& writer, StagingDir& staging, std::string const& name) {
  ORBEL_TRY(auto checksum, std::move(*writer).finish());
  writer.reset();
  return record_bundle_file(staging, name, checksum);
}

// The mappings behind an opened column, owned through IdColumn::keep.
struct IdColumnFiles {
  // Just the arrays of the column's type are filled. verify_id_column_arrays casts keep back to
  // this struct, so keep must hold nothing else.
  MappedArray<std::uint64_t> offsets;
  MappedArray<std::uint8_t> bytes;
  MappedArray<std::int64_t> i64;
  MappedArray<std::uint64_t> u64;
};

}  // namespace

Result<IdColumnWriter> create_id_column_writer(StagingDir const& staging, std::string base, IdType type) {
  auto impl = std::make_unique<IdColumnWriter::Impl>();
  impl->type = type;
  switch (type) {
    case IdType::Utf8: {
      ORBEL_TRY(auto offsets, create_in<std::uint64_t>(staging, base + ".off.u64"));
      impl->offsets.emplace(std::move(offsets));
      // The leading 0 gives n + 1 offsets for n texts; a column without IDs is then {0}, which
      // open_id_column accepts for 0 rows.
      ORBEL_TRY_VOID(impl->offsets->push(std::uint64_t{0}));
      ORBEL_TRY(auto bytes, create_in<std::uint8_t>(staging, base + ".dat.u8"));
      impl->bytes.emplace(std::move(bytes));
      break;
    }
    case IdType::I64: {
      ORBEL_TRY(auto values, create_in<std::int64_t>(staging, base + ".i64"));
      impl->i64.emplace(std::move(values));
      break;
    }
    case IdType::U64: {
      ORBEL_TRY(auto values, create_in<std::uint64_t>(staging, base + ".u64"));
      impl->u64.emplace(std::move(values));
      break;
    }
  }
  impl->base = std::move(base);
  return IdColumnWriter(std::move(impl));
}

Status push_id(IdColumnWriter& writer, IdRef const& id) {
  auto& w = *writer.impl_;
  // Refused before anything is written, so std::get below cannot meet the wrong alternative.
  if (id_ref_type(id) != w.type) {
    return std::unexpected(CoreError::validation("ID type does not match declared ID type"));
  }
  switch (w.type) {
    case IdType::Utf8: {
      auto text = std::get<0>(id);
      // Pushing "ab", "" and "cde" gives the offsets 0, 2, 2, 5. The offset follows its bytes, so
      // a failed byte push adds no offset.
      ORBEL_TRY_VOID(w.bytes->push(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
      w.total += text.size();
      return w.offsets->push(w.total);
    }
    case IdType::I64:
      return w.i64->push(std::get<1>(id));
    case IdType::U64:
      return w.u64->push(std::get<2>(id));
  }
  return {};
}

Status finish_id_column_writer(IdColumnWriter writer, StagingDir& staging) {
  auto& w = *writer.impl_;
  switch (w.type) {
    case IdType::Utf8: {
      ORBEL_TRY(auto off_sum, std::move(*w.offsets).finish());
      ORBEL_TRY(auto dat_sum, std::move(*w.bytes).finish());
      // Both arrays are finished before either is recorded, so a failed finish leaves neither file
      // in the record.
      ORBEL_TRY_VOID(record_bundle_file(staging, w.base + ".off.u64", off_sum));
      return record_bundle_file(staging, w.base + ".dat.u8", dat_sum);
    }
    case IdType::I64:
      return finish_and_record(w.i64, staging, w.base + ".i64");
    case IdType::U64:
      return finish_and_record(w.u64, staging, w.base + ".u64");
  }
  return {};
}

Result<IdColumn> open_id_column(std::filesystem::path const& root, std::string_view base, IdType type,
                                std::uint64_t rows) {
  auto files = std::make_shared<IdColumnFiles>();
  IdColumn column;
  column.type = type;
  const std::string b(base);
  auto count_error = [&](std::uint64_t found) {
    return std::unexpected(CoreError::format(fmt::format("{}: {} IDs, expected {}", base, found, rows)));
  };
  switch (type) {
    case IdType::Utf8: {
      ORBEL_TRY(files->offsets, open_array_u64(root / (b + ".off.u64")));
      ORBEL_TRY(files->bytes, open_array_u8(root / (b + ".dat.u8")));
      column.offsets = files->offsets.values();
      column.bytes = files->bytes.values();
      // rows + 1 offsets; a row count with no successor is refused too.
      if (rows == std::numeric_limits<std::uint64_t>::max() || column.offsets.size() != rows + 1 ||
          column.offsets.back() != column.bytes.size()) {
        // Checked here are the number of offsets and the last one; text_at tests a row's own pair
        // when it is read.
        return std::unexpected(CoreError::format(fmt::format("{}: ID offsets inconsistent with data", base)));
      }
      break;
    }
    case IdType::I64: {
      ORBEL_TRY(files->i64, open_array_i64(root / (b + ".i64")));
      column.i64 = files->i64.values();
      if (column.i64.size() != rows) return count_error(column.i64.size());
      break;
    }
    case IdType::U64: {
      ORBEL_TRY(files->u64, open_array_u64(root / (b + ".u64")));
      column.u64 = files->u64.values();
      if (column.u64.size() != rows) return count_error(column.u64.size());
      break;
    }
  }
  // Moving the shared_ptr does not move the struct it owns, so the spans taken above stay valid.
  column.keep = std::move(files);
  return column;
}

Status verify_id_column_arrays(IdColumn const& column) {
  if (!column.keep) return {};
  auto const& files = *static_cast<const IdColumnFiles*>(column.keep.get());
  switch (column.type) {
    case IdType::Utf8:
      ORBEL_TRY_VOID(verify_array(files.offsets));
      return verify_array(files.bytes);
    case IdType::I64:
      return verify_array(files.i64);
    case IdType::U64:
      return verify_array(files.u64);
  }
  return {};
}

}  // namespace orbel::store
