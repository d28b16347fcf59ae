#pragma once
// How a view reads the degrees of an undirected dataset. Each of its edges is
// stored once, in the orientation of the file's columns, so in- and
// out-degree would only count which end the file listed first: the same
// graph with its columns swapped would colour, size and filter differently.
// Such a dataset has one degree, and every place a view names a degree (the
// colour and size sources, the filter conditions, a node-set condition typed
// in a script) reads in- and out-degree as it. Directed datasets keep them.

#include <string>
#include <string_view>
#include <vector>

#include "render/style.hpp"
#include "render/view.hpp"

namespace orbel::viewmodel {

render::MappingSource degree_read(render::MappingSource source, bool directed);
render::Field degree_read(render::Field field, bool directed);

// A condition's field text as typed ("outdeg", "in-degree"): "degree" where
// the dataset is undirected and the text names in- or out-degree, else the
// text unchanged.
std::string degree_read_text(std::string_view field, bool directed);

// Whether a source, field or field text names in- or out-degree on an
// undirected dataset, that is, whether degree_read changes it.
bool reads_as_degree(render::MappingSource const& source, bool directed);
bool reads_as_degree(render::Field const& field, bool directed);
bool reads_as_degree_text(std::string_view field, bool directed);

// Reads the style's colour and size sources and the filters' fields as
// above; one note per place that changed, in the order colour, size, filters
// ("colour: out-degree reads as degree"). The edge ink rule keeps its value:
// the renderer divides by degree on such a dataset.
std::vector<std::string> read_degrees(render::Style& style, std::vector<render::Predicate>& filters, bool directed);

// The note shown with a script command or a view that named a direction on
// an undirected dataset: "{what}: the dataset is undirected, so this reads
// the degree", followed by " (" and the notes joined by "; " and ")" when
// there are any.
std::string undirected_degree_note(std::string_view what, std::vector<std::string> const& notes = {});

}  // namespace orbel::viewmodel
