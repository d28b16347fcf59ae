#pragma once
// Content fingerprints and the handles built on them, the control server's
// random identifiers and its timestamp text.
//
// Fingerprints are XXH3-64 (seed 0) over one byte stream, written as 16
// lower-case hexadecimal digits; integers enter the stream as 8 little-endian
// bytes, texts as their bytes alone. A handle that embeds a fingerprint
// ("res_<fp>_<name>", "lay_<fp>_<slot>") names content, so it goes stale the
// moment that content changes.
//
// Names taken from handles are checked by the store's rules before any path is
// formed, and files are opened without following a final symbolic link and
// only when regular, so a crafted name or a planted link or FIFO neither
// reaches outside the bundle's derived folders nor blocks the caller. None of
// these functions fails: what cannot be read yields no fingerprint.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "control_api/session_answers.hpp"

namespace orbel::store {
class Dataset;
struct Manifest;
}  // namespace orbel::store

namespace orbel::control {

// "fp_" and the digest of the manifest's dataset_id, then of each file entry
// in key order: its path, checksum and byte count. Reads nothing from disk.
std::string dataset_fingerprint(store::Dataset const& dataset);
std::string dataset_fingerprint(store::Manifest const& manifest);

// The digest of derived/analysis/<name>/: over its entries in byte order of
// their names, the header checksum of each typed array file, else the whole
// bytes of each "<stem>.json". None for a name that is not a valid result name
// (nothing is touched then), a folder that cannot be listed, or one in which
// no entry contributed.
std::optional<std::string> result_fingerprint(store::Dataset const& dataset, std::string_view name);
// "res_<fingerprint>_<name>", or none without a fingerprint.
std::optional<std::string> published_result_id(store::Dataset const& dataset, std::string_view name);

// "lay_<checksum>_<slot>": the payload checksum in the header of
// derived/layout/<slot>/positions.f32, written as it is. None for an invalid
// slot name or a header that cannot be read or does not validate.
std::optional<std::string> layout_fingerprint(store::Dataset const& dataset, std::string_view slot);
// The slot's layout_id with its name and the algorithm of its metadata; none
// when the slot has no fingerprint or its metadata cannot be read.
std::optional<control_api::LayoutRef> layout_ref(store::Dataset const& dataset, std::string_view slot);

// "<prefix>_" and 12 hexadecimal digits of 6 random bytes.
std::string random_id(std::string_view prefix);

// Whole seconds since the Unix epoch by the wall clock; none while the clock
// reads before the epoch.
std::optional<std::uint64_t> unix_now_seconds();

// RFC 3339 in UTC to the second with the offset "+00:00"
// (86400 -> "1970-01-02T00:00:00+00:00"); beyond the year 9999, which that
// form cannot write, the plain decimal number of seconds.
std::string timestamp_text(std::uint64_t seconds);

}  // namespace orbel::control
