#include "import/edge_list_reader.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/pool.hpp"
#include "core/json/writer.hpp"
#include "core/try.hpp"
#include "import/edge_lines.hpp"
#include "import/graph_sink.hpp"
#include "import/input.hpp"
#include "import/line_splitter.hpp"
#include "import/number_forms.hpp"
#include "import/numbers.hpp"
#include "import/paths.hpp"
#include "import/quoted_field.hpp"
#include "import/text.hpp"
#include "import/type_names.hpp"

namespace orbel::import {

using core::CoreError;
using core::Result;
using core::Status;

namespace {

constexpr std::string_view kSupportedFormats =
    "edge list (.txt .csv .tsv .edges .el, whitespace / tab / comma / semicolon separated, optional header and # "
    "or % comments), GraphML (.graphml), GEXF (.gexf), GML (.gml), Pajek (.net), node-link JSON (.json) and "
    "table-set manifests (graph.json); any of them may be gzip-compressed (.gz)";

constexpr std::string_view kDefaultDirectionNote =
    "the default for edge lists; pass --undirected (Python: directed=False) if each line is an undirected pair";

struct CapacityHints {
  std::uint64_t nodes = 0;
  std::uint64_t edges = 0;
};

CapacityHints capacity_hints(std::filesystem::path const& path, std::string_view sample, bool gzip) {
  std::error_code ec;
  double size = 0;
  if (auto s = std::filesystem::file_size(path, ec); !ec) size = static_cast<double>(s);
  if (gzip) size *= 4;
  const double newlines = std::max<double>(1, static_cast<double>(std::count(sample.begin(), sample.end(), '\n')));
  const double len = std::max<double>(1, static_cast<double>(sample.size()));
  const double estimate = newlines * size / len;
  std::uint64_t e = 0;
  if (estimate >= 18446744073709551615.0) e = std::numeric_limits<std::uint64_t>::max();
  else if (estimate > 0) e = static_cast<std::uint64_t>(estimate);
  CapacityHints h;
  h.nodes = std::clamp<std::uint64_t>(e / 8, 1024, 1ull << 26);
  // The estimate from a sample is off by a few percent either way; one more
  // growth of the endpoint arrays just before the end would copy them whole,
  // so the edges get a margin.
  h.edges = std::min<std::uint64_t>(e + e / 16, 1ull << 31);
  return h;
}

// ---- Quoted files -------------------------------------------------------------

// Records of one batch, fields back to back.
struct RecordBatch {
  std::string bytes;
  std::vector<std::size_t> field_ends;   // into bytes
  std::vector<std::size_t> record_ends;  // into field_ends
  std::vector<std::uint64_t> lines;      // first line of each record
  // Per field: it was quoted, so its bytes are its content as written,
  // blanks at either end included.
  std::vector<bool> quoted;

  std::size_t size() const { return lines.size(); }
  void clear() {
    bytes.clear();
    quoted.clear();
    field_ends.clear();
    record_ends.clear();
    lines.clear();
  }
  // The fields of record r: a quoted one as written, blanks trimmed off
  // the others.
  void fields(std::size_t r, std::vector<std::string_view>& out) const {
    out.clear();
    std::size_t f0 = r == 0 ? 0 : record_ends[r - 1];
    std::size_t start = f0 == 0 ? 0 : field_ends[f0 - 1];
    for (std::size_t f = f0; f < record_ends[r]; ++f) {
      auto const field = std::string_view(bytes).substr(start, field_ends[f] - start);
      out.push_back(quoted[f] ? field : detail::trim_blank(field));
      start = field_ends[f];
    }
  }
};

// How far the reader looks ahead for the closing quote of a quote after
// blanks: as far as the longest line the splitter reads.
constexpr std::size_t kLookaheadBytes = kSplitLineLimitBytes;

// A sequential reader of delimiter-separated records with double-quote
// quoting (a doubled quote inside quotes is one quote) over the input.
class QuotedRecordReader {
 public:
  QuotedRecordReader(InputReader& input, char delimiter, std::optional<char> comment)
      : input_(input), delimiter_(delimiter), comment_(comment), buf_(8192, '\0') {}

  // Appends the next record to the batch; false at the end of the input.
  // Errors are texts that name a line.
  std::expected<bool, std::string> next(RecordBatch& batch) {
    for (;;) {
      int c = peek();
      if (c < 0) return false;
      if (c == '\n' || c == '\r') {  // an empty line
        take_line_end();
        continue;
      }
      if (comment_ && c == static_cast<unsigned char>(*comment_)) {
        if (records_ > 0) ++comments_;
        while ((c = peek()) >= 0 && c != '\n' && c != '\r') get();
        if (c >= 0) take_line_end();
        continue;
      }
      break;
    }
    const std::uint64_t start_line = line_;
    for (;;) {
      int c = peek();
      if (is_blank(c)) {
        std::size_t blanks = 1;
        while (is_blank(peek_at(blanks))) ++blanks;
        if (peek_at(blanks) == '"' &&
            quote_after_blanks_opens([&](std::size_t k) { return peek_at(blanks + k); }, delimiter_)) {
          for (; blanks > 0; --blanks) get();
          c = peek();
        }
      }
      bool const quoted = c == '"';
      if (quoted) {
        bool const escaped = quoted_field_escapes_quotes([&](std::size_t k) { return peek_at(k); }, delimiter_);
        get();
        for (;;) {
          c = get();
          if (c < 0) {
            if (read_error_) return false;
            return std::unexpected(fmt::format("line {}: a quoted field that never ends", start_line));
          }
          if (escaped && c == '\\' && peek() == '"') {
            get();
            batch.bytes.push_back('"');
            continue;
          }
          // R writes a backslash as it is and Python's escapechar doubles
          // it, so two in a row are one backslash or two.
          if (escaped && c == '\\' && peek() == '\\') {
            return std::unexpected(fmt::format(
                "line {}: a quoted field whose quotes are escaped with a backslash holds two backslashes in a row, "
                "which read as one backslash (Python's csv escapechar) or as two (R's write.table): the file holds "
                "two readings; write it with doubled quotes (R: qmethod = \"double\"; Python: doublequote=True)",
                line_));
          }
          if (c == '"') {
            if (peek() == '"') {
              get();
              batch.bytes.push_back('"');
              continue;
            }
            break;
          }
          if (c == '\n' || (c == '\r' && peek() != '\n')) ++line_;
          batch.bytes.push_back(static_cast<char>(c));
        }
      }
      // Unquoted text up to the field's end. Blanks after a closing quote
      // are outside the field; other text there stays, as it did.
      std::size_t const content_end = batch.bytes.size();
      while ((c = peek()) >= 0 && c != delimiter_ && c != '\n' && c != '\r') {
        // Python's csv with escapechar and doublequote=False leaves a field
        // with a quote unquoted and escapes the quote (`say \"hi\"`); the
        // same bytes are text to every other writer.
        if (!quoted && c == '"' && batch.bytes.size() > content_end && batch.bytes.back() == '\\')
          return std::unexpected(fmt::format(
              "line {}: a backslash before a quote outside quotes, as Python's csv writes a quote with escapechar "
              "and doublequote=False, reads as a quote or as the two characters: the file holds two readings; write "
              "it with doubled quotes (Python: doublequote=True, the default)",
              line_));
        batch.bytes.push_back(static_cast<char>(get()));
      }
      bool const kept = quoted && detail::trim_blank(std::string_view(batch.bytes).substr(content_end)).empty();
      if (kept) batch.bytes.resize(content_end);
      batch.field_ends.push_back(batch.bytes.size());
      batch.quoted.push_back(kept);
      if (c == delimiter_) {
        get();
        continue;
      }
      if (c >= 0) take_line_end();
      break;
    }
    batch.record_ends.push_back(batch.field_ends.size());
    batch.lines.push_back(start_line);
    ++records_;
    return true;
  }

