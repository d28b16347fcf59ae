#pragma once
// Parallel reading of a graph file's body in pieces, for the readers whose
// body is a long run of small elements (GML, GraphML, GEXF, Pajek lines).
//
// The decompressed text is read in windows. Each window is cut at cut points
// the format names (the start of a `node`/`edge` element, a Pajek arc line;
// found by a plain text search) into pieces of at least `piece_bytes`. The
// first piece starts from the true reader state; every other piece is
// parsed at the same time on the pool from the state the last cut was met
// with, and its visitor calls are recorded. The pieces are then checked in
// order: a piece counts only if the piece before it stopped exactly at its
// cut with exactly the state it assumed; otherwise (the cut lay inside a
// comment, a string or a nested list, or the state changed) it is parsed
// again from where the one before it really stopped. So the calls reach the
// visitor in the order, and with the values, a single pass from the start
// would make, and the first failure is the one that pass would meet,
// whatever the thread count. While one window is checked and replayed, the
// next is read and parsed from its last cut.
//
// Memory: two windows of about 32 pieces and their recorded calls, whatever
// the file's size; an element larger than a window grows it, and the growth
// (with the copies its value makes on its way to the sink) is reserved from
// the budget as it grows: a value too large for it is refused with its file,
// line and field before the memory is spent.
//
// A parser `P` is a copyable value holding the reader state and provides
//   bool operator==(P const&) const;          // the same state
//   std::size_t next_cut(std::string_view text, std::size_t from) const;
//   PieceEnd parse(PieceText const& text, std::size_t from, std::size_t stop, RecordedCalls& out);
//   std::string line_text(std::uint64_t line, std::string_view message) const;
//   core::CoreError read_error(std::uint64_t offset, InputError const& error) const;
//   // The refusal of a value that outgrew the budget: `what` said of the
//   // field open at the end of `element`, which starts at `line` / `offset`.
//   std::string large_value_text(std::uint64_t line, std::uint64_t offset, std::string_view element,
//                                std::string_view what) const;
// `parse` reads whole elements from `from` while the next one begins before
// `stop`; it may read past `stop` to finish one, never past the text. With
// no stop (the end) it may also stop where cut points begin.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <tbb/parallel_invoke.h>

#include "core/budget.hpp"
#include "core/error.hpp"
#include "core/pool.hpp"
#include "import/graph_file_import.hpp"
#include "import/input.hpp"

namespace orbel::import {

// The error texts of a format whose errors name a line, "{path}:{line}:
// {message}", and its read failures wrapped with the file's path; the bodies
// of such formats derive from it.
class LineNumberedFile {
 public:
  explicit LineNumberedFile(std::filesystem::path const& path) : path_(&path) {}
  std::string line_text(std::uint64_t line, std::string_view message) const;
  core::CoreError read_error(std::uint64_t offset, InputError const& error) const;
  std::string large_value_text(std::uint64_t line, std::uint64_t offset, std::string_view element,
                               std::string_view what) const;

 protected:
  std::filesystem::path const* path_;
};

// Visitor calls kept in order, replayed into another visitor later. Every
// call succeeds here; the real visitor's answer comes at replay.
class RecordedCalls final : public GraphFileVisitor {
 public:
  void declare_key(bool for_edges, std::string_view id, std::string_view name, std::optional<store::PropType> type,
                   std::optional<std::string> default_value) override;
  void declare_directed(bool directed, std::string_view evidence) override;
  void note(std::string text) override;
  void record_begins(std::uint64_t line_feeds) override { pending_line_ = line_feeds; }
  core::Status node(std::string_view id, std::span<const Attr> attrs, std::optional<Position> position) override;
  core::Status edge(std::string_view source, std::string_view target, std::optional<std::string_view> id,
                    std::span<const Attr> attrs, std::uint8_t direction) override;
  core::Status expect_nodes(std::uint64_t more) override;

  // Announces and then declares the nodes "1" ... "n" whose bit in `listed`
  // is not set, in order. Kept as one call, so that the visitor can refuse
  // a huge count before a node of it exists anywhere.
  void numbered_nodes(std::uint64_t n, std::vector<bool> listed);

