#pragma once
// Parallel reading of a graph file's body in pieces, for the readers whose
// body is a long run of small node and edge elements (GML, GraphML, GEXF).
//
// The decompressed text is read in windows. Each window is cut at cut points
// the format names (the start of a `node`/`edge` element, found by a plain
// text search) into pieces of at least `piece_bytes`. The first piece starts
// from the true reader state; every other piece is parsed at the same time
// on the pool from the state the last cut was seen with, and its visitor
// calls are recorded. The pieces are then checked in order: a piece counts
// only if the piece before it stopped exactly at its cut with exactly the
// state it assumed; otherwise (the cut lay inside a comment, a string or a
// nested list, or the state changed) it is parsed again from where the one
// before it really stopped. So the calls reach the visitor in the order, and
// with the values, a single pass from the start would make, and the first
// failure is the one that pass would meet, whatever the thread count.
//
// A parser `P` is a copyable value holding the reader state and provides
//   bool operator==(P const&) const;          // the same state
//   std::size_t next_cut(std::string_view text, std::size_t from) const;
//   PieceEnd parse(PieceText const& text, std::size_t from, std::size_t stop, RecordedCalls& out);
//   core::CoreError line_error(std::uint64_t line, std::string message) const;
//   core::CoreError read_error(std::uint64_t offset, InputError const& error) const;
// `parse` reads whole elements from `from` while the next one begins before
// `stop`; it may read past `stop` to finish one, never past the text.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/pool.hpp"
#include "import/graph_file_import.hpp"
#include "import/input.hpp"

namespace orbel::import {

// Visitor calls kept in order, replayed into another visitor later. Every
// call succeeds here; the real visitor's answer comes at replay.
class RecordedCalls final : public GraphFileVisitor {
 public:
  void declare_key(bool for_edges, std::string_view id, std::string_view name, std::optional<store::PropType> type,
                   std::optional<std::string> default_value) override;
  void declare_directed(bool directed, std::string_view evidence) override;
  void note(std::string text) override;
  core::Status node(std::string_view id, std::span<const Attr> attrs, std::optional<Position> position) override;
  core::Status edge(std::string_view source, std::string_view target, std::optional<std::string_view> id,
                    std::span<const Attr> attrs, std::uint8_t direction) override;
  core::Status expect_nodes(std::uint64_t more) override;

  std::size_t size() const { return calls_.size(); }
  // Drops the calls from the n-th on.
  void truncate(std::size_t n);
  void clear() { truncate(0); }
  // Replays every call in order; the first failure ends it.
  core::Status replay(GraphFileVisitor& to) const;

 private:
  enum class Kind : std::uint8_t { DeclareKey, DeclareDirected, Note, Node, Edge, ExpectNodes };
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
  };
  std::vector<Call> calls_;
  std::vector<Attr> attrs_;
  std::string text_;
  std::vector<std::optional<store::PropType>> types_;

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
  // its line counted from the piece start (0 for the first line).
  std::optional<std::pair<std::uint64_t, std::string>> line_error;
};

inline constexpr std::size_t kGraphFileReadRequest = 1u << 20;

namespace detail {

struct ParsedPiece {
  RecordedCalls calls;
  PieceEnd end;
};

}  // namespace detail

