// Saved view documents: read, and when accepted and savable (the check the
// app makes before saving) written and read back equal.
#include <cstdint>
#include <string_view>

#include "core/json/json.hpp"
#include "targets/scratch.hpp"
#include "viewmodel/saved_view.hpp"

using namespace orbel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto view = json::read<viewmodel::SavedView>(std::string_view(reinterpret_cast<char const*>(data), size));
  if (!view) return 0;
  // The app refuses to save a view holding a number that is not finite (it
  // would be written as null): such a view never reaches the writer.
  if (viewmodel::first_non_finite(*view)) return 0;
  auto written = json::write_pretty(*view);
  if (!written) return 0;
  auto again = json::read<viewmodel::SavedView>(*written);
  if (!again) fuzz::fuzz_fault("a written view does not read back: " + again.error().display());
  if (!(*again == *view)) fuzz::fuzz_fault("a written view reads back different");
  return 0;
}
