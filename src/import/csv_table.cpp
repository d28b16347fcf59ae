#include "import/csv_table.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <unordered_map>

#include <tbb/task_group.h>

#include "core/pool.hpp"
#include "core/try.hpp"
#include "import/paths.hpp"
#include "import/source_tables.hpp"

namespace orbel::import {

namespace {

// Frames records out of bytes that begin at a record boundary. Fields are
// views into the bytes, or into `unquoted` for a field that opened with a
// quote; `unquoted` is given room for all the bytes first, so that its views
// stay put.
class Framer {
 public:
  Framer(std::string_view bytes, char delimiter, std::string& unquoted)
      : b_(bytes), delim_(delimiter), unquoted_(unquoted) {
    unquoted_.clear();
    unquoted_.reserve(bytes.size());
  }

  enum class Outcome : std::uint8_t { Record, End, OpenQuote };

  Outcome next() {
    fields_.clear();
    // Empty lines (and a CRLF's LF) before the record are skipped.
    while (pos_ < b_.size() && (b_[pos_] == '\n' || b_[pos_] == '\r')) {
      if (b_[pos_] == '\n') ++line_feeds_;
      ++pos_;
    }
    if (pos_ == b_.size()) return Outcome::End;
    const std::size_t n = b_.size();
    for (;;) {
      if (pos_ < n && b_[pos_] == '"') {
        quote_line_ = line_feeds_ + 1;
        ++pos_;
        const std::size_t mark = unquoted_.size();
        for (;;) {
          auto const* q = static_cast<char const*>(std::memchr(b_.data() + pos_, '"', n - pos_));
          const std::size_t stop = q ? static_cast<std::size_t>(q - b_.data()) : n;
          std::string_view span = b_.substr(pos_, stop - pos_);
          line_feeds_ += static_cast<std::uint64_t>(std::count(span.begin(), span.end(), '\n'));
          unquoted_.append(span);
          pos_ = stop;
          if (!q) {
            fields_.push_back(std::string_view(unquoted_).substr(mark));
            return Outcome::OpenQuote;
          }
          ++pos_;
          if (pos_ < n && b_[pos_] == '"') {
            unquoted_ += '"';
            ++pos_;
            continue;
          }
          break;
        }
        // Bytes after the closing quote are kept as they come.
        while (pos_ < n && b_[pos_] != delim_ && b_[pos_] != '\n' && b_[pos_] != '\r') unquoted_ += b_[pos_++];
        fields_.push_back(std::string_view(unquoted_).substr(mark));
      } else {
        const std::size_t start = pos_;
        while (pos_ < n && b_[pos_] != delim_ && b_[pos_] != '\n' && b_[pos_] != '\r') ++pos_;
        fields_.push_back(b_.substr(start, pos_ - start));
      }
      if (pos_ == n) return Outcome::Record;
      const char c = b_[pos_++];
      if (c == delim_) continue;
      if (c == '\n') {
        ++line_feeds_;
      } else if (pos_ < n && b_[pos_] == '\n') {
        // A CRLF ends one record: its LF belongs to this record's count.
        ++line_feeds_;
        ++pos_;
      }
      return Outcome::Record;
    }
  }

  std::span<const std::string_view> fields() const { return fields_; }
  std::uint64_t line_feeds() const { return line_feeds_; }
  std::size_t offset() const { return pos_; }
  // Line feeds before the last opening quote, plus one.
  std::uint64_t quote_line() const { return quote_line_; }

