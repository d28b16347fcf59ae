/*
 * Supplies the error wording for line-numbered formats and a log of visitor calls that can be
 * delivered later. Each logged call is a small record pointing into shared pools: one string for
 * its texts, and vectors for attributes, key types and listed-node bits. The pools grow in the
 * same order as the calls, so a call's data is found by offset and a tail of the log can be cut
 * off by shrinking each pool. Replay reads the records front to back and rebuilds the original
 * arguments from them.
 */
#include "import/graph_file_pieces.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/try.hpp"
#include "import/paths.hpp"

namespace orbel::import {

// Reads the path through a stored pointer, so the path object given to the constructor must
// outlive this one.
std::string LineNumberedFile::line_text(std::uint64_t line, std::string_view message) const {
  return fmt::format("{}:{}: {}", core::path_text(*path_), line, message);
}

std::string LineNumberedFile::large_value_text(std::uint64_t line, std::uint64_t, std::string_view element,
                                               std::string_view what) const {
  return line_text(line, fmt::format("{} {}", open_value_field(element), what));
}

core::CoreError LineNumberedFile::read_error(std::uint64_t, InputError const& error) const {
  return wrap_input_read_error(*path_, error);
}

// Works backwards from the end of the element, where the unfinished value lies. For `node [ label
// "Lon` the last quote leads back to the word label; for `12 "Lon` the word is all digits at a
// line start, giving "the label of vertex 12".
std::string open_value_field(std::string_view element) {
  // A tag's attribute value, up to its closing quote.
  auto attribute = [](std::string_view tag, std::string_view name) -> std::optional<std::string_view> {
    const std::string key = std::string(name) + "=\"";
    auto at = tag.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    tag.remove_prefix(at + key.size());
    // Without a closing quote find returns npos, and the minimum still limits the name to 64
    // bytes.
    return tag.substr(0, std::min<std::size_t>(tag.find('"'), 64));
  };
  if (auto open = element.rfind('<'); open != std::string_view::npos) {
    std::string_view tag = element.substr(open, 512);
    if (tag.starts_with("<data "))
      if (auto key = attribute(tag, "key")) return fmt::format("the value of <data key=\"{}\">", core::lossy_utf8(*key));
    if (tag.starts_with("<attvalue "))
      if (auto key = attribute(tag, "for")) return fmt::format("the value of <attvalue for=\"{}\">", core::lossy_utf8(*key));
  }
  // Reached also when the last tag is neither of the two above or lacks the attribute looked for.
  auto quote = element.rfind('"');
  if (quote == std::string_view::npos) return "a value";
  std::size_t end = quote;
  while (end > 0 && (element[end - 1] == ' ' || element[end - 1] == '\t' || element[end - 1] == '=')) --end;
  std::size_t begin = end;
  while (begin > 0 && element[begin - 1] != ' ' && element[begin - 1] != '\t' && element[begin - 1] != '\n' &&
         element[begin - 1] != '[' && element[begin - 1] != '"')
    --begin;
  std::string_view word = element.substr(begin, std::min<std::size_t>(end - begin, 64));
  if (word.empty()) return "a value";
  // A Pajek vertex line: its number, then the label.
  if (std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
      (begin == 0 || element[begin - 1] == '\n'))
    return fmt::format("the label of vertex {}", word);
  return fmt::format("the value of `{}`", core::lossy_utf8(word));
}

// Copies the texts back to back into text_, so the caller's views need to live only for this call.
// At most three texts fit in len. The returned reference holds only until the next push, which may
// reallocate calls_.
RecordedCalls::Call& RecordedCalls::push(Kind kind, std::initializer_list<std::string_view> texts) {
  Call& c = calls_.emplace_back();
  c.kind = kind;
  c.text_begin = text_.size();
  int i = 0;
  for (std::string_view t : texts) {
    text_.append(t);
    c.len[i++] = static_cast<std::uint32_t>(t.size());
  }
  return c;
}

// Only the start of the first text is stored; text i begins after the lengths before it. With
// lengths 2, 3 and 4, text 2 starts 5 bytes in.
std::string_view RecordedCalls::text(Call const& c, int i) const {
  std::size_t at = c.text_begin;
  for (int j = 0; j < i; ++j) at += c.len[j];
  return std::string_view(text_).substr(at, c.len[i]);
}

void RecordedCalls::declare_key(bool for_edges, std::string_view id, std::string_view name,
                                std::optional<store::PropType> type, std::optional<std::string> default_value) {
  Call& c = push(Kind::DeclareKey, {id, name, default_value ? std::string_view(*default_value) : std::string_view{}});
  c.flag = for_edges;
  // Keeps an empty default apart from none, since both are stored as a text of length zero.
  c.has_default = default_value.has_value();
  c.n = types_.size();
  types_.push_back(std::move(type));
}

void RecordedCalls::declare_directed(bool directed, std::string_view evidence) {
  push(Kind::DeclareDirected, {evidence}).flag = directed;
}

void RecordedCalls::note(std::string text) { push(Kind::Note, {text}); }

core::Status RecordedCalls::node(std::string_view id, std::span<const Attr> attrs, std::optional<Position> position) {
  Call& c = push(Kind::Node, {id});
  // Taking the pending line also clears it, so a following record that announces no line of its
  // own does not inherit this one.
  c.line_feeds = std::exchange(pending_line_, std::nullopt);
  c.attr_begin = attrs_.size();
  c.attr_count = static_cast<std::uint32_t>(attrs.size());
  attrs_.insert(attrs_.end(), attrs.begin(), attrs.end());
  if (position) {
    c.flag = true;
    c.x = position->x;
    c.y = position->y;
  }
  return {};
}

core::Status RecordedCalls::edge(std::string_view source, std::string_view target, std::optional<std::string_view> id,
                                 std::span<const Attr> attrs, std::uint8_t direction) {
  Call& c = push(Kind::Edge, {source, target, id.value_or(std::string_view{})});
  c.line_feeds = std::exchange(pending_line_, std::nullopt);
  // Tells an absent ID from an empty one at replay.
  c.flag = id.has_value();
  c.direction = direction;
  c.attr_begin = attrs_.size();
  c.attr_count = static_cast<std::uint32_t>(attrs.size());
  attrs_.insert(attrs_.end(), attrs.begin(), attrs.end());
  return {};
}

core::Status RecordedCalls::expect_nodes(std::uint64_t more) {
  push(Kind::ExpectNodes, {}).n = more;
  return {};
}

void RecordedCalls::numbered_nodes(std::uint64_t n, std::vector<bool> listed) {
  Call& c = push(Kind::NumberedNodes, {});
  // The index into listed_ goes into x because n already holds the node count.
  c.x = static_cast<double>(listed_.size());
  c.n = n;
  listed_.push_back(std::move(listed));
}

// Each pool shrinks to the smallest offset used by a dropped call, or keeps its size if no dropped
// call uses it. The text pool needs no search, as every call records where its text begins.
void RecordedCalls::truncate(std::size_t n) {
  if (n >= calls_.size()) return;
  Call const& first = calls_[n];
  text_.resize(first.text_begin);
  std::size_t attrs = attrs_.size(), types = types_.size(), listed = listed_.size();
  for (std::size_t i = n; i < calls_.size(); ++i) {
    Call const& c = calls_[i];
    if (c.kind == Kind::Node || c.kind == Kind::Edge) attrs = std::min(attrs, c.attr_begin);
    if (c.kind == Kind::DeclareKey) types = std::min<std::size_t>(types, c.n);
    if (c.kind == Kind::NumberedNodes) listed = std::min(listed, static_cast<std::size_t>(c.x));
  }
  attrs_.resize(attrs);
  types_.resize(types);
  listed_.resize(listed);
  calls_.resize(n);
  pending_line_.reset();
}

// Stops at the first refusal, with the earlier calls already delivered. A record logged at line
// feed 3 of a piece with 120 before it is announced as 123.
core::Status RecordedCalls::replay(GraphFileVisitor& to, std::uint64_t line_feeds_before) const {
  for (Call const& c : calls_) {
    if (c.line_feeds) to.record_begins(line_feeds_before + *c.line_feeds);
    switch (c.kind) {
      case Kind::DeclareKey: {
        std::optional<std::string> dflt;
        if (c.has_default) dflt.emplace(text(c, 2));
        to.declare_key(c.flag, text(c, 0), text(c, 1), types_[c.n], std::move(dflt));
        break;
      }
      case Kind::DeclareDirected: to.declare_directed(c.flag, text(c, 0)); break;
      case Kind::Note: to.note(std::string(text(c, 0))); break;
      case Kind::Node: {
        std::optional<Position> at;
        if (c.flag) at = Position{c.x, c.y};
        ORBEL_TRY_VOID(to.node(text(c, 0), std::span<const Attr>(attrs_.data() + c.attr_begin, c.attr_count), at));
        break;
      }
      case Kind::Edge: {
        std::optional<std::string_view> id;
        if (c.flag) id = text(c, 2);
        ORBEL_TRY_VOID(to.edge(text(c, 0), text(c, 1), id,
                               std::span<const Attr>(attrs_.data() + c.attr_begin, c.attr_count), c.direction));
        break;
      }
      case Kind::ExpectNodes: ORBEL_TRY_VOID(to.expect_nodes(c.n)); break;
      case Kind::NumberedNodes: {
        std::vector<bool> const& listed = listed_[static_cast<std::size_t>(c.x)];
        const auto count = static_cast<std::uint64_t>(std::count(listed.begin(), listed.end(), true));
        // With n = 5 and bits 2 and 4 set, this announces 3 nodes before "1", "3" and "5" follow.
        // The minimum keeps the unsigned subtraction from wrapping.
        ORBEL_TRY_VOID(to.expect_nodes(c.n - std::min(c.n, count)));
        for (std::uint64_t v = 1; v <= c.n; ++v) {
          // Bits are indexed by node number, and numbers beyond the end of the vector count as
          // unlisted.
          if (v < listed.size() && listed[v]) continue;
          ORBEL_TRY_VOID(to.node(std::to_string(v), {}, std::nullopt));
        }
        break;
      }
    }
  }
  return {};
}

}  // namespace orbel::import
