// One import source kind, end to end: the input is written to a file (named
// as ORBEL_FUZZ_FILE) in the scratch folder and imported into a bundle there.
// A refused input is fine; an accepted one must open and verify.
#include <cstdint>
#include <string>

#include "import/pipeline.hpp"
#include "store/dataset.hpp"
#include "store/verify.hpp"
#include "targets/scratch.hpp"

using namespace orbel;

namespace {

// Files the manifest-driven kinds refer to beside the input.
void place_neighbours() {
#ifdef ORBEL_FUZZ_NEIGHBOURS
  static bool done = false;
  if (done) return;
  done = true;
  const std::filesystem::path data = ORBEL_FUZZ_NEIGHBOURS;
  for (auto const& entry : std::filesystem::directory_iterator(data)) {
    if (entry.path().filename() != ORBEL_FUZZ_FILE) fuzz::copy_into_scratch(entry.path(), entry.path().filename());
  }
#endif
}

import::ImportSource source([[maybe_unused]] std::filesystem::path const& path) {
#if defined(ORBEL_FUZZ_MANIFEST)
  return import::TableSetManifest{fuzz::scratch_dir() / ORBEL_FUZZ_MANIFEST};
#elif defined(ORBEL_FUZZ_TABLE_SET)
  return import::TableSetManifest{path};
#elif defined(ORBEL_FUZZ_NODE_LINK)
  return import::NodeLinkJson{path};
#else
  return import::File{path, import::SourceKind::ORBEL_FUZZ_KIND};
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  place_neighbours();
  const auto path = fuzz::write_scratch(ORBEL_FUZZ_FILE, data, size);
  const auto bundle = fuzz::scratch_dir() / "bundle";
  import::ImportOptions options;
  options.work_dir = fuzz::scratch_dir();
  options.replace = true;
  // Small enough that a short file declaring millions of nodes is refused
  // for the budget rather than built at the sanitizers' cost per node.
  options.budget = core::MemoryBudget{32ull << 20};
  options.hash_limit = 64ull << 20;
  options.sort_buffer = 4ull << 20;
  auto report = import::run_import_pipeline(source(path), bundle, options);
  if (!report) return 0;
  auto dataset = store::open_dataset(bundle);
  if (!dataset) fuzz::fuzz_fault("an imported bundle does not open: " + dataset.error().display());
  auto verified = store::verify_dataset(**dataset);
  if (!verified) fuzz::fuzz_fault("an imported bundle does not verify: " + verified.error().display());
  return 0;
}
