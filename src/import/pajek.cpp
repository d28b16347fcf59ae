/*
 * Reads a Pajek network file line by line and turns it into recorded node and edge calls.
 * read_pajek declares the label and weight keys, then hands a PajekBody to the piecewise reader.
 * Its parse takes a window of bytes, sends `*` lines to header, which switches the section, and
 * other lines to data, which reads them by that section. The section, the declared count and the
 * vertices listed so far carry over between lines, so vertices must be declared before arcs or
 * edges refer to them. Leaving the vertex section, or ending the input in it, adds the vertices
 * that had no line.
 */
#include "import/pajek.hpp"

#include <cerrno>
#include <algorithm>
#include <limits>
#include <new>

#include <fmt/format.h>

#include "core/try.hpp"
#include "import/edge_lines.hpp"
#include "import/graph_file_pieces.hpp"
#include "import/numbers.hpp"
#include "import/paths.hpp"
#include "import/text.hpp"

namespace orbel::import {

using core::CoreError;
using core::Status;

namespace {

// None holds before the first section and again after *Network; data lines are refused in it.
enum class Section : std::uint8_t { None, Vertices, Arcs, Edges, ArcsList, EdgesList };

// The first white-space separated word of `text`.
std::string_view first_word(std::string_view text, std::string_view* rest = nullptr) {
  // `rest` begins at the white space after the word, untrimmed, so it can be passed to first_word
  // again. Both views point into the caller's text.
  text = detail::trim_unicode(text);
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len = 1;
    // Decoded by character because a Unicode space may take several bytes.
    char32_t c = detail::decode_utf8(text, i, len);
    if (detail::is_unicode_space(c)) break;
    i += len;
  }
  if (rest) *rest = text.substr(i);
  return text.substr(0, i);
}

// The reader state between two lines. Lines of the arc and edge sections
// are cut points; the vertex section is read in order (whether a vertex was
// listed before is state that changes at every line).
class PajekBody : public LineNumberedFile {
 public:
  explicit PajekBody(std::filesystem::path const& path) : LineNumberedFile(path) {}

  // Equal states: scratch buffers aside.
  bool operator==(PajekBody const& o) const {
    return section_ == o.section_ && n_ == o.n_ && vertices_seen_ == o.vertices_seen_ && listed_ == o.listed_;
  }

  // A line of these sections needs only section_ and n_, which such data lines leave unchanged, so
  // reading can start at any of them.
  bool cuttable_section() const { return section_ != Section::None && section_ != Section::Vertices; }

  // A cut falls just after a line feed, so a piece starts with a whole line.
  std::size_t next_cut(std::string_view text, std::size_t from) const {
    if (!cuttable_section()) return std::string_view::npos;
    const std::size_t nl = text.find('\n', from);
    return nl == std::string_view::npos ? nl : nl + 1;
  }

