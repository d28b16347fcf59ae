/*
 * Reads and writes the records whose JSON holds a "kind" tag beside their own fields, and wraps
 * the generic codecs for the layout request. Reading separates the tag from the other entries,
 * turns it into an enum value and lets that value decide how the rest is read; text is first
 * buffered into a tree and then takes the same path. Writing puts "kind" first and the content's
 * fields into the same object. The tag tables are indexed by enum value, so their order and that
 * of the Kind enums must agree.
 */
#include "store/layout/params_json.hpp"

#include <array>

namespace orbel::json {

namespace {

// Follows AlgorithmParams::Kind, 0 to 3. "imported" has no entry, so a request tagged with it is
// refused as an unknown variant.
constexpr std::array<std::string_view, 4> kAlgorithmTags = {"multilevel", "snap-tfdp", "graph-ne", "community-first"};
constexpr std::array<std::string_view, 2> kSnapInitTags = {"pmds", "random"};

// The value under the tag key and the remaining entries (or elements).
struct TagSplit {
  // Points into the Value given to split_tag, which must therefore outlive the split.
  Value const* tag = nullptr;
  Object rest_object;
  Value::Array rest_array;
  bool array_form = false;
};

Result<TagSplit> split_tag(Value const& v, std::string_view expected, ValueRoute const& route) {
  TagSplit s;
  if (auto* o = v.as_object()) {
    for (auto const& [key, x] : *o) {
      if (key == "kind") {
        // Repeats of the tag have to be caught here, since the record codec that reads the
        // remaining entries is not given this key.
        if (s.tag) return std::unexpected(JsonError{msg::duplicate_field("kind")});
        s.tag = &x;
      } else {
        s.rest_object.append(key, x);
      }
    }
    if (!s.tag) return std::unexpected(JsonError{msg::missing_field("kind")});
    return s;
  }
  if (auto* a = v.as_array()) {
    // In the array form the tag is the first element: ["random"] gives the tag "random" and an
    // empty rest. With no elements at all, the error names the missing "kind" rather than a wrong
    // length.
    if (a->empty()) return std::unexpected(JsonError{msg::missing_field("kind")});
    s.array_form = true;
    s.tag = &(*a)[0];
    s.rest_array.assign(a->begin() + 1, a->end());
    return s;
  }
  return std::unexpected(value_invalid_type(v, expected, route));
}

template <std::size_t N>
Result<std::size_t> tag_by_name(Value const& tag, std::array<std::string_view, N> const& names,
                                ValueRoute const& route) {
  auto* s = tag.as_string();
  if (!s) return std::unexpected(value_invalid_type(tag, "variant identifier", route));
  // The position found is later cast to the enum, so "graph-ne" must give 2.
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == *s) return i;
  return std::unexpected(JsonError{msg::unknown_variant(*s, names)});
}

constexpr ValueRoute buffered_like(ValueRoute const& route) { return ValueRoute{ValueRoute::Source::Buffered, route.style}; }

template <class Rec>
Result<Rec> read_content(TagSplit const& s, ValueRoute const& route) {
  // Array elements are read as buffered input whatever the caller's source was, keeping only its
  // style; object entries keep the caller's route unchanged.
  if (s.array_form) return Codec<Rec>::read_array(s.rest_array, buffered_like(route));
  return Codec<Rec>::read_object(s.rest_object, route);
}

// A tagged record is read from text in the buffered form; a failure inside it
// is reported at the last byte of the value.
template <class T>
Result<T> read_buffered_text(Reader& r) {
  // The whole value is taken in before it is interpreted, because "kind" may come after the fields
  // whose meaning it decides.
  auto v = r.read_buffered();
  if (!v) return std::unexpected(std::move(v).error());
  auto out = Codec<T>::read(*v, kBufferedTextRoute);
  if (!out) return std::unexpected(r.error_at_last(std::move(out).error().message));
  return out;
}

}  // namespace

// ---- SnapInit -----------------------------------------------------------------

Result<store::SnapInit> Codec<store::SnapInit>::read(Reader& r) { return read_buffered_text<store::SnapInit>(r); }

