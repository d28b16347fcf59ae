#pragma once
// The JSON forms of a view's style: the style itself, its colour and size
// mappings, class breaks and marks, and the names of their enumerations. Each
// record is declared once here; the JSON core derives from the declaration its
// text and value-tree readers, the pretty and compact writers and the value
// builder (json::read, json::from_value, json::write_pretty,
// json::write_compact, json::to_value).
//
// Only the names below are read: the view-command words ("viridis",
// "in-degree") are unknown variants here, and a mapping source's names are not
// a filter field's. ColorMap::view is memory only and has no key.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/json.hpp"
#include "render/style.hpp"

namespace orbel::viewmodel {

// A codec that reads and writes T through another type's codec: the in-memory
// record keeps its own shape while its JSON form is that of Repr.
template <class T, class Repr, Repr (*ToRepr)(const T&), T (*FromRepr)(Repr&&), class ReprCodec = json::Codec<Repr>>
struct ViaCodec {
  static json::Result<T> read(json::Reader& r) {
    auto v = ReprCodec::read(r);
    if (!v) return std::unexpected(std::move(v).error());
    return FromRepr(std::move(*v));
  }
  static json::Result<T> read(const json::Value& v, const json::ValueRoute& route) {
    auto x = ReprCodec::read(v, route);
    if (!x) return std::unexpected(std::move(x).error());
    return FromRepr(std::move(*x));
  }
  static void write(json::Writer& w, const T& v) { ReprCodec::write(w, ToRepr(v)); }
  static json::Value build(const T& v) { return ReprCodec::build(ToRepr(v)); }
};

// The alternatives of a mapping source as the JSON core's named choices see
// them: the ones that carry a name hold it in `value`.
namespace source_json {
struct None {};
struct NodeProperty { std::string value; };
struct Analysis { std::string value; };
struct InDegree {};
struct OutDegree {};
struct Degree {};
using Choice = std::variant<None, NodeProperty, Analysis, InDegree, OutDegree, Degree>;
Choice to_choice(const render::MappingSource& s);
render::MappingSource from_choice(Choice&& c);
}  // namespace source_json

using MappingSourceCodec =
    ViaCodec<render::MappingSource, source_json::Choice, &source_json::to_choice, &source_json::from_choice>;

namespace detail {
// A domain is "an array of length 2", not a tuple.
using DomainArray = std::optional<std::array<double, 2>>;
DomainArray domain_to_array(const std::optional<std::pair<double, double>>& d);
std::optional<std::pair<double, double>> domain_from_array(DomainArray&& a);

// Mark members: read into a fresh list, written from the shared one.
render::MemberList members_from_ids(std::vector<std::string>&& ids);
const std::vector<std::string>& member_ids(const render::MemberList& m);
}  // namespace detail

using DomainCodec = ViaCodec<std::optional<std::pair<double, double>>, detail::DomainArray, &detail::domain_to_array,
                             &detail::domain_from_array>;

// Reads into a fresh shared list; writes the shared list without copying it.
struct MemberListCodec {
  using Ids = json::Codec<std::vector<std::string>>;
  static json::Result<render::MemberList> read(json::Reader& r) {
    auto v = Ids::read(r);
    if (!v) return std::unexpected(std::move(v).error());
    return detail::members_from_ids(std::move(*v));
  }
  static json::Result<render::MemberList> read(const json::Value& v, const json::ValueRoute& route) {
    auto x = Ids::read(v, route);
    if (!x) return std::unexpected(std::move(x).error());
    return detail::members_from_ids(std::move(*x));
  }
  static void write(json::Writer& w, const render::MemberList& m) { Ids::write(w, detail::member_ids(m)); }
  static json::Value build(const render::MemberList& m) { return Ids::build(detail::member_ids(m)); }
};

}  // namespace orbel::viewmodel

