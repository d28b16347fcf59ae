#pragma once
// The CSV table reader of a table set: frames the file into records (quoted
// fields may hold the delimiter, line feeds and doubled quotes), takes the
// first record as the header, and hands the text cells of the asked fields to
// a RecordSink in batches. Typing, null tokens and IDs are the record
// import's work; a record that cannot be used becomes an invalid record and
// reading goes on.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/job.hpp"
#include "import/input.hpp"
#include "import/record_readers.hpp"

namespace orbel::import {

inline constexpr std::size_t kCsvReadBuffer = 8192;

// One CSV record at a time from an opened input. Records end at LF, CR or
// CRLF; empty lines are skipped; no trimming, no comments.
class CsvFramer {
 public:
  CsvFramer(InputReader input, char delimiter);

  enum class Outcome : std::uint8_t { Record, End, Invalid, ReadFailed };
  // Fills fields(); Invalid and ReadFailed leave their message in error().
  Outcome next();

  std::size_t field_count() const { return ends_.size(); }
  std::string_view field(std::size_t i) const;
  std::vector<std::string_view> fields() const;
  // Line feeds consumed so far, inside quoted fields included.
  std::uint64_t line_feeds() const { return line_feeds_; }
  std::string const& error() const { return error_; }
  std::optional<InputError> const& read_error() const { return read_error_; }

 private:
  int get();  // next byte, -1 at the end or on a read failure
  void unget() { --pos_; }

  InputReader input_;
  char delim_;
  std::vector<char> buf_;
  std::size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
  std::uint64_t line_feeds_ = 0;
  std::string bytes_;
  std::vector<std::size_t> ends_;
  std::string error_;
  std::optional<InputError> read_error_;
};

// Reads the table at `path` and hands its records to the sink operation of
// `kind`; the cells of a valid record are the asked fields' texts (absent
// for a field the header lacks).
core::Status read_csv_records(std::filesystem::path const& path, char delimiter,
                              std::span<const std::string> fields, bool reject_undeclared, TableKind kind,
                              RecordSink& sink, core::CancelFlag const* cancel, ByteCounter counter);

}  // namespace orbel::import