 private:
  std::string_view b_;
  char delim_;
  std::string& unquoted_;
  std::size_t pos_ = 0;
  std::uint64_t line_feeds_ = 0;
  std::uint64_t quote_line_ = 0;
  std::vector<std::string_view> fields_;
};

std::string open_quote_message(std::uint64_t line) {
  return fmt::format("quoted field opened on line {} is not closed before the end of input", line);
}

// Offsets just past record ends in `data` (which begins at a record
// boundary), one at or after each multiple of `step`, and the last record end
// of all; at the end of the input the end of the data is the last. A cut
// goes only after a record that has bytes, past its whole terminator (a CRLF
// is never split), so the empty lines before a record stay with it: a
// record's line number counts the line feeds before those empty lines.
struct Cuts {
  std::vector<std::size_t> at;  // ascending, the last one is `end`
  std::size_t end = 0;          // 0: no record ends in the data
};

// Whether the line feed just before `cut` ends a record with bytes (data
// without quotes).
bool ends_record(std::string_view data, std::size_t cut) {
  if (cut < 2) return false;
  std::size_t j = cut - 2;
  if (data[j] == '\r') {
    if (j == 0) return false;
    --j;
  }
  return data[j] != '\n' && data[j] != '\r';
}

Cuts find_cuts(std::string_view data, char delim, std::size_t step, bool at_input_end) {
  Cuts cuts;
  const std::size_t n = data.size();
  auto finish = [&] {
    if (at_input_end && n > 0) cuts.end = n;
    if (cuts.end > 0 && (cuts.at.empty() || cuts.at.back() != cuts.end)) cuts.at.push_back(cuts.end);
    return cuts;
  };
  if (!std::memchr(data.data(), '"', n)) {
    // Without quotes every line feed ends a line; only the cut points are
    // looked for.
    std::size_t last = n;
    for (;;) {
      auto const* lf = static_cast<char const*>(::memrchr(data.data(), '\n', last));
      if (!lf) break;
      const std::size_t cut = static_cast<std::size_t>(lf - data.data()) + 1;
      if (ends_record(data, cut)) {
        cuts.end = cut;
        break;
      }
      last = cut - 1;
    }
    const std::size_t end = at_input_end ? n : cuts.end;
    if (end > 0 || !std::memchr(data.data(), '\r', n)) {
      for (std::size_t from = step - 1; from < end;) {
        auto const* lf = static_cast<char const*>(std::memchr(data.data() + from, '\n', end - from));
        if (!lf) break;
        const std::size_t cut = static_cast<std::size_t>(lf - data.data()) + 1;
        if (cut >= end) break;
        if (!ends_record(data, cut)) {
          from = cut;
          continue;
        }
        cuts.at.push_back(cut);
        from = cut - 1 + step;
      }
      return finish();
    }
    // No line feed ends a record yet: only a lone CR can.
    cuts = Cuts{};
  }
  // The framing state, byte by byte: inside quotes only a quote matters.
  enum class State : std::uint8_t { RecordStart, FieldStart, Unquoted, Quoted, AfterQuote };
  State st = State::RecordStart;
  std::size_t next = step;
  auto take = [&](std::size_t offset) {
    cuts.end = offset;
    if (offset >= next) {
      cuts.at.push_back(offset);
      next = offset + step;
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    const char c = data[i];
    if (st == State::Quoted) {
      auto const* q = static_cast<char const*>(std::memchr(data.data() + i, '"', n - i));
      if (!q) break;
      i = static_cast<std::size_t>(q - data.data());
      st = State::AfterQuote;
      continue;
    }
    if (c == '"') {
      if (st != State::Unquoted) st = State::Quoted;
      continue;
    }
    if (c == delim) {
      st = State::FieldStart;
    } else if (c == '\n' || c == '\r') {
      if (st != State::RecordStart) {
        if (c == '\n') {
          take(i + 1);
        } else if (i + 1 < n) {
          if (data[i + 1] == '\n') ++i;
          take(i + 1);
        }
      }
      st = State::RecordStart;
    } else {
      st = State::Unquoted;
    }
  }
  return finish();
}

// Frames one piece: every record, its asked fields checked and extracted.
void frame_piece(std::string_view bytes, char delim, ColumnMap const& columns, std::span<const std::string> header,
                 CsvPiece& out) {
  out.width = columns.size();
  out.records.clear();
  out.cells.clear();
  out.line_feeds = static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  out.open_quote_line = 0;
  Framer framer(bytes, delim, out.unquoted);
  std::uint64_t position = 0;
  for (;; ++position) {
    const std::uint64_t number = framer.line_feeds() + 1;
    const auto outcome = framer.next();
    if (outcome == Framer::Outcome::End) return;
    CsvRecord r;
    r.position = position;
    r.number = number;
    const std::size_t first = out.cells.size();
    out.cells.resize(first + out.width, RawCell::absent());
    if (outcome == Framer::Outcome::OpenQuote) {
      // The message names its line once the piece's place is known.
      r.valid = false;
      out.open_quote_line = framer.quote_line();
      out.records.push_back(std::move(r));
      continue;
    }
    auto fields = framer.fields();
    if (fields.size() != header.size()) {
      r.valid = false;
      r.message = fmt::format("record has {} field{}, header has {}", fields.size(), fields.size() == 1 ? "" : "s",
                              header.size());
      out.records.push_back(std::move(r));
      continue;
    }
    for (std::size_t c = 0; c < columns.size(); ++c) {
      auto const& col = columns[c];
      if (!col || *col >= fields.size()) continue;
      std::string_view text = fields[*col];
      if (!is_valid_utf8_field(text)) {
        r.valid = false;
        r.message = invalid_utf8_field_message(*col < header.size() ? std::string_view(header[*col]) : "");
        std::fill(out.cells.begin() + static_cast<std::ptrdiff_t>(first), out.cells.end(), RawCell::absent());
        break;
      }
      out.cells[first + c] = RawCell::text(text);
    }
    out.records.push_back(std::move(r));
  }
}

// The copies a large record's value makes (the window as it grows, the
// framed field, the converted value, its column), by which the window's
// growth is reserved.
constexpr std::uint64_t kLargeRecordCopies = 5;

// The 0-based field of a record starting at data[0] that runs to the end of
// `data`: its delimiters outside quotes.
std::size_t open_field_index(std::string_view data, char delimiter) {
  std::size_t k = 0;
  bool quoted = false;
  for (char c : data) {
    if (c == '"') quoted = !quoted;
    else if (c == delimiter && !quoted) ++k;
  }
  return k;
}

core::CoreError read_failure(std::string const& path_str, InputError const& e) {
  return core::CoreError::validation(fmt::format("{}: {}", path_str, e.text()));
}

// A compressed input read ahead on a thread of its own: inflating is one
// stream, so it runs beside the framing and converting of the blocks before
// instead of between them. At most two chunks wait.
class ReadAhead {
 public:
  ReadAhead(InputReader input, std::size_t chunk)
      : input_(std::move(input)), chunk_(std::max<std::size_t>(chunk, 1)), thread_([this] { run(); }) {}
  ~ReadAhead() {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  // The next chunk in input order; empty at the end. A read failure comes
  // after the chunks read before it.
  std::expected<std::string, InputError> take() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return !chunks_.empty() || done_; });
    if (!chunks_.empty()) {
      std::string chunk = std::move(chunks_.front());
      chunks_.pop_front();
      cv_.notify_all();
      return chunk;
    }
    if (error_) return std::unexpected(*error_);
    return std::string();
  }

