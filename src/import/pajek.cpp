#include "import/pajek.hpp"

#include <cerrno>
#include <algorithm>
#include <new>

#include <fmt/format.h>

#include "core/try.hpp"
#include "import/edge_lines.hpp"
#include "import/numbers.hpp"
#include "import/paths.hpp"
#include "import/text.hpp"

namespace orbel::import {

using core::CoreError;
using core::Status;

namespace {

constexpr std::size_t kPajekBuffer = 256u << 10;

enum class Section : std::uint8_t { None, Vertices, Arcs, Edges, ArcsList, EdgesList };

// Physical lines of the input without their line feed and a carriage return
// before it.
class Lines {
 public:
  explicit Lines(InputReader input) : input_(std::move(input)) {}

  // False at the end of input.
  std::expected<bool, InputError> next(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
      if (pos_ == buf_.size()) {
        if (eof_) break;
        buf_.resize(kPajekBuffer);
        pos_ = 0;
        auto n = input_.read(std::span<char>(buf_.data(), buf_.size()));
        if (!n) {
          buf_.clear();
          return std::unexpected(n.error());
        }
        buf_.resize(*n);
        if (*n == 0) {
          eof_ = true;
          break;
        }
      }
      any = true;
      const std::size_t nl = buf_.find('\n', pos_);
      if (nl == std::string::npos) {
        line.append(buf_, pos_, std::string::npos);
        pos_ = buf_.size();
        continue;
      }
      line.append(buf_, pos_, nl - pos_);
      pos_ = nl + 1;
      break;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
  }

 private:
  InputReader input_;
  std::string buf_;
  std::size_t pos_ = 0;
  bool eof_ = false;
};

// The first white-space separated word of `text`.
std::string_view first_word(std::string_view text, std::string_view* rest = nullptr) {
  text = detail::trim_unicode(text);
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len = 1;
    char32_t c = detail::decode_utf8(text, i, len);
    if (detail::is_unicode_space(c)) break;
    i += len;
  }
  if (rest) *rest = text.substr(i);
  return text.substr(0, i);
}

class PajekReader {
 public:
  PajekReader(std::filesystem::path const& path, GraphFileVisitor& visitor)
      : path_(path), where_(core::path_text(path)), visitor_(visitor) {}

  Status run(ByteCounter progress) {
    visitor_.declare_key(false, "@label", "label", store::PropType::of(store::PropKind::Utf8), std::nullopt);
    visitor_.declare_key(true, "@weight", "weight", store::PropType::of(store::PropKind::F64), std::nullopt);
    ORBEL_TRY(auto input, open_input(path_, std::move(progress)));
    Lines lines(std::move(input));
    std::string raw;
    for (;;) {
      auto got = lines.next(raw);
      if (!got) return std::unexpected(wrap_input_read_error(path_, got.error()));
      if (!*got) break;
      if (!detail::is_valid_utf8(raw)) {
        return std::unexpected(wrap_input_read_error(
            path_, InputError{core::SystemError::with_text(EILSEQ, "stream did not contain valid UTF-8"),
                              "stream did not contain valid UTF-8"}));
      }
      ++line_;
      std::string_view line = detail::trim_unicode(raw);
      if (line.empty() || line[0] == '%') continue;
      if (line[0] == '*') {
        ORBEL_TRY_VOID(header(line.substr(1)));
      } else {
        ORBEL_TRY_VOID(data(line));
      }
    }
    if (section_ == Section::Vertices) ORBEL_TRY_VOID(finish_vertices());
    if (!vertices_seen_) return std::unexpected(CoreError::format(fmt::format("{}: no *Vertices section", where_)));
    return {};
  }

 private:
  std::filesystem::path const& path_;
  std::string where_;
  GraphFileVisitor& visitor_;
  std::uint64_t line_ = 0;
  Section section_ = Section::None;
  std::uint64_t n_ = 0;
  // Bit v: vertex v had its own line. Grown to the largest vertex listed, not
  // to the declared count: a short file may declare billions of vertices.
  std::vector<bool> listed_;
  bool vertices_seen_ = false;
  std::vector<std::string> tokens_;
  std::vector<Attr> attrs_;

  CoreError at_line(std::string_view message) const {
    return CoreError::format(fmt::format("{}:{}: {}", where_, line_, message));
  }

  Status header(std::string_view after_star) {
    std::string_view rest;
    const std::string word = detail::ascii_lower(first_word(after_star, &rest));
    if (section_ == Section::Vertices) ORBEL_TRY_VOID(finish_vertices());
    if (word == "network") {
      section_ = Section::None;
    } else if (word == "vertices") {
      auto count = parse_u64_text(first_word(rest));
      if (!count) return std::unexpected(at_line("*Vertices needs a count"));
      if (*count > kPajekVertexLimit) {
        return std::unexpected(
            CoreError::limit(fmt::format("{}:{}: *Vertices {} exceeds the node limit", where_, line_, *count)));
      }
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
      return std::unexpected(
          CoreError::unsupported(fmt::format("{}:{}: Pajek section *{} is not supported", where_, line_, word)));
    }
    return {};
  }