Result<store::SnapInit> Codec<store::SnapInit>::read(Value const& v, ValueRoute const& route) {
  auto split = split_tag(v, "internally tagged enum SnapInit", route);
  if (!split) return std::unexpected(std::move(split).error());
  std::size_t which = 0;
  if (auto* u = split->tag->as_unsigned()) {
    // Index 1 is "random" and 2 is already refused, which keeps the later cast within the two
    // enumerators.
    if (*u >= kSnapInitTags.size())
      return std::unexpected(value_invalid_value(*split->tag, "variant index 0 <= i < 2", route));
    // An integer that as_unsigned did not accept is reported as a bad index; without this branch
    // it would be reported as a wrong type.
    which = static_cast<std::size_t>(*u);
  } else if (split->tag->as_signed()) {
    return std::unexpected(value_invalid_value(*split->tag, "variant index 0 <= i < 2", route));
  } else {
    auto i = tag_by_name(*split->tag, kSnapInitTags, route);
    if (!i) return std::unexpected(std::move(i).error());
    which = *i;
  }
  store::SnapInit out;
  out.kind = static_cast<store::SnapInit::Kind>(which);
  using Pivots = OptionalCodec<std::uint64_t, UsizeCodec>;
  if (split->array_form) {
    auto const& rest = split->rest_array;
    // Random carries no content: ["random"] is accepted, while ["random", 5] fails with length 1,
    // as the tag is not counted.
    if (out.kind == store::SnapInit::Kind::Random) {
      if (!rest.empty()) return std::unexpected(JsonError{msg::invalid_length(rest.size(), msg::elements_in_sequence(0))});
      return out;
    }
    // The array form must state the pivots element, so ["pmds"] is refused, whereas the object
    // form may leave the key out.
    if (rest.empty())
      return std::unexpected(JsonError{msg::invalid_length(0, "struct variant SnapInit::Pmds with 1 element")});
    if (rest.size() > 1) return std::unexpected(JsonError{msg::invalid_length(rest.size(), msg::elements_in_sequence(1))});
    auto p = Pivots::read(rest[0], route);
    if (!p) return std::unexpected(std::move(p).error());
    out.pivots = *p;
    return out;
  }
  // The other keys are not looked at here, so {"kind":"random","pivots":50} reads as Random with
  // no pivots set.
  if (out.kind == store::SnapInit::Kind::Random) return out;
  bool seen = false;
  for (auto const& [key, x] : split->rest_object) {
    if (key != "pivots") continue;
    // A separate flag records the first "pivots", because a value that was read may still leave
    // the optional empty.
    if (seen) return std::unexpected(JsonError{msg::duplicate_field("pivots")});
    seen = true;
    auto p = Pivots::read(x, route);
    if (!p) return std::unexpected(std::move(p).error());
    out.pivots = *p;
  }
  return out;
}

void Codec<store::SnapInit>::write(Writer& w, store::SnapInit const& s) {
  w.begin_object();
  w.key("kind");
  w.string(kSnapInitTags[static_cast<std::size_t>(s.kind)]);
  // For Pmds the key is written even when no count is set. Random omits it, so a count held by a
  // Random record does not reach the text.
  if (s.kind == store::SnapInit::Kind::Pmds) {
    w.key("pivots");
    OptionalCodec<std::uint64_t, UsizeCodec>::write(w, s.pivots);
  }
  w.end_object();
}

Value Codec<store::SnapInit>::build(store::SnapInit const& s) {
  Object o;
  o.set("kind", Value(kSnapInitTags[static_cast<std::size_t>(s.kind)]));
  // Same condition as in write, so the tree and the text carry the same keys.
  if (s.kind == store::SnapInit::Kind::Pmds) o.set("pivots", OptionalCodec<std::uint64_t, UsizeCodec>::build(s.pivots));
  return Value(std::move(o));
}

// ---- AlgorithmParams ------------------------------------------------------------

Result<store::AlgorithmParams> Codec<store::AlgorithmParams>::read(Reader& r) {
  return read_buffered_text<store::AlgorithmParams>(r);
}

