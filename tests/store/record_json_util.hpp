#pragma once
// Small helpers for the tests of the manifest's records: read one record from
// a text (nothing may follow it), write one record in either layout, and the
// position suffix of a fault at a marker in a text.

#include <string>
#include <string_view>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

namespace orbel::store::testing_util {

template <class ReadFn>
auto read_from(std::string_view text, ReadFn read) -> decltype(read(std::declval<json::Reader&>())) {
  json::Reader r(text);
  auto v = read(r);
  if (v) {
    if (auto end = r.finish(); !end) return std::unexpected(std::move(end).error());
  }
  return v;
}

template <class T, class WriteFn>
std::string write_to(T const& value, WriteFn write, json::Layout layout = json::Layout::Compact) {
  json::Writer w(layout);
  write(w, value);
  auto text = w.finish();
  return text ? *text : "<writer failed: " + text.error().message + ">";
}

// " at line L column C" for the byte `offset` bytes into the first occurrence
// of `marker` in `text`.
inline std::string at(std::string_view text, std::string_view marker, std::size_t offset = 0) {
  std::size_t const pos = text.find(marker) + offset;
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i <= pos && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Where the end of input is reported: the last line, its column counting the
// bytes of that line.
inline std::string at_end(std::string_view text) {
  std::size_t line = 1, column = 0;
  for (char c : text) {
    if (c == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace orbel::store::testing_util
