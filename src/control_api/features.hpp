#pragma once
// The fixed feature set that the capabilities tool advertises.

#include "control_api/session_answers.hpp"

namespace orbel::control_api {

// A new record with the same content on every call. The scope sources, query
// variants, view-patch members and frame targets are the argument decoders'
// own names, in their order.
Features advertised_features();

}  // namespace orbel::control_api