Result<store::AlgorithmParams> Codec<store::AlgorithmParams>::read(Value const& v, ValueRoute const& route) {
  using store::AlgorithmParams;
  auto split = split_tag(v, "internally tagged enum AlgorithmParams", route);
  if (!split) return std::unexpected(std::move(split).error());
  // Only a string is accepted as the tag here; unlike SnapInit, a variant index such as 0 is
  // refused.
  auto which = tag_by_name(*split->tag, kAlgorithmTags, route);
  if (!which) return std::unexpected(std::move(which).error());
  switch (static_cast<AlgorithmParams::Kind>(*which)) {
    case AlgorithmParams::Kind::Multilevel: {
      auto m = read_content<store::MultilevelParams>(*split, route);
      if (!m) return std::unexpected(std::move(m).error());
      return AlgorithmParams::multilevel(std::move(*m));
    }
    case AlgorithmParams::Kind::SnapTfdp:
    case AlgorithmParams::Kind::GraphNe: {
      auto s = read_content<store::SnapParams>(*split, route);
      if (!s) return std::unexpected(std::move(s).error());
      // Both kinds have the same content type, so the tag index must pick the factory or the
      // distinction would be lost. The content's ne flag stays as read and is not derived from the
      // tag.
      return *which == 1 ? AlgorithmParams::snap_tfdp(std::move(*s)) : AlgorithmParams::graph_ne(std::move(*s));
    }
    case AlgorithmParams::Kind::CommunityFirst: {
      auto c = read_content<store::CommunityParams>(*split, route);
      if (!c) return std::unexpected(std::move(c).error());
      return AlgorithmParams::community_first(std::move(*c));
    }
  }
  // tag_by_name yields 0 to 3 and each has a case above, so this return only closes the function.
  return std::unexpected(JsonError{msg::unknown_variant("", kAlgorithmTags)});
}

void Codec<store::AlgorithmParams>::write(Writer& w, store::AlgorithmParams const& a) {
  w.begin_object();
  w.key("kind");
  // The tag comes from the stored kind, not from the content's type, since as_snap() matches for
  // both SNAP-tFDP and graph-NE.
  w.string(a.tag());
  if (auto* m = a.as_multilevel()) Codec<store::MultilevelParams>::write_fields(w, *m);
  else if (auto* s = a.as_snap()) Codec<store::SnapParams>::write_fields(w, *s);
  else if (auto* c = a.as_community()) Codec<store::CommunityParams>::write_fields(w, *c);
  w.end_object();
}

Value Codec<store::AlgorithmParams>::build(store::AlgorithmParams const& a) {
  Object o;
  o.set("kind", Value(a.tag()));
  if (auto* m = a.as_multilevel()) Codec<store::MultilevelParams>::build_fields(o, *m);
  else if (auto* s = a.as_snap()) Codec<store::SnapParams>::build_fields(o, *s);
  else if (auto* c = a.as_community()) Codec<store::CommunityParams>::build_fields(o, *c);
  return Value(std::move(o));
}

}  // namespace orbel::json

namespace orbel::store {

std::string layout_params_to_json(LayoutParams const& p) {
  // Writing into memory cannot fail for these records (no path fields).
  auto text = json::write_compact(p);
  // A failed write would be returned as an empty string.
  return text ? std::move(*text) : std::string();
}

json::Result<LayoutParams> layout_params_from_json(std::string_view text) { return json::read<LayoutParams>(text); }

json::Value layout_params_to_value(LayoutParams const& p) { return json::to_value(p); }
json::Value algorithm_params_to_json(AlgorithmParams const& a) { return json::to_value(a); }
// Gives the tagged object for a bare SnapParams, without building an AlgorithmParams. The kind is
// not checked against the content, so callers must pass SnapTfdp or GraphNe for the result to read
// back as the same record.
json::Value snap_params_to_json(AlgorithmParams::Kind kind, SnapParams const& s) {
  json::Object o;
  // The cast holds because Kind values 0 to 3 equal the first four AlgorithmId values.
  o.set("kind", json::Value(algorithm_id_name(static_cast<AlgorithmId>(kind))));
  json::Codec<SnapParams>::build_fields(o, s);
  return json::Value(std::move(o));
}
json::Value anchor_params_to_json(AnchorParams const& a) { return json::to_value(a); }
json::Value category_anchor_to_json(CategoryAnchor const& c) { return json::to_value(c); }

}  // namespace orbel::store