  std::optional<InputError> const& read_error() const { return read_error_; }
  // Comment lines skipped after the first record.
  std::uint64_t comment_lines() const { return comments_; }

 private:
  // A blank before a field's text, which a quote after it may follow:
  // spaces and tabs, the delimiter itself aside.
  bool is_blank(int c) const { return (c == ' ' || c == '\t') && c != delimiter_ && delimiter_ != ' '; }
  int peek() {
    if (pos_ == end_ && !fill()) return -1;
    return static_cast<unsigned char>(buf_[pos_]);
  }
  // The byte k places ahead without taking it, or -1 past the end (or past
  // kLookaheadBytes, where a quote is taken as text).
  int peek_at(std::size_t k) {
    while (end_ - pos_ <= k)
      if (!extend()) return -1;
    return static_cast<unsigned char>(buf_[pos_ + k]);
  }
  int get() {
    int c = peek();
    if (c >= 0) ++pos_;
    return c;
  }
  void take_line_end() {
    int c = get();
    if (c == '\r' && peek() == '\n') get();
    ++line_;
  }
  // Reads more behind the bytes not yet taken, moved to the front.
  bool extend() {
    if (eof_) return false;
    if (pos_ > 0) {
      std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
    }
    if (end_ == buf_.size()) {
      if (buf_.size() >= kLookaheadBytes) return false;
      buf_.resize(2 * buf_.size());
    }
    auto got = input_.read(std::span<char>(buf_.data() + end_, buf_.size() - end_));
    if (!got) {
      read_error_ = got.error();
      eof_ = true;
      return false;
    }
    if (*got == 0) {
      eof_ = true;
      return false;
    }
    end_ += *got;
    return true;
  }
  bool fill() {
    if (eof_) return false;
    auto got = input_.read(std::span<char>(buf_.data(), buf_.size()));
    if (!got) {
      read_error_ = got.error();
      eof_ = true;
      return false;
    }
    pos_ = 0;
    end_ = *got;
    if (end_ == 0) eof_ = true;
    return end_ > 0;
  }

