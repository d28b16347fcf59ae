// Compiled by dropped_results.cmake, never linked: each marked line drops a
// result and must be refused; the other lines must compile.

#include "compose/error.hpp"
#include "core/error.hpp"
#include "core/json/error.hpp"

namespace orbel {

core::Status commit();
core::Result<int> count();
json::Status parse();
compose::Result<int> render();

void drops() {
  commit();  // refused
  count();   // refused
  parse();   // refused
  render();  // refused
}

bool looks() {
  (void)commit();  // a drop that says so
  auto const n = count();
  core::Result<int> copy = n;
  core::Status ok;
  return ok == commit() && copy == n && n == 3 && n != std::unexpected(core::CoreError::cancelled());
}

}  // namespace orbel