namespace orbel::json {

template <>
struct Describe<viewmodel::source_json::Choice> {
  static constexpr auto choice = json::variant_choices<viewmodel::source_json::Choice>(
      "MappingSource", {"None", "NodeProperty", "Analysis", "InDegree", "OutDegree", "Degree"});
};

template <>
struct Describe<render::ScaleKind> {
  using E = render::ScaleKind;
  static constexpr auto choice = json::choices<E>(
      "ScaleKind", {json::alt("Linear", E::Linear), json::alt("Log", E::Log), json::alt("Sqrt", E::Sqrt),
                    json::alt("Quantile", E::Quantile), json::alt("Auto", E::Auto)});
};

template <>
struct Describe<render::Palette> {
  using E = render::Palette;
  static constexpr auto choice = json::choices<E>(
      "Palette", {json::alt("Viridis", E::Viridis), json::alt("Magma", E::Magma), json::alt("Plasma", E::Plasma),
                  json::alt("Inferno", E::Inferno), json::alt("Categorical", E::Categorical),
                  json::alt("Ember", E::Ember), json::alt("Ice", E::Ice), json::alt("Ash", E::Ash),
                  json::alt("Stellar", E::Stellar)});
};

template <>
struct Describe<render::GroupRule> {
  using E = render::GroupRule;
  static constexpr auto choice = json::choices<E>("GroupRule", {json::alt("Mean", E::Mean), json::alt("Max", E::Max)});
};

template <>
struct Describe<render::Cvd> {
  using E = render::Cvd;
  static constexpr auto choice = json::choices<E>(
      "Cvd", {json::alt("protan", E::Protan), json::alt("deutan", E::Deutan), json::alt("tritan", E::Tritan)});
};

template <>
struct Describe<render::ClassMethod> {
  using E = render::ClassMethod;
  static constexpr auto choice = json::choices<E>(
      "ClassMethod", {json::alt("equal-interval", E::EqualInterval), json::alt("quantile", E::Quantile),
                      json::alt("jenks", E::Jenks), json::alt("custom", E::Custom)});
};

template <>
struct Describe<render::EdgeNorm> {
  using E = render::EdgeNorm;
  static constexpr auto choice = json::choices<E>(
      "EdgeNorm", {json::alt("none", E::None), json::alt("length", E::Length), json::alt("out-degree", E::OutDegree)});
};

template <>
struct Describe<render::Classes> {
  using R = render::Classes;
  static constexpr auto record = json::record<R>("Classes",  //
      json::field("method", &R::method),                      //
      json::field("count", &R::count),                        //
      json::field("breaks", &R::breaks).or_default().array_or_default());
};

template <>
struct Describe<render::ColorMap> {
  using R = render::ColorMap;
  static constexpr auto record = json::record<R>("ColorMap",
      json::field_with<viewmodel::MappingSourceCodec>("source", &R::source),
      json::field("scale", &R::scale),
      json::field("palette", &R::palette),
      json::field_with<viewmodel::DomainCodec>("domain", &R::domain),
      json::field("categorical", &R::categorical),
      json::field("group_rule", &R::group_rule)
          .defaults_to(+[] { return render::GroupRule::Mean; })
          .array_default(+[] { return render::GroupRule::Mean; }),
      json::field("top_k", &R::top_k).array_or_default(),
      json::field("cvd_sim", &R::cvd_sim).array_or_default(),
      json::field("classes", &R::classes).array_or_default(),
      json::field("category_colors", &R::category_colors)
          .or_default()
          .array_or_default()
          .skip_when(+[](const std::map<std::string, render::Rgb>& m) { return m.empty(); }),
      json::field("class_colors", &R::class_colors)
          .or_default()
          .array_or_default()
          .skip_when(+[](const std::map<std::uint32_t, render::Rgb>& m) { return m.empty(); }));
};

template <>
struct Describe<render::SizeMap> {
  using R = render::SizeMap;
  static constexpr auto record = json::record<R>("SizeMap",
      json::field_with<viewmodel::MappingSourceCodec>("source", &R::source),
      json::field("scale", &R::scale),
      json::field("min_px", &R::min_px),
      json::field("max_px", &R::max_px));
};

template <>
struct Describe<render::Mark> {
  using R = render::Mark;
  static constexpr auto record = json::record<R>("Mark",
      json::field("name", &R::name),
      json::field("color", &R::color).array_or_default(),
      json::field("size", &R::size).defaults_to(+[] { return 1.0f; }).array_default(+[] { return 1.0f; }),
      json::field("labels", &R::labels).or_default().array_or_default(),
      json::field("visible", &R::visible).defaults_to(+[] { return true; }).array_default(+[] { return true; }),
      json::field_with<viewmodel::MemberListCodec>("nodes", &R::nodes));
};

namespace detail {
inline render::Rgb default_node_color() { return render::Style{}.node_color; }
}  // namespace detail

template <>
struct Describe<render::Style> {
  using R = render::Style;
  static constexpr auto record = json::record<R>("Style",
      json::field("color", &R::color),
      json::field("size", &R::size),
      json::field("base_node_px", &R::base_node_px),
      json::field("edge_px", &R::edge_px),
      json::field("edge_alpha", &R::edge_alpha),
      json::field("show_edges", &R::show_edges),
      json::field("show_arrows", &R::show_arrows),
      json::field("show_labels", &R::show_labels),
      json::field("label_field", &R::label_field),
      json::field("taper", &R::taper).or_default().array_or_default(),
      json::field("edge_norm", &R::edge_norm)
          .defaults_to(+[] { return render::EdgeNorm::None; })
          .array_default(+[] { return render::EdgeNorm::None; }),
      json::field("crossing_dim", &R::crossing_dim)
          .defaults_to(+[] { return true; })
          .array_default(+[] { return true; }),
      json::field("contours", &R::contours).or_default().array_or_default(),
      json::field("meta_graph", &R::meta_graph).or_default().array_or_default(),
      json::field("composite", &R::composite).or_default().array_or_default(),
      json::field("bundle", &R::bundle).or_default().array_or_default(),
      json::field("node_color", &R::node_color)
          .defaults_to(&detail::default_node_color)
          .array_default(&detail::default_node_color),
      json::field("edge_color", &R::edge_color).array_or_default(),
      json::field("marks", &R::marks)
          .or_default()
          .array_or_default()
          .skip_when(+[](const std::vector<render::Mark>& m) { return m.empty(); }),
      json::field("dim_unmarked", &R::dim_unmarked).or_default().array_or_default());
};

}  // namespace orbel::json
