#pragma once
// Fingerprints tie a composition to the exact layout slot and analysis
// results it reads. They reuse the payload checksums stored in the 64-byte
// headers of the typed array files, so computing them reads headers only,
// never a payload.
//
//   "layout:{slot}"     the header checksum of the slot's positions.f32
//   "analysis:{result}" the checksums of the result folder's array files,
//                       sorted by file name bytes, folded from kFingerprintSeed:
//                       d = splitmix64_step(d XOR (c x kFingerprintMul))
//
// Values are 16 lowercase hexadecimal digits. Both programs compare each
// other's stored maps, so the two constants never change.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/random.hpp"
#include "viewmodel/composition.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::compose {

inline constexpr std::uint64_t kFingerprintSeed = 0x6f7262656c2d6670ull;  // "orbel-fp"
inline constexpr std::uint64_t kFingerprintMul = core::kItemSeedMul;

using Fingerprints = std::map<std::string, std::string>;

// The folded digest of checksums in the order given.
std::uint64_t fold_checksums(std::span<const std::uint64_t> checksums);

// Inputs that cannot be read (no such slot or result, no valid array file,
// a name that is not a valid slot or result name) get no key; never fails.
Fingerprints compute_fingerprints(store::Dataset const& dataset, std::optional<std::string_view> layout_slot,
                                  std::span<const std::string> analysis_results);

struct ChangedInput {
  std::string key;
  std::string reason;  // "missing", "recomputed since" or "not recorded"
  bool operator==(ChangedInput const&) const = default;
};

// The stored keys that are missing or recomputed now (in key order), then
// the current keys not stored (in key order). Empty when nothing changed.
std::vector<ChangedInput> changed_inputs(viewmodel::Composition const& composition, store::Dataset const& dataset);

// Replaces the stored map by the current one.
void refresh_fingerprints(viewmodel::Composition& composition, store::Dataset const& dataset);

}  // namespace orbel::compose
