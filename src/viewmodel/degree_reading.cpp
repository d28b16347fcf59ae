/*
 * Replaces in- and out-degree by plain degree when the dataset is undirected. The reads_as_degree
 * overloads hold the test, and the rewriting functions ask them first, so what is reported as
 * changed and what is changed agree. read_degrees applies this in place to a whole view and
 * returns notes that undirected_degree_note can put into one message.
 */
#include "viewmodel/degree_reading.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "render/predicate_text.hpp"
#include "render/source.hpp"

namespace orbel::viewmodel {

bool reads_as_degree(render::MappingSource const& source, bool directed) {
  using K = render::MappingSource::Kind;
  return !directed && (source.kind == K::InDegree || source.kind == K::OutDegree);
}

bool reads_as_degree(render::Field const& field, bool directed) {
  using K = render::Field::Kind;
  return !directed && (field.kind == K::InDegree || field.kind == K::OutDegree);
}

bool reads_as_degree_text(std::string_view field, bool directed) {
  // Goes through the predicate parser, so every spelling it takes for a direction is covered
  // without a word list here.
  return reads_as_degree(render::parse_predicate_field(field), directed);
}

render::MappingSource degree_read(render::MappingSource source, bool directed) {
  return reads_as_degree(source, directed) ? render::MappingSource::degree() : std::move(source);
}

render::Field degree_read(render::Field field, bool directed) {
  return reads_as_degree(field, directed) ? render::Field{render::Field::Kind::Degree, {}} : std::move(field);
}

std::string degree_read_text(std::string_view field, bool directed) {
  return reads_as_degree_text(field, directed) ? std::string("degree") : std::string(field);
}

// Safe to repeat: a source or field already read as degree no longer passes the test, so a second
// call changes nothing and returns no notes.
std::vector<std::string> read_degrees(render::Style& style, std::vector<render::Predicate>& filters, bool directed) {
  std::vector<std::string> notes;
  auto read = [&](render::MappingSource& source, std::string_view place) {
    if (!reads_as_degree(source, directed)) return;
    // The note must be made before the assignment below, which overwrites the name it quotes.
    notes.push_back(fmt::format("{}: {} reads as degree", place, render::mapping_source_spec(source)));
    source = render::MappingSource::degree();
  };
  read(style.color.source, "colour");
  read(style.size.source, "size");
  for (render::Predicate& p : filters) {
    if (!reads_as_degree(p.field, directed)) continue;
    notes.push_back(fmt::format("filter: {} reads as degree", render::predicate_field_label(p.field)));
    p.field = render::Field{render::Field::Kind::Degree, {}};
  }
  return notes;
}

std::string undirected_degree_note(std::string_view what, std::vector<std::string> const& notes) {
  std::string text = fmt::format("{}: the dataset is undirected, so this reads the degree", what);
  if (!notes.empty()) text += fmt::format(" ({})", fmt::join(notes, "; "));
  return text;
}

}  // namespace orbel::viewmodel
