#include "import/line_splitter.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <tbb/parallel_invoke.h>

#include "core/pool.hpp"
#include "import/paths.hpp"

namespace orbel::import {

using core::CoreError;

namespace {

using BlockMessage = std::variant<std::string, CoreError>;

// Bounded first-in first-out channel between the reader thread and the
// calling thread.
class BlockChannel {
 public:
  explicit BlockChannel(std::size_t capacity) : capacity_(capacity) {}

  // False when the receiver has stopped; the sender then ends quietly.
  bool send(BlockMessage msg) {
    std::unique_lock lock(mutex_);
    space_.wait(lock, [&] { return queue_.size() < capacity_ || stopped_; });
    if (stopped_) return false;
    queue_.push_back(std::move(msg));
    ready_.notify_one();
    return true;
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_one();
  }
  // None once the sender has closed and the queue is drained.
  std::optional<BlockMessage> receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !queue_.empty() || closed_; });
    if (queue_.empty()) return std::nullopt;
    BlockMessage msg = std::move(queue_.front());
    queue_.pop_front();
    space_.notify_one();
    return msg;
  }
  void stop_receiving() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    queue_.clear();
    space_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_, space_;
  std::deque<BlockMessage> queue_;
  std::size_t capacity_;
  bool closed_ = false;
  bool stopped_ = false;
};

void read_blocks(InputReader& input, std::filesystem::path const& path, BlockChannel& channel,
                 std::size_t block_bytes) {
  std::string buf;
  std::size_t scanned = 0;  // bytes of buf already searched for a newline
  // Reads of at least 64 KiB, or of the block size when blocks are smaller.
  const std::size_t least_read = std::min<std::size_t>(block_bytes, 65536);
  for (;;) {
    const std::size_t missing = buf.size() < block_bytes ? block_bytes - buf.size() : 0;
    const std::size_t want = std::max(missing, least_read);
    const std::size_t old = buf.size();
    // The new room is read into, not cleared first: a block is megabytes
    // and most inputs are far smaller.
    std::expected<std::size_t, InputError> got = 0;
    buf.resize_and_overwrite(old + want, [&](char* data, std::size_t) {
      got = input.read(std::span<char>(data + old, want));
      return old + (got ? *got : 0);
    });
    if (!got) {
      channel.send(wrap_input_read_error(path, got.error()));
      return;
    }
    if (*got == 0) {
      if (!buf.empty()) channel.send(std::move(buf));
      return;
    }
    if (buf.size() < block_bytes) continue;
    // Earlier bytes held no newline, so only the new ones are searched.
    auto found = std::string_view(buf).substr(scanned).rfind('\n');
    if (found == std::string_view::npos) {
      if (buf.size() > kSplitLineLimitBytes) {
        channel.send(CoreError::limit(
            fmt::format("{}: a line longer than {} MB", path.string(), kSplitLineLimitBytes >> 20)));
        return;
      }
      scanned = buf.size();
      continue;
    }
    const std::size_t last = scanned + found;
    std::string rest(buf, last + 1);
    buf.resize(last + 1);
    if (!channel.send(std::move(buf))) return;
    buf = std::move(rest);
    scanned = buf.size();
  }
}

struct PieceResult {
  ConvertedLines lines;
  std::uint64_t newlines = 0;
  std::optional<LineFailure> failure;  // its line is relative to the piece
};

// A row of a file whose lines so far read alike by single spaces and by
// runs of blanks (Dialect::single_spaced), `runs` its fields by runs: none
// where the two read it alike, blanks at its end aside; a SingleSpacedRow
// where only single spaces read it to the file's width; else the refusal of
// a row that holds another reading than the lines before it.
std::optional<LineFailure> single_spaced_row(std::string_view line, std::span<const std::string_view> runs,
                                             std::size_t width, std::vector<std::string_view>& singles) {
  std::string_view row = line;
  while (!row.empty() && (row.back() == ' ' || row.back() == '\t')) row.remove_suffix(1);
  bool const may_differ = row.starts_with(' ') || row.find("  ") != std::string_view::npos ||
                          row.find('\t') != std::string_view::npos;
  if (!may_differ) return std::nullopt;
  split_fields(row, Delimiter::Space, singles);
  if (std::ranges::equal(singles, runs)) return std::nullopt;
  if (singles.size() == width) return LineFailure(SingleSpacedRow{core::lossy_utf8(line.substr(0, 60)), 0});
  return LineFailure(LineMessage{
      fmt::format("`{}` has {} {} where the file has {} if single spaces separate the fields, as on every "
                  "line before it, and {} if runs of blanks do: the file holds two readings; pass --delimiter "
                  "whitespace to read each run of spaces and tabs as one separator, or --delimiter space to read each "
                  "single space as one",
                  core::lossy_utf8(line.substr(0, 60)), singles.size(), singles.size() == 1 ? "column" : "columns",
                  width, runs.size()),
      0});
}

