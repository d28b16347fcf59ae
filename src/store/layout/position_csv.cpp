/*
 * Exports a layout slot as CSV text with a JSON description beside it, and reads that description
 * back when positions are imported. Both export entry points go through one staging step, which
 * checks the slot, formats rows in parallel, writes them in node order and checksums the same
 * bytes; they differ only in how the staged file reaches its final name. The checksum passes into
 * the description, where a later import can compare it with the CSV. On the reading side, a
 * missing or unusable description is not an error: provenance falls back to the unrecorded-input
 * text.
 */
#include "store/layout/position_csv.hpp"

#include <algorithm>
#include <charconv>
#include <vector>
#include <utility>

#include <fmt/format.h>

#include "core/csv_field.hpp"
#include "core/fd_io.hpp"
#include "core/durable_stream.hpp"
#include "core/stop_signals.hpp"
#include "core/pool.hpp"
#include "core/json/json.hpp"
#include "core/plain_decimal.hpp"
#include "core/try.hpp"
#include "store/commit_group.hpp"
#include "store/dataset.hpp"
#include "store/file_checksum.hpp"
#include "store/ids.hpp"
#include "store/layout/meta.hpp"
#include "store/layout/slots.hpp"
#include "store/manifest.hpp"
#include "store/schema.hpp"

namespace orbel::store {

namespace {

// Rows formatted in parallel before they are written: the progress step, so
// the done counter is set at the rows the progress rule names.
constexpr std::uint64_t kBatchRows = 1'000'000;
constexpr std::uint64_t kPieceRows = 16'384;

template <class Int>
void append_integer(std::string& out, Int v) {
  // The longest 64-bit integer takes 20 characters, so the conversion cannot run out of room and
  // its error code is not checked. to_chars writes no terminator, hence the append up to r.ptr.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_status(std::string& out, std::uint8_t status) {
  switch (status) {
    case 0: out += "fine"; return;
    case 254: out += "packed"; return;
    case 253: out += "fringe"; return;
    // Every byte without a word of its own lands here, 255 included: 3 gives "inherited-level-3".
    default: out += "inherited-level-"; append_integer(out, static_cast<unsigned>(status)); return;
  }
}

// Expects the id to be in the buffer already and starts with the comma after it: (3, -0.5) with
// status 0 appends ",3,-0.5,fine" and the line feed.
void append_row_tail(std::string& out, std::array<float, 2> xy, std::uint8_t status) {
  out += ',';
  core::append_plain_decimal(out, xy[0]);
  out += ',';
  core::append_plain_decimal(out, xy[1]);
  out += ',';
  append_status(out, status);
  out += '\n';
}

}  // namespace

std::string refinement_status_text(std::uint8_t status) {
  std::string out;
  append_status(out, status);
  return out;
}

// The export loop formats ids through append_id_csv_field instead, so the two must keep the same
// quoting rule.
std::string position_csv_field(std::string_view id) { return core::plain_csv_field(id); }

std::filesystem::path position_sidecar_path(std::filesystem::path const& csv) {
  std::filesystem::path p = csv;
  // The library's extension rule is the one wanted: a leading dot starts no
  // extension, and neither does "..".
  p.replace_extension("meta.json");
  return p;
}

std::vector<Written> position_export_outputs(std::filesystem::path const& csv, std::string_view option) {
  return {{csv, WriteKind::File, option, {}, {}}, {position_sidecar_path(csv), WriteKind::Description, option, csv, {}}};
}

namespace {

// Keeps the uncommitted stream with the checksum of what went into it, so the description can be
// made without reading the CSV back.
struct StagedCsv {
  core::DurableStream stream;
  std::uint64_t xxh3 = 0;
};

// The whole CSV written and synced under its temporary name, not yet renamed.
core::Result<StagedCsv> stage_position_csv(std::filesystem::path const& path, Dataset const& dataset,
                                           LayoutSlotData const& slot,
                                           std::optional<core::ProgressCell> const& progress) {
  std::uint64_t const n = dataset.node_count();
  // The row loop indexes both arrays by node without a bounds check, so this must come first. It
  // also runs before the output is opened, so a mismatched slot starts no file.
  if (slot.positions.size() != n || slot.status.size() != n)
    return std::unexpected(core::CoreError::validation(fmt::format("layout `{}` holds {} positions for {} nodes",
                                                             slot.meta.slot, slot.positions.size(), n)));
  ORBEL_TRY_VOID(dataset.check_ids());
  // Each batch is formatted in parallel pieces and written in order; the
  // stream gets whole pieces, so it keeps no buffer of its own.
  ORBEL_TRY(auto out, core::DurableStream::open_output(path, 0666, 0));
  FileChecksum sum;
  ORBEL_TRY_VOID(out.write(kPositionCsvHeader));
  // The checksum depends on byte order, so each write to the stream is paired with an add of the
  // same bytes, header first.
  sum.add(kPositionCsvHeader);
  IdColumn const& ids = dataset.node_id_column();
  std::vector<std::string> parts;
  // For 2,500,000 nodes the batches start at 0, 1,000,000 and 2,000,000, the last holding 500,000
  // rows. The counter is set to a batch's start once that batch is written, so it ends at
  // 2,000,000, not at the node count. With no nodes the loop is skipped and the CSV is the header
  // alone.
  for (std::uint64_t start = 0; start < n; start += kBatchRows) {
    std::uint64_t const count = std::min<std::uint64_t>(kBatchRows, n - start);
    // Rounds up so that a short batch still gets a piece: 1,000,000 rows make 62 pieces, 500,000
    // make 31, a single row makes 1.
    std::size_t const pieces = static_cast<std::size_t>((count + kPieceRows - 1) / kPieceRows);
    parts.resize(pieces);
    // Each piece fills only its own string, so no lock is needed. The bounds lo and hi count from
    // the start of the batch, so start is added to get the node index.
    core::parallel_pieces(count, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
      std::string& part = parts[p];
      part.clear();
      // 40 bytes a row is only an estimate; longer ids make the string grow.
      part.reserve((hi - lo) * 40);
      for (std::uint64_t v = start + lo; v < start + hi; ++v) {
        append_id_csv_field(part, external_id_at(ids, v), false);
        append_row_tail(part, slot.positions[v], slot.status[v]);
      }
    });
    // Writing in piece order restores node order, whatever order the pieces were formatted in.
    for (std::size_t p = 0; p < pieces; ++p) {
      ORBEL_TRY_VOID(out.write(parts[p]));
      sum.add(parts[p]);
    }
    // Batches start at multiples of the progress step.
    if (progress) core::set_progress_done(*progress, start);
  }
  return StagedCsv{std::move(out), sum.value()};
}

}  // namespace

