#pragma once
// The render tests' peers live in tests/render/peers.

#include "peer_script.hpp"

namespace orbel::render::testing {

using test::npm_modules;
using test::npm_package_missing;
using test::python_module_missing;
using test::source_dir;

// `interpreter` is "/usr/bin/python3" or "node"; none when the peer failed.
inline std::optional<std::string> run_peer(std::string_view interpreter, std::string_view script,
                                           std::string const& input) {
  return test::run_peer(interpreter, "render", script, input);
}

}  // namespace orbel::render::testing
