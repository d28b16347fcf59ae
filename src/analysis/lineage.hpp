#pragma once
// What a stored result was made from, closed when it is stored: the fields
// and edge roles it read itself, and the recorded sets of every stored result
// it read, as they were at that moment. A result re-run or removed afterwards
// changes nothing of what was made from it, and one refined over its own name
// keeps what the result it replaced was made from; nothing is ever followed
// from result to result when the set is asked about, so no cycle of reads can
// be walked.
//
// The tokens are those of core/reads.hpp without results: a node or edge
// field by its name, "role:weight", "role:time", "role:types", and
// "input:unknown" where an input's own record is missing (a result stored
// before records were kept, one that is gone, one of another bundle).

#include <span>
#include <string>
#include <vector>

#include "analysis/result.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::analysis {

// The closed set of `meta` as it would be stored now: what it records it
// read (`made_from`), the roles its edge selection tests, the fields its
// scope text and parameters name, the results its parameters name
// (analysis_run_inputs), and for every stored result among those, that
// result's own closed set. Sorted, without repeats.
std::vector<std::string> result_lineage(store::Dataset const& dataset, Meta const& meta);

// `tokens` (core/reads.hpp) closed as above: each stored result among them,
// "analysis:<name>[/<column>]", replaced by its own closed set as stored
// now, or by "input:unknown" where it has none. Sorted, without repeats.
std::vector<std::string> closed_reads(store::Dataset const& dataset, std::span<std::string const> tokens);

}  // namespace orbel::analysis
