#pragma once
// When a quote opens a quoted field, and how its inner quotes are written.
// At a field's very start a quote always opens one. After blanks (spaces
// and tabs) it does only in the shape writers give it there: R's
// write.table(sep = ", ") and Python's csv writers with a ", " separator
// write `a, "b, c", 1`, and readers that skip the blanks (Python's csv with
// skipinitialspace, R's read.csv with strip.white) take the quoted text. So
// the quote must close (a doubled quote stays inside) right before the next
// delimiter or the line's end, blanks between; any other blank-led quote is
// text of an unquoted field (`a, "b" c`).
//
// Inner quotes are doubled (`"say ""hi"""`), as most writers write them, or
// escaped with a backslash (`"say \"hi\""`), as R's write.table writes them
// by default (qmethod = "escape") and Python's csv with escapechar='\\' and
// doublequote=False. A field reads with backslash escapes only in that exact
// shape: read with doubled quotes it leaves text after its closing quote,
// and read with `\"` as a quote it closes right before the field's end. A
// backslash not before a quote stays text, as R writes it (`"C:\dir"`).
//
// One rule for the sniffer's splits and for the streaming reader, which
// looks ahead through `at`.

#include <cstddef>

namespace orbel::import {

// In each function `at(k)` is the byte k places past the opening quote, as
// an unsigned char value, or -1 past the end of the input.

// Whether the bytes from k on are blanks up to the delimiter, a line end or
// the input's end.
template <class At>
bool blanks_to_field_end(At&& at, std::size_t k, char delimiter) {
  for (;;) {
    int const c = at(k);
    if (c == delimiter || c < 0 || c == '\n' || c == '\r') return true;
    if (c != ' ' && c != '\t') return false;
    ++k;
  }
}

// Just past the closing quote with doubled inner quotes, or 0 where the
// quote never closes.
template <class At>
std::size_t doubled_quote_close(At&& at) {
  std::size_t k = 1;
  for (;;) {
    int const c = at(k);
    if (c < 0) return 0;
    ++k;
    if (c != '"') continue;
    if (at(k) != '"') return k;
    ++k;
  }
}

// Just past the closing quote with `\"` as an inner quote, or 0 where the
// quote never closes.
template <class At>
std::size_t escaped_quote_close(At&& at) {
  std::size_t k = 1;
  for (;;) {
    int const c = at(k);
    if (c < 0) return 0;
    ++k;
    if (c == '\\' && at(k) == '"') {
      ++k;
      continue;
    }
    if (c == '"') return k;
  }
}

template <class At>
bool quoted_field_escapes_quotes(At&& at, char delimiter) {
  std::size_t const doubled = doubled_quote_close(at);
  if (doubled == 0 || blanks_to_field_end(at, doubled, delimiter)) return false;
  std::size_t const escaped = escaped_quote_close(at);
  return escaped != 0 && blanks_to_field_end(at, escaped, delimiter);
}

template <class At>
bool quote_after_blanks_opens(At&& at, char delimiter) {
  std::size_t const doubled = doubled_quote_close(at);
  if (doubled != 0 && blanks_to_field_end(at, doubled, delimiter)) return true;
  std::size_t const escaped = escaped_quote_close(at);
  return escaped != 0 && escaped != doubled && blanks_to_field_end(at, escaped, delimiter);
}

}  // namespace orbel::import
