/*
 * A pull reader that cuts XML into events, either from an input stream through a growing buffer or
 * from a window of text already in memory. next() reads one event: it hands markup to read_tag and
 * character data to read_text, which get their bytes through fill and find. The names of open
 * elements are kept on a stack to match end tags and to notice a truncated input. A window that
 * does not end the input may stop in mid-event; next() then undoes the attempt and reports
 * NeedMore, so the caller can retry with more text.
 */
#include "import/xml_tokenizer.hpp"

#include <string_view>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "import/text.hpp"

namespace orbel::import {

namespace {

constexpr std::size_t kReadChunk = 64u << 10;
constexpr std::size_t npos = std::string::npos;

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }


// A character reference body after "&#": decimal digits or "x" and hex
// digits, naming a character XML allows.
std::optional<char32_t> char_reference(std::string_view body) {
  int radix = 10;
  if (!body.empty() && body[0] == 'x') {
    radix = 16;
    body.remove_prefix(1);
  }
  // Eight digits, hex or decimal, fit 32 bits, so the sum below cannot wrap around before the
  // range check. Longer bodies are refused even if the extra digits are leading zeros.
  if (body.empty() || body.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : body) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (radix == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (radix == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v * static_cast<std::uint32_t>(radix) + static_cast<std::uint32_t>(d);
  }
  if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(v);
}

bool is_name_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Bytes from 0x80 up count as name bytes without a closer look; decode_chars has already checked
  // the whole text as UTF-8.
  return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ':' || c == '-' || c == '.';
}

// Decodes character data or an attribute value into `out`. In text an unknown
// entity reference is kept as written; in an attribute value it is an error.
// Returns an error description, empty on success.
std::string decode_chars(std::string_view raw, bool in_text, std::string& out) {
  if (!detail::is_valid_utf8(raw)) return "text is not UTF-8";
  out.clear();
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    // Line ends in text become a single line feed, whether written as CR LF or a lone CR.
    // Attribute values keep their carriage returns.
    if (c == '\r' && in_text) {
      out.push_back('\n');
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      continue;
    }
    if (c == '<' && !in_text) return "`<` inside an attribute value";
    if (c != '&') {
      out.push_back(c);
      continue;
    }
    // The search runs to the next semicolon however far off it is, so "a & b; c" yields the name "
    // b", whose space then makes it an error.
    const std::size_t semi = raw.find(';', i + 1);
    if (semi == npos) return "`&` that starts no reference";
    const std::string_view name = raw.substr(i + 1, semi - i - 1);
    if (!name.empty() && name[0] == '#') {
      auto ch = char_reference(name.substr(1));
      if (!ch) return fmt::format("bad character reference `&{};`", name);
      core::append_utf8(out, *ch);
    } else if (name == "lt") {
      out.push_back('<');
    } else if (name == "gt") {
      out.push_back('>');
    } else if (name == "amp") {
      out.push_back('&');
    } else if (name == "apos") {
      out.push_back('\'');
    } else if (name == "quot") {
      out.push_back('"');
    } else {
      bool ok = !name.empty();
      for (char n : name) ok = ok && is_name_byte(n);
      if (!ok) return "`&` that starts no reference";
      if (!in_text) return fmt::format("undeclared entity `&{};` in an attribute value", name);
      out.append(raw.substr(i, semi - i + 1));
    }
    // Continuing after the semicolon means decoded characters are not scanned again: "&amp;lt;"
    // gives "&lt;", not "<".
    i = semi;
  }
  return {};
}

}  // namespace