  std::size_t size() const { return calls_.size(); }
  // Drops the calls from the n-th on.
  void truncate(std::size_t n);
  void clear() { truncate(0); }
  // Replays every call in order; the first failure ends it. A record's line
  // feeds are counted on from `line_feeds_before`, those before the piece.
  core::Status replay(GraphFileVisitor& to, std::uint64_t line_feeds_before = 0) const;

 private:
  enum class Kind : std::uint8_t { DeclareKey, DeclareDirected, Note, Node, Edge, ExpectNodes, NumberedNodes };
  struct Call {
    Kind kind = Kind::Node;
    std::uint8_t direction = 0;
    bool flag = false;  // for_edges, directed, has a position, has an edge ID
    bool has_default = false;
    std::uint32_t attr_count = 0;
    std::size_t attr_begin = 0;
    std::size_t text_begin = 0;
    std::uint32_t len[3] = {0, 0, 0};
    double x = 0, y = 0;
    std::uint64_t n = 0;  // expect_nodes' count, or the index into types_
    std::optional<std::uint64_t> line_feeds;  // a node's or edge's, where the reader counts lines
  };
  std::optional<std::uint64_t> pending_line_;
  std::vector<Call> calls_;
  std::vector<Attr> attrs_;
  std::string text_;
  std::vector<std::optional<store::PropType>> types_;
  std::vector<std::vector<bool>> listed_;

  Call& push(Kind kind, std::initializer_list<std::string_view> texts);
  std::string_view text(Call const& c, int i) const;
};

// The window a piece is parsed in: decompressed bytes from absolute offset
// `base`; `ends_input` when nothing follows them.
struct PieceText {
  std::string_view bytes;
  std::uint64_t base = 0;
  bool ends_input = false;
};

// How a piece's parse stopped.
struct PieceEnd {
  enum class Outcome : std::uint8_t {
    Reached,   // the next element begins at `end`, at or after the stop
    NeedMore,  // the element at `end` runs past the window's bytes
    Finished,  // the body is over (or failed: `error`)
  };
  Outcome outcome = Outcome::Reached;
  std::size_t end = 0;
  std::uint64_t lines = 0;  // line feeds consumed from the start to `end`
  std::optional<core::CoreError> error;
  // An error whose line is only known once the lines before the piece are:
  // its line counted from the piece start (0 for the first line), its
  // message and the kind of error it becomes.
  struct LineError {
    std::uint64_t line = 0;
    std::string message;
    core::CoreError (*make)(std::string) = &core::CoreError::format;
  };
  std::optional<LineError> line_error;
};

inline constexpr std::size_t kGraphFileReadRequest = 1u << 20;

// The copies a value of a large element makes (the window, its remainder,
// the parsed text, the recorded call, the sink's column), by which its
// window's growth is reserved.
inline constexpr std::uint64_t kLargeElementCopies = 5;

// The field whose value runs to the end of `element` (a node or edge whose
// text outgrew its window), as an error names it: the key of an open GraphML
// <data> or GEXF <attvalue>, else the word before the last opening quote
// (a GML key; a Pajek vertex's label), else "a value".
std::string open_value_field(std::string_view element);

namespace detail {

struct ParsedPiece {
  RecordedCalls calls;
  PieceEnd end;
};

// One window of text, its cuts and its pieces as parsed on the pool.
template <class P>
struct Round {
  std::string window;
  std::uint64_t base = 0;  // absolute offset of window[0]
  bool eof = false;        // the window ends the input
  bool failed = false;     // ... or ends where a read failed
  std::vector<std::size_t> cuts, stops;
  std::vector<ParsedPiece> pieces;
  std::vector<P> ends;
  std::optional<P> first;    // the state the first piece was parsed from
  std::optional<P> assumed;  // ... and the others
  std::size_t count = 0;
};

inline constexpr std::size_t kToTheEnd = std::numeric_limits<std::size_t>::max();

// Cuts the window from `start` and parses every piece on the pool: the
// first from `first`, the others from `body` (only the first, up to the
// first cut, when there is none yet).
template <class P>
void parse_round(Round<P>& r, std::size_t start, P const& first, std::optional<P> const& body,
                 std::size_t piece_bytes) {
  r.cuts.assign(1, start);
  for (std::size_t at = body ? start + piece_bytes : start; at < r.window.size();) {
    const std::size_t c = first.next_cut(r.window, at);
    if (c >= r.window.size() || c <= r.cuts.back()) break;
    r.cuts.push_back(c);
    if (!body) break;
    at = c + piece_bytes;
  }
  // Piece k runs from cut k to cut k + 1. Unless the input has ended, the
  // bytes after the last cut wait for the next window, where they are
  // followed by what comes next; without a cut the one piece runs on.
  r.count = r.cuts.size() - 1;
  if (r.count == 0 || (r.eof && body)) ++r.count;
  if (!body) r.count = 1;
  r.stops.resize(r.count);
  for (std::size_t k = 0; k < r.count; ++k) r.stops[k] = k + 1 < r.cuts.size() ? r.cuts[k + 1] : kToTheEnd;
  r.pieces.resize(std::max(r.pieces.size(), r.count));
  r.first = first;
  r.assumed = body;
  r.ends.clear();
  r.ends.resize(r.count, body ? *body : first);
  r.ends[0] = first;
  const PieceText text{r.window, r.base, r.eof};
  core::parallel_for(0, r.count, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) {
      r.pieces[k].calls.clear();
      r.pieces[k].end = r.ends[k].parse(text, r.cuts[k], r.stops[k], r.pieces[k].calls);
    }
  });
}

