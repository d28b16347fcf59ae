// The dump's fields checked in file order; the upper levels are read twice,
// their sizes first, since a link may name an element stored after it.

#include "core/hnsw_dump.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace orbel::core {
namespace {

using Slot = std::uint32_t;  // a neighbour ID, a link count, a level's byte count
constexpr std::uint64_t kMaxM = 10000;  // hnswlib caps M here when it builds an index
constexpr std::uint64_t kNoElement = 0xFFFFFFFFu;

// The members stand in the order the dump stores them, and read_header fills them in that same
// order.
struct Header {
  std::size_t level0_offset, capacity, elements, element_bytes, label_offset, point_offset;
  int top_level;
  std::uint32_t enter_point;
  std::size_t max_m, max_m0, m;
  double level_factor;
  std::size_t ef_construction;
};

template <class T>
bool read_pod(std::istream& in, T& value) {
  // A read that ends early sets the stream's fail bit, so a value cut off by the end of the file
  // gives false.
  return static_cast<bool>(in.read(reinterpret_cast<char*>(&value), sizeof value));
}

// The && chain reads strictly left to right and stops at the first field that is cut short, so
// reordering it would assign bytes to the wrong fields.
bool read_header(std::istream& in, Header& h) {
  return read_pod(in, h.level0_offset) && read_pod(in, h.capacity) && read_pod(in, h.elements) &&
         read_pod(in, h.element_bytes) && read_pod(in, h.label_offset) && read_pod(in, h.point_offset) &&
         read_pod(in, h.top_level) && read_pod(in, h.enter_point) && read_pod(in, h.max_m) &&
         read_pod(in, h.max_m0) && read_pod(in, h.m) && read_pod(in, h.level_factor) &&
         read_pod(in, h.ef_construction);
}

// With 8-byte size_t and double and 4-byte int this is 80 + 4 + 4 + 8 = 96, the offset at which
// the level-0 blocks begin.
constexpr std::uint64_t kHeaderBytes = 10 * sizeof(std::size_t) + sizeof(int) + sizeof(std::uint32_t) + sizeof(double);

CoreError fault(std::string text) { return CoreError::message(std::move(text)); }

// The links of one list: a count no larger than `slots`, no mark, and
// neighbours that are elements with at least `level` levels.
std::optional<std::string> check_list(unsigned char const* list, std::uint64_t slots, std::uint64_t element,
                                      int level, std::vector<int> const& levels) {
  Slot word = 0;
  // Copied rather than cast, as the byte buffer promises no alignment for a 32-bit read.
  std::memcpy(&word, list, sizeof word);
  std::uint64_t const count = word & 0xFFFFu;
  if (word >> 16)
    return fmt::format("element {}: its level-{} list is marked deleted or damaged ({:#x})", element, level, word);
  // Must come before the loop: the buffer has room for `slots` neighbours, and a larger count
  // would read past them.
  if (count > slots)
    return fmt::format("element {}: {} links at level {}, more than its {} slots", element, count, level, slots);
  for (std::uint64_t k = 0; k < count; ++k) {
    Slot id = 0;
    std::memcpy(&id, list + sizeof(Slot) * (k + 1), sizeof id);
    // Also guards the lookup in `levels` just below, which is indexed by this ID.
    if (id >= levels.size())
      return fmt::format("element {}: neighbour {} at level {} is not one of the {} elements", element, id, level,
                         levels.size());
    if (levels[id] < level)
      return fmt::format("element {}: neighbour {} at level {} has no level {}", element, id, level, level);
  }
  return std::nullopt;
}

}  // namespace

