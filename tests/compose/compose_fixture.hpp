#pragma once
// Shared pieces of the composition tests: a small committed bundle opened as
// a dataset, typed array files written into it, and document texts.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "render/style.hpp"
#include "store/array.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"
#include "viewmodel/style_json.hpp"
#include "store/bundle_fixture.hpp"

namespace orbel::compose::testing {

using store::testing::ScratchDir;

// A four-node bundle in a scratch folder, opened.
struct Bundle {
  ScratchDir dir;
  store::DatasetHandle dataset;

  Bundle();
  std::filesystem::path const& root() const { return dataset->root(); }
  std::string const& id() const { return dataset->manifest().dataset_id; }
  std::filesystem::path renders() const { return root() / "renders"; }
};

// Writes a typed array file, creating its folders; returns its payload checksum.
template <class T>
std::uint64_t put_array(std::filesystem::path const& path, std::vector<T> const& values) {
  std::filesystem::create_directories(path.parent_path());
  auto r = store::write_array<T>(path, std::span<const T>(values));
  if (!r) {
    ADD_FAILURE() << r.error().display();
    return 0;
  }
  return *r;
}

inline std::string slurp(std::filesystem::path const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string style_text() { return json::write_compact(render::default_style()).value(); }

// The six required keys, then `extra` (members beginning with a comma).
inline std::string minimal_doc(std::string_view extra = {}, std::string_view dataset_id = "ds") {
  return std::string(R"({"schema":1,"name":"n","dataset_id":")") + std::string(dataset_id) +
         R"(","layout":"main","style":)" + style_text() + R"(,"camera":{"center":[1.0,2.0],"zoom":3.0})" +
         std::string(extra) + "}";
}

}  // namespace orbel::compose::testing