  // Reads the lines that begin before `stop`, the last one in full even if it ends beyond.
  // Finished means the end of the input or an error, Reached that `stop` or a newly cuttable
  // section was met, and NeedMore that the bytes ran out within a line or before `stop`.
  PieceEnd parse(PieceText const& text, std::size_t from, std::size_t stop, RecordedCalls& out) {
    PieceEnd end;
    std::string_view bytes = text.bytes;
    std::size_t pos = from;
    std::uint64_t lines = 0;
    bool cut_open = false;
    auto finish = [&](Status st) {
      end.outcome = PieceEnd::Outcome::Finished;
      end.end = pos;
      end.lines = lines;
      if (!st) {
        // A failure set by at_line carries its line and wins over the empty error in `st`; an
        // error from elsewhere passes on unchanged.
        if (failure_) {
          end.line_error = std::move(failure_);
          // Moving from an optional leaves it engaged, so it is reset by hand.
          failure_.reset();
        } else {
          end.error = std::move(st).error();
        }
      }
      return end;
    };
    while (pos < stop) {
      if (pos == bytes.size()) {
        if (!text.ends_input) break;
        // The end of the input.
        Status st;
        // No header follows to close the vertex section here, so it is closed now.
        if (section_ == Section::Vertices) st = finish_vertices(out);
        if (st && !vertices_seen_) {
          st = std::unexpected(CoreError::format(fmt::format("{}: no *Vertices section", core::path_text(*path_))));
        }
        return finish(st);
      }
      std::size_t nl = bytes.find('\n', pos);
      // A line without its line feed may go on in bytes not yet loaded; pos stays at its start so
      // that it is read again whole.
      if (nl == std::string_view::npos && !text.ends_input) break;
      std::string_view raw = nl == std::string_view::npos ? bytes.substr(pos) : bytes.substr(pos, nl - pos);
      if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
      // Counted from the start of the piece, since the lines before the piece are not known here.
      line_ = lines;
      if (!detail::is_valid_utf8(raw))
        return finish(std::unexpected(at_line("the line is not valid UTF-8 (a Pajek file is read as UTF-8 text)")));
      const std::size_t next = nl == std::string_view::npos ? bytes.size() : nl + 1;
      std::string_view line = detail::trim_unicode(raw);
      Status st;
      // Taken before header can change the section, to tell whether this line opened a cuttable
      // one.
      const bool cuttable = cuttable_section();
      const bool is_header = !line.empty() && line[0] == '*';
      if (!line.empty() && line[0] != '%') st = is_header ? header(line.substr(1), out) : data(line, out);
      // Moved on before the status is checked, so a line that fails in header or data is still
      // counted in end.lines; line_ keeps its own index.
      pos = next;
      if (nl != std::string_view::npos) ++lines;
      if (!st) return finish(st);
      // A piece read without cuts (the vertex section) ends where lines
      // become cut points, so the rest of its window can be cut.
      if (is_header && stop == std::numeric_limits<std::size_t>::max() && !cuttable && cuttable_section()) {
        cut_open = true;
        break;
      }
    }
    // Stopping at a newly opened section also leaves pos before `stop`, so cut_open keeps it from
    // being taken for a lack of bytes.
    end.outcome = pos < stop && !cut_open ? PieceEnd::Outcome::NeedMore : PieceEnd::Outcome::Reached;
    end.end = pos;
    end.lines = lines;
    return end;
  }

 private:
  std::uint64_t line_ = 0;  // line feeds before the current line, from the piece start
  Section section_ = Section::None;
  // The count from the latest *Vertices and the highest vertex number accepted. While it is 0,
  // vertex refuses every token.
  std::uint64_t n_ = 0;
  // Bit v: vertex v had its own line. Grown to the largest vertex listed, not
  // to the declared count: a short file may declare billions of vertices.
  std::vector<bool> listed_;
  // Stays set after later sections begin; only the end of the input asks for it.
  bool vertices_seen_ = false;
  std::vector<std::string> tokens_;
  std::vector<Attr> attrs_;
  std::optional<PieceEnd::LineError> failure_;

  // A failure on the current line, placed once the lines before it are known.
  CoreError at_line(std::string message, CoreError (*make)(std::string) = &CoreError::format) {
    // The message goes into failure_, and the error returned is an empty carrier that finish
    // replaces. `make` picks the kind of error to build later.
    failure_ = PieceEnd::LineError{line_, std::move(message), make};
    return CoreError::format({});
  }

  Status header(std::string_view after_star, RecordedCalls& visitor) {
    std::string_view rest;
    // Lower-cased, so `*VERTICES` and `*Vertices` are the same; first_word trims, so `* Vertices`
    // works too.
    const std::string word = detail::ascii_lower(first_word(after_star, &rest));
    // Must come before the branches below: they replace n_ and section_, which still describe the
    // section being closed.
    if (section_ == Section::Vertices) ORBEL_TRY_VOID(finish_vertices(visitor));
    if (word == "network") {
      section_ = Section::None;
    } else if (word == "vertices") {
      const std::string_view word = first_word(rest);
      auto count = parse_u64_text(word);
      if (!count) return std::unexpected(vertex_count_error(word));
      // Tested before n_ is set, as n_ later decides how many nodes are made and how far listed_
      // may grow.
      if (*count > kPajekVertexLimit) {
        return std::unexpected(
            at_line(fmt::format("*Vertices {} exceeds the node limit ({})", *count, kPajekVertexLimit),
                    &CoreError::limit));
      }
      // clear alone would keep the memory of an earlier vertex section.
      listed_.clear();
      listed_.shrink_to_fit();
      n_ = *count;
      vertices_seen_ = true;
      section_ = Section::Vertices;
    } else if (word == "arcs") {
      section_ = Section::Arcs;
    } else if (word == "edges") {
      section_ = Section::Edges;
    } else if (word == "arcslist") {
      section_ = Section::ArcsList;
    } else if (word == "edgeslist") {
      section_ = Section::EdgesList;
    } else {
      return std::unexpected(at_line(fmt::format("Pajek section *{} is not supported", word), &CoreError::unsupported));
    }
    return {};
  }

