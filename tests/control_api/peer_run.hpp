/*
 * Runs a Python or Node script on the given input through the shared peer runner, with
 * `control_api` filled in; the runner's optional result is passed on unchanged.
 */
#pragma once
// The control API tests' peers live in tests/control_api/peers.

#include "peer_script.hpp"

namespace orbel::control_api::testing {

using test::npm_package_missing;
using test::python_module_missing;
using test::source_dir;

inline std::optional<std::string> run_python_peer(std::string_view script, std::string const& input) {
  return test::run_peer(test::kPython, "control_api", script, input);
}

inline std::optional<std::string> run_node_peer(std::string_view script, std::string const& input) {
  return test::run_peer("node", "control_api", script, input);
}

}  // namespace orbel::control_api::testing
