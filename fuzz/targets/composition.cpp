// Composition documents: read, and when accepted written and read back.
#include <cstdint>
#include <string_view>

#include "compose/composition_io.hpp"
#include "targets/scratch.hpp"

using namespace orbel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<char const*>(data), size);
  auto composition = compose::read_composition_text(text, "fuzz.composition.json");
  if (!composition) return 0;
  auto written = compose::composition_to_json(*composition);
  // An accepted composition that the writer refuses is no fault here; the input simply ends.
  if (!written) return 0;
  // The written text must be accepted again under the same name; the two compositions themselves
  // are not compared.
  if (!compose::read_composition_text(*written, "fuzz.composition.json")) {
    fuzz::fuzz_fault("a written composition does not read back");
  }
  return 0;
}
