/*
 * Tries three sources in order: a core error, an I/O error with a system error attached, then the
 * error's own display text.
 */
#include "app/render/compose_words.hpp"

#include "store/failure_words.hpp"

namespace orbel::app::render {

std::string compose_failure_words(compose::ComposeError const& error) {
  if (auto const& core = error.core_error()) return store::failure_words(*core);
  if (error.is(compose::ComposeError::Kind::Io) && error.system_error())
    return store::failure_words(core::CoreError::io_at(error.text(), *error.system_error()));
  return error.display();
}

}  // namespace orbel::app::render