  // What is wrong with the word after *Vertices, which is no count.
  CoreError vertex_count_error(std::string_view word) {
    // Returning here also lets the lines below look at word[0].
    if (word.empty()) return at_line("*Vertices needs a count: the number of vertices, as in `*Vertices 34`");
    // The cut at 40 bytes may split a character, hence the pass through lossy_utf8.
    const std::string shown =
        word.size() > 40 ? core::lossy_utf8(word.substr(0, 40)) + "…" : core::lossy_utf8(word);
    // An optional sign and at least one digit. Such a word got here because parse_u64_text refused
    // it: `-5` for its minus, `18446744073709551616` for its size.
    const bool digits = std::all_of(word.begin() + (word[0] == '-' || word[0] == '+'), word.end(),
                                    [](char c) { return c >= '0' && c <= '9'; }) &&
                        word.size() > (word[0] == '-' || word[0] == '+' ? 1u : 0u);
    if (digits && word[0] == '-')
      return at_line(fmt::format("*Vertices {}: the count of vertices cannot be negative", shown));
    if (digits)
      return at_line(fmt::format("*Vertices {} exceeds the node limit ({})", shown, kPajekVertexLimit),
                     &CoreError::limit);
    return at_line(fmt::format("*Vertices `{}`: the count of vertices must be a whole number", shown));
  }

  // Gives back the number rather than the token, so `007` and `7` name the same vertex once the
  // callers write it out again.
  core::Result<std::uint64_t> vertex(std::string const& token) {
    auto v = parse_u64_text(token);
    if (!v || *v < 1 || *v > n_) {
      return std::unexpected(at_line(fmt::format("vertex `{}` is not a number between 1 and {}", token, n_)));
    }
    return *v;
  }

  Status data(std::string_view line, RecordedCalls& visitor) {
    if (section_ == Section::None) return std::unexpected(at_line("data before *Vertices"));
    // parse passes only trimmed lines that are not empty, so there is at least one token and
    // tokens_[0] exists below.
    split_pajek_tokens(line, tokens_);
    attrs_.clear();
    switch (section_) {
      case Section::Vertices: {
        ORBEL_TRY(std::uint64_t v, vertex(tokens_[0]));
        const std::string id = std::to_string(v);
        if (v < listed_.size() && listed_[v]) return std::unexpected(at_line(fmt::format("vertex {} is listed twice", id)));
        if (v >= listed_.size()) {
          try {
            // Doubles, but not past n_ + 1 and never below v + 1. With n_ = 1000, size 8 and v = 8
            // it grows to 16; with v = 900 it grows to 901. Bit 0 is unused, as vertices count
            // from 1.
            listed_.resize(std::max<std::uint64_t>(v + 1, std::min<std::uint64_t>(2 * listed_.size(), n_ + 1)));
          } catch (std::bad_alloc const&) {
            return std::unexpected(at_line("not enough memory to track the vertices", &CoreError::limit));
          }
        }
        listed_[v] = true;
        std::optional<Position> position;
        // The order is number, label, x, y. Coordinates that are missing or do not both read as
        // numbers leave the node without a position, and the line still counts.
        if (tokens_.size() >= 4) {
          auto x = edge_list_float(tokens_[2]);
          auto y = edge_list_float(tokens_[3]);
          if (x && y) position = Position{*x, *y};
        }
        // Moved, not copied: a label may be most of a large file.
        if (tokens_.size() >= 2 && tokens_[1] != id)
          attrs_.push_back(Attr{"@label", std::move(tokens_[1]), ValueKind::Quoted});
        return visitor.node(id, attrs_, position);
      }
      case Section::Arcs:
      case Section::Edges: {
        if (tokens_.size() < 2) return std::unexpected(at_line("an arc or edge needs two vertices"));
        ORBEL_TRY(std::uint64_t s, vertex(tokens_[0]));
        ORBEL_TRY(std::uint64_t t, vertex(tokens_[1]));
        // A third word that is no number is passed over, and the edge gets no weight. The weight
        // is handed on as written.
        if (tokens_.size() >= 3 && edge_list_float(tokens_[2])) {
          attrs_.push_back(Attr{"@weight", tokens_[2], ValueKind::Plain});
        }
        return visitor.edge(std::to_string(s), std::to_string(t), std::nullopt, attrs_,
                            section_ == Section::Arcs ? kEdgeDirected : kEdgeUndirected);
      }
      case Section::ArcsList:
      case Section::EdgesList: {
        ORBEL_TRY(std::uint64_t s, vertex(tokens_[0]));
        const std::string source = std::to_string(s);
        const std::uint8_t direction = section_ == Section::ArcsList ? kEdgeDirected : kEdgeUndirected;
        // The first vertex is joined to each one after it: `1 2 3` gives 1 to 2 and 1 to 3. A line
        // with one vertex is checked and adds no edge.
        for (std::size_t i = 1; i < tokens_.size(); ++i) {
          ORBEL_TRY(std::uint64_t t, vertex(tokens_[i]));
          ORBEL_TRY_VOID(visitor.edge(source, std::to_string(t), std::nullopt, {}, direction));
        }
        return {};
      }
      // Already refused at the top; the case completes the switch.
      case Section::None:
        break;
    }
    return {};
  }

