/*
 * Converts mapping sources, filter fields, domains and mark members between their in-memory shape
 * and the shape that the JSON codecs handle. ViaCodec calls the `to_` functions before it writes
 * and the `from_` functions only after a read has succeeded, so input here is already well formed.
 * MemberListCodec uses the member functions in the same way.
 */
#include <memory>
#include <utility>

#include "viewmodel/style_json.hpp"
#include "viewmodel/view_json.hpp"

namespace orbel::viewmodel {

namespace source_json {
Choice to_choice(const render::MappingSource& s) {
  using K = render::MappingSource::Kind;
  switch (s.kind) {
    case K::None: return None{};
    case K::NodeProperty: return NodeProperty{s.name};
    case K::Analysis: return Analysis{s.name};
    case K::InDegree: return InDegree{};
    case K::OutDegree: return OutDegree{};
    case K::Degree: return Degree{};
  }
  // Reached only by a kind that no case names; it is then written as None.
  return None{};
}
// The case numbers are positions in the variant `Choice`, so reordering its alternatives without
// changing them would load the wrong source. None, at 0, takes the default.
render::MappingSource from_choice(Choice&& c) {
  switch (c.index()) {
    case 1: return render::MappingSource::property(std::move(std::get<1>(c).value));
    case 2: return render::MappingSource::analysis(std::move(std::get<2>(c).value));
    case 3: return render::MappingSource::in_degree();
    case 4: return render::MappingSource::out_degree();
    case 5: return render::MappingSource::degree();
    default: return render::MappingSource::none();
  }
}
}  // namespace source_json

namespace field_json {
Choice to_choice(const render::Field& f) {
  using K = render::Field::Kind;
  switch (f.kind) {
    case K::Prop: return Prop{f.name};
    case K::Analysis: return Analysis{f.name};
    case K::InDegree: return InDegree{};
    case K::OutDegree: return OutDegree{};
    case K::Degree: return Degree{};
  }
  return InDegree{};
}
// These positions differ from a mapping source's, because this variant has no None: InDegree is 2
// here and 3 there. OutDegree, at 3, takes the default.
render::Field from_choice(Choice&& c) {
  using K = render::Field::Kind;
  switch (c.index()) {
    case 0: return {K::Prop, std::move(std::get<0>(c).value)};
    case 1: return {K::Analysis, std::move(std::get<1>(c).value)};
    case 2: return {K::InDegree, {}};
    case 4: return {K::Degree, {}};
    default: return {K::OutDegree, {}};
  }
}
}  // namespace field_json

namespace detail {
DomainArray domain_to_array(const std::optional<std::pair<double, double>>& d) {
  if (!d) return std::nullopt;
  return std::array<double, 2>{d->first, d->second};
}
std::optional<std::pair<double, double>> domain_from_array(DomainArray&& a) {
  if (!a) return std::nullopt;
  return std::pair<double, double>{(*a)[0], (*a)[1]};
}

render::MemberList members_from_ids(std::vector<std::string>&& ids) { return render::make_members(std::move(ids)); }
const std::vector<std::string>& member_ids(const render::MemberList& m) {
  // Static, so the reference returned for a null list outlives the call. A null list is therefore
  // written just like an empty one.
  static const std::vector<std::string> kNone;
  return m ? *m : kNone;
}
}  // namespace detail

}  // namespace orbel::viewmodel
