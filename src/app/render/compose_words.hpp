#pragma once
// A render's or a composition's failure in the window's words: its I/O and
// core errors go through the store's failure table (as Export image's do),
// its own kinds are words already.
#include <string>

#include "compose/error.hpp"

namespace orbel::app::render {

std::string compose_failure_words(compose::ComposeError const& error);

}  // namespace orbel::app::render
