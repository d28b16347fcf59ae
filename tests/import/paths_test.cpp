/*
 * Checks the file name, stem and lower-case extension taken from a path, including paths that have
 * none.
 */
#include "import/paths.hpp"

#include <gtest/gtest.h>

namespace orbel::import {
namespace {

TEST(PathsTest, NamesStemsAndExtensions) {
  struct Case {
    const char* path;
    const char* name;
    const char* stem;
    std::optional<std::string> ext;
  };
  // One final `.gz` or `.GZ` is dropped before the name is split, but the mixed-case `.Gz` stays
  // as an ordinary extension. `x.` has an empty extension, unlike nullopt for none. `.hidden` is
  // both whole stem and extension `hidden`, and a byte that is not UTF-8 becomes U+FFFD.
  const Case cases[] = {
      {"/data/net.graphml.gz", "net.graphml", "net", "graphml"},
      {"/data/.hidden", ".hidden", ".hidden", "hidden"},
      {"/data/", "data", "data", std::nullopt},
      {"/", "", "", std::nullopt},
      {"", "", "", std::nullopt},
      {"a/..", "", "", std::nullopt},
      {"a/.", "a", "a", std::nullopt},
      {"net.gz", "net", "net", std::nullopt},
      {"net.Gz", "net.Gz", "net", "gz"},
      {"dir/net.GZ", "net", "net", std::nullopt},
      {".gz", "", "", std::nullopt},
      {"graph.edges.txt", "graph.edges.txt", "graph.edges", "txt"},
      {".csv", ".csv", ".csv", "csv"},
      {"x.", "x.", "x", ""},
      {"Graph.GraphML.gz", "Graph.GraphML", "Graph", "graphml"},
      {"network.gml.Gz", "network.gml.Gz", "network.gml", "gz"},
      {"bad\xff.txt", "bad\xEF\xBF\xBD.txt", "bad\xEF\xBF\xBD", "txt"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(path_file_name_text(c.path), c.name) << c.path;
    EXPECT_EQ(path_stem_text(c.path), c.stem) << c.path;
    EXPECT_EQ(path_extension_lower(c.path), c.ext) << c.path;
  }
}

}  // namespace
}  // namespace orbel::import