  // Every declared vertex without a line of its own becomes a node.
  Status finish_vertices(RecordedCalls& out) {
    // Runs once for each vertex section, after its last line, when listed_ is complete.
    out.numbered_nodes(n_, std::move(listed_));
    // A moved-from vector has no specified content, so it is emptied for the next section.
    listed_ = {};
    return {};
  }
};

}  // namespace

// Quotes are dropped and white space between them is kept: `1 "New York" 0.5` gives `1`, `New
// York`, `0.5`. A quote may also open inside a word, `""` gives an empty token, and an unclosed
// quote runs to the end of the line.
void split_pajek_tokens(std::string_view line, std::vector<std::string>& out) {
  out.clear();
  // Each token is first found, then copied once into a string of its own
  // size: a label that is most of a large file is not grown by doubling.
  std::size_t start = 0;
  bool in_token = false, quoting = false;
  auto emit = [&](std::size_t end) {
    std::string_view span = line.substr(start, end - start);
    std::string token;
    // Reserves the exact size, the span less its quotes, so the loop below does not reallocate.
    token.reserve(span.size() - static_cast<std::size_t>(std::count(span.begin(), span.end(), '"')));
    for (char c : span)
      if (c != '"') token.push_back(c);
    out.push_back(std::move(token));
  };
  for (std::size_t i = 0; i < line.size();) {
    std::size_t len = 1;
    const char32_t c = detail::decode_utf8(line, i, len);
    if (c == U'"') {
      if (!in_token) start = i;
      quoting = !quoting;
      in_token = true;
    } else if (!quoting && detail::is_unicode_space(c)) {
      if (in_token) emit(i);
      in_token = false;
    } else {
      if (!in_token) start = i;
      in_token = true;
    }
    i += len;
  }
  // The last token has no white space after it to end it.
  if (in_token) emit(line.size());
}

Status read_pajek(std::filesystem::path const& path, ByteCounter progress, GraphFileVisitor& visitor,
                  GraphFileReadOptions const& options) {
  // The ids must match the ones data puts on its attributes, `@label` on nodes and `@weight` on
  // edges.
  visitor.declare_key(false, "@label", "label", store::PropType::of(store::PropKind::Utf8), std::nullopt);
  visitor.declare_key(true, "@weight", "weight", store::PropType::of(store::PropKind::F64), std::nullopt);
  ORBEL_TRY(auto input, open_input(path, std::move(progress)));
  return read_graph_file_in_pieces(input, PajekBody(path), visitor, options.piece_bytes, options.budget);
}

}  // namespace orbel::import