// The text of a quoted field that runs of blanks split off (split_fields
// gives it without its outer quotes): a doubled quote, or a quote escaped
// with a backslash, is one quote, as under every other delimiter.
void unquote_run_fields(std::string_view line, std::vector<std::string_view>& fields,
                        std::vector<std::string>& texts) {
  texts.resize(fields.size());
  for (std::size_t k = 0; k < fields.size(); ++k) {
    std::string_view const f = fields[k];
    bool const quoted = f.data() > line.data() && f.data()[-1] == '"' && f.find('"') != std::string_view::npos;
    if (!quoted) continue;
    std::string& t = texts[k];
    t.clear();
    for (std::size_t i = 0; i < f.size(); ++i) {
      bool const pair = i + 1 < f.size() && f[i + 1] == '"' && (f[i] == '"' || f[i] == '\\');
      t.push_back(pair ? '"' : f[i]);
      if (pair) ++i;
    }
    fields[k] = t;
  }
}

void convert_piece(std::string_view piece, Dialect const& dialect, PieceResult& out) {
  std::vector<std::string_view> fields, singles;
  std::vector<std::string> unquoted;
  std::uint64_t r = 0;
  std::size_t pos = 0;
  while (pos < piece.size()) {
    std::size_t nl = piece.find('\n', pos);
    std::string_view line = nl == std::string_view::npos ? piece.substr(pos) : piece.substr(pos, nl - pos);
    pos = nl == std::string_view::npos ? piece.size() : nl + 1;
    ++r;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (is_blank_line(line)) continue;
    if (is_skipped_comment(line, dialect)) {
      ++out.lines.comment_lines;
      continue;
    }
    if (dialect.quoted && dialect.delimiter == Delimiter::Whitespace && splits_quotes(line, dialect.delimiter)) {
      out.failure = LineFailure(LineMessage{
          "a quoted field does not close on its line, which whitespace-separated lines cannot read; save the table "
          "with another delimiter (comma or tab)",
          r});
      break;
    }
    if (!dialect.quoted && !dialect.dict_form && dialect.delimiter != Delimiter::Whitespace &&
        line.find('"') != std::string_view::npos) {
      out.failure = LineFailure(QuotedRow{r});
      break;
    }
    if (!dialect.dict_form) {
      split_fields(line, dialect.delimiter, fields);
      if (dialect.single_spaced) {
        // A row index (pandas' `sep=' '` with its index) is one of the line's fields.
        std::size_t const line_width = dialect.width + (dialect.index_column ? 1 : 0);
        if (auto apart = single_spaced_row(line, fields, line_width, singles)) {
          std::visit([&](auto& f) { f.line = r; }, *apart);
          out.failure = std::move(*apart);
          break;
        }
      }
      // After the comparison, which reads both splits as written.
      if (dialect.delimiter == Delimiter::Whitespace && line.find('"') != std::string_view::npos)
        unquote_run_fields(line, fields, unquoted);
    } else if (auto bad = split_dict_fields(line, dialect.dict_keys, fields)) {
      out.failure = LineFailure(LineMessage{std::move(*bad), r});
      break;
    }
    auto res = convert_line(fields, dialect, r, out.lines);
    if (!res) {
      std::visit([&](auto& f) { f.line = r; }, res.error());
      out.failure = std::move(res).error();
      break;
    }
  }
  out.newlines = static_cast<std::uint64_t>(std::count(piece.begin(), piece.end(), '\n'));
}

}  // namespace

