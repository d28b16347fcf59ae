#pragma once
// The CSV table reader of a table set. Records end at LF, CR or CRLF; quoted
// fields may hold the delimiter, line feeds and doubled quotes; empty lines
// are skipped; no trimming, no comments. The first record is the header.
//
// The file is read in blocks that end at a record boundary and each block is
// cut, again at record boundaries, into pieces that are framed in parallel on
// the pool into the text cells of the asked fields. A block without a quote
// byte is cut at line feeds; one with quotes is cut where a scan of the
// framing state says a record ends, so a quoted line feed never splits a
// record. A compressed file is inflated ahead on a thread of its own, so the
// one stream runs beside the framing of the blocks before it. Positions and
// line numbers are fixed up in file order afterwards,
// so records come out the same however the file is cut. Typing, null tokens
// and IDs are the record import's work; a record that cannot be used becomes
// an invalid record and reading goes on.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/job.hpp"
#include "import/convert.hpp"
#include "import/import_options.hpp"
#include "import/input.hpp"
#include "import/record_readers.hpp"

namespace orbel::import {

struct CsvRecord {
  bool valid = true;
  std::uint64_t position = 0;  // 0-based among the table's records (the header is none)
  std::uint64_t number = 0;    // line feeds consumed before the record, plus one
  std::string message;         // invalid: why
};

// The framed records of one piece: `width` cells per record, one per asked
// field, absent where the header lacks the field and for invalid records.
// Cells borrow the block's bytes (or the piece's own unquoted text) and stay
// valid until the sink's end_block returns.
struct CsvPiece {
  std::size_t width = 0;
  std::vector<CsvRecord> records;
  std::vector<RawCell> cells;
  std::span<const RawCell> cells_of(std::size_t record) const {
    return std::span<const RawCell>(cells).subspan(record * width, width);
  }

  // The framer's own: quoted fields without their quotes, the piece's line
  // feeds, and the line (within the piece) of a quote left open at the end.
  std::string unquoted;
  std::uint64_t line_feeds = 0;
  std::uint64_t open_quote_line = 0;
};

// Where read_csv_table hands its pieces. A block is converted into one of
// two slots: begin_block and then convert_piece for each piece (on pool
// threads, concurrently), then end_block of that slot on the reading thread,
// blocks in file order. Where the sink allows it, the next block is read and
// converted into the other slot while end_block runs.
class CsvPieceSink {
 public:
  virtual ~CsvPieceSink() = default;
  virtual void undeclared_field(std::string_view table, std::string_view field, std::uint64_t count) = 0;
  // Whether converting a block may run beside end_block of the one before.
  virtual bool may_overlap() const = 0;
  // The number of pieces of the block, before any is converted.
  virtual void begin_block(std::size_t slot, std::size_t pieces) = 0;
  virtual void convert_piece(std::size_t slot, std::size_t index, CsvPiece const& piece) = 0;
  // Every piece of the block is converted; errors stop the reader.
  virtual core::Status end_block(std::size_t slot) = 0;
};

// Bounds on the header row, which is read whole before any record: a table
// of more columns, or a header line longer without its end, is refused.
inline constexpr std::size_t kMaxTableColumns = 100000;
inline constexpr std::size_t kMaxHeaderBytes = 16u << 20;

// Reads the table at `path` block by block. The job's cancellation flag is
// read before every block. A record longer than a block is reserved from
// `budget` (when given) as it grows; one the budget cannot hold is refused
// with its line and field.
core::Status read_csv_table(std::filesystem::path const& path, char delimiter, std::span<const std::string> fields,
                            bool reject_undeclared, TableKind kind, CsvPieceSink& sink, core::CancelFlag const* cancel,
                            ByteCounter counter, TableReadSizes const& sizes = {},
                            core::MemoryBudget const* budget = nullptr);

// The same records as owned batches of at most kRecordBatch records handed to
// the sink operation of `kind`; the cells of a valid record are the asked
// fields' texts (absent for a field the header lacks).
core::Status read_csv_records(std::filesystem::path const& path, char delimiter,
                              std::span<const std::string> fields, bool reject_undeclared, TableKind kind,
                              RecordSink& sink, core::CancelFlag const* cancel, ByteCounter counter,
                              TableReadSizes const& sizes = {});

}  // namespace orbel::import
