#pragma once
// The JSON core: one strict reader, the pretty and compact writers, the value
// builder and value tree, and declarative record descriptions from which each
// record's readers and writers follow.
//
// Declaring a record (see record.hpp for every option):
//
//   struct Window {
//     std::string title;                 // required
//     std::optional<std::string> note;   // optional: missing or null reads as absent
//     double zoom = 1.0;                 // defaulted below: missing reads 1.0, null fails
//     std::vector<std::uint32_t> marks;  // defaulted to empty, left out when empty
//   };
//   template <> struct orbel::json::Describe<Window> {
//     static constexpr auto record = json::record<Window>("Window",
//         json::field("title", &Window::title),
//         json::field("note", &Window::note),
//         json::field("zoom", &Window::zoom).defaults_to(+[] { return 1.0; }),
//         json::field("marks", &Window::marks).or_default()
//             .skip_when(+[](const std::vector<std::uint32_t>& m) { return m.empty(); }));
//   };
//
// Using it:
//
//   ORBEL_TRY(Window w, json::read<Window>(text));          // whole text
//   ORBEL_TRY(std::string doc, json::write_pretty(w));      // {\n  "title": ...
//   ORBEL_TRY(std::string line, json::write_compact(w));    // {"title":...}
//   json::Value tree = json::to_value(w);                   // keys sorted
//   ORBEL_TRY(Window back, json::from_value<Window>(tree)); // no position in errors
//
// Errors are `JsonError` values: `message` holds the text ("missing field
// `title`"), `line`/`column` the position when reading text (line 0: none);
// `display()` joins them as "... at line 3 column 7", `to_core()` makes it a
// format error of the core. Callers add their own prefix ("load view: ").
//
// Large inputs: `json::read<T>(ChunkSource)` reads from a stream of buffers
// with the same results and messages as whole text. To walk a huge array
// element by element without holding it, drive a Reader directly:
//
//   json::Reader r(source);                       // or Reader(text)
//   ORBEL_TRY_VOID(r.begin_object());
//   while (auto key = r.next_key()) {             // error or end handled by caller
//     ...  if (**key == "nodes") { r.begin_array(); while (*r.next_element())
//            json::Codec<Node>::read(r) ...; } else r.skip_value();
//   }
//   ORBEL_TRY_VOID(r.finish());
//
// A record nested in another needs nothing more than its own Describe; named
// choices and tagged records are in choice.hpp. Writing a record field by
// field into a Writer that is already open (a manifest written into a
// caller's pretty writer) is `json::write(writer, value)`.

#include <string>
#include <string_view>

#include "core/json/choice.hpp"
#include "core/json/codec.hpp"
#include "core/json/error.hpp"
#include "core/json/reader.hpp"
#include "core/json/record.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace orbel::json {

// The whole text must be one value of T with only white space around it.
template <class T, class C = Codec<T>>
Result<T> read(std::string_view text) {
  Reader r(text);
  auto v = C::read(r);
  if (!v) return v;
  if (auto s = r.finish(); !s) return std::unexpected(std::move(s).error());
  return v;
}

// The same over a stream of buffers; results and messages equal those of the
// whole text.
template <class T, class C = Codec<T>>
Result<T> read(ChunkSource source) {
  Reader r(std::move(source));
  auto v = C::read(r);
  if (!v) return v;
  if (auto s = r.finish(); !s) return std::unexpected(std::move(s).error());
  return v;
}

// From a value tree (default) or the buffered form.
template <class T, class C = Codec<T>>
Result<T> from_value(const Value& v, const ValueRoute& route = kTreeRoute) {
  return C::read(v, route);
}

// One value into an open writer.
template <class T, class C = Codec<T>>
void write(Writer& w, const T& v) {
  C::write(w, v);
}

template <class T, class C = Codec<T>>
Result<std::string> write_pretty(const T& v) {
  Writer w(Layout::Pretty);
  C::write(w, v);
  return w.finish();
}

template <class T, class C = Codec<T>>
Result<std::string> write_compact(const T& v) {
  Writer w(Layout::Compact);
  C::write(w, v);
  return w.finish();
}

// The value builder. Object keys come out sorted; 32-bit floats become the
// 64-bit float of the same value; NaN and infinities become null.
template <class T, class C = Codec<T>>
Value to_value(const T& v) {
  return C::build(v);
}

// Whole text to a value tree / to the buffered form.
Result<Value> parse(std::string_view text);
Result<Value> parse_buffered(std::string_view text);

}  // namespace orbel::json