std::string_view xml_local_name(std::string_view name) {
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string shown_element_name(std::string_view name) {
  if (name.size() <= kShownNameBytes) return core::lossy_utf8(name);
  // The cut counts bytes and may fall inside a character, leaving a partial sequence for
  // lossy_utf8 to deal with.
  return core::lossy_utf8(name.substr(0, kShownNameBytes)) + "…";
}

std::string open_elements_text(std::span<const std::string> open) {
  constexpr std::size_t kEnds = 3;
  std::string text;
  auto add = [&text](std::string const& name) {
    text += fmt::format("{}<{}>", text.empty() ? "" : " ", shown_element_name(name));
  };
  // Up to seven names are listed in full. From eight on the middle is replaced by a count, which
  // is thus at least 2; ten open elements show three, "4 more", and three.
  if (open.size() <= 2 * kEnds + 1) {
    for (auto const& name : open) add(name);
    return text;
  }
  for (std::size_t i = 0; i < kEnds; ++i) add(open[i]);
  text += fmt::format(" … {} more …", open.size() - 2 * kEnds);
  for (std::size_t i = open.size() - kEnds; i < open.size(); ++i) add(open[i]);
  return text;
}

XmlPullReader::XmlPullReader(InputReader input) : input_(std::move(input)) {}

// `base` is the offset of the window's first byte in the whole input and `open` the elements
// already open at `pos`. With no input to read, eof_ starts out true, so fill never touches
// input_; `ends_input` tells whether running out of text is the real end or only the window's.
XmlPullReader::XmlPullReader(std::string_view text, std::uint64_t base, std::size_t pos, bool ends_input,
                             std::vector<std::string> open)
    : data_(text), pos_(pos), base_(base), eof_(true), window_ends_input_(ends_input), open_(std::move(open)) {}

XmlError XmlPullReader::fail(std::uint64_t offset, std::string message) {
  // The error is kept, and next() returns it again on each later call.
  failed_ = XmlError{offset, std::move(message)};
  return *failed_;
}

// Tries to have `want` bytes available from pos_. It returns true at the end of the input as well,
// so callers must check what they got; false means a read error. Reading may move the buffer, so
// views into data_ taken before a call that reads must not be used after it.
bool XmlPullReader::fill(std::size_t want) {
  if (available() < want && eof_ && !window_ends_input_) starved_ = true;
  while (available() < want && !eof_) {
    const std::size_t old = buf_.size();
    buf_.resize(old + kReadChunk);
    auto n = input_->read(std::span<char>(buf_.data() + old, kReadChunk));
    if (!n) {
      buf_.resize(old);
      data_ = buf_;
      fail(base_ + buf_.size(), n.error().text());
      return false;
    }
    buf_.resize(old + *n);
    data_ = buf_;
    if (*n == 0) eof_ = true;
  }
  return true;
}

// Looks for `needle` from `from` bytes past pos_, reading more as needed. The result is an index
// into data_, not relative to pos_, or npos if the input or window ends first.
std::expected<std::size_t, XmlError> XmlPullReader::find(std::string_view needle, std::size_t from) {
  std::size_t at = pos_ + from;
  for (;;) {
    const std::size_t hit = data_.find(needle, at);
    if (hit != npos) return hit;
    if (eof_) {
      if (!window_ends_input_) starved_ = true;
      return npos;
    }
    // Bytes already searched are skipped, except the last needle.size() - 1, which may begin a
    // match split between two reads: after 100 bytes, "-->" is sought again from index 98.
    if (data_.size() + 1 > needle.size()) at = std::max(at, data_.size() + 1 - needle.size());
    if (!fill(available() + 1)) return std::unexpected(*failed_);
  }
}

// The returned pointer refers to event_, which the next call clears and fills anew.
std::expected<XmlEvent const*, XmlError> XmlPullReader::next() {
  if (failed_) return std::unexpected(*failed_);
  // Drop consumed bytes once they make up most of the buffer, so the buffer
  // stays near the size of the largest single event.
  if (input_ && pos_ > kReadChunk && pos_ * 2 > buf_.size()) {
    buf_.erase(0, pos_);
    data_ = buf_;
    // base_ grows by what pos_ loses, so offsets in the input stay the same. This has to happen
    // before `begin` and `start` are taken.
    base_ += pos_;
    pos_ = 0;
  }
  event_.name.clear();
  event_.text.clear();
  event_.attributes.clear();
  stack_change_ = StackChange::None;
  const std::size_t begin = pos_;
  const std::uint64_t start = base_ + pos_;
  event_.offset = start;
  std::expected<void, XmlError> done;
  if (!fill(1)) {
    done = std::unexpected(*failed_);
  } else if (available() == 0 && !open_.empty()) {
    // A file cut short (a download or copy that stopped) would otherwise
    // read as a smaller graph: the elements it leaves open make it an error.
    done = std::unexpected(fail(start, fmt::format("the input ends inside <{}> (open elements: {})",
                                                   shown_element_name(open_.back()), open_elements_text(open_))));
  } else if (available() == 0) {
    event_.type = XmlEventType::EndOfInput;
  } else {
    done = data_[pos_] == '<' ? read_tag(start) : read_text(start);
  }
  // This check must come before the one on `done`: a window that stops in mid-tag also yields
  // errors such as "unterminated tag", which only reflect the cut and are dropped.
  if (starved_) {
    // Whatever this event read stops short of the window's end: it is read
    // again, whole, from a larger window.
    starved_ = false;
    failed_.reset();
    // A tag can be read whole and still be starved: "</a>" as the last four bytes of a window
    // falls short of the nine read_tag asks for, yet pops its element. Without the undo, the
    // second reading would find the stack already changed.
    if (stack_change_ == StackChange::Pushed) open_.pop_back();
    if (stack_change_ == StackChange::Popped) open_.push_back(std::move(popped_));
    stack_change_ = StackChange::None;
    pos_ = begin;
    event_.type = XmlEventType::NeedMore;
    return &event_;
  }
  if (!done) {
    failed_ = done.error();
    return std::unexpected(done.error());
  }
  return &event_;
}

std::expected<void, XmlError> XmlPullReader::read_text(std::uint64_t start) {
  auto end = find("<", 0);
  if (!end) return std::unexpected(end.error());
  // Without a further "<" the text runs to the end of the data. In a window that does not end the
  // input, find has marked the read as starved, so such a partial text is not delivered.
  const std::size_t stop = *end == npos ? data_.size() : *end;
  std::string problem = decode_chars(data_.substr(pos_, stop - pos_), true, event_.text);
  if (!problem.empty()) return std::unexpected(fail(start, std::move(problem)));
  event_.type = XmlEventType::Text;
  pos_ = stop;
  return {};
}

std::expected<void, XmlError> XmlPullReader::read_tag(std::uint64_t start) {
  // Nine bytes is the length of "<![CDATA[", the longest opening told apart below. Near the end of
  // the input `head` is simply shorter.
  if (!fill(9)) return std::unexpected(*failed_);
  std::string_view head = data_.substr(pos_, 9);

  // `from` starts the search behind the opening characters, so that "<!-->" does not close itself
  // with its own dashes. The result is an index into data_.
  auto skip_to = [&](std::string_view close, std::size_t from, XmlEventType type,
                     std::string_view what) -> std::expected<std::size_t, XmlError> {
    auto end = find(close, from);
    if (!end) return std::unexpected(end.error());
    if (*end == npos) return std::unexpected(fail(start, fmt::format("unterminated {}", what)));
    event_.type = type;
    return *end;
  };

  if (head.starts_with("<!--")) {
    auto end = skip_to("-->", 4, XmlEventType::Comment, "comment");
    if (!end) return std::unexpected(end.error());
    pos_ = *end + 3;
    return {};
  }
  // This test and the one for comments must precede the general "<!" branch, which would match
  // both.
  if (head.starts_with("<![CDATA[")) {
    auto end = skip_to("]]>", 9, XmlEventType::CData, "CDATA section");
    if (!end) return std::unexpected(end.error());
    std::string_view body = data_.substr(pos_ + 9, *end - pos_ - 9);
    if (!detail::is_valid_utf8(body)) return std::unexpected(fail(start, "CDATA is not UTF-8"));
    // The body is copied as it stands: references are not decoded and line ends not changed,
    // unlike in read_text.
    event_.text.assign(body);
    pos_ = *end + 3;
    return {};
  }
  if (head.starts_with("<?")) {
    auto end = skip_to("?>", 2, XmlEventType::ProcessingInstruction, "processing instruction");
    if (!end) return std::unexpected(end.error());
    std::size_t i = pos_ + 2;
    while (i < *end && !is_xml_space(data_[i])) ++i;
    event_.name.assign(data_.substr(pos_ + 2, i - pos_ - 2));
    if (event_.name == "xml") event_.type = XmlEventType::Declaration;
    pos_ = *end + 2;
    return {};
  }
  if (head.starts_with("<!")) {
    // A document type declaration, possibly with an internal subset in
    // brackets; skipped whole, nothing in it is read or expanded.
    std::size_t i = pos_ + 2;
    // A ">" ends the declaration only outside quotes and brackets. In <!DOCTYPE g [<!ENTITY a
    // "b]">]> the quoted "]" is ignored, the first ">" is at depth 1, and the last one ends it.
    int depth = 0;
    char quote = 0;
    for (;;) {
      if (i >= data_.size()) {
        if (!fill(i - pos_ + 1)) return std::unexpected(*failed_);
        if (i >= data_.size()) return std::unexpected(fail(start, "unterminated document type declaration"));
      }
      const char c = data_[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        if (depth > 0) --depth;
      } else if (c == '>' && depth == 0) {
        break;
      }
      ++i;
    }
    event_.type = XmlEventType::Doctype;
    pos_ = i + 1;
    return {};
  }

  // A start, end or empty-element tag: up to the first ">" outside quotes.
  std::size_t i = pos_ + 1;
  char quote = 0;
  for (;;) {
    if (i >= data_.size()) {
      if (!fill(i - pos_ + 1)) return std::unexpected(*failed_);
      if (i >= data_.size()) return std::unexpected(fail(start, "unterminated tag"));
    }
    const char c = data_[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    }
    ++i;
  }
  // Nothing below reads more input, so this view and those taken from it stay valid although pos_
  // moves on.
  std::string_view body = data_.substr(pos_ + 1, i - pos_ - 1);
  pos_ = i + 1;

  if (body.starts_with('/')) {
    body.remove_prefix(1);
    while (!body.empty() && is_xml_space(body.back())) body.remove_suffix(1);
    event_.type = XmlEventType::EndTag;
    event_.name.assign(body);
    if (open_.empty()) return std::unexpected(fail(start, fmt::format("end tag </{}> without a start tag", body)));
    if (open_.back() != body) {
      return std::unexpected(fail(start, fmt::format("end tag </{}> does not match <{}>", shown_element_name(body),
                                                     shown_element_name(open_.back()))));
    }
    // The name is kept in popped_ so that next() can put it back if the read turns out starved.
    popped_ = std::move(open_.back());
    open_.pop_back();
    stack_change_ = StackChange::Popped;
    return {};
  }

  bool empty = false;
  // The slash is taken off before the name is read, so that <a/> is named "a".
  if (body.ends_with('/')) {
    empty = true;
    body.remove_suffix(1);
  }
  std::size_t k = 0;
  while (k < body.size() && !is_xml_space(body[k])) ++k;
  // Covers "<>" and "</>"-like remains as well as "< a>", where a space comes first.
  if (k == 0) return std::unexpected(fail(start, "a tag without a name"));
  event_.name.assign(body.substr(0, k));
  if (!detail::is_valid_utf8(event_.name)) return std::unexpected(fail(start, "a tag name that is not UTF-8"));

  // Attribute names seen so far, as views into `body` (which stays in place
  // while this tag is read).
  constexpr std::size_t kScanAttributes = 16;
  std::vector<std::string_view> names;
  std::unordered_set<std::string_view> seen_names;

  for (;;) {
    while (k < body.size() && is_xml_space(body[k])) ++k;
    if (k == body.size()) break;
    const std::size_t name_start = k;
    while (k < body.size() && !is_xml_space(body[k]) && body[k] != '=') ++k;
    std::string_view name = body.substr(name_start, k - name_start);
    while (k < body.size() && is_xml_space(body[k])) ++k;
    if (k == body.size() || body[k] != '=') {
      return std::unexpected(fail(start, fmt::format("attribute `{}` has no value", core::lossy_utf8(name))));
    }
    ++k;
    while (k < body.size() && is_xml_space(body[k])) ++k;
    if (k == body.size() || (body[k] != '"' && body[k] != '\'')) {
      return std::unexpected(fail(start, fmt::format("attribute `{}` has an unquoted value", core::lossy_utf8(name))));
    }
    const char q = body[k++];
    // Only the same kind of quote closes the value, so the other kind may appear inside it.
    const std::size_t close = body.find(q, k);
    if (close == std::string_view::npos) {
      return std::unexpected(fail(start, fmt::format("attribute `{}` is not closed", core::lossy_utf8(name))));
    }
    if (!detail::is_valid_utf8(name)) return std::unexpected(fail(start, "an attribute name that is not UTF-8"));
    // A short list is scanned; past that the names go into a set, so an
    // element with very many attributes stays linear.
    bool repeated = false;
    if (names.size() < kScanAttributes) {
      for (auto n : names) repeated = repeated || n == name;
      names.push_back(name);
      // The sixteenth name moves the whole list into the set. `names` stops growing there, so each
      // later attribute takes the other branch.
      if (names.size() == kScanAttributes) seen_names.insert(names.begin(), names.end());
    } else {
      repeated = !seen_names.insert(name).second;
    }
    if (repeated) return std::unexpected(fail(start, fmt::format("attribute `{}` is repeated", name)));
    XmlAttribute attr;
    attr.name.assign(name);
    std::string problem = decode_chars(body.substr(k, close - k), false, attr.value);
    if (!problem.empty()) {
      return std::unexpected(fail(start, fmt::format("attribute `{}`: {}", name, problem)));
    }
    event_.attributes.push_back(std::move(attr));
    k = close + 1;
  }
  if (empty) {
    // An empty element never enters the stack and no EndTag follows it, so a consumer has to treat
    // this event as both start and end.
    event_.type = XmlEventType::EmptyTag;
  } else {
    event_.type = XmlEventType::StartTag;
    // Each open element is held until it closes: a file of unclosed tags
    // would otherwise grow the stack with the file.
    if (open_.size() >= kMaxXmlDepth)
      return std::unexpected(fail(start, fmt::format("elements nest deeper than {} levels (open elements: {}); "
                                                     "the reader takes at most {} levels, and a graph file nests a "
                                                     "few: its end tags may be missing",
                                                     kMaxXmlDepth, open_elements_text(open_), kMaxXmlDepth)));
    // A copy is pushed, since the caller still needs the name in the event. The prefix is
    // included, so an end tag must repeat the name byte for byte.
    open_.push_back(event_.name);
    stack_change_ = StackChange::Pushed;
  }
  return {};
}

}  // namespace orbel::import
