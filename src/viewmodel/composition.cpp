/*
 * Keeps compact JSON writing for Composition in this one source file.
 */
#include "viewmodel/composition.hpp"

namespace orbel::viewmodel {

json::Result<std::string> composition_to_compact_json(const Composition& c) { return json::write_compact(c); }

}  // namespace orbel::viewmodel
