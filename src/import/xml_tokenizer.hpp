#pragma once
// A small XML pull tokenizer for the graph-file readers. It reads an opened
// input through a growable buffer and hands out one event at a time: tags with
// their decoded attributes, character data, CDATA sections and the markup that
// carries no content (comments, declarations, processing instructions,
// document type declarations).
//
// It never loads an external DTD or entity and never expands an entity
// declaration: the five predefined entities and numeric character references
// are resolved; any other reference stays in text as written ("&name;") and is
// an error in an attribute value, where it cannot be kept apart from the
// value. Text and CDATA must be UTF-8; in text a carriage return (alone or
// before a line feed) becomes one line feed. End tags must match their start
// tags, and the input must not end inside an element. Every event records
// how many decompressed bytes were consumed before it began, which is what
// error messages report.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "import/input.hpp"

namespace orbel::import {

enum class XmlEventType : std::uint8_t {
  StartTag,
  EndTag,
  EmptyTag,
  Text,
  CData,
  Comment,
  Declaration,  // <?xml ...?>
  ProcessingInstruction,
  Doctype,
  EndOfInput,
  // Only over a window that more input follows: the event at `offset` runs
  // past the window's bytes; nothing was consumed.
  NeedMore,
};

struct XmlAttribute {
  std::string name;  // as written, prefix included
  std::string value;  // references resolved
};

struct XmlEvent {
  XmlEventType type = XmlEventType::EndOfInput;
  std::string name;  // tags only, as written
  std::string text;  // text and CDATA content, decoded
  std::vector<XmlAttribute> attributes;
  std::uint64_t offset = 0;  // bytes consumed before the event
};

struct XmlError {
  std::uint64_t offset = 0;
  std::string message;
};

// The part of a name after its first ":", or the whole name.
std::string_view xml_local_name(std::string_view name);

// How deep elements may nest. GraphML and GEXF nest a few levels (nested
// graphs and hierarchical nodes a few more); deeper is a file without its
// end tags, refused before the open elements outgrow memory.
inline constexpr std::size_t kMaxXmlDepth = 1000;
// How much of one element name a message shows.
inline constexpr std::size_t kShownNameBytes = 64;

// A name as a message shows it: its first kShownNameBytes bytes and "…"
// when it is longer.
std::string shown_element_name(std::string_view name);

// The open elements as "<a> <b> <c>", outermost first; past seven, the first
// three, "… N more …" and the last three.
std::string open_elements_text(std::span<const std::string> open);

class XmlPullReader {
 public:
  explicit XmlPullReader(InputReader input);
  // Over bytes already in memory: `text` from absolute offset `base`, read
  // from `pos` with the given open elements. Without `ends_input` the end of
  // `text` is not the end of the input, and an event that needs bytes past
  // it comes back as NeedMore.
  XmlPullReader(std::string_view text, std::uint64_t base, std::size_t pos, bool ends_input,
                std::vector<std::string> open);

  // Where the next event begins, relative to the window (or buffer) start.
  std::size_t position() const { return pos_; }
  std::vector<std::string> const& open_elements() const { return open_; }
  std::vector<std::string> take_open_elements() { return std::move(open_); }

  // The next event; the reference stays valid until the next call. After an
  // error or the end of input every further call repeats it.
  std::expected<XmlEvent const*, XmlError> next();

 private:
  std::optional<InputReader> input_;  // none over a window
  std::string buf_;
  std::string_view data_;  // the bytes read: buf_, or the window
  std::size_t pos_ = 0;
  std::uint64_t base_ = 0;  // absolute offset of data_[0]
  bool eof_ = false;
  bool window_ends_input_ = true;
  bool starved_ = false;  // a window event wanted bytes past its end
  std::optional<XmlError> failed_;
  std::vector<std::string> open_;
  // The change the current event made to open_, undone when it is starved.
  enum class StackChange : std::uint8_t { None, Pushed, Popped } stack_change_ = StackChange::None;
  std::string popped_;
  XmlEvent event_;

  // Makes at least `want` bytes available after pos_ unless the input ends;
  // false on a read failure (failed_ is set).
  bool fill(std::size_t want);
  std::size_t available() const { return data_.size() - pos_; }
  // Finds `needle` at or after pos_ + from, reading more as needed; npos at
  // the end of input.
  std::expected<std::size_t, XmlError> find(std::string_view needle, std::size_t from);
  std::expected<void, XmlError> read_tag(std::uint64_t start);
  std::expected<void, XmlError> read_text(std::uint64_t start);
  XmlError fail(std::uint64_t offset, std::string message);
};

}  // namespace orbel::import