// Where the true state stands after a round's replay.
struct Replayed {
  std::optional<core::Status> done;  // the body ended (or failed)
  std::size_t pos = 0;               // in the round's window
  bool need_more = false;
  bool progressed = false;
};

// Checks the pieces in order against the true state at `pos` and feeds
// their calls to the visitor; a piece whose cut or assumed state was wrong
// is parsed again from where the one before it stopped.
template <class P>
Replayed replay_round(Round<P>& r, std::size_t pos, P& state, std::optional<P>& body, std::uint64_t& lines,
                      GraphFileVisitor& visitor) {
  Replayed out;
  const PieceText text{r.window, r.base, r.eof};
  const std::size_t start = pos;
  for (std::size_t k = 0; k < r.count; ++k) {
    // A piece wholly behind the true position (the one before it ran past
    // its cut) adds nothing.
    if (pos >= r.stops[k]) continue;
    ParsedPiece& piece = r.pieces[k];
    const bool valid = pos == r.cuts[k] && (k == 0 ? state == *r.first : r.assumed && state == *r.assumed);
    if (!valid) {
      // Parsed in place: the true state may hold a large element's text.
      piece.calls.clear();
      piece.end = state.parse(text, pos, r.stops[k], piece.calls);
    }
    if (auto st = piece.calls.replay(visitor, lines); !st) {
      out.done = std::move(st);
      return out;
    }
    PieceEnd& e = piece.end;
    if (e.line_error) {
      out.done = std::unexpected(e.line_error->make(state.line_text(1 + lines + e.line_error->line, e.line_error->message)));
      return out;
    }
    if (e.error) {
      out.done = std::unexpected(std::move(*e.error));
      return out;
    }
    pos = e.end;
    lines += e.lines;
    if (valid) state = std::move(r.ends[k]);
    if (e.outcome == PieceEnd::Outcome::Finished) {
      out.done = core::Status{};
      return out;
    }
    if (e.outcome == PieceEnd::Outcome::NeedMore) {
      out.need_more = true;
      break;
    }
    if (pos == r.stops[k]) {
      body = state;
      if (k + 1 < r.count && !(r.assumed && state == *r.assumed)) {
        // The state at the cuts has changed (a GEXF file passing from its
        // nodes to its edges): the pieces left are parsed again side by
        // side, from the new one.
        r.assumed = state;
        core::parallel_for(k + 1, r.count, 1, [&](std::size_t lo, std::size_t hi) {
          for (std::size_t j = lo; j < hi; ++j) {
            r.ends[j] = state;
            r.pieces[j].calls.clear();
            r.pieces[j].end = r.ends[j].parse(text, r.cuts[j], r.stops[j], r.pieces[j].calls);
          }
        });
      }
    }
  }
  out.pos = pos;
  out.progressed = pos != start;
  return out;
}

}  // namespace detail

