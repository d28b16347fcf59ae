#pragma once
// What finding the nodes like a node needs, for every host of a view that
// carries out `similar`: the node embedding it reads, and the sentence that
// says so when the bundle does not have it.

#include <string_view>

namespace orbel::viewmodel {

// The stored embedding (derived/index/<name>/) the similar nodes are found in.
inline constexpr std::string_view kSimilarityEmbedding = "fastrp";

inline constexpr std::string_view kSimilarNeedsEmbedding =
    "finding nodes like this one needs the FastRP embedding, which this bundle does not have yet: press Run FastRP "
    "beside the question or in the inspector, or run the analysis fastrp (Statistics tab, or the command "
    "`analyze fastrp`)";

}  // namespace orbel::viewmodel