  InputReader& input_;
  char delimiter_;
  std::optional<char> comment_;
  std::string buf_;
  std::size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
  std::optional<InputError> read_error_;
  std::uint64_t line_ = 1;
  std::uint64_t records_ = 0, comments_ = 0;
};

// The sample as the sniffer should see it where quoted fields escape their
// inner quotes with a backslash: each such `\"` written `""`, the form the
// sniffer splits, in place, so lines and lengths stay. Fields are found as
// QuotedRecordReader finds them; none where no field has that shape.
std::optional<std::string> escaped_quotes_doubled(std::string_view sample, char d, std::string_view comments) {
  std::string out(sample);
  bool changed = false;
  std::size_t const n = out.size();
  auto blank = [&](std::size_t i) { return i < n && (out[i] == ' ' || out[i] == '\t') && out[i] != d && d != ' '; };
  std::size_t pos = 0;
  bool record_start = true;
  while (pos < n) {
    if (record_start && comments.find(out[pos]) != std::string_view::npos) {
      pos = out.find('\n', pos);
      if (pos == std::string::npos) break;
      ++pos;
      continue;
    }
    record_start = false;
    std::size_t q = pos;
    while (blank(q)) ++q;
    auto at = [&](std::size_t k) { return q + k < n ? static_cast<int>(static_cast<unsigned char>(out[q + k])) : -1; };
    if (q < n && out[q] == '"' && (q == pos || quote_after_blanks_opens(at, d))) {
      std::size_t close = 0;
      if (quoted_field_escapes_quotes(at, d)) {
        close = escaped_quote_close(at);
        for (std::size_t k = 1; k + 1 < close; ++k)
          if (out[q + k] == '\\' && out[q + k + 1] == '"') {
            out[q + k] = '"';
            ++k;
            changed = true;
          }
      } else {
        close = doubled_quote_close(at);
      }
      if (close == 0) break;  // the quote runs to the end of the sample
      pos = q + close;
    }
    while (pos < n && out[pos] != d && out[pos] != '\n') ++pos;
    if (pos < n && out[pos] == '\n') record_start = true;
    ++pos;
  }
  if (!changed) return std::nullopt;
  return out;
}

struct ChunkResult {
  ConvertedLines lines;
  std::optional<LineFailure> failure;  // line already absolute
};

PassStatus convert_and_feed(RecordBatch const& batch, std::filesystem::path const& path, Dialect const& dialect,
                            GraphSink& sink, std::vector<ChunkResult>& chunks, PassTallies& tallies) {
  const std::size_t n = batch.size();
  const std::size_t count = (n + kQuotedChunkRecords - 1) / kQuotedChunkRecords;
  chunks.resize(count);
  core::parallel_for(0, count, 1, [&](std::size_t lo, std::size_t hi) {
    std::vector<std::string_view> fields;
    for (std::size_t c = lo; c < hi; ++c) {
      auto& out = chunks[c];
      out.lines.clear();
      out.failure.reset();
      const std::size_t end = std::min(n, (c + 1) * kQuotedChunkRecords);
      for (std::size_t r = c * kQuotedChunkRecords; r < end; ++r) {
        batch.fields(r, fields);
        auto res = convert_line(fields, dialect, batch.lines[r], out.lines);
        if (!res) {
          std::visit([&](auto& f) { f.line = batch.lines[r]; }, res.error());
          out.failure = std::move(res).error();
          break;
        }
      }
      if (!out.failure) resolve_known_keys(sink, out.lines);
    }
  });
  for (auto& chunk : chunks) {
    if (chunk.failure) {
      tallies.add(chunk.lines);  // the lines before the failing one
      return std::visit(
          [&](auto& f) -> PassStatus {
            using F = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<F, LineMessage>) {
              return std::unexpected(
                  PassFailure(CoreError::validation(fmt::format("{}: line {}: {}", path.string(), f.line, f.message))));
            } else {
              return std::unexpected(PassFailure(std::move(f)));
            }
          },
          *chunk.failure);
    }
    if (auto st = feed_lines(sink, chunk.lines, dialect); !st) {
      return std::unexpected(PassFailure(st.error()));
    }
    tallies.add(chunk.lines);
  }
  return {};
}

PassStatus read_quoted(InputReader& input, std::filesystem::path const& path, Dialect const& dialect,
                       std::atomic<bool> const* cancel, GraphSink& sink, PassTallies& tallies) {
  std::optional<char> comment;
  if (!dialect.comments.empty()) comment = dialect.comments.front();
  QuotedRecordReader reader(input, delimiter_byte(dialect.delimiter), comment);
  RecordBatch batch;
  std::vector<ChunkResult> chunks;
  auto fail_read = [&](std::string text) {
    return std::unexpected(PassFailure(CoreError::validation(fmt::format("{}: {}", path.string(), text))));
  };
  std::uint64_t skip = dialect.lines_before_rows();
  for (; skip > 0; --skip) {
    auto more = reader.next(batch);
    if (!more) return fail_read(more.error());
    if (!*more) break;
    batch.clear();
  }
  for (;;) {
    auto more = reader.next(batch);
    if (!more) return fail_read(more.error());
    if (!*more) break;
    if (batch.size() == kQuotedBatchRecords) {
      if (cancel && cancel->load(std::memory_order_relaxed)) return std::unexpected(PassFailure(CoreError::cancelled()));
      ORBEL_TRY_VOID(convert_and_feed(batch, path, dialect, sink, chunks, tallies));
      batch.clear();
    }
  }
  if (auto const& err = reader.read_error()) return std::unexpected(PassFailure(wrap_input_read_error(path, *err)));
  ORBEL_TRY_VOID(convert_and_feed(batch, path, dialect, sink, chunks, tallies));
  tallies.comment_lines += reader.comment_lines();
  return {};
}

// ---- Notes --------------------------------------------------------------------

std::string format_note(Dialect const& d, bool gzip) {
  std::string comments;
  if (!d.comments.empty()) {
    for (std::size_t i = 0; i < d.comments.size(); ++i) {
      if (i > 0) comments += " and ";
      comments += d.comments[i];
    }
    comments += " comments, ";
  }
  return fmt::format("edge list{}: {} delimiter, {}, {}{} IDs", gzip ? " (gzip)" : "", delimiter_name(d.delimiter),
                     d.header ? "header row" : "no header", comments,
                     d.bipartite ? "side-tagged" : d.id_type == store::IdType::I64 ? "integer" : "text");
}

std::string columns_note(Dialect const& d, store::EdgeRoles const& roles) {
  std::string names = d.source_name + ", " + d.target_name;
  for (auto const& c : d.extra) names += ", " + c.name;
  std::string weight;
  if (roles.weight) weight = fmt::format("; edge weight `{}`", roles.weight->field);
  return fmt::format("columns: {}{}", names, weight);
}

// The columns a time declaration names become timestamp columns, so the
// role can be declared on them: a column of integers holds seconds since the
// epoch (the form timed edge lists carry), any other the date-time texts of
// parse_timestamp, kept to the microsecond. Integer texts in a date-time
// column are microseconds, as in every timestamp column of that unit.
void type_time_columns(Dialect& d, ImportOptions const& options) {
  if (!options.roles || !options.roles->time) return;
  auto const& time = *options.roles->time;
  for (auto& c : d.extra) {
    if (c.name != time.start && (!time.end || c.name != *time.end)) continue;
    if (c.ty.is_timestamp()) continue;
    bool const seconds = c.ty.kind == store::PropKind::I64;
    c.ty = store::PropType::timestamp(seconds ? "s" : "us");
    d.notes.push_back(seconds ? fmt::format("time column `{}`: integers read as seconds since the epoch", c.name)
                              : fmt::format("time column `{}`: date-times read in UTC unless they carry an offset",
                                            c.name));
  }
}

// The guesses only the whole pass shows: missing-value words by column, and
// comment lines skipped among the data.
std::vector<Decision> pass_decisions(Dialect const& d, PassTallies const& tallies, ImportOptions const& options) {
  std::vector<Decision> out;
  std::size_t const words = d.null_words.size();
  for (std::size_t k = 0; k < d.extra.size() && words > 0; ++k) {
    std::string found;
    std::uint64_t total = 0;
    for (std::size_t w = 0; w < words; ++w) {
      std::size_t const at = k * words + w;
      std::uint64_t const n = at < tallies.missing_words.size() ? tallies.missing_words[at] : 0;
      if (n == 0) continue;
      total += n;
      found += fmt::format("{}{} `{}`", found.empty() ? "" : ", ", n, d.null_words[w]);
    }
    if (total == 0) continue;
    if (options.null_words)
      out.push_back(Decision{"missing_values",
                             fmt::format("column `{}`: {} read as missing, as --null says", d.extra[k].name, found),
                             "--null"});
    else
      out.push_back(Decision{
          "missing_values",
          fmt::format("column `{}`: {} read as missing values, as the column's other values are numbers; pass --null "
                      "to name the words that stand for a missing value",
                      d.extra[k].name, found),
          "--null"});
  }
  if (tallies.comment_lines > 0) {
    std::string comments;
    for (char c : d.comments) comments += fmt::format("{}`{}`", comments.empty() ? "" : " or ", c);
    out.push_back(Decision{
        "comments",
        fmt::format("{} {} after the first data line begin{} with {} and {} skipped as {}{}",
                    tallies.comment_lines, tallies.comment_lines == 1 ? "line" : "lines",
                    tallies.comment_lines == 1 ? "s" : "", comments, tallies.comment_lines == 1 ? "was" : "were",
                    tallies.comment_lines == 1 ? "a comment" : "comments",
                    d.comment_shape_width ? fmt::format(" (without the data's {} fields)", d.comment_shape_width)
                                          : std::string()),
        ""});
  }
  if (tallies.endpointless > 0)
    out.push_back(Decision{
        "missing_endpoints",
        fmt::format("{} {} without an endpoint (an empty field or a missing-value word), the first on line {}, {} "
                    "left out: a row without both endpoints is no edge{}",
                    tallies.endpointless, tallies.endpointless == 1 ? "row" : "rows", tallies.first_endpointless,
                    tallies.endpointless == 1 ? "was" : "were",
                    options.null_words ? "" : "; pass --null to name the words that stand for a missing value"),
        "--null"});
  if (tallies.lone_nodes > 0)
    out.push_back(Decision{
        "lone_nodes",
        fmt::format("{} {} of one field, the first on line {}, {} read as {} without an edge",
                    tallies.lone_nodes, tallies.lone_nodes == 1 ? "line" : "lines", tallies.first_lone_node,
                    tallies.lone_nodes == 1 ? "was" : "were", tallies.lone_nodes == 1 ? "a node" : "nodes"),
        ""});
  if (tallies.header_lines > 0)
    out.push_back(Decision{
        "header",
        fmt::format("{} {} further down repeat{} the header row (as files joined end to end do) and {} skipped",
                    tallies.header_lines, tallies.header_lines == 1 ? "line" : "lines",
                    tallies.header_lines == 1 ? "s" : "", tallies.header_lines == 1 ? "was" : "were"),
        ""});
  return out;
}

store::EdgeRoles pass_roles(ImportOptions const& options, Dialect const& d) {
  if (options.roles) return *options.roles;
  store::EdgeRoles roles;
  if (d.weight_hint) {
    for (auto const& c : d.extra) {
      if (c.name != d.weight_hint->column) continue;
      if (c.ty.kind == store::PropKind::I64 || c.ty.kind == store::PropKind::U64 ||
          c.ty.kind == store::PropKind::F64) {
        roles.weight = store::WeightDecl{c.name, d.weight_hint->kind};
      }
      break;
    }
  }
  return roles;
}

}  // namespace