core::Status write_position_csv(std::filesystem::path const& path, Dataset const& dataset, LayoutSlotData const& slot,
                          std::optional<core::ProgressCell> const& progress) {
  ORBEL_TRY(auto staged, stage_position_csv(path, dataset, slot, progress));
  return staged.stream.commit();
}

core::Result<bool> write_position_csv_and_sidecar(std::filesystem::path const& path, Dataset const& dataset,
                                                  LayoutSlotData const& slot,
                                                  std::optional<core::ProgressCell> const& progress) {
  ORBEL_TRY(auto staged, stage_position_csv(path, dataset, slot, progress));
  auto& csv = staged.stream;
  if (core::writes_in_place(path)) {
    ORBEL_TRY_VOID(csv.commit());
    return false;
  }
  // The text is built before anything is renamed, so a failure here leaves an earlier CSV at the
  // path as it was. Only the file name is recorded, so the pair can be moved to another folder
  // together.
  ORBEL_TRY(auto sidecar_text,
            position_sidecar_text(dataset, slot.meta, DescribedFile{path.filename().string(), staged.xxh3}));
  std::filesystem::path const sidecar_path = position_sidecar_path(path);
  ORBEL_TRY(auto sidecar, core::DurableStream::open_output(sidecar_path, 0666, 0));
  ORBEL_TRY_VOID(sidecar.write(sidecar_text));
  if (core::writes_in_place(sidecar_path)) {
    // A description that goes to a device has no name to move into place.
    ORBEL_TRY_VOID(csv.commit());
    ORBEL_TRY_VOID(sidecar.commit());
    return true;
  }
  // One group: a stop or a kill between the two renames never leaves the
  // earlier description beside the new positions.
  ORBEL_TRY(std::filesystem::path const staged_csv, csv.stage());
  // Both files are staged before either is moved, so a failure up to here replaces neither
  // destination.
  ORBEL_TRY(std::filesystem::path const staged_sidecar, sidecar.stage());
  GroupMove const moves[] = {{staged_csv, path}, {staged_sidecar, sidecar_path}};
  ORBEL_TRY_VOID(commit_group(moves));
  return true;
}