 private:
  // A failed allocation on this thread ends the reading with an error that
  // take() returns, as an exception here would end the process.
  void run() {
    try {
      read_chunks();
    } catch (std::bad_alloc const&) {
      std::lock_guard lock(m_);
      error_ = InputError{{}, "not enough memory to read ahead"};
      done_ = true;
      cv_.notify_all();
    }
  }

  void read_chunks() {
    for (;;) {
      std::string chunk(chunk_, '\0');
      std::size_t have = 0;
      std::optional<InputError> error;
      bool end = false;
      while (have < chunk_) {
        auto n = input_.read(std::span<char>(chunk.data() + have, chunk_ - have));
        if (!n) {
          error = n.error();
          break;
        }
        if (*n == 0) {
          end = true;
          break;
        }
        have += *n;
      }
      chunk.resize(have);
      std::unique_lock lock(m_);
      cv_.wait(lock, [&] { return chunks_.size() < 2 || stop_; });
      if (stop_) return;
      if (have > 0) chunks_.push_back(std::move(chunk));
      if (error || end) {
        error_ = std::move(error);
        done_ = true;
      }
      cv_.notify_all();
      if (done_) return;
    }
  }

  InputReader input_;
  std::size_t chunk_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::string> chunks_;
  std::optional<InputError> error_;
  bool done_ = false;
  bool stop_ = false;
  std::thread thread_;  // last: it starts once the members it uses exist
};

// The input as a growing window of bytes: what the framing has not used yet.
class Window {
 public:
  Window(InputReader input, std::size_t chunk) {
    if (input.compressed()) ahead_ = std::make_unique<ReadAhead>(std::move(input), chunk);
    else input_.emplace(std::move(input));
  }

