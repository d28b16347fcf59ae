#include "store/layout/position_csv.hpp"

#include <charconv>
#include <utility>

#include <fmt/format.h>

#include "core/csv_field.hpp"
#include "core/durable_stream.hpp"
#include "core/json/json.hpp"
#include "core/plain_decimal.hpp"
#include "core/try.hpp"
#include "store/dataset.hpp"
#include "store/ids.hpp"
#include "store/layout/meta.hpp"
#include "store/layout/slots.hpp"
#include "store/manifest.hpp"
#include "store/schema.hpp"

namespace orbel::store {

namespace {

// Rows are gathered into a block of about this size and written at once.
constexpr std::size_t kBlockBytes = 1 << 20;
constexpr std::uint64_t kProgressStep = 1'000'000;

template <class Int>
void append_integer(std::string& out, Int v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_status(std::string& out, std::uint8_t status) {
  switch (status) {
    case 0: out += "fine"; return;
    case 254: out += "packed"; return;
    case 253: out += "fringe"; return;
    default: out += "inherited-level-"; append_integer(out, static_cast<unsigned>(status)); return;
  }
}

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

std::string position_csv_field(std::string_view id) { return core::plain_csv_field(id); }

std::filesystem::path position_sidecar_path(std::filesystem::path const& csv) {
  std::filesystem::path p = csv;
  // The library's extension rule is the one wanted: a leading dot starts no
  // extension, and neither does "..".
  p.replace_extension("meta.json");
  return p;
}

void append_position_row(std::string& out, std::string_view id, std::array<float, 2> xy, std::uint8_t status) {
  core::append_csv_field(out, id);
  append_row_tail(out, xy, status);
}

core::Status write_position_csv(std::filesystem::path const& path, Dataset const& dataset, LayoutSlotData const& slot,
                          std::optional<core::ProgressCell> const& progress) {
  std::uint64_t const n = dataset.node_count();
  if (slot.positions.size() != n || slot.status.size() != n)
    return std::unexpected(core::CoreError::validation(fmt::format("layout `{}` holds {} positions for {} nodes",
                                                             slot.meta.slot, slot.positions.size(), n)));
  // The block is handed to the stream whole, so the stream keeps no buffer.
  ORBEL_TRY(auto out, core::DurableStream::open_output(path, 0666, 0));
  std::string block;
  block.reserve(kBlockBytes + 4096);
  block += kPositionCsvHeader;
  IdColumn const& ids = dataset.node_id_column();
  for (std::uint64_t v = 0; v < n; ++v) {
    append_id_csv_field(block, external_id_at(ids, v), false);
    append_row_tail(block, slot.positions[v], slot.status[v]);
    if (block.size() >= kBlockBytes) {
      ORBEL_TRY_VOID(out.write(block));
      block.clear();
    }
    if (progress && v % kProgressStep == 0) core::set_progress_done(*progress, v);
  }
  ORBEL_TRY_VOID(out.write(block));
  return out.commit();
}

core::Result<std::string> position_sidecar_text(Dataset const& dataset, LayoutMeta const& meta) {
  json::Object top;
  top.set("dataset_id", json::Value(dataset.manifest().dataset_id));
  top.set("id_type", json::Value(id_type_text(dataset.manifest().nodes.id_type)));
  // The value form: keys in byte order, bounds widened to f64.
  top.set("layout", layout_meta_to_value(meta));
  json::Writer w(json::Layout::Pretty);
  w.value(json::Value(std::move(top)));
  auto text = w.finish();
  if (!text) return std::unexpected(text.error().to_core());
  return std::move(*text);
}

}  // namespace orbel::store