core::Result<std::string> position_sidecar_text(Dataset const& dataset, LayoutMeta const& meta,
                                                std::optional<DescribedFile> const& described) {
  json::Object top;
  top.set("dataset_id", json::Value(dataset.manifest().dataset_id));
  if (described) {
    json::Object of;
    of.set("file", json::Value(described->name));
    // position_pair_disagreement compares this text as a string, so a change to its form would
    // make existing pairs look mismatched.
    of.set("xxh3_64", json::Value(checksum_text(described->xxh3)));
    top.set("describes", json::Value(std::move(of)));
  }
  top.set("id_type", json::Value(id_type_text(dataset.manifest().nodes.id_type)));
  // The value form: keys in byte order, bounds widened to f64.
  top.set("layout", layout_meta_to_value(meta));
  json::Writer w(json::Layout::Pretty);
  w.value(json::Value(std::move(top)));
  auto text = w.finish();
  if (!text) return std::unexpected(text.error().to_core());
  return std::move(*text);
}

namespace {

// The "layout" record of the sidecar beside `csv` when it describes this
// dataset's layout exported to that file.
std::optional<json::Value> described_layout(Dataset const& dataset, std::filesystem::path const& csv) {
  std::string text;
  if (!core::read_regular_file(position_sidecar_path(csv).c_str(), text)) return std::nullopt;
  auto const doc = json::parse(text);
  if (!doc) return std::nullopt;
  auto const* id = doc->find("dataset_id");
  if (!id || !id->as_string() || *id->as_string() != dataset.manifest().dataset_id) return std::nullopt;
  // A description without this record is accepted, but one naming another file is not. The
  // checksum is not compared here; position_pair_disagreement does that.
  if (auto const* of = doc->find("describes")) {
    auto const* file = of->find("file");
    if (!file || !file->as_string() || *file->as_string() != csv.filename().string()) return std::nullopt;
  }
  auto const* layout = doc->find("layout");
  if (!layout) return std::nullopt;
  // Returned as a value because the pointer leads into the parsed document, which ends with this
  // function.
  return *layout;
}

}  // namespace

json::Value imported_positions_made_from(Dataset const& dataset, std::filesystem::path const& csv) {
  auto const layout = described_layout(dataset, csv);
  auto const* params = layout ? layout->find("params") : nullptr;
  if (!params) return json::Value{std::string(kUnrecordedInput)};
  return *params;
}

std::vector<std::string> imported_positions_lineage(Dataset const& dataset, std::filesystem::path const& csv) {
  std::vector<std::string> const unknown{std::string(kUnrecordedInput)};
  auto const layout = described_layout(dataset, csv);
  auto const* lineage = layout ? layout->find("lineage") : nullptr;
  auto const* tokens = lineage ? lineage->as_array() : nullptr;
  if (!tokens) return unknown;
  std::vector<std::string> out;
  for (auto const& token : *tokens) {
    // A sidecar edited by hand is read no further than it can be trusted.
    auto const* text = token.as_string();
    // One token that is not text discards the whole list: ["a", 5] gives the unrecorded-input text
    // alone, not "a". An empty list is kept as empty, which differs from unrecorded.
    if (!text) return unknown;
    out.push_back(*text);
  }
  return out;
}

std::optional<core::CoreError> position_pair_disagreement(std::filesystem::path const& csv) {
  std::filesystem::path const sidecar = position_sidecar_path(csv);
  std::string text;
  if (!core::read_regular_file(sidecar.c_str(), text)) return std::nullopt;
  auto const doc = json::parse(text);
  json::Value const* of = doc && doc->as_object() ? doc->find("describes") : nullptr;
  json::Value const* file = of && of->as_object() ? of->find("file") : nullptr;
  json::Value const* sum = of && of->as_object() ? of->find("xxh3_64") : nullptr;
  if (!file || !file->as_string() || *file->as_string() != csv.filename().string()) return std::nullopt;
  // Reads the CSV for its checksum only once the description is known to name this file.
  auto const actual = file_checksum(csv);
  if (!actual) return std::nullopt;  // the reader says why it cannot read the file
  // A description that names this file but has no checksum, or one that is not text, counts as a
  // disagreement too.
  if (sum && sum->as_string() && *sum->as_string() == checksum_text(*actual)) return std::nullopt;
  return core::CoreError::validation(fmt::format(
      "{} is not the file its description {} describes (their checksums differ): the two were not written "
      "together. Export the positions again, or remove {} to read the CSV without its description",
      core::path_text(csv), core::path_text(sidecar), sidecar.filename().string()));
}

}  // namespace orbel::store
