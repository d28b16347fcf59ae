#pragma once
// One graph as two files list it: an edge file with its two end columns
// swapped and its data lines reversed, and a layout that follows node IDs
// only (the node whose ID sorts k-th at the k-th point of a sunflower
// spiral), so that two imports, which number the nodes and edges
// differently, get the same picture.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "store/dataset.hpp"
#include "store/layout/slots.hpp"

namespace orbel::test {

// The CSV text (a header line, then "a,b[,...]" lines) with its first two
// columns swapped and its data lines in reverse order.
inline std::string swapped_and_reversed(std::string const& text) {
  std::istringstream in(text);
  std::string header, line;
  std::getline(in, header);
  std::vector<std::string> lines;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    auto const a = line.find(','), b = line.find(',', a + 1);
    std::string const rest = b == std::string::npos ? std::string() : line.substr(b);
    lines.push_back(line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1) + "," +
                    line.substr(0, a) + rest);
  }
  std::reverse(lines.begin(), lines.end());
  std::string out = header + "\n";
  for (auto const& l : lines) out += l + "\n";
  return out;
}

// A file's text as it is ("listed") and swapped_and_reversed ("swapped");
// both empty when it cannot be read.
struct Listing {
  std::string name, text;
};
inline std::array<Listing, 2> two_listings(std::filesystem::path const& file) {
  std::ifstream in(file, std::ios::binary);
  std::string const text{std::istreambuf_iterator<char>(in), {}};
  return {Listing{"listed", text}, Listing{"swapped", text.empty() ? text : swapped_and_reversed(text)}};
}

// One bundle per listing, made by `import(text, name)`; none when the file
// cannot be read.
struct Side {
  std::string name;
  std::filesystem::path bundle;
};
template <class Import>
std::vector<Side> import_two_listings(std::filesystem::path const& file, Import const& import) {
  std::vector<Side> sides;
  for (auto const& listing : two_listings(file))
    if (!listing.text.empty()) sides.push_back({listing.name, import(listing.text, listing.name)});
  return sides;
}

// Saves the spiral (points `spacing` apart in area) as the slot "spiral"
// and makes it the active one; the error's text, or empty.
inline std::string save_id_spiral(store::Dataset const& dataset, double spacing = 40.0) {
  auto const n = static_cast<std::uint32_t>(dataset.node_count());
  std::vector<std::pair<std::string, std::uint32_t>> by_id;
  for (std::uint32_t v = 0; v < n; ++v) by_id.emplace_back(store::node_id_text(dataset, v), v);
  std::sort(by_id.begin(), by_id.end());
  std::vector<std::array<float, 2>> positions(n);
  for (std::uint32_t k = 0; k < n; ++k) {
    double const angle = 2.399963229728653 * k, radius = spacing * std::sqrt(k + 0.5);
    positions[by_id[k].second] = {static_cast<float>(radius * std::cos(angle)),
                                  static_cast<float>(radius * std::sin(angle))};
  }
  auto laid = store::import_layout_positions(dataset, std::move(positions), "spiral", "test");
  if (!laid) return laid.error().display();
  if (auto saved = store::save_layout_slot(dataset, *laid); !saved) return saved.error().display();
  if (auto active = store::set_active_slot(dataset, "spiral"); !active) return active.error().display();
  return {};
}

}  // namespace orbel::test