store::Provenance import_provenance(std::span<const std::filesystem::path> paths,
                                    std::map<std::string, std::string> policies,
                                    std::optional<SpooledSource> const& spooled) {
  store::Provenance p;
  p.tool = "orbel-import 1.4.0";
  p.policies = std::move(policies);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  p.created_unix = secs > 0 ? static_cast<std::uint64_t>(secs) : 0;  // 0: the clock reads before the epoch
  for (auto const& path : paths) {
    store::SourceFile f;
    f.path = core::lossy_utf8(path.native());
    const bool copy = spooled && spooled->copy == path;
    if (copy) f.path = spooled->shown;
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (!ec && copy) {
      f.bytes = size;
    } else if (!ec) {
      f.bytes = size;
      auto mtime = std::filesystem::last_write_time(path, ec);
      if (!ec) {
        auto sys = std::chrono::file_clock::to_sys(mtime);
        auto s = std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
        if (s >= 0) f.modified_unix = static_cast<std::uint64_t>(s);
      }
    }
    p.sources.push_back(std::move(f));
  }
  return p;
}

namespace {

// KONECT's size line, the second of its head after the banner (`% sym
// unweighted`, `% asym …`, `% bip …`): `% m n1 n2`, the edge count and the
// vertex counts of the two sides (one side twice in a unipartite network).
// Vertices without an edge appear only there.
struct KonectSizes {
  std::uint64_t left = 0, right = 0;
  std::string text;  // the line as written, for the note
};

std::optional<KonectSizes> konect_size_line(std::string_view sample) {
  LineReader lines(sample);
  auto banner = lines.next();
  auto sizes = lines.next();
  if (!banner || !sizes) return std::nullopt;
  auto words = [](std::string_view line) {
    std::vector<std::string_view> out;
    split_fields(detail::trim_blank(line), Delimiter::Whitespace, out);
    return out;
  };
  auto const head = words(*banner);
  if (head.size() < 2 || head[0] != "%") return std::nullopt;
  std::string const kind = detail::ascii_lower(head[1]);
  if (kind != "sym" && kind != "asym" && kind != "bip") return std::nullopt;
  auto const counts = words(*sizes);
  if (counts.size() != 4 || counts[0] != "%") return std::nullopt;
  auto const left = canonical_u64(counts[2]), right = canonical_u64(counts[3]);
  if (!canonical_u64(counts[1]) || !left || !right) return std::nullopt;
  // Node indices are 32-bit: a size past them is no size line of a graph
  // this reader can hold.
  if (*left + *right >= kUnknownKey) return std::nullopt;
  return KonectSizes{*left, *right, std::string(detail::trim_blank(*sizes))};
}

// Adds the vertices the size line declares that no edge named, in the
// order of their numbers, each side's apart in a bipartite file; says how
// many, and how many more the edges name than it declares (imported all
// the same: the edges are the graph, the size line a count of it).
Result<Decision> add_declared_vertices(GraphSink& sink, Dialect const& dialect, KonectSizes const& sizes) {
  auto node_count = [&] { return sink.dense_ids ? sink.dense_ids->size() : sink.ids.size(); };
  std::uint64_t const before = node_count();
  std::uint64_t const declared = dialect.bipartite ? sizes.left + sizes.right : std::max(sizes.left, sizes.right);
  ConvertedLines lines;
  auto flush = [&]() -> Status {
    resolve_known_keys(sink, lines);
    ORBEL_TRY_VOID(feed_lines(sink, lines, dialect));
    lines.clear();
    return {};
  };
  auto side = [&](std::string_view prefix, std::uint64_t count) -> Status {
    for (std::uint64_t v = 1; v <= count; ++v) {
      if (auto r = append_lone_node(fmt::format("{}", v), prefix, dialect, lines); !r)
        return std::unexpected(CoreError::message(fmt::format("vertex {} of the size line cannot be a node", v)));
      if (lines.lines == kQuotedBatchRecords) ORBEL_TRY_VOID(flush());
    }
    return flush();
  };
  if (dialect.bipartite) {
    ORBEL_TRY_VOID(side(kLeftSidePrefix, sizes.left));
    ORBEL_TRY_VOID(side(kRightSidePrefix, sizes.right));
  } else {
    ORBEL_TRY_VOID(side("", declared));
  }
  std::uint64_t const added = node_count() - before;
  std::uint64_t const beyond = node_count() > declared ? node_count() - declared : 0;
  std::string text = fmt::format(
      "the KONECT size line `{}` declares {} vertices{}: {}", sizes.text, declared,
      dialect.bipartite ? fmt::format(" ({} on the left side, {} on the right)", sizes.left, sizes.right)
                        : std::string(),
      added == 0 ? std::string("an edge names each")
                 : fmt::format("the {} that no edge names {} added as {} without an edge", added,
                               added == 1 ? "was" : "were", added == 1 ? "a node" : "nodes"));
  if (beyond > 0)
    text += fmt::format("; the edges name {} more {} than it declares, all imported", beyond,
                        beyond == 1 ? "vertex" : "vertices");
  return Decision{"declared_vertices", std::move(text), ""};
}

// The first number in the file that reads with one decimal mark only (`0.250`,
// `1,5`), with its line: it settles numbers that the first lines leave
// open (`1,234`). Numbers are the runs of digits, points and commas.
struct SettlingNumber {
  DecimalMark mark;
  std::string text;
  std::uint64_t line;
};

Result<std::optional<SettlingNumber>> settling_number(std::filesystem::path const& path, FormSet allowed) {
  ORBEL_TRY(auto input, open_input(path, make_byte_counter()));
  std::string buffer(1u << 20, '\0');
  std::string carry;
  std::uint64_t line = 1;
  auto look = [&](std::string_view text) -> std::optional<SettlingNumber> {
    std::size_t i = 0;
    while (i < text.size()) {
      auto digitlike = [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == ','; };
      if (text[i] == '\n') ++line;
      if (!digitlike(text[i])) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < text.size() && digitlike(text[j])) ++j;
      std::string_view const token = text.substr(i, j - i);
      bool const left = i == 0 || !((text[i - 1] >= 'a' && text[i - 1] <= 'z') || (text[i - 1] >= 'A' && text[i - 1] <= 'Z'));
      bool const right = j == text.size() || !((text[j] >= 'a' && text[j] <= 'z') || (text[j] >= 'A' && text[j] <= 'Z'));
      if (left && right && token.find_first_of(".,") != std::string_view::npos) {
        FormSet const f = forms_reading(token) & allowed;
        bool const point = (f & forms_of_mark(DecimalMark::Point)) != 0, comma = (f & forms_of_mark(DecimalMark::Comma)) != 0;
        if (point != comma) return SettlingNumber{point ? DecimalMark::Point : DecimalMark::Comma, std::string(token), line};
      }
      i = j;
    }
    return std::nullopt;
  };
  for (;;) {
    auto got = input.read(std::span<char>(buffer.data(), buffer.size()));
    if (!got) return std::unexpected(wrap_input_read_error(path, got.error()));
    if (*got == 0) break;
    carry.append(buffer.data(), *got);
    // Whole lines only, so that no number is cut in two.
    auto const last = carry.rfind('\n');
    if (last == std::string::npos) continue;
    if (auto found = look(std::string_view(carry).substr(0, last + 1))) return found;
    carry.erase(0, last + 1);
  }
  return look(carry);
}

}  // namespace

