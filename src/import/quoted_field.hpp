#pragma once
// When a quote opens a quoted field. At a field's very start it always does.
// After blanks it does only in the shape writers give it there: R's
// write.table(sep = ", ") and Python's csv writers with a ", " separator
// write `a, "b, c", 1`, and readers that skip the blanks (Python's csv with
// skipinitialspace, R's read.csv with strip.white) take the quoted text. So
// the quote must close (a doubled quote stays inside) right before the next
// delimiter or the line's end, blanks between; any other blank-led quote is
// text of an unquoted field (`a, "b" c`). One rule for the sniffer's splits
// and for the streaming reader, which looks ahead through `at`.

#include <cstddef>

namespace orbel::import {

// `at(k)` is the byte k places past the opening quote, as an unsigned char
// value, or -1 past the end of the input.
template <class At>
bool quote_after_blanks_opens(At&& at, char delimiter) {
  std::size_t k = 1;
  for (;;) {
    int const c = at(k);
    if (c < 0) return false;
    ++k;
    if (c != '"') continue;
    if (at(k) != '"') break;
    ++k;
  }
  for (;;) {
    int const c = at(k);
    if (c == delimiter || c < 0 || c == '\n' || c == '\r') return true;
    if (c != ' ' && c != '\t') return false;
    ++k;
  }
}

}  // namespace orbel::import