  // Reads until the window holds `want` bytes or the input ends.
  std::expected<void, InputError> fill(std::size_t want) {
    while (!eof_ && bytes_.size() < want) {
      if (ahead_) {
        auto chunk = ahead_->take();
        if (!chunk) return std::unexpected(chunk.error());
        if (chunk->empty()) eof_ = true;
        bytes_.append(*chunk);
        continue;
      }
      const std::size_t have = bytes_.size();
      bytes_.resize(want);
      auto n = input_->read(std::span<char>(bytes_.data() + have, want - have));
      if (!n) {
        bytes_.resize(have);
        return std::unexpected(n.error());
      }
      bytes_.resize(have + *n);
      if (*n == 0) eof_ = true;
    }
    return {};
  }
  std::string_view bytes() const { return bytes_; }
  bool eof() const { return eof_; }
  // Drops the first `n` bytes.
  void consume(std::size_t n) { bytes_.erase(0, n); }

 private:
  std::optional<InputReader> input_;
  std::unique_ptr<ReadAhead> ahead_;
  std::string bytes_;
  bool eof_ = false;
};

}  // namespace

core::Status read_csv_table(std::filesystem::path const& path, char delimiter, std::span<const std::string> fields,
                            bool reject_undeclared, TableKind kind, CsvPieceSink& sink, core::CancelFlag const* cancel,
                            ByteCounter counter, TableReadSizes const& sizes, core::MemoryBudget const* budget) {
  auto input = open_input(path, std::move(counter));
  if (!input) return std::unexpected(input.error());
  std::string const path_str = core::path_text(path);
  const std::size_t block_bytes = std::max<std::size_t>(sizes.block_bytes, 1);
  const std::size_t piece_bytes = std::max<std::size_t>(sizes.piece_bytes, 1);
  Window window(std::move(*input), block_bytes);

  // The header: the first record, read whole up to a bound on its length
  // and on its columns (a header of ten million names once took 3.7 GB
  // before the first record told it was no header).
  std::vector<std::string> header;
  std::uint64_t line_base = 0;
  for (std::size_t want = block_bytes;; want *= 2) {
    if (auto st = window.fill(want); !st) return std::unexpected(read_failure(path_str, st.error()));
    std::string scratch;
    Framer framer(window.bytes(), delimiter, scratch);
    const auto outcome = framer.next();
    const std::size_t used = framer.offset();
    const bool whole = window.eof() || (outcome == Framer::Outcome::Record &&
                                        (used < window.bytes().size() || window.bytes()[used - 1] == '\n'));
    if ((whole ? used : window.bytes().size()) > kMaxHeaderBytes)
      return std::unexpected(core::CoreError::limit(fmt::format(
          "{}: line 1: the header row is longer than {} MiB; a header names the table's columns, at most {}",
          path_str, kMaxHeaderBytes >> 20, kMaxTableColumns)));
    if (!whole) continue;
    if (outcome == Framer::Outcome::OpenQuote)
      return std::unexpected(core::CoreError::validation(
          fmt::format("{}: {}", path_str, open_quote_message(framer.quote_line()))));
    if (outcome == Framer::Outcome::Record && framer.fields().size() > kMaxTableColumns)
      return std::unexpected(core::CoreError::limit(
          fmt::format("{}: line 1: the header row names {} columns; a table may have at most {}", path_str,
                      framer.fields().size(), kMaxTableColumns)));
    if (outcome == Framer::Outcome::Record)
      for (auto f : framer.fields()) header.push_back(core::lossy_utf8(f));
    line_base = framer.line_feeds();
    window.consume(used);
    break;
  }

  // The last position of a repeated header name wins.
  std::unordered_map<std::string_view, std::size_t> column_of;
  for (std::size_t i = 0; i < header.size(); ++i) column_of[header[i]] = i;
  ColumnMap columns;
  columns.reserve(fields.size());
  std::unordered_map<std::string_view, bool> asked;
  for (auto const& f : fields) {
    auto it = column_of.find(f);
    columns.push_back(it == column_of.end() ? std::nullopt : std::optional<std::size_t>(it->second));
    asked[f] = true;
  }
  for (auto const& name : header) {
    if (asked.contains(name)) continue;
    if (reject_undeclared)
      return std::unexpected(core::CoreError::validation(fmt::format(
          "{}: column `{}` is not declared; declare it or set undeclared_fields to `ignore`", path_str, name)));
    sink.undeclared_field(table_kind_name(kind), name, 1);
  }

  std::vector<CsvPiece> pieces;  // framing room, used by one block at a time
  std::uint64_t position_base = 0;
  bool input_done = false;
  // Held while one record outgrows the block: the window and the copies its
  // value makes on the way to its column, reserved as the record grows.
  core::MemoryReservation large;
  auto reserve_large = [&](std::size_t want, std::string_view data) -> core::Status {
    if (budget == nullptr) return {};
    large.release();
    auto held = budget->reserve(kLargeRecordCopies * want, "a large value");
    if (held) {
      large = std::move(*held);
      return {};
    }
    const std::size_t k = open_field_index(data, delimiter);
    const std::string field = k < header.size() ? fmt::format("field `{}`", header[k]) : fmt::format("field {}", k + 1);
    return std::unexpected(core::CoreError::limit(
        fmt::format("{}: line {}: {} grows past {} MiB, more than the memory budget holds ({})", path_str,
                    line_base + 1, field, data.size() >> 20, held.error().text())));
  };
  // Reads, frames and converts the next block into the sink's slot; false
  // when the input has no more.
  auto advance = [&](std::size_t slot) -> core::Result<bool> {
    if (input_done) return false;
    for (std::size_t want = block_bytes;;) {
      if (auto st = window.fill(want); !st) return std::unexpected(read_failure(path_str, st.error()));
      std::string_view data = window.bytes();
      if (data.empty()) {
        input_done = true;
        return false;
      }
      Cuts cuts = find_cuts(data, delimiter, piece_bytes, window.eof());
      if (cuts.end == 0) {
        // One record longer than the window: read on.
        want = std::max(want, data.size()) * 2;
        ORBEL_TRY_VOID(reserve_large(want, data));
        continue;
      }
      large.release();
      ORBEL_TRY_VOID(core::check_cancelled(cancel));
      const std::size_t count = cuts.at.size();
      if (pieces.size() < count) pieces.resize(count);
      core::parallel_for(0, count, 1, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t p = lo; p < hi; ++p) {
          const std::size_t begin = p == 0 ? 0 : cuts.at[p - 1];
          frame_piece(data.substr(begin, cuts.at[p] - begin), delimiter, columns, header, pieces[p]);
        }
      });
      // Positions and line numbers in file order.
      for (std::size_t p = 0; p < count; ++p) {
        CsvPiece& piece = pieces[p];
        for (auto& r : piece.records) {
          r.position += position_base;
          r.number += line_base;
        }
        if (piece.open_quote_line != 0)
          piece.records.back().message = "CSV parse error: " + open_quote_message(piece.open_quote_line + line_base);
        position_base += piece.records.size();
        line_base += piece.line_feeds;
      }
      sink.begin_block(slot, count);
      core::parallel_for(0, count, 1, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t p = lo; p < hi; ++p) sink.convert_piece(slot, p, pieces[p]);
      });
      input_done = window.eof() && cuts.end == data.size();
      window.consume(cuts.end);
      return true;
    }
  };

  const bool overlap = sink.may_overlap();
  ORBEL_TRY(bool more, advance(0));
  for (std::size_t slot = 0; more; slot ^= 1) {
    core::Result<bool> next = false;
    core::Status applied;
    if (overlap) {
      tbb::task_group group;
      group.run([&] { next = advance(slot ^ 1); });
      applied = sink.end_block(slot);
      group.wait();
    } else {
      applied = sink.end_block(slot);
      if (applied) next = advance(slot ^ 1);
    }
    // An error of this block comes before anything found further on.
    if (!applied) return applied;
    if (!next) return std::unexpected(std::move(next).error());
    more = *next;
  }
  return {};
}

