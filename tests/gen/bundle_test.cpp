// The generated bundle: schemas with and without properties, stored edge IDs,
// the dataset name and the generator record in the provenance.

#include "gen/bundle.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/json/writer.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace orbel::gen {
namespace {

namespace fs = std::filesystem;

// The directory name holds the process ID, so test processes running side by side do not share it.
// Tests within one process do share it, hence the removal both before and after each test.
class GeneratedBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fmt::format("orbel-gen-bundle-{}", ::getpid());
    // The directory is removed but not created, so a bundle write has to make it. The validation
    // test depends on this when it checks that the directory is absent.
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(GeneratedBundle, NamesAndGeneratorRecord) {
  GeneratorParams p;
  p.topology = Topology::SccChain;
  p.nodes = 1000;
  p.edges = 5000;
  p.seed = 9;
  p.community_size = 50;
  // The dataset name drops the hyphen of the topology name, while the generator record further
  // down keeps it as "core-periphery".
  EXPECT_EQ(generated_dataset_name(p), "sccchain-1000-5000");
  p.topology = Topology::CorePeriphery;
  EXPECT_EQ(generated_dataset_name(p), "coreperiphery-1000-5000");

  auto path = write_generated_bundle(p, dir_ / "cp.orbel");
  ASSERT_TRUE(path) << path.error().display();
  auto d = store::open_dataset(*path);
  ASSERT_TRUE(d);
  // m refers into the open dataset, so d has to outlive it.
  auto const& m = (*d)->manifest();
  EXPECT_EQ(m.name, "coreperiphery-1000-5000");
  EXPECT_EQ(m.provenance.tool, "orbel-gen 1.4.0");
  EXPECT_TRUE(m.provenance.sources.empty());
  ASSERT_TRUE(m.provenance.generator);
  json::Writer w(json::Layout::Compact);
  w.value(*m.provenance.generator);
  // The text is compared whole, so key order and number format count too. The values for directed,
  // mixing, properties and explicit_edge_ids were not set above and are the defaults of
  // GeneratorParams.
  EXPECT_EQ(*w.finish(),
            "{\"community_size\":50,\"directed\":true,\"edges\":5000,\"explicit_edge_ids\":false,\"mixing\":0.05,"
            "\"nodes\":1000,\"properties\":true,\"seed\":9,\"topology\":\"core-periphery\"}");
  // Generated edge IDs: none stored.
  EXPECT_EQ((*d)->edge_id_column(), nullptr);
  EXPECT_EQ((*d)->manifest().nodes.label_field, "label");
  EXPECT_EQ((*d)->manifest().nodes.fields.size(), 8u);
  EXPECT_EQ((*d)->manifest().edges.fields.back().type, store::PropType::timestamp("s"));
}

TEST_F(GeneratedBundle, WithoutPropertiesThereAreNoFieldsOrRoles) {
  GeneratorParams p;
  p.topology = Topology::Temporal;
  p.nodes = 40;
  p.edges = 100;
  p.community_size = 10;
  p.properties = false;
  p.explicit_edge_ids = true;
  auto path = write_generated_bundle(p, dir_ / "bare.orbel");
  ASSERT_TRUE(path) << path.error().display();
  auto d = store::open_dataset(*path);
  ASSERT_TRUE(d);
  auto const& m = (*d)->manifest();
  EXPECT_TRUE(m.nodes.fields.empty());
  EXPECT_TRUE(m.edges.fields.empty());
  EXPECT_FALSE(m.nodes.label_field);
  EXPECT_EQ(m.edge_semantics, store::EdgeSemantics{});
  // Node 39 and edge 99 are the last of 40 and 100, so the IDs are right up to the end of the
  // range. They do not depend on properties being written.
  EXPECT_EQ(store::node_id_text(**d, 39), "n0000000000000000000039");
  EXPECT_EQ(store::edge_id_text(**d, 99), "e0000000000000000000099");
}

TEST_F(GeneratedBundle, ValidationFailsBeforeAnythingIsStaged) {
  GeneratorParams p;
  p.nodes = 0;
  p.edges = 3;
  auto r = write_generated_bundle(p, dir_ / "x.orbel");
  ASSERT_FALSE(r);
  // text() gives the message without the "validation error: " prefix that display() puts in front.
  EXPECT_EQ(r.error().text(), "cannot generate edges without nodes");
  EXPECT_FALSE(fs::exists(dir_));
}

}  // namespace
}  // namespace orbel::gen
