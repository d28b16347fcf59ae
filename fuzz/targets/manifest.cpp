// The bundle manifest: any text read as a manifest must write back to a text
// that reads as the same manifest.
#include <cstdint>
#include <string_view>

#include "store/manifest.hpp"
#include "targets/scratch.hpp"

using namespace orbel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<char const*>(data), size);
  (void)store::read_manifest_format(text);
  auto manifest = store::read_manifest_json(text);
  if (!manifest) return 0;
  auto written = store::manifest_json_text(*manifest);
  if (!written) return 0;
  auto again = store::read_manifest_json(*written);
  if (!again) fuzz::fuzz_fault("a written manifest does not read back");
  auto rewritten = store::manifest_json_text(*again);
  if (!rewritten || *rewritten != *written) fuzz::fuzz_fault("a manifest changes on a second writing");
  return 0;
}
