#pragma once
// A ten-node bundle written by the store's builder with one node property of
// every type (nulls included) spread over three property shards, and five
// typed, timed edges; plus helpers to store analysis results in it and to
// rewrite its manifest.

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/result.hpp"
#include "analysis/result_store.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"
#include "store/small_bundle.hpp"

namespace orbel::render::testing {

using store::PropKind;
using store::PropType;
using store::PropValue;

inline std::filesystem::path fresh_temp_dir(std::string const& stem) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  return tmpl;
}

// Node properties, in schema order; row 2 is null in every one of them.
//   row  flag   count  big                   score  ratio  name      party  when
//   0    true   42     7                     1.5    0.5    apple     red    100
//   1    false  -3     18446744073709551615  -2     2.5    Banana    blue   200
//   2    -      -      -                     -      -      -         -      -
//   3    true   0      0                     NaN    -      ab        red    300
//   4    false  10     5                     3      1      abc       green  400
//   5    true   42     42                    42     4      B         -      500
//   6    false  7      1                     0      -1     a         blue   600
//   7    true   100    100                   10     3      " 42 "    red    700
//   8    -      5      9                     1.5    -      ""        blue   -
//   9    true   -100   3                     -7.25  0      pear      green  800
// A `pad` text of 33 MiB in rows 3 and 6 makes the builder cut shards after
// them: rows 0-3, 4-6 and 7-9 (one shard without `multi_shard`).
// Edges (kind, start, end in µs): 0->1 x 100..150, 1->2 y 200..-, 2->3 x -..-,
// 3->4 - 300..250, 4->5 y 1000..5000.
inline constexpr std::uint32_t kNodes = 10;

inline std::filesystem::path build_property_bundle(std::filesystem::path const& dest, bool multi_shard = true) {
  using store::testing::field;
  using store::testing::schema;
  PropValue const null{PropValue::Null{}};
  auto b_ = [](bool v) { return PropValue(PropValue::Bool{v}); };
  auto i_ = [](std::int64_t v) { return PropValue(PropValue::I64{v}); };
  auto u_ = [](std::uint64_t v) { return PropValue(PropValue::U64{v}); };
  auto f_ = [](double v) { return PropValue(PropValue::F64{v}); };
  auto s_ = [](std::string v) { return PropValue(PropValue::Str{std::move(v)}); };
  double const nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::vector<PropValue>> rows = {
      {b_(true), i_(42), u_(7), f_(1.5), f_(0.5), s_("apple"), s_("red"), i_(100)},
      {b_(false), i_(-3), u_(18446744073709551615ull), f_(-2), f_(2.5), s_("Banana"), s_("blue"), i_(200)},
      {null, null, null, null, null, null, null, null},
      {b_(true), i_(0), u_(0), f_(nan), null, s_("ab"), s_("red"), i_(300)},
      {b_(false), i_(10), u_(5), f_(3), f_(1), s_("abc"), s_("green"), i_(400)},
      {b_(true), i_(42), u_(42), f_(42), f_(4), s_("B"), null, i_(500)},
      {b_(false), i_(7), u_(1), f_(0), f_(-1), s_("a"), s_("blue"), i_(600)},
      {b_(true), i_(100), u_(100), f_(10), f_(3), s_(" 42 "), s_("red"), i_(700)},
      {null, i_(5), u_(9), f_(1.5), null, s_(""), s_("blue"), null},
      {b_(true), i_(-100), u_(3), f_(-7.25), f_(0), s_("pear"), s_("green"), i_(800)},
  };
  std::string const pad(multi_shard ? 33u << 20 : 1u, 'p');
  for (std::size_t r = 0; r < rows.size(); ++r) rows[r].push_back(r == 3 || r == 6 ? s_(pad) : s_(""));

  auto nodes = schema(store::IdType::Utf8, {field("flag", PropType::of(PropKind::Bool)),
                                            field("count", PropType::of(PropKind::I64)),
                                            field("big", PropType::of(PropKind::U64)),
                                            field("score", PropType::of(PropKind::F64)),
                                            field("ratio", PropType::of(PropKind::F32)),
                                            field("name", PropType::of(PropKind::Utf8)),
                                            field("party", PropType::of(PropKind::Categorical)),
                                            field("when", PropType::timestamp("us")),
                                            field("pad", PropType::of(PropKind::Utf8))});
  auto edges = schema(store::IdType::Utf8, {field("kind", PropType::of(PropKind::Utf8)),
                                            field("t0", PropType::timestamp("us")),
                                            field("t1", PropType::timestamp("us"))});
  auto b = store::new_dataset_builder(dest, "props", true, nodes, edges, true);
  EXPECT_TRUE(b) << b.error().display();
  store::EdgeRoles roles;
  roles.type = "kind";
  roles.time = store::TimeDecl{"t0", "t1"};
  EXPECT_TRUE(store::declare_edge_roles(*b, roles));
  for (std::uint32_t i = 0; i < kNodes; ++i) {
    std::string const id = "n" + std::to_string(i);
    auto r = store::push_node_row(*b, store::IdRef{std::string_view(id)}, rows[i]);
    EXPECT_TRUE(r) << r.error().display();
  }
  struct E {
    std::uint32_t s, d;
    PropValue kind, t0, t1;
  };
  std::vector<E> const es = {{0, 1, s_("x"), i_(100), i_(150)},
                             {1, 2, s_("y"), i_(200), null},
                             {2, 3, s_("x"), null, null},
                             {3, 4, null, i_(300), i_(250)},
                             {4, 5, s_("y"), i_(1000), i_(5000)}};
  std::vector<std::uint32_t> src, dst;
  for (auto const& e : es) {
    std::vector<PropValue> cells{e.kind, e.t0, e.t1};
    auto r = store::push_edge_row(*b, std::nullopt, cells);
    EXPECT_TRUE(r) << r.error().display();
    src.push_back(e.s);
    dst.push_back(e.d);
  }
  auto root = store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{},
                                          store::testing::roomy_budget());
  EXPECT_TRUE(root) << root.error().display();
  return *root;
}

inline store::DatasetHandle open_bundle(std::filesystem::path const& root) {
  auto ds = store::open_dataset(root);
  EXPECT_TRUE(ds) << ds.error().display();
  return ds ? *ds : nullptr;
}

// Stores a result named `name` with one column.
inline void store_result(store::Dataset const& ds, std::string const& name, std::string const& algorithm,
                         std::string const& column, analysis::ColumnEntity entity, analysis::ColumnKind kind,
                         analysis::ColumnValues values) {
  auto r = analysis::new_analysis_result(name, algorithm, "none");
  r.meta.dataset_id = ds.manifest().dataset_id;
  analysis::add_result_column(r, column, entity, std::move(kind), "test column", std::move(values));
  auto saved = analysis::save_result(ds, r);
  ASSERT_TRUE(saved) << saved.error().display();
}

}  // namespace orbel::render::testing