  core::Result<std::uint64_t> vertex(std::string const& token) const {
    auto v = parse_u64_text(token);
    if (!v || *v < 1 || *v > n_) {
      return std::unexpected(at_line(fmt::format("vertex `{}` is not a number between 1 and {}", token, n_)));
    }
    return *v;
  }

  Status data(std::string_view line) {
    if (section_ == Section::None) return std::unexpected(at_line("data before *Vertices"));
    split_pajek_tokens(line, tokens_);
    attrs_.clear();
    switch (section_) {
      case Section::Vertices: {
        ORBEL_TRY(std::uint64_t v, vertex(tokens_[0]));
        const std::string id = std::to_string(v);
        if (v < listed_.size() && listed_[v])
          return std::unexpected(at_line(fmt::format("vertex {} is listed twice", id)));
        if (v >= listed_.size()) {
          try {
            listed_.resize(std::max<std::uint64_t>(v + 1, std::min<std::uint64_t>(2 * listed_.size(), n_ + 1)));
          } catch (std::bad_alloc const&) {
            return std::unexpected(
                CoreError::limit(fmt::format("{}:{}: not enough memory to track the vertices", where_, line_)));
          }
        }
        listed_[v] = true;
        if (tokens_.size() >= 2 && tokens_[1] != id) attrs_.push_back(Attr{"@label", tokens_[1], ValueKind::Quoted});
        std::optional<Position> position;
        if (tokens_.size() >= 4) {
          auto x = edge_list_float(tokens_[2]);
          auto y = edge_list_float(tokens_[3]);
          if (x && y) position = Position{*x, *y};
        }
        return visitor_.node(id, attrs_, position);
      }
      case Section::Arcs:
      case Section::Edges: {
        if (tokens_.size() < 2) return std::unexpected(at_line("an arc or edge needs two vertices"));
        ORBEL_TRY(std::uint64_t s, vertex(tokens_[0]));
        ORBEL_TRY(std::uint64_t t, vertex(tokens_[1]));
        if (tokens_.size() >= 3 && edge_list_float(tokens_[2])) {
          attrs_.push_back(Attr{"@weight", tokens_[2], ValueKind::Plain});
        }
        return visitor_.edge(std::to_string(s), std::to_string(t), std::nullopt, attrs_,
                             section_ == Section::Arcs ? kEdgeDirected : kEdgeUndirected);
      }
      case Section::ArcsList:
      case Section::EdgesList: {
        ORBEL_TRY(std::uint64_t s, vertex(tokens_[0]));
        const std::string source = std::to_string(s);
        const std::uint8_t direction = section_ == Section::ArcsList ? kEdgeDirected : kEdgeUndirected;
        for (std::size_t i = 1; i < tokens_.size(); ++i) {
          ORBEL_TRY(std::uint64_t t, vertex(tokens_[i]));
          ORBEL_TRY_VOID(visitor_.edge(source, std::to_string(t), std::nullopt, {}, direction));
        }
        return {};
      }
      case Section::None:
        break;
    }
    return {};
  }

  Status finish_vertices() {
    const std::uint64_t listed = static_cast<std::uint64_t>(std::count(listed_.begin(), listed_.end(), true));
    ORBEL_TRY_VOID(visitor_.expect_nodes(n_ - std::min(n_, listed)));
    for (std::uint64_t v = 1; v <= n_; ++v) {
      if (v < listed_.size() && listed_[v]) continue;
      ORBEL_TRY_VOID(visitor_.node(std::to_string(v), {}, std::nullopt));
    }
    listed_.clear();
    return {};
  }
};

}  // namespace

void split_pajek_tokens(std::string_view line, std::vector<std::string>& out) {
  out.clear();
  std::string cur;
  bool in_token = false, quoting = false;
  for (std::size_t i = 0; i < line.size();) {
    std::size_t len = 1;
    const char32_t c = detail::decode_utf8(line, i, len);
    if (c == U'"') {
      quoting = !quoting;
      in_token = true;
    } else if (!quoting && detail::is_unicode_space(c)) {
      if (in_token) out.push_back(std::move(cur));
      cur.clear();
      in_token = false;
    } else {
      cur.append(line.substr(i, len));
      in_token = true;
    }
    i += len;
  }
  if (in_token) out.push_back(std::move(cur));
}

Status read_pajek(std::filesystem::path const& path, ByteCounter progress, GraphFileVisitor& visitor,
                  GraphFileReadOptions const&) {
  PajekReader reader(path, visitor);
  return reader.run(std::move(progress));
}

}  // namespace orbel::import