PassStatus split_edge_list(InputReader input, std::filesystem::path const& path, Dialect const& dialect,
                           std::atomic<bool> const* cancel, GraphSink& sink, TableReadSizes const& sizes,
                           PassTallies* tallies) {
  const std::size_t block_bytes = std::max<std::size_t>(sizes.block_bytes, 1);
  const std::size_t piece_bytes = std::max<std::size_t>(sizes.piece_bytes, 1);
  BlockChannel channel(2);
  std::thread reader;
  try {
    reader = std::thread([&] {
      // An exception may not leave this thread: a failed allocation is the
      // reading's error, which the calling thread returns.
      try {
        read_blocks(input, path, channel, block_bytes);
      } catch (std::bad_alloc const&) {
        try {
          channel.send(CoreError::limit(fmt::format("{}: not enough memory to read the next block", path.string())));
        } catch (std::bad_alloc const&) {
        }
      }
      channel.close();
    });
  } catch (std::system_error const& e) {
    return std::unexpected(PassFailure(CoreError::message(fmt::format("cannot start the reader thread: {}", e.what()))));
  }
  // Whatever way the call ends, the reader is told to stop and joined.
  struct Join {
    BlockChannel& channel;
    std::thread& thread;
    ~Join() {
      channel.stop_receiving();
      thread.join();
    }
  } join{channel, reader};

  std::uint64_t line_counter = 0;
  std::uint64_t skip = dialect.lines_before_rows();
  // Blank and comment lines before the first data line are skipped here:
  // they are comments whatever their shape, and the pieces count only the
  // comment lines among the data.
  bool leading = true;
  // Two sets of piece results: while the calling thread feeds one block's
  // lines to the sink, the pool converts the next block's into the other.
  // Lookups in the ID table wait until the feed is done, as they must see the
  // keys it adds.
  std::vector<PieceResult> fed, converting;
  std::vector<std::pair<std::size_t, std::size_t>> pieces;

  // Feeds the converted pieces in order; the first failed piece ends the pass
  // (its line made absolute).
  auto feed = [&](std::vector<PieceResult>& results) -> PassStatus {
    for (auto& res : results) {
      if (res.failure) {
        // What the lines before the failing one counted, for the caller's
        // advice on a failed pass.
        if (tallies) tallies->add(res.lines, line_counter);
        return std::visit(
            [&](auto& f) -> PassStatus {
              using F = std::decay_t<decltype(f)>;
              const std::uint64_t n = line_counter + f.line;
              if constexpr (std::is_same_v<F, LineMessage>) {
                return std::unexpected(PassFailure(
                    CoreError::validation(fmt::format("{}: line {}: {}", path.string(), n, f.message))));
              } else {
                f.line = n;
                return std::unexpected(PassFailure(std::move(f)));
              }
            },
            *res.failure);
      }
      if (auto st = feed_lines(sink, res.lines, dialect); !st) return std::unexpected(PassFailure(st.error()));
      if (tallies) tallies->add(res.lines, line_counter);
      line_counter += res.newlines;
    }
    return {};
  };
  auto resolve = [&](std::vector<PieceResult>& results) {
    core::parallel_for(0, results.size(), 1, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t p = lo; p < hi; ++p) {
        if (!results[p].failure) resolve_known_keys(sink, results[p].lines);
      }
    });
  };

  core::init_global_pool();
  while (auto msg = channel.receive()) {
    if (auto* err = std::get_if<CoreError>(&*msg)) return std::unexpected(PassFailure(std::move(*err)));
    if (cancel && cancel->load(std::memory_order_relaxed)) return std::unexpected(PassFailure(CoreError::cancelled()));
    std::string_view block = std::get<std::string>(*msg);

    // Lines skipped at the start are counted here, before the lines of the
    // pieces: every earlier block has no more pieces, so the count is in
    // order by the time the pieces are fed.
    std::size_t pos = 0;
    std::uint64_t skipped_lines = 0;
    while ((skip > 0 || leading) && pos < block.size()) {
      std::size_t nl = block.find('\n', pos);
      std::size_t end = nl == std::string_view::npos ? block.size() : nl;
      std::string_view line = block.substr(pos, end - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      bool const content = !is_blank_line(line) && !is_skipped_comment(line, dialect);
      if (content && skip == 0) {
        leading = false;  // the first data line: the pieces take it
        break;
      }
      pos = nl == std::string_view::npos ? block.size() : nl + 1;
      ++skipped_lines;
      if (content) --skip;
    }

    pieces.clear();
    while (pos < block.size()) {
      std::size_t end = block.size();
      if (block.size() - pos > piece_bytes) {
        std::size_t nl = block.find('\n', pos + piece_bytes);
        if (nl != std::string_view::npos) end = nl + 1;
      }
      pieces.emplace_back(pos, end);
      pos = end;
    }
    converting.resize(pieces.size());
    PassStatus fed_status;
    tbb::parallel_invoke(
        [&] {
          core::parallel_for(0, pieces.size(), 1, [&](std::size_t lo, std::size_t hi) {
            for (std::size_t p = lo; p < hi; ++p) {
              converting[p].lines.clear();
              converting[p].failure.reset();
              convert_piece(block.substr(pieces[p].first, pieces[p].second - pieces[p].first), dialect,
                            converting[p]);
            }
          });
        },
        [&] { fed_status = feed(fed); });
    if (!fed_status) return fed_status;
    line_counter += skipped_lines;
    resolve(converting);
    std::swap(fed, converting);
  }
  return feed(fed);
}

}  // namespace orbel::import