std::expected<Dialect, std::string> sniff_edge_list(std::string_view sample, std::string_view file_name,
                                                    SniffOptions const& options) {
  auto sniffed = sniff_dialect(sample, file_name, options);
  if (sniffed) {
    if (!sniffed->quoted || sniffed->delimiter == Delimiter::Whitespace) return sniffed;
    auto doubled = escaped_quotes_doubled(sample, delimiter_byte(sniffed->delimiter), sniffed->comments);
    if (!doubled) return sniffed;
    auto again = sniff_dialect(*doubled, file_name, options);
    return again ? again : sniffed;
  }
  // An escaped quote before a delimiter inside a quoted field splits the
  // sample where the writer did not: each delimiter is tried with such
  // fields read as quoted fields, and kept where it is the one detected.
  for (Delimiter const d : {Delimiter::Comma, Delimiter::Tab, Delimiter::Semicolon, Delimiter::Pipe}) {
    if (options.delimiter && *options.delimiter != d) continue;
    auto doubled = escaped_quotes_doubled(sample, delimiter_byte(d), "#%");
    if (!doubled) continue;
    auto again = sniff_dialect(*doubled, file_name, options);
    if (again && again->delimiter == d && again->quoted) return again;
  }
  return sniffed;
}

Result<ImportReport> read_edge_list(std::filesystem::path const& path, std::filesystem::path const& destination,
                                    ImportOptions const& options, SniffOptions const& sniff) {
  const auto start = options.started.value_or(std::chrono::steady_clock::now());
  ORBEL_TRY(std::string sample, read_input_head(path, options.edge_list_sample_bytes.value_or(kEdgeListSampleBytes)));
  auto sniffed = sniff_edge_list(sample, path_file_name_text(path), sniff);
  // Numbers the first lines leave open between a decimal point and a
  // decimal comma: the rest of the file may settle them.
  std::optional<Decision> settled;
  if (!sniffed && sniffed.error().find("no other number in the file tells which") != std::string::npos) {
    ORBEL_TRY(auto found, settling_number(path, sniff.number_forms));
    if (found) {
      SniffOptions again = sniff;
      again.number_forms &= forms_of_mark(found->mark);
      auto const point = found->mark == DecimalMark::Point;
      std::string const open = sniffed.error().substr(0, sniffed.error().find(" and no other number"));
      sniffed = sniff_edge_list(sample, path_file_name_text(path), again);
      settled = Decision{
          "decimal",
          fmt::format("{}; `{}` on line {} reads with a decimal {} only, so the file's numbers are read with a "
                      "decimal {}; pass --decimal {} to read them with a decimal {}",
                      open, found->text, found->line, point ? "point" : "comma", point ? "point" : "comma",
                      point ? "comma" : "point", point ? "comma" : "point"),
          "--decimal"};
    } else {
      sniffed = std::unexpected(sniffed.error());
    }
  }
  if (!sniffed && is_endpoint_option_refusal(sniffed.error()))
    return std::unexpected(CoreError::validation(fmt::format("{}: {}", path.string(), sniffed.error())));
  if (!sniffed) {
    // A stream has no file name to tell its format by: the option that names it.
    std::string_view head = detail::trim_blank(std::string_view(sample).substr(0, 256));
    while (head.starts_with("\xEF\xBB\xBF")) head = detail::trim_blank(head.substr(3));
    std::string_view const name_it =
        head.starts_with('<')
            ? "; it begins as XML: if it is GraphML or GEXF, name its format with --format graphml or --format gexf"
        : options.spooled ? "; a stream has no file name to tell its format by, so name it with --format"
                          : "";
    return std::unexpected(CoreError::validation(
        fmt::format("{}: not a graph file Orbel recognises. Read as an edge list: {}. Supported: {}{}", path.string(),
                    sniffed.error(), kSupportedFormats, name_it)));
  }
  Dialect dialect = std::move(*sniffed);
  if (settled) dialect.decisions.insert(dialect.decisions.begin(), std::move(*settled));
  type_time_columns(dialect, options);

  bool directed = true;
  std::string direction_note;
  if (auto asked = requested_direction(options)) {
    directed = *asked;
    direction_note = "as requested";
    std::erase_if(dialect.decisions, [](Decision const& x) { return x.kind == "direction"; });
  } else if (dialect.directed_hint) {
    directed = dialect.directed_hint->directed;
    direction_note = fmt::format("from {}", dialect.directed_hint->reason);
  } else {
    direction_note = std::string(kDefaultDirectionNote);
  }
  // A Gephi edge table names each edge's direction in its `Type` column: a
  // file whose every edge says Undirected is read again undirected.
  bool const direction_open = !requested_direction(options) && !dialect.directed_hint;
  auto const direction_column = [&]() -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < dialect.extra.size(); ++i)
      if (detail::ascii_lower(dialect.extra[i].name) == "type") return i;
    return std::nullopt;
  };

  const bool gzip = is_gzip_file(path);
  const CapacityHints hints = capacity_hints(path, sample, gzip);
  std::optional<KonectSizes> const konect_sizes = konect_size_line(sample);
  std::string().swap(sample);
  const core::JobHandle job = import_job_handle(options);
  const std::string name = options.name ? *options.name : path_stem_text(path);

  std::uint32_t restarts = 0;
  std::vector<std::string> restart_notes;
  std::vector<Decision> restart_decisions;
  for (;;) {
    PassTallies tallies;
    const store::EdgeRoles roles = pass_roles(options, dialect);
    SinkOptions so;
    so.may_replace = !options.commit_only_if_free;
    so.dataset_name = name;
    so.edge_fields = edge_columns_from_dialect(dialect.extra);
    if (dialect.bipartite)
      so.node_fields.push_back(
          store::FieldDef{std::string(kSideField), store::PropType::of(store::PropKind::Categorical), false});
    so.edge_roles = roles;
    so.expected_nodes = hints.nodes;
    so.expected_edges = hints.edges;
    so.directed = directed;
    so.keep_edge_ids = false;
    so.immediate_endpoints = true;
    so.keep_positions = false;
    so.node_id_type = dialect.id_type;
    so.dense_integer_ids = true;
    so.budget = options.budget;
    so.job = job;
    if (direction_open) so.direction_field = direction_column();
    ORBEL_TRY(GraphSink sink, sink_begin(destination, std::move(so)));

    PassStatus pass;
    const auto pass_start = std::chrono::steady_clock::now();
    const std::clock_t pass_cpu_start = std::clock();
    {
      auto monitor = start_byte_progress(options.progress, "read edge list", path);
      auto input = open_input(path, monitor->counter());
      if (!input) return std::unexpected(input.error());
      if (dialect.quoted && dialect.delimiter != Delimiter::Whitespace) {
        pass = read_quoted(*input, path, dialect, options.cancel.get(), sink, tallies);
      } else {
        pass = split_edge_list(std::move(*input), path, dialect, options.cancel.get(), sink, options.table_read,
                               &tallies);
      }
    }

    core::log_debug("orbel_import::edgelist", "read pass: {:.3f}s ({:.3f}s of CPU)",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - pass_start).count(),
                    static_cast<double>(std::clock() - pass_cpu_start) / CLOCKS_PER_SEC);
    // The sink tallies directions only where it was given the Type column;
    // its index comes from the lookup, never assumed.
    auto const tallied_column = pass && direction_open ? direction_column() : std::nullopt;
    if (tallied_column && directed && sink.edge_count() > 0 && sink.direction_tally().undirected == sink.edge_count()) {
      directed = false;
      direction_note =
          fmt::format("from the `{}` column, which says Undirected on every edge", dialect.extra[*tallied_column].name);
      ++restarts;
      continue;
    }
    if (tallied_column && sink.direction_tally().undirected > 0 && sink.direction_tally().directed > 0) {
      auto const& t = sink.direction_tally();
      dialect.notes.push_back(fmt::format(
          "the `{}` column says Directed on {} and Undirected on {} of the edges: all were imported directed; pass "
          "--undirected to read every edge undirected",
          dialect.extra[*tallied_column].name, t.directed, t.undirected));
    }
    if (pass) {
      if (options.progress) core::set_progress_stage(*options.progress, "build topology and indexes");
      // The whole decision list, the sniffer's, the restarts' and the
      // pass's, goes into the report and the bundle alike.
      std::vector<std::string> user_word_notes;
      std::vector<Decision> decisions = dialect.decisions;
      for (auto& r : restart_decisions) decisions.push_back(std::move(r));
      if (konect_sizes) {
        ORBEL_TRY(auto declared, add_declared_vertices(sink, dialect, *konect_sizes));
        decisions.push_back(std::move(declared));
      }
      for (auto& m : pass_decisions(dialect, tallies, options)) {
        if (options.null_words && m.kind == "missing_values") user_word_notes.push_back(std::move(m.text));  // the user's words
        else decisions.push_back(std::move(m));
      }
      std::map<std::string, std::string> policies;
      json::Writer decisions_text(json::Layout::Compact);
      decisions_text.value(decisions_value(decisions));
      policies["decisions"] = decisions_text.finish().value_or(std::string("[]"));
      policies["dialect"] = dialect_json(dialect);
      policies["directed"] = fmt::format("{} ({})", directed ? "true" : "false", direction_note);
      policies["edge_roles"] = edge_roles_json(roles);
      policies["format"] = "edge list";
      std::filesystem::path sources[] = {path};
      ORBEL_TRY(auto outcome, sink_finish(std::move(sink), import_provenance(sources, std::move(policies), options.spooled)));

      std::vector<std::string> notes;
      notes.push_back(format_note(dialect, gzip));
      notes.push_back(columns_note(dialect, roles));
      notes.push_back(fmt::format("{}: {}", directed ? "directed" : "undirected", direction_note));
      for (auto& n : dialect.notes) notes.push_back(n);
      for (auto& n : restart_notes) notes.push_back(std::move(n));
      for (auto& n : user_word_notes) notes.push_back(std::move(n));
      ORBEL_TRY(auto report, finish_import(destination, core::lossy_utf8(outcome.dataset.native()), "edge list",
                                           directed, std::move(notes), std::nullopt, JoinStrategy::Hash, start,
                                           std::move(decisions)));
      report.restarts = restarts;
      return report;
    }

    // Every row before this one read alike by runs of white space and by
    // single spaces, so reading the whole file by single spaces is the one
    // reading that fits every row: runs would move this row's fields.
    if (auto const* row = std::get_if<SingleSpacedRow>(&pass.error())) {
      dialect.delimiter = Delimiter::Space;
      dialect.single_spaced = false;
      restart_notes.push_back(fmt::format(
          "single spaces separate the fields, as pandas' to_csv(sep=' ') writes them: every line of the sample has "
          "one space between fields, and line {} (`{}`) has {} fields only when read so (two spaces in a row hold an "
          "empty field, a missing value, and a tab is part of a field)",
          row->line, row->text, dialect.width));
      ++restarts;
      continue;
    }
    // A quote past a sample without one: the quoted reader reads the file,
    // as it reads every file whose sample holds a quote.
    if (auto const* row = std::get_if<QuotedRow>(&pass.error())) {
      // Not a type correction, and once only: it does not count toward the
      // restarts that settle column types.
      dialect.quoted = true;
      core::log_info("orbel_import::edgelist", "line {} holds a quote: reading the file again as quoted", row->line);
      continue;
    }
    std::vector<store::PropKind> kinds_before;
    for (auto const& c : dialect.extra) kinds_before.push_back(c.ty.kind);
    // A whole number past 64 bits makes a column text to keep it exact: no guess.
    auto const* conflict = std::get_if<ColumnConflict>(&pass.error());
    bool const word_conflict = conflict && !is_integer_text(conflict->value);
    // The --null that reads the value as missing, ready to type: `=` joins
    // it (so a value such as `--` is not taken for an option), and the
    // default words the column held in the lines read so far are named too,
    // as --null replaces them.
    std::string null_option;
    if (word_conflict) {
      std::string words;
      std::size_t const count = dialect.null_words.size();
      for (std::size_t w = 0; w < count && !options.null_words; ++w) {
        std::size_t const at = conflict->column * count + w;
        if (at < tallies.missing_words.size() && tallies.missing_words[at] > 0) words += dialect.null_words[w] + ",";
      }
      for (auto const& w : options.null_words.value_or(std::vector<std::string>{})) words += w + ",";
      null_option = fmt::format("--null={}{}", words, conflict->value);
    }
    auto note = settle_column_types(dialect, restarts, std::move(pass).error());
    if (!note && note.error().kind() == CoreError::Kind::Validation && note.error().text().starts_with("line "))
      return std::unexpected(CoreError::validation(fmt::format("{}: {}", path.string(), note.error().text())));
    if (!note) return std::unexpected(std::move(note).error());
    // A number column that a value past the sample turns to text is a guess
    // the user can undo: the value may stand for a missing one.
    std::optional<std::string> to_text;
    for (std::size_t i = 0; i < dialect.extra.size() && i < kinds_before.size(); ++i) {
      using store::PropKind;
      auto const was = kinds_before[i], now = dialect.extra[i].ty.kind;
      if ((was == PropKind::I64 || was == PropKind::U64 || was == PropKind::F64) && now == PropKind::Utf8)
        to_text = dialect.extra[i].name;
    }
    // Logged before it moves into the notes or the decisions, whichever
    // takes it.
    core::log_info("orbel_import::edgelist", "restarting the edge-list import: {}", *note);
    if (to_text && word_conflict) {
      restart_decisions.push_back(Decision{
          "text_column", fmt::format("{}; pass {} to read it as missing instead", *note, null_option), "--null"});
    } else {
      restart_notes.push_back(std::move(*note));
    }
    ++restarts;
  }
}

