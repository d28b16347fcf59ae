#pragma once
// A small stand-in for the Social Media sample, installed as
// "SocialMedia.orbel" among the resources of a program in a temporary
// folder: 30 accounts, among them the tour's author and the account inside
// the coordinated network (node rows 0 and 1), edges timed in July 2026
// around the rumour's days, a "leiden" partition, a "cores" column and a
// computed layout.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/result.hpp"
#include "analysis/result_store.hpp"
#include "app/support/laid_out.hpp"
#include "app/tour/steps.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"

namespace orbel::app::testing {

class TourSampleResources {
 public:
  static constexpr std::uint32_t kNodes = 30;  // at least 13

  TourSampleResources() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orbel-tour-XXXXXX").string();
    EXPECT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  ~TourSampleResources() { std::filesystem::remove_all(root_); }
  TourSampleResources(TourSampleResources const&) = delete;
  TourSampleResources& operator=(TourSampleResources const&) = delete;

  std::filesystem::path root() const { return root_; }
  // The program beside which resources are searched.
  std::filesystem::path program() const { return root_ / "bin" / "Orbel"; }
  std::filesystem::path sample() const { return root_ / "bin" / "resources" / "SocialMedia.orbel"; }

  // Builds the sample at `at`; another node count gives another dataset id.
  store::DatasetHandle build(std::filesystem::path const& at, std::uint32_t nodes = kNodes) const {
    std::filesystem::create_directories(at.parent_path());
    store::EntitySchema node_schema, edge_schema;
    node_schema.fields.push_back({"name", store::PropType::of(store::PropKind::Utf8), true});
    edge_schema.fields.push_back({"at", store::PropType::timestamp("us"), true});
    auto b = store::new_dataset_builder(at, "social media", true, node_schema, edge_schema, true);
    EXPECT_TRUE(b) << b.error().display();
    EXPECT_TRUE(store::declare_edge_roles(
        *b, store::EdgeRoles{{}, {}, store::TimeDecl{"at", {}, store::TimeSemantics::Event}}));
    tour::TourSample const& s = tour::kTourSample;
    for (std::uint32_t i = 0; i < nodes; ++i) {
      std::string const id = i == 0   ? std::string(s.tour_author_id)
                             : i == 1 ? std::string(s.coordination_focus_id)
                                      : "x:account" + std::to_string(i);
      std::string const label = i == 0 ? std::string(s.author_display_name) : "Account " + std::to_string(i);
      std::vector<store::PropValue> cells{store::PropValue(store::PropValue::Str{label})};
      EXPECT_TRUE(store::push_node_row(*b, store::IdRef{std::string_view(id)}, cells));
    }
    using namespace std::chrono;
    auto const july = [](int day) {
      return duration_cast<microseconds>(sys_days{year{2026} / July / day}.time_since_epoch()).count();
    };
    std::vector<std::uint32_t> src, dst;
    auto edge = [&](std::uint32_t from, std::uint32_t to, int day) {
      std::vector<store::PropValue> cells{store::PropValue(store::PropValue::I64{july(day)})};
      EXPECT_TRUE(store::push_edge_row(*b, std::nullopt, cells));
      src.push_back(from);
      dst.push_back(to);
    };
    // Shares of the author's video in the rumour's days, and two dense groups.
    for (std::uint32_t i = 2; i < 12; ++i) edge(i, 0, 14 + static_cast<int>(i % 6));
    for (std::uint32_t i = 1; i < 8; ++i)
      for (std::uint32_t j = i + 1; j < 8; ++j) edge(i, j, 3 + static_cast<int>(j));
    for (std::uint32_t i = 12; i < nodes; ++i) edge(i, 12 + (i + 1 - 12) % (nodes - 12), 20 + static_cast<int>(i % 8));
    auto root = store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{}, core::MemoryBudget(1ull << 32));
    EXPECT_TRUE(root) << root.error().display();
    auto ds = store::open_dataset(*root);
    EXPECT_TRUE(ds) << ds.error().display();

    auto leiden = analysis::new_analysis_result("leiden", "test", "none");
    leiden.meta.dataset_id = (*ds)->manifest().dataset_id;
    std::vector<std::uint32_t> groups(nodes);
    for (std::uint32_t i = 0; i < nodes; ++i) groups[i] = i < 12 ? 0 : 1;
    analysis::add_result_column(leiden, "community", analysis::ColumnEntity::Node,
                                analysis::column_kind::Partition{2, 0}, "", groups);
    EXPECT_TRUE(analysis::save_result(**ds, leiden));
    auto cores = analysis::new_analysis_result("cores", "test", "none");
    cores.meta.dataset_id = (*ds)->manifest().dataset_id;
    std::vector<double> core_numbers(nodes, 1.0);
    for (std::uint32_t i = 1; i < 8; ++i) core_numbers[i] = 40.0 + i;
    analysis::add_result_column(cores, "core", analysis::ColumnEntity::Node, analysis::column_kind::Numeric{}, "",
                                core_numbers);
    EXPECT_TRUE(analysis::save_result(**ds, cores));
    EXPECT_TRUE(test::lay_out_graph_ne(**ds));
    return *ds;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace orbel::app::testing
