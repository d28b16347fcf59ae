/*
 * Derives a map of input keys to checksum texts from the files on disk, and compares it with the
 * map a composition stores or replaces that map. Comparing and refreshing both go through
 * current(), so right after a refresh, with the files unchanged, a comparison finds nothing.
 */
#include "compose/fingerprints.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "analysis/result_store.hpp"
#include "render/source.hpp"
#include "store/array.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"

namespace orbel::compose {

namespace fs = std::filesystem;

namespace {

// Zero-padded to a fixed width, so equal texts mean equal numbers: 255 gives "00000000000000ff".
std::string hex16(std::uint64_t v) { return fmt::format("{:016x}", v); }

Fingerprints current(viewmodel::Composition const& c, store::Dataset const& dataset) {
  const std::vector<std::string> results = render::collect_analysis_dependencies(c.style, c.scope.filters);
  return compute_fingerprints(dataset, c.layout, results);
}

}  // namespace

// Each step feeds on the last, so order matters; an empty span returns the seed itself.
std::uint64_t fold_checksums(std::span<const std::uint64_t> checksums) {
  std::uint64_t d = kFingerprintSeed;
  // item_seed(d, c) is splitmix64_step(d XOR (c x kItemSeedMul)).
  for (std::uint64_t c : checksums) d = core::item_seed(d, c);
  return d;
}

Fingerprints compute_fingerprints(store::Dataset const& dataset, std::optional<std::string_view> layout_slot,
                                  std::span<const std::string> analysis_results) {
  Fingerprints out;
  const fs::path& root = dataset.root();
  // Names from documents become path components only once they are known to
  // name nothing outside their folder.
  if (layout_slot && store::is_valid_slot_name(*layout_slot)) {
    const fs::path positions = root / "derived" / "layout" / std::string(*layout_slot) / "positions.f32";
    if (auto h = store::read_array_file_header(positions))
      out.insert_or_assign(fmt::format("layout:{}", *layout_slot), hex16(h->checksum));
  }
  for (std::string const& result : analysis_results) {
    if (!analysis::validate_result_name(result)) continue;
    std::error_code ec;
    fs::directory_iterator it(analysis::results_folder(root) / result, ec);
    if (ec) continue;
    std::vector<std::string> files;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      files.push_back(it->path().filename().native());
    }
    // Directory iteration has no specified order, and the fold depends on order.
    std::ranges::sort(files);
    std::vector<std::uint64_t> checksums;
    // A file without a readable array header is passed over and does not spoil the result's
    // digest.
    for (std::string const& f : files)
      if (auto h = store::read_array_file_header(analysis::results_folder(root) / result / f))
        checksums.push_back(h->checksum);
    // Folding nothing would give the bare seed, which would pass for a real digest, so the key is
    // left out.
    if (checksums.empty()) continue;
    out.insert_or_assign(fmt::format("analysis:{}", result), hex16(fold_checksums(checksums)));
  }
  return out;
}

std::vector<ChangedInput> changed_inputs(viewmodel::Composition const& composition, store::Dataset const& dataset) {
  const Fingerprints now = current(composition, dataset);
  std::vector<ChangedInput> out;
  // With stored {a: 1, b: 2} and current {b: 3, c: 4}, this loop reports a as missing and b as
  // recomputed since; the second loop adds c as not recorded.
  for (auto const& [key, stored] : composition.fingerprints) {
    auto it = now.find(key);
    if (it == now.end()) out.push_back({key, "missing"});
    else if (it->second != stored) out.push_back({key, "recomputed since"});
  }
  for (auto const& [key, value] : now)
    if (!composition.fingerprints.contains(key)) out.push_back({key, "not recorded"});
  return out;
}

void refresh_fingerprints(viewmodel::Composition& composition, store::Dataset const& dataset) {
  composition.fingerprints = current(composition, dataset);
}

}  // namespace orbel::compose
