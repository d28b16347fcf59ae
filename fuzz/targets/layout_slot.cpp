// A bundle's layout slot and active.json: the input's first byte names the
// file the rest replaces (0 meta.json, 1 active.json, 2 positions.f32,
// 3 status.u8, 4 hub.u32) in a slot that is otherwise whole, and the slot is
// read as every command reads it. A replaced meta.json gets the checksum
// beside it mended, unless the first byte's top bit is set, so that both the
// checksum and the reader behind it are met. Records that are accepted write and read
// back equal; a slot that loads covers every node with positions that can be
// drawn and hubs that are nodes.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "store/array.hpp"
#include "store/derived_meta.hpp"
#include "store/file_checksum.hpp"
#include "store/layout/meta.hpp"
#include "store/layout/slots.hpp"
#include "targets/scratch.hpp"

using namespace orbel;

namespace {

constexpr std::uint64_t kNodes = 4;

store::BundleRef const& bundle() {
  static const store::BundleRef ref{fuzz::scratch_dir() / "bundle", kNodes, "rev-1"};
  return ref;
}

// The files of a whole slot "s", saved once; each input starts from them.
std::filesystem::path const& template_slot() {
  static const std::filesystem::path dir = [] {
    store::LayoutResult r;
    r.positions = {{0.0f, 1.0f}, {2.5f, -1.0f}, {3.0f, 0.5f}, {-4.0f, 2.0f}};
    r.status = {0, 2, 253, 254};
    r.hub = std::vector<std::uint32_t>{store::kNoHub, 0, 0, store::kNoHub};
    r.meta.name = "s";
    r.meta.slot = "s";
    r.meta.algorithm = "fuzz";
    r.meta.dataset_id = bundle().dataset_id;
    r.meta.bounds = store::layout_bounds(r.positions);
    r.meta.params = json::Value(json::Object{});
    if (!store::save_layout_slot(bundle(), r)) fuzz::fuzz_fault("the template slot does not save");
    auto const saved = store::layout_dir(bundle());
    auto const kept = fuzz::scratch_dir() / "template";
    std::filesystem::copy(saved, kept, std::filesystem::copy_options::recursive);
    return kept;
  }();
  return dir;
}

void check_records(std::string_view text) {
  if (auto meta = store::parse_layout_meta(text)) {
    auto written = store::layout_meta_to_text(*meta);
    if (!written) return;  // a text the writer cannot give (not UTF-8) is not saved
    auto back = store::parse_layout_meta(*written);
    if (!back) fuzz::fuzz_fault("written layout metadata does not read back: " + back.error().display());
    // By the written text: bounds of an empty layout are NaN, which equals nothing.
    if (store::layout_meta_to_text(*back) != written) fuzz::fuzz_fault("written layout metadata reads back different");
  }
  if (auto active = store::read_active_record(text)) {
    auto written = store::active_to_text(*active);
    if (!written) return;
    auto back = store::read_active_record(*written);
    if (!back || !(*back == *active)) fuzz::fuzz_fault("a written active.json reads back different");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static char const* const kFiles[] = {"s/meta.json", "active.json", "s/positions.f32", "s/status.u8", "s/hub.u32"};
  std::string_view const file = kFiles[data[0] % 5];
  auto const& whole = template_slot();
  auto const dir = store::layout_dir(bundle());
  if (auto ec = fuzz::copy_tree(whole, dir)) fuzz::fuzz_fault("the template slot does not copy: " + ec.message());
  fuzz::write_scratch("bundle/derived/layout/" + std::string(file), data + 1, size - 1);
  std::string_view const text(reinterpret_cast<char const*>(data + 1), size - 1);
  if (data[0] % 5 == 0 && (data[0] & 0x80) == 0) {
    auto const sum = store::checksum_text(store::checksum_bytes(std::as_bytes(std::span(text))));
    fuzz::write_scratch(std::string("bundle/derived/layout/s/") + store::kDerivedMetaSumFile,
                        reinterpret_cast<std::uint8_t const*>(sum.data()), sum.size());
  }
  check_records(text);

  (void)store::read_active_slot(bundle());
  (void)store::list_layout_slots(bundle());
  auto slot = store::load_layout_slot(bundle(), "s");
  if (!slot) return 0;
  if (slot->positions.size() != kNodes || slot->status.size() != kNodes)
    fuzz::fuzz_fault("a loaded slot does not cover every node");
  if (auto problem = store::layout_positions_problem("s", slot->positions))
    fuzz::fuzz_fault("a loaded slot holds positions no drawing takes: " + *problem);
  if (slot->hub)
    for (std::uint32_t h : *slot->hub)
      if (h != store::kNoHub && h >= kNodes) fuzz::fuzz_fault("a loaded slot names a hub that is no node");
  return 0;
}
