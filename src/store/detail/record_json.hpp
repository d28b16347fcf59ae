#pragma once
// Reading helpers shared by the manifest's records: the strict record rules
// (object or positional array, known keys once, first missing required key in
// member order, unknown keys skipped) and enumeration texts.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/codec.hpp"
#include "core/json/error.hpp"
#include "core/json/reader.hpp"

namespace orbel::store::detail {

struct RecordSpec {
  std::string_view name;                   // "EntitySchema": "struct EntitySchema"
  std::span<std::string_view const> keys;  // member order
  std::uint64_t required = 0;              // bit i: keys[i] must be present in the object form
  std::size_t min_positions = 0;           // shortest accepted array form
};

// Position of the last byte consumed, kept to report a later fault there.
inline json::JsonError error_at(json::JsonError const& where, std::string message) {
  return json::JsonError{std::move(message), where.line, where.column};
}

// Reads one record; `field(reader, index)` reads the value of keys[index]
// (null included, for optional members). In the array form positions past the
// end of a shorter accepted array are not read: the caller's defaults stand.
template <class F>
json::Status read_record(json::Reader& r, RecordSpec const& spec, F&& field) {
  std::string const expected = "struct " + std::string(spec.name);
  auto form = r.begin_record(expected);
  if (!form) return std::unexpected(std::move(form).error());
  std::size_t const n = spec.keys.size();
  if (*form == json::Reader::Kind::Object) {
    std::uint64_t seen = 0;
    for (;;) {
      auto key = r.next_key();
      if (!key) return std::unexpected(std::move(key).error());
      if (!*key) break;
      std::size_t i = 0;
      while (i < n && spec.keys[i] != **key) ++i;
      if (i == n) {
        if (auto s = r.skip_value(); !s) return s;
        continue;
      }
      if (seen & (std::uint64_t{1} << i)) return std::unexpected(r.error_at_key(json::msg::duplicate_field(spec.keys[i])));
      seen |= std::uint64_t{1} << i;
      if (auto s = field(r, i); !s) return s;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if ((spec.required & (std::uint64_t{1} << i)) && !(seen & (std::uint64_t{1} << i))) {
        return std::unexpected(r.error_at_last(json::msg::missing_field(spec.keys[i])));
      }
    }
    return {};
  }
  std::string const with = json::msg::struct_with_elements(spec.name, n);
  for (std::size_t i = 0; i < n; ++i) {
    auto more = r.next_element();
    if (!more) return std::unexpected(std::move(more).error());
    if (!*more) {
      if (i >= spec.min_positions) return {};
      return std::unexpected(r.error_at_last(json::msg::invalid_length(i, with)));
    }
    if (auto s = field(r, i); !s) return s;
  }
  return r.end_fixed_array();
}

// Reads a field with its codec into `out`.
template <class T, class C = json::Codec<T>>
json::Status read_into(json::Reader& r, T& out) {
  auto v = C::read(r);
  if (!v) return std::unexpected(std::move(v).error());
  out = std::move(*v);
  return {};
}

// A path listed in the manifest: a "/"-separated relative path of plain
// names, so that nothing the bundle names lies outside it. Refused with
// "file path `{}` leaves the bundle" at the string.
json::Status read_bundle_path(json::Reader& r, std::string& out);
// The same test for a text already read (a file-table key), reported at it.
bool leaves_bundle(std::string_view path);

// An enumeration value: a string holding one of `texts` (exact match), or an
// object whose single member is one of them with the value null. Returns the
// index into `texts`.
json::Result<std::size_t> read_enum_index(json::Reader& r, std::span<std::string_view const> texts);

}  // namespace orbel::store::detail