// Runs in stages that lean on each other: the header's sizes are proven against the file's length
// first, and only then used for allocations, offsets and reads. The first pass over the upper part
// collects levels, the level-0 pass checks links and labels, and the last pass checks the upper
// links.
Result<HnswDumpShape> check_hnsw_dump(std::filesystem::path const& graph, std::uint64_t label_limit) {
  std::ifstream in(graph, std::ios::binary);
  if (!in.is_open()) return std::unexpected(fault("Cannot open file"));
  in.seekg(0, std::ios::end);
  auto const end = in.tellg();
  in.seekg(0, std::ios::beg);
  // A failed tellg gives -1, which becomes a length of 0; the checks below then refuse the file.
  std::uint64_t const file_bytes = end < 0 ? 0 : static_cast<std::uint64_t>(end);

  Header h{};
  if (!read_header(in, h)) return std::unexpected(fault("the index header is cut short"));
  // Bounding M first keeps the products 2 * M and M * 4 below from overflowing.
  if (h.m < 2 || h.m > kMaxM) return std::unexpected(fault(fmt::format("M is {}, not from 2 to {}", h.m, kMaxM)));
  if (h.max_m != h.m || h.max_m0 != 2 * h.m)
    return std::unexpected(
        fault(fmt::format("the list sizes {} and {} do not follow from M = {}", h.max_m, h.max_m0, h.m)));
  if (!std::isfinite(h.level_factor) || !(h.level_factor > 0))
    return std::unexpected(fault(fmt::format("the level factor {} is no positive number", h.level_factor)));
  // A list is one count word followed by its slots. For M = 16, level 0 takes 32 * 4 + 4 = 132
  // bytes and an upper level 16 * 4 + 4 = 68.
  std::uint64_t const level0_links = h.max_m0 * sizeof(Slot) + sizeof(Slot);
  std::uint64_t const upper_links = h.max_m * sizeof(Slot) + sizeof(Slot);
  // Holding label_offset to the file's length keeps the sum with the label's size from wrapping,
  // and later bounds the buffer. With M = 16 and 24-byte points, the point starts at 132, the
  // label at 156, and an element takes 164 bytes.
  if (h.level0_offset != 0 || h.point_offset != level0_links || h.label_offset <= h.point_offset ||
      h.label_offset > file_bytes || h.element_bytes != h.label_offset + sizeof(std::size_t))
    return std::unexpected(fault(fmt::format(
        "the element layout ({} bytes, point at {}, label at {}, links from {}) does not follow from M = {}",
        h.element_bytes, h.point_offset, h.label_offset, h.level0_offset, h.m)));
  // The capacity is held only to this lower bound. The division in the next check, unlike a
  // product, cannot overflow, and it limits the vectors sized by the element count to what the
  // file could hold.
  if (h.elements > h.capacity)
    return std::unexpected(fault(fmt::format("the index holds {} elements in room for {}", h.elements, h.capacity)));
  // Each element takes at least its level-0 block and its upper byte count.
  if (h.elements > (file_bytes - std::min(file_bytes, kHeaderBytes)) / (h.element_bytes + sizeof(Slot)))
    return std::unexpected(fault(fmt::format("the file's {} bytes cannot hold {} elements", file_bytes, h.elements)));
  if (h.elements == 0) {
    // An empty index has no top level and no element to start from, which the dump spells as -1
    // and all ones.
    if (h.top_level != -1 || h.enter_point != kNoElement)
      return std::unexpected(fault("an index without elements names an enter point"));
  } else if (h.enter_point >= h.elements) {
    return std::unexpected(
        fault(fmt::format("the enter point {} is not one of the {} elements", h.enter_point, h.elements)));
  } else if (h.top_level < 0) {
    return std::unexpected(fault(fmt::format("the top level {} is below 0", h.top_level)));
  }

  // Upper levels first (their sizes give every element's level), then level 0.
  std::uint64_t const level0_at = kHeaderBytes;
  // Cannot overflow, since the element count was checked against the file's length. Ten elements
  // of 164 bytes put the upper part at 96 + 1640 = 1736.
  std::uint64_t const upper_at = level0_at + h.elements * h.element_bytes;
  std::vector<int> levels(h.elements, 0);
  in.seekg(static_cast<std::streamoff>(upper_at), std::ios::beg);
  // Tracks the position by hand, because seeking past the end does not fail by itself; it stays at
  // or below file_bytes throughout the loop.
  std::uint64_t at = upper_at;
  for (std::uint64_t i = 0; i < h.elements; ++i) {
    Slot bytes = 0;
    if (!read_pod(in, bytes)) return std::unexpected(fault(fmt::format("element {}: its links are cut short", i)));
    at += sizeof(Slot);
    // With M = 16, 136 bytes are two levels of 68, while 100 bytes are refused.
    if (bytes % upper_links != 0)
      return std::unexpected(fault(
          fmt::format("element {}: {} bytes of upper links are no whole number of {}-byte levels", i, bytes, upper_links)));
    std::uint64_t const level = bytes / upper_links;
    // The cast is sound because a negative top level was refused above when there are elements;
    // the bound also makes the level fit an int.
    if (level > static_cast<std::uint64_t>(h.top_level))
      return std::unexpected(
          fault(fmt::format("element {}: level {} is above the index's top level {}", i, level, h.top_level)));
    // The subtraction cannot wrap: the count word was just read, so `at` is still within the file.
    if (bytes > file_bytes - at) return std::unexpected(fault(fmt::format("element {}: its links are cut short", i)));
    levels[i] = static_cast<int>(level);
    at += bytes;
    in.seekg(static_cast<std::streamoff>(at), std::ios::beg);
  }
  // The loop never lets `at` pass the end, so a difference here means surplus bytes.
  if (at != file_bytes)
    return std::unexpected(fault(fmt::format("the file has {} bytes past the index", file_bytes - at)));
  // The element count is tested first because an empty index has an enter point that must not be
  // used as a subscript.
  if (h.elements > 0 && levels[h.enter_point] != h.top_level)
    return std::unexpected(fault(fmt::format("the enter point {} has level {}, not the top level {}", h.enter_point,
                                             levels[h.enter_point], h.top_level)));

  // One buffer serves both passes: a whole level-0 element or a single upper list, whichever is
  // larger.
  std::vector<unsigned char> buffer(std::max<std::uint64_t>(h.element_bytes, upper_links));
  in.seekg(static_cast<std::streamoff>(level0_at), std::ios::beg);
  std::vector<std::uint64_t> labels(h.elements);
  for (std::uint64_t i = 0; i < h.elements; ++i) {
    if (!in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(h.element_bytes)))
      return std::unexpected(fault(fmt::format("element {} is cut short", i)));
    // Level 0 passes the level test for any existing neighbour, since no entry of `levels` is
    // negative.
    if (auto bad = check_list(buffer.data(), h.max_m0, i, 0, levels)) return std::unexpected(fault(*bad));
    std::size_t label = 0;
    std::memcpy(&label, buffer.data() + h.label_offset, sizeof label);
    if (label >= label_limit)
      return std::unexpected(fault(fmt::format("element {}: label {} is not below {}", i, label, label_limit)));
    labels[i] = label;
  }
  // Sorting brings equal labels together, so one look at neighbouring pairs finds a duplicate.
  std::sort(labels.begin(), labels.end());
  if (auto twice = std::adjacent_find(labels.begin(), labels.end()); twice != labels.end())
    return std::unexpected(fault(fmt::format("label {} is held by two elements", *twice)));

  // Every level is known by now, so a link to an element stored later can be checked too.
  in.seekg(static_cast<std::streamoff>(upper_at), std::ios::beg);
  for (std::uint64_t i = 0; i < h.elements; ++i) {
    Slot bytes = 0;
    if (!read_pod(in, bytes)) return std::unexpected(fault(fmt::format("element {}: its links are cut short", i)));
    // The byte count was turned into levels[i] in the first pass; reading one list per level moves
    // the stream exactly to the next element's count.
    for (int level = 1; level <= levels[i]; ++level) {
      if (!in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(upper_links)))
        return std::unexpected(fault(fmt::format("element {}: its links are cut short", i)));
      if (auto bad = check_list(buffer.data(), h.max_m, i, level, levels)) return std::unexpected(fault(*bad));
    }
  }
  return HnswDumpShape{h.elements, h.label_offset - h.point_offset, h.m};
}

}  // namespace orbel::core