template <class P>
core::Status read_graph_file_in_pieces(InputReader& input, P const& initial, GraphFileVisitor& visitor,
                                       std::size_t piece_bytes) {
  piece_bytes = std::max<std::size_t>(piece_bytes, 1);
  const std::size_t round_bytes = std::max<std::size_t>(32 * piece_bytes, 64u << 10);
  std::string window;
  std::uint64_t base = 0;  // absolute offset of window[0]
  bool eof = false;
  std::optional<InputError> read_failure;
  std::size_t pos = 0;      // where the true state stands in the window
  std::uint64_t lines = 0;  // line feeds before pos
  P state = initial;
  std::optional<P> body;  // the state the last cut was met with
  std::size_t want = round_bytes;

  // Reads in requests smaller than the input's own buffers, so that a failing
  // read leaves exactly the bytes a reader of small requests would have had.
  auto read_more = [&](std::size_t need) {
    while (!eof && !read_failure && window.size() - pos < need) {
      const std::size_t old = window.size();
      std::expected<std::size_t, InputError> got = 0;
      window.resize_and_overwrite(old + kGraphFileReadRequest, [&](char* data, std::size_t) {
        got = input.read(std::span<char>(data + old, kGraphFileReadRequest));
        return old + (got ? *got : 0);
      });
      if (!got) read_failure = got.error();
      else if (*got == 0) eof = true;
    }
  };

  std::vector<std::size_t> cuts, stops;
  std::vector<detail::ParsedPiece> pieces;
  std::vector<P> ends;
  for (;;) {
    read_more(want);
    const PieceText text{window, base, eof};
    constexpr std::size_t kToTheEnd = std::numeric_limits<std::size_t>::max();
    // Cuts at least piece_bytes apart. Until a cut has been met in order its
    // state is unknown, so the text up to the first one is read alone.
    cuts.assign(1, pos);
    for (std::size_t at = body ? pos + piece_bytes : pos; at < window.size();) {
      const std::size_t c = state.next_cut(window, at);
      if (c >= window.size() || c <= cuts.back()) break;
      cuts.push_back(c);
      if (!body) break;
      at = c + piece_bytes;
    }
    // Piece k runs from cut k to cut k + 1. Unless the input has ended, the
    // bytes after the last cut wait for the next window, where they are
    // followed by what comes next; without a cut the one piece runs on.
    std::size_t count = cuts.size() - 1;
    if (count == 0 || (eof && body)) ++count;
    if (!body) count = 1;
    stops.resize(count);
    for (std::size_t k = 0; k < count; ++k) stops[k] = k + 1 < cuts.size() ? cuts[k + 1] : kToTheEnd;

    pieces.resize(std::max(pieces.size(), count));
    ends.clear();
    ends.resize(count, body ? *body : state);
    std::optional<P> assumed = body;
    if (count > 1) {
      core::parallel_for(1, count, 1, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t k = lo; k < hi; ++k) {
          pieces[k].calls.clear();
          pieces[k].end = ends[k].parse(text, cuts[k], stops[k], pieces[k].calls);
        }
      });
    }

    const std::size_t start_pos = pos;
    bool need_more = false;
    for (std::size_t k = 0; k < count; ++k) {
      detail::ParsedPiece& piece = pieces[k];
      // The first piece starts from the true state; a later one is parsed
      // again from where the one before it stopped when its cut or its
      // assumed state was wrong.
      if (k == 0 || pos != cuts[k] || !(state == *assumed)) {
        ends[k] = state;
        piece.calls.clear();
        piece.end = ends[k].parse(text, pos, stops[k], piece.calls);
      }
      if (auto st = piece.calls.replay(visitor); !st) return st;
      PieceEnd& e = piece.end;
      if (e.line_error) {
        return std::unexpected(state.line_error(1 + lines + e.line_error->first, std::move(e.line_error->second)));
      }
      if (e.error) return std::unexpected(std::move(*e.error));
      pos = e.end;
      lines += e.lines;
      state = std::move(ends[k]);
      if (e.outcome == PieceEnd::Outcome::Finished) return {};
      if (e.outcome == PieceEnd::Outcome::NeedMore) {
        need_more = true;
        break;
      }
      if (pos == stops[k]) body = state;
    }
    if (need_more && read_failure) return std::unexpected(state.read_error(base + window.size(), *read_failure));
    // A window that made no progress is too small for the element at its
    // start: the next one is twice as large.
    want = pos == start_pos ? 2 * std::max(want, window.size() - pos) : round_bytes;
    if (pos > 0) {
      window.erase(0, pos);
      base += pos;
      pos = 0;
    }
  }
}

}  // namespace orbel::import
