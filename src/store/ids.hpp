#pragma once
// External IDs: the value type, the ID column files of one entity, their total
// order, the sorted node-ID index with its duplicate check, key parsing, exact
// lookup and the lower bound that prefix search starts from.
//
// IDs are never held in memory as a whole: columns stream to disk through the
// array writers while a bundle is built and are read back through memory
// mappings; sorting holds only the row numbers and compares IDs in place.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "store/schema.hpp"

namespace orbel::store {

using core::CoreError;
using core::Result;
using core::Status;

class StagingDir;

// One external ID, borrowed from a column or from the caller. Alternative 0 is
// a text (bytes, not validated), 1 a signed and 2 an unsigned integer.
using IdRef = std::variant<std::string_view, std::int64_t, std::uint64_t>;

// The ID type an IdRef belongs to.
IdType id_ref_type(IdRef const& id);

// An opened ID column. The spans point into memory mappings owned by `keep`,
// so copies share the mappings and the column stays valid while any copy lives.
// Immutable; may be read from any number of threads.
struct IdColumn {
  IdType type = IdType::Utf8;
  std::span<const std::uint64_t> offsets;  // Utf8: n + 1 offsets into bytes
  std::span<const std::uint8_t> bytes;     // Utf8: all IDs back to back
  std::span<const std::int64_t> i64;       // I64: one value per row
  std::span<const std::uint64_t> u64;      // U64: one value per row
  std::shared_ptr<const void> keep;

  std::uint64_t rows() const;
};

// Column over in-memory arrays (the caller keeps them alive); used where IDs
// are already in memory and by tests.
IdColumn text_id_column(std::span<const std::uint64_t> offsets, std::span<const std::uint8_t> bytes);
IdColumn i64_id_column(std::span<const std::int64_t> values);
IdColumn u64_id_column(std::span<const std::uint64_t> values);

// The ID of `row`. Callers pass rows below rows(). A text row whose offsets
// are corrupt (decreasing, or beyond the data) reads as the empty text rather
// than outside the mapping.
IdRef external_id_at(IdColumn const& column, std::uint64_t row);

// Display text: text IDs decoded as UTF-8 with invalid sequences replaced by
// U+FFFD, integers in decimal.
std::string id_text(IdRef const& id);

// The display text as one CSV field, appended: quoted when it holds a comma,
// a double quote, CR or LF; with `table_form` also when it is exactly \N
// (the null token of the table sets this system writes). Valid UTF-8 texts
// are not copied first.
void append_id_csv_field(std::string& out, IdRef const& id, bool table_form);

// Byte-wise order for texts, numeric order for integers. Both operands must
// have the same alternative; anything else is a broken invariant and aborts.
int compare_ids(IdRef const& a, IdRef const& b);

// Rows in ascending ID order, or the first duplicate pair (smaller row first)
// of the ID that sorts first. Parallel; the result is the same for any thread
// count.
struct DuplicateIdRows {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
};
using SortedIdRows = std::variant<std::vector<std::uint32_t>, DuplicateIdRows>;
Result<SortedIdRows> sort_id_rows(IdColumn const& column);

// Key text parsed under an ID type; none when it does not parse (not an error).
std::optional<IdRef> parse_id_key(IdType type, std::string_view key);

// Exact lookup by halving search over the sorted index. Entries of the index
// are checked against the column's row count before they are used.
std::optional<std::uint32_t> find_id_row(IdColumn const& column, std::span<const std::uint32_t> sorted,
                                         IdRef const& key);

// Number of leading index entries whose ID is a text less than `key`.
std::uint64_t text_id_lower_bound(std::span<const std::uint32_t> sorted, IdColumn const& column,
                                  std::string_view key);

// Prefix search: text IDs give at most `limit` rows whose ID starts with `key`,
// in ID order; integer IDs give the one row whose ID equals the parsed key.
std::vector<std::uint32_t> search_id_prefix(IdColumn const& column, std::span<const std::uint32_t> sorted,
                                            std::string_view key, std::size_t limit);

// Recomputes the payload checksums of the arrays an opened column maps (none
// for columns over in-memory arrays).
Status verify_id_column_arrays(IdColumn const& column);

// ---- Column files ------------------------------------------------------------

// Streaming writer of one ID column inside a staging folder ("ids/node" or
// "ids/edge"). Move-only; dropping it abandons its files.
class IdColumnWriter {
 public:
  IdColumnWriter(IdColumnWriter&&) noexcept;
  IdColumnWriter& operator=(IdColumnWriter&&) noexcept;
  ~IdColumnWriter();

  std::string const& base() const;
  IdType id_type() const;

  struct Impl;

 private:
  explicit IdColumnWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend Result<IdColumnWriter> create_id_column_writer(StagingDir const& staging, std::string base,
                                                        IdType type);
  friend Status push_id(IdColumnWriter& writer, IdRef const& id);
  friend Status finish_id_column_writer(IdColumnWriter writer, StagingDir& staging);
};

Result<IdColumnWriter> create_id_column_writer(StagingDir const& staging, std::string base, IdType type);
Status push_id(IdColumnWriter& writer, IdRef const& id);
Status finish_id_column_writer(IdColumnWriter writer, StagingDir& staging);

// Opens the column files of `base` under `root`, expecting `rows` rows.
Result<IdColumn> open_id_column(std::filesystem::path const& root, std::string_view base, IdType type,
                                std::uint64_t rows);

}  // namespace orbel::store
