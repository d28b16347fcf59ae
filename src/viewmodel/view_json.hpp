#pragma once
// The JSON forms of a view's filter predicates, its edge view, a composition's
// scope and the camera, declared once for every reader and writer of the JSON
// core. A filter field's names are not a mapping source's: "NodeProperty" and
// "None" are unknown variants here, and "Prop" is unknown there.

#include <string>
#include <variant>

#include "core/json/json.hpp"
#include "render/view.hpp"
#include "viewmodel/style_json.hpp"

namespace orbel::viewmodel {

namespace field_json {
struct Prop { std::string value; };
struct Analysis { std::string value; };
struct InDegree {};
struct OutDegree {};
struct Degree {};
using Choice = std::variant<Prop, Analysis, InDegree, OutDegree, Degree>;
Choice to_choice(const render::Field& f);
render::Field from_choice(Choice&& c);
}  // namespace field_json

using FieldCodec = ViaCodec<render::Field, field_json::Choice, &field_json::to_choice, &field_json::from_choice>;

}  // namespace orbel::viewmodel

namespace orbel::json {

template <>
struct Describe<viewmodel::field_json::Choice> {
  static constexpr auto choice =
      json::variant_choices<viewmodel::field_json::Choice>("Field",
                                                           {"Prop", "Analysis", "InDegree", "OutDegree", "Degree"});
};

template <>
struct Describe<render::PredicateOp> {
  using E = render::PredicateOp;
  static constexpr auto choice = json::choices<E>(
      "PredicateOp", {json::alt("Eq", E::Eq), json::alt("Ne", E::Ne), json::alt("Lt", E::Lt), json::alt("Le", E::Le),
                      json::alt("Gt", E::Gt), json::alt("Ge", E::Ge), json::alt("Contains", E::Contains),
                      json::alt("IsNull", E::IsNull), json::alt("NotNull", E::NotNull)});
};

template <>
struct Describe<render::Predicate> {
  using R = render::Predicate;
  static constexpr auto record = json::record<R>("Predicate",
      json::field_with<viewmodel::FieldCodec>("field", &R::field),
      json::field("op", &R::op),
      json::field("value", &R::value));
};

template <>
struct Describe<render::EdgeView> {
  using R = render::EdgeView;
  static constexpr auto record = json::record<R>("EdgeView",
      json::field("window", &R::window),
      json::field("baseline", &R::baseline),
      json::field("types", &R::types));
};

template <>
struct Describe<render::Scope> {
  using R = render::Scope;
  static constexpr auto record = json::record<R>("Scope",
      json::field("filters", &R::filters).or_default().array_or_default(),
      json::field("edges", &R::edges).or_default().array_or_default());
};

template <>
struct Describe<render::Camera> {
  using R = render::Camera;
  static constexpr auto record = json::record<R>("Camera",
      json::field("center", &R::center),
      json::field("zoom", &R::zoom));
};

}  // namespace orbel::json