template <class P>
core::Status read_graph_file_in_pieces(InputReader& input, P const& initial, GraphFileVisitor& visitor,
                                       std::size_t piece_bytes, core::MemoryBudget const* budget = nullptr) {
  piece_bytes = std::max<std::size_t>(piece_bytes, 1);
  const std::size_t round_bytes = std::max<std::size_t>(32 * piece_bytes, 64u << 10);
  bool eof = false;
  std::optional<InputError> failure;
  // Reads in requests smaller than the input's own buffers, so that a failing
  // read leaves exactly the bytes a reader of small requests would have had.
  auto fill = [&](detail::Round<P>& r, std::size_t need) {
    while (!eof && !failure && r.window.size() < need) {
      const std::size_t old = r.window.size();
      std::expected<std::size_t, InputError> got = 0;
      r.window.resize_and_overwrite(old + kGraphFileReadRequest, [&](char* data, std::size_t) {
        got = input.read(std::span<char>(data + old, kGraphFileReadRequest));
        return old + (got ? *got : 0);
      });
      if (!got) failure = got.error();
      else if (*got == 0) eof = true;
    }
    r.eof = eof;
    r.failed = failure.has_value();
  };

  P state = initial;
  std::optional<P> body;  // the state the last cut was met with
  std::uint64_t lines = 0;  // line feeds before the true position
  detail::Round<P> cur, next;
  fill(cur, round_bytes);
  detail::parse_round(cur, 0, state, body, piece_bytes);
  std::size_t pos = 0;  // the true position in cur.window
  std::size_t want = round_bytes;
  core::MemoryReservation large;  // held while an element outgrows its window
  for (;;) {
    // When this window's pieces end at a cut, the next window starts there:
    // it is read and parsed from the last cut's state while this one is
    // checked and replayed.
    const std::size_t last_stop = cur.stops[cur.count - 1];
    const bool ahead = !cur.eof && !cur.failed && body && last_stop != detail::kToTheEnd;
    detail::Replayed done;
    if (ahead) {
      next.window.assign(cur.window, last_stop);
      next.base = cur.base + last_stop;
      const std::optional<P> assumed = body;
      tbb::parallel_invoke(
          [&] {
            fill(next, round_bytes);
            detail::parse_round(next, 0, *assumed, assumed, piece_bytes);
          },
          [&] { done = detail::replay_round(cur, pos, state, body, lines, visitor); });
    } else {
      done = detail::replay_round(cur, pos, state, body, lines, visitor);
    }
    if (done.done) return std::move(*done.done);
    if (done.need_more && cur.failed) {
      return std::unexpected(state.read_error(cur.base + cur.window.size(), *failure));
    }
    // A window that made no progress is too small for the element at its
    // start: the next one is twice as large.
    want = done.progressed ? round_bytes : 2 * std::max(want, cur.window.size() - done.pos);
    if (want <= round_bytes) {
      large.release();
    } else if (budget != nullptr) {
      large.release();
      auto held = budget->reserve(kLargeElementCopies * want, "a large value");
      if (!held) {
        const std::string_view element = std::string_view(cur.window).substr(done.pos);
        return std::unexpected(core::CoreError::limit(state.large_value_text(
            1 + lines, cur.base + done.pos, element,
            fmt::format("grows past {} MiB, more than the memory budget holds ({})", element.size() >> 20,
                        held.error().text()))));
      }
      large = std::move(*held);
    }
    const std::uint64_t at = cur.base + done.pos;
    if (ahead && at >= next.base) {
      pos = static_cast<std::size_t>(at - next.base);
      std::swap(cur, next);
      continue;
    }
    // The window from the true position on, then whatever was read after it.
    std::string rest(cur.window, done.pos);
    if (ahead) rest.append(next.window, cur.window.size() - last_stop);
    cur.window = std::move(rest);
    cur.base = at;
    fill(cur, want);
    detail::parse_round(cur, 0, state, body, piece_bytes);
    pos = 0;
  }
}

}  // namespace orbel::import
