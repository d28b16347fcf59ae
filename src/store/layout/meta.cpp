/*
 * Reads layout metadata, the active record and algorithm names from JSON, writes the first two
 * back, and computes the bounding box of positions. The codecs come in pairs, one pulling from a
 * streaming Reader and one walking a parsed Value; a change to what one accepts must be made in
 * the other too. A null bound reads as the infinity that layout_bounds leaves on an axis without
 * finite coordinates. The functions at the end are thin entry points to the generic json calls.
 */
#include "store/layout/meta.hpp"

#include <cmath>
#include <limits>

namespace orbel::json {

namespace {
// Used for the error text; the match itself is made by algorithm_id_from_name, so the two must be
// kept in step.
constexpr std::array<std::string_view, 5> kAlgorithmIdNames = {"multilevel", "snap-tfdp", "graph-ne",
                                                                "community-first", "imported"};
constexpr std::string_view kBoundsExpected = "an array of length 4";

// JSON has no infinity, so null stands for it. Places 0 and 1 are minima and get +inf, 2 and 3 are
// maxima and get -inf: an empty box that the first finite point replaces.
float missing_bound(std::size_t i) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  return i < 2 ? inf : -inf;
}
}  // namespace

Result<store::AlgorithmId> Codec<store::AlgorithmId>::read(Reader& r) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(std::move(kind).error());
  // Tested ahead of read_string so that a non-string is reported as a missing variant identifier.
  if (*kind != Reader::Kind::String) return std::unexpected(r.invalid_type_next("variant identifier"));
  auto s = r.read_string();
  if (!s) return std::unexpected(std::move(s).error());
  if (auto id = store::algorithm_id_from_name(*s)) return *id;
  return std::unexpected(r.error_at_last(msg::unknown_variant(*s, kAlgorithmIdNames)));
}

Result<store::AlgorithmId> Codec<store::AlgorithmId>::read(Value const& v, ValueRoute const& route) {
  auto* s = v.as_string();
  if (!s) return std::unexpected(value_invalid_type(v, "variant identifier", route));
  if (auto id = store::algorithm_id_from_name(*s)) return *id;
  return std::unexpected(JsonError{msg::unknown_variant(*s, kAlgorithmIdNames)});
}

Result<BoundsCodec::T> BoundsCodec::read(Reader& r) {
  if (auto s = r.begin_array(kBoundsExpected); !s) return std::unexpected(std::move(s).error());
  T out{};
  for (std::size_t i = 0; i < 4; ++i) {
    auto more = r.next_element();
    if (!more) return std::unexpected(std::move(more).error());
    // i is the number of elements read so far: [1, 2] fails with length 2.
    if (!*more) return std::unexpected(r.error_at_last(msg::invalid_length(i, kBoundsExpected)));
    auto null = r.read_null();
    if (!null) return std::unexpected(std::move(null).error());
    if (*null) {
      out[i] = missing_bound(i);
      continue;
    }
    auto f = r.read_f32("f32");
    if (!f) return std::unexpected(std::move(f).error());
    out[i] = *f;
  }
  if (auto s = r.end_fixed_array(); !s) return std::unexpected(std::move(s).error());
  return out;
}

Result<BoundsCodec::T> BoundsCodec::read(Value const& v, ValueRoute const& route) {
  auto* a = v.as_array();
  if (!a) return std::unexpected(value_invalid_type(v, kBoundsExpected, route));
  // The whole length is known here, so both length errors come before an element is read.
  if (a->size() < 4) return std::unexpected(JsonError{msg::invalid_length(a->size(), kBoundsExpected)});
  if (a->size() > 4) return std::unexpected(JsonError{msg::invalid_length(a->size(), "fewer elements in array")});
  T out{};
  for (std::size_t i = 0; i < 4; ++i) {
    if ((*a)[i].is_null()) {
      out[i] = missing_bound(i);
      continue;
    }
    auto f = Codec<float>::read((*a)[i], route);
    if (!f) return std::unexpected(std::move(f).error());
    out[i] = *f;
  }
  return out;
}

}  // namespace orbel::json

namespace orbel::store {

// The result is min x, min y, max x, max y. Axes are tested separately, so (1, NaN) and (3, 2)
// give 1, 2, 3, 2; skipping infinities keeps one bad coordinate from stretching the box.
std::array<float, 4> layout_bounds(std::span<std::array<float, 2> const> positions) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  std::array<float, 4> b{inf, inf, -inf, -inf};
  for (auto const& p : positions) {
    if (std::isfinite(p[0])) {
      b[0] = std::min(b[0], p[0]);
      b[2] = std::max(b[2], p[0]);
    }
    if (std::isfinite(p[1])) {
      b[1] = std::min(b[1], p[1]);
      b[3] = std::max(b[3], p[1]);
    }
  }
  return b;
}

json::Result<LayoutMeta> parse_layout_meta(std::string_view text) { return json::read<LayoutMeta>(text); }
json::Result<Active> read_active_record(std::string_view text) { return json::read<Active>(text); }
json::Result<AlgorithmId> read_algorithm_id(std::string_view text) { return json::read<AlgorithmId>(text); }

json::Result<std::string> layout_meta_to_text(LayoutMeta const& meta) { return json::write_pretty(meta); }
json::Result<std::string> active_to_text(Active const& active) { return json::write_pretty(active); }

json::Value layout_meta_to_value(LayoutMeta const& meta) { return json::to_value(meta); }

}  // namespace orbel::store
