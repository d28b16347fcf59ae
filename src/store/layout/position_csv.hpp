#pragma once
// The position CSV of a layout slot and its metadata sidecar, one format for
// every program that exports positions:
//
//   id,x,y,refinement_status
//   a,3,-0.5,fine
//
// One line per node in index order; the id quoted only when it holds a comma,
// a double quote, a carriage return or a line feed (the file has no null
// token); coordinates as the shortest decimal that reads back to the same
// f32, never in exponent form ("NaN", "inf", "-inf" for the non-finite ones).
// The sidecar ("positions.meta.json" beside "positions.csv") is a pretty JSON
// object with its keys in byte order at every level and no final line feed.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/reads.hpp"
#include "core/progress.hpp"
#include "core/json/value.hpp"
#include "store/destination_gate.hpp"

namespace orbel::store {

class Dataset;
struct LayoutSlotData;
struct LayoutMeta;

inline constexpr std::string_view kPositionCsvHeader = "id,x,y,refinement_status\n";

// The word of a refinement status byte: 0 "fine", 254 "packed", 253 "fringe"
// (a stripped leaf or connector, laid out at no level), any other k
// "inherited-level-{k}".
std::string refinement_status_text(std::uint8_t status);

// The id as a position CSV writes it.
std::string position_csv_field(std::string_view id);

// The sidecar path: the extension of the file name replaced by "meta.json"
// ("a.b.csv" -> "a.b.meta.json"); a name without one, or whose only dot is
// its first character, gets ".meta.json" appended ("name.meta.json",
// ".csv.meta.json").
std::filesystem::path position_sidecar_path(std::filesystem::path const& csv);

// The destination gate's rows of a position export: the CSV and its sidecar.
std::vector<Written> position_export_outputs(std::filesystem::path const& csv, std::string_view option);

// Writes the whole CSV through the durable write: nothing replaces `path`
// unless every byte was written. The slot must hold one position and status
// per dataset node (a validation error otherwise). With a progress cell, the
// done counter is set to i after row i whenever i is a multiple of 1,000,000.
core::Status write_position_csv(std::filesystem::path const& path, Dataset const& dataset, LayoutSlotData const& slot,
                          std::optional<core::ProgressCell> const& progress = {});

// The CSV and its sidecar as one output: both are written whole under
// temporary names first, then renamed into place together, the sidecar last.
// A destination written in place (core::writes_in_place) gets the CSV alone,
// its folder being no place for a side file: the result is then false.
core::Result<bool> write_position_csv_and_sidecar(std::filesystem::path const& path, Dataset const& dataset,
                                                  LayoutSlotData const& slot,
                                                  std::optional<core::ProgressCell> const& progress = {});

// The file a sidecar describes, by its name in the same folder and the
// XXH3-64 of its bytes: two files in a user's folder are not renamed in one
// step, so a pair split by a stop between the renames (or by a later copy
// over one of them) is told by the checksum.
struct DescribedFile {
  std::string name;
  std::uint64_t xxh3 = 0;
};

// The sidecar text: {"dataset_id", "describes", "id_type", "layout"}, the
// "describes" object {"file", "xxh3_64"} only when `described` is given.
core::Result<std::string> position_sidecar_text(Dataset const& dataset, LayoutMeta const& meta,
                                                std::optional<DescribedFile> const& described = {});

// The refusal of a CSV whose sidecar describes it under its own name with
// another checksum: the two are not one export. None when they agree, when
// there is no sidecar, or when the sidecar names no file (an earlier export)
// or another one.
std::optional<core::CoreError> position_pair_disagreement(std::filesystem::path const& csv);

// What a record of what something was made from holds for input nobody recorded.
inline constexpr std::string_view kUnrecordedInput = core::kReadUnknownInput;
// What positions read from `csv` were made from, to be kept with the slot they
// become: the exported layout's parameters (its weight field, the results it
// grouped by, what it was made from in turn) when the sidecar beside the file
// describes a layout of this dataset; otherwise (no sidecar, an unreadable
// one, another dataset's) the text kUnrecordedInput.
json::Value imported_positions_made_from(Dataset const& dataset, std::filesystem::path const& csv);
// The lineage (LayoutMeta::lineage) of positions read from `csv`: the
// exported layout's own when the sidecar beside the file describes a layout
// of this dataset that recorded one; otherwise (no sidecar, another
// dataset's, a layout stored before the record) kUnrecordedInput alone.
std::vector<std::string> imported_positions_lineage(Dataset const& dataset, std::filesystem::path const& csv);

}  // namespace orbel::store