Result<std::string> settle_column_types(Dialect& dialect, std::uint32_t restarts, PassFailure failure) {
  const std::size_t x = dialect.extra.size();
  // A column moves at most int64 -> uint64 -> float64 -> utf8.
  if (restarts >= 3 * x + 2) {
    return std::unexpected(CoreError::message("edge list import did not settle on column types"));
  }
  if (auto* e = std::get_if<CoreError>(&failure)) return std::unexpected(std::move(*e));
  if (auto* q = std::get_if<QuotedRow>(&failure))
    return std::unexpected(CoreError::message(fmt::format("line {}: a quote the reader did not expect", q->line)));
  if (auto* id = std::get_if<IdConflict>(&failure)) {
    dialect.id_type = store::IdType::Utf8;
    return fmt::format("line {} has the ID `{}`, so IDs are text, not integers", id->line, id->value);
  }
  auto& cc = std::get<ColumnConflict>(failure);
  if (cc.column >= x) {
    return std::unexpected(CoreError::message(fmt::format("column conflict in column {} of {}", cc.column, x)));
  }
  auto& column = dialect.extra[cc.column];
  const store::PropType old = column.ty;
  using store::PropKind;
  bool const was_number = old.kind == PropKind::I64 || old.kind == PropKind::U64 || old.kind == PropKind::F64;
  if (was_number && is_leading_zero_integer(cc.value)) {
    column.ty = store::PropType::of(PropKind::Utf8);
    column.form = NumberForm{};
    return fmt::format("line {} has `{}` in column `{}`, so it is text instead of {}: the column {}", cc.line,
                       cc.value, column.name, prop_kind_name(old.kind), leading_zero_note(cc.value));
  }
  // A number column keeps the forms that read every value so far and this
  // one; where a point and a comma reading are left that give it different
  // values, the file's other numbers choose, or the import refuses.
  FormSet const fit = column.forms & forms_reading(cc.value) & dialect.number_forms;
  bool const widen_u64 = old.kind == PropKind::I64 && column.form.plain() && canonical_u64(cc.value);
  // A uint64 column holds a value past the int64 range: a negative integer
  // beside it fits neither integer type, nor stays exact as a float.
  bool const mixed_signs = old.kind == PropKind::U64 && is_integer_text(cc.value) && parse_i64_text(cc.value) &&
                           !parse_u64_text(cc.value);
  bool const past_64_bits = mixed_signs || (!widen_u64 && (old.kind == PropKind::I64 || old.kind == PropKind::U64) &&
                                            is_integer_text(cc.value) && !parse_i64_text(cc.value) &&
                                            !parse_u64_text(cc.value));
  if (was_number && fit && !widen_u64 && !past_64_bits) {
    auto const point = best_form(fit, DecimalMark::Point);
    auto const comma = best_form(fit, DecimalMark::Comma);
    std::optional<DecimalMark> mark;
    if (!point || !comma) {
      mark = point ? DecimalMark::Point : DecimalMark::Comma;
    } else {
      auto const p = read_number(cc.value, *point), c = read_number(cc.value, *comma);
      bool const same = (p && c && p->value == c->value) || (!p && !c);  // NaN and infinity words
      if (same) mark = column.form.decimal;
      else if (dialect.evident_mark) mark = dialect.evident_mark;
      else if (dialect.delimiter == Delimiter::Comma) mark = DecimalMark::Point;
      else
        return std::unexpected(CoreError::validation(two_readings_refusal(cc.line, cc.value, column.name, fit)));
    }
    NumberForm const form = *best_form(fit, *mark);
    auto const read = read_number(cc.value, form);
    bool const whole = read && read->integer && old.kind == PropKind::I64;
    // A reading that changes nothing (a word such as NaN in a float
    // column) widens as below, so every restart moves the column on.
    if (form != column.form || (whole ? PropKind::I64 : PropKind::F64) != old.kind) {
      column.forms = fit;
      column.form = form;
      column.ty = store::PropType::of(whole ? PropKind::I64 : PropKind::F64);
      return fmt::format("line {} has `{}` in column `{}`, so the column is {} read with {}{}", cc.line, cc.value,
                         column.name, prop_kind_name(column.ty.kind), form_words(form),
                         column.ty.kind != old.kind ? fmt::format(" instead of {}", prop_kind_name(old.kind))
                                                    : std::string());
    }
  }
  // An int64 column meeting a canonical integer past its range widens to
  // uint64, as the graph-file readers widen it; a whole number past 64 bits
  // makes the column text, which keeps such values apart; other conflicts
  // go to float64 while the value is a number, else to text.
  const store::PropType next =
      widen_u64 ? store::PropType::of(PropKind::U64)
      : past_64_bits ? store::PropType::of(PropKind::Utf8)
      : edge_list_float(cc.value) && old.kind != PropKind::F64 ? store::PropType::of(PropKind::F64)
                                                               : store::PropType::of(PropKind::Utf8);
  column.ty = next;
  column.form = NumberForm{};
  if (mixed_signs)
    return fmt::format("line {} has `{}` in column `{}`, a negative integer in a column of integers past the int64 "
                       "range, which no one 64-bit integer type holds, so the column is text, which keeps every value "
                       "exact",
                       cc.line, cc.value, column.name);
  if (past_64_bits)
    return fmt::format("line {} has `{}` in column `{}`, an integer past the 64-bit range, so the column is text, "
                       "which keeps every value exact",
                       cc.line, cc.value, column.name);
  return fmt::format("line {} has `{}` in column `{}`, so it is {} instead of {}", cc.line, cc.value, column.name,
                     prop_kind_name(next.kind), prop_kind_name(old.kind));
}

Result<ImportReport> import_edge_list(std::filesystem::path const& path, std::filesystem::path const& destination,
                                      ImportOptions const& options) {
  return read_edge_list(path, destination, options, edge_list_sniff_options(options));
}

}  // namespace orbel::import