namespace {

// Pieces to owned record batches, in file order.
class BatchAdapter final : public CsvPieceSink {
 public:
  BatchAdapter(RecordSink& sink, TableKind kind, core::CancelFlag const* cancel)
      : sink_(sink), sender_(sink, kind, cancel) {}

  void undeclared_field(std::string_view table, std::string_view field, std::uint64_t count) override {
    sink_.undeclared_field(table, field, count);
  }
  bool may_overlap() const override { return true; }
  void begin_block(std::size_t slot, std::size_t pieces) override { records_[slot].assign(pieces, {}); }
  void convert_piece(std::size_t slot, std::size_t index, CsvPiece const& piece) override {
    auto& out = records_[slot][index];
    out.reserve(piece.records.size());
    for (std::size_t i = 0; i < piece.records.size(); ++i) {
      CsvRecord const& c = piece.records[i];
      RawRecord r;
      r.valid = c.valid;
      r.position = c.position;
      r.number = c.number;
      r.message = c.message;
      if (c.valid) {
        r.cells.reserve(piece.width);
        for (RawCell const& cell : piece.cells_of(i)) {
          if (cell.kind() == RawCell::Kind::Text) r.cells.emplace_back(std::string(cell.text()));
          else r.cells.emplace_back(RawAbsent{});
        }
      }
      out.push_back(std::move(r));
    }
  }
  core::Status end_block(std::size_t slot) override {
    for (auto& piece : records_[slot])
      for (auto& r : piece) ORBEL_TRY_VOID(sender_.push(std::move(r)));
    records_[slot].clear();
    return {};
  }
  core::Status finish() { return sender_.finish(); }

 private:
  RecordSink& sink_;
  BatchSender sender_;
  std::vector<std::vector<RawRecord>> records_[2];
};

}  // namespace

core::Status read_csv_records(std::filesystem::path const& path, char delimiter,
                              std::span<const std::string> fields, bool reject_undeclared, TableKind kind,
                              RecordSink& sink, core::CancelFlag const* cancel, ByteCounter counter,
                              TableReadSizes const& sizes) {
  BatchAdapter adapter(sink, kind, cancel);
  ORBEL_TRY_VOID(read_csv_table(path, delimiter, fields, reject_undeclared, kind, adapter, cancel, std::move(counter),
                                sizes));
  return adapter.finish();
}

}  // namespace orbel::import
