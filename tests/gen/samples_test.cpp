// The sample datasets' tables: the same bytes each time they are made, and
// the shape each sample promises (the Social Media sample's facts are checked
// on the built bundle, in the desktop program's tests).
#include "gen/samples/samples.hpp"

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace orbel::gen {
namespace {

namespace fs = std::filesystem;

// Returns the file's exact bytes, or an empty string when it can't be opened; that is why the byte
// comparison below also requires the text not to be empty.
std::string read(fs::path const& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Scratch folder per process and test. SetUp clears the path without creating it, so the table
// writer has to make the folder.
class SampleTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fmt::format("orbel-gen-samples-{}-{}", ::getpid(),
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Finds a column by name, so the tests don't depend on column order beyond the leading ID cells. A
// missing name records a failure and returns 0, which lets the caller go on with a usable index in
// a test that has already failed.
std::size_t column(SampleTable const& t, std::string_view name) {
  for (std::size_t i = 0; i < t.columns.size(); ++i)
    if (t.columns[i].name == name) return i;
  ADD_FAILURE() << "no column " << name;
  return 0;
}

// Builds and writes each sample twice into separate folders. Both the table building and the
// writing are repeated, so a dependence on time, addresses or hash order in either would show as
// differing bytes.
TEST_F(SampleTablesTest, EverySampleIsTheSameBytesEachTimeItIsMade) {
  for (auto const& s : sample_names()) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(sample_from_name(s.name), s.sample);
    auto first = write_sample_tables(sample_tables(s.sample), dir_ / s.name / "a");
    ASSERT_TRUE(first) << first.error().display();
    auto second = write_sample_tables(sample_tables(s.sample), dir_ / s.name / "b");
    ASSERT_TRUE(second) << second.error().display();
    ASSERT_EQ(first->size(), second->size());
    std::vector<std::string> names;
    for (std::size_t i = 0; i < first->size(); ++i) {
      names.push_back((*first)[i].filename().string());
      EXPECT_EQ((*first)[i].filename(), (*second)[i].filename());
      std::string const a = read((*first)[i]);
      EXPECT_FALSE(a.empty());
      // A plain bool comparison prints only the file name on a mismatch, where EXPECT_EQ would
      // print both tables.
      EXPECT_TRUE(a == read((*second)[i])) << (*first)[i].filename();
    }
    std::vector<std::string> expected{"nodes.csv", "edges.csv", "graph.json"};
    // Only this sample carries fixed positions, and their file comes after the manifest. The
    // comparison is on order as well as names.
    if (s.sample == Sample::NightSky) expected.push_back("positions.csv");
    EXPECT_EQ(names, expected);
  }
  // A name without the sample's exact spelling gives no sample instead of a near match.
  EXPECT_FALSE(sample_from_name("SocialMedia"));
}

// A regular file stands where a parent folder is needed. The folder is created here first because
// SetUp leaves it absent.
TEST_F(SampleTablesTest, AFolderThatCannotBeMadeIsAnError) {
  fs::create_directories(dir_);
  { std::ofstream(dir_ / "file") << "x"; }
  auto written = write_sample_tables(channel_network_tables(), dir_ / "file" / "tables");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().display().find("file"), std::string::npos) << written.error().display();
}

TEST(SampleTables, TheNightSkyIsConstellationsOnAProjectedHemisphere) {
  SampleTables const t = night_sky_tables();
  EXPECT_FALSE(t.directed);
  std::size_t const mag = column(t.nodes, "magnitude"), bright = column(t.nodes, "brightness"),
                    constellation = column(t.nodes, "constellation");
  std::map<std::string, std::string> of;  // star id -> constellation
  std::set<std::string> constellations;
  for (auto const& row : t.nodes.rows) {
    double const m = std::stod(row[mag]);
    EXPECT_GE(m, -1.5);
    EXPECT_LE(m, 6.5);
    // Brightness turns the magnitude scale round, so brighter stars get larger values: magnitude
    // -1.5 gives 8.0 and 6.5 gives 0. The tolerance is enough for two cells each rounded to two
    // decimals, 0.005 + 0.005.
    EXPECT_NEAR(std::stod(row[bright]), 6.5 - m, 0.011) << "sized by brightness";
    of[row[0]] = row[constellation];
    // An empty constellation marks a field star, which is left out of the set.
    if (!row[constellation].empty()) constellations.insert(row[constellation]);
  }
  // A repeated ID would overwrite its map entry and make the map smaller than the table.
  EXPECT_EQ(of.size(), t.nodes.rows.size()) << "star ids are unique";
  EXPECT_EQ(constellations.size(), 42u);
  ASSERT_EQ(t.positions.size(), t.nodes.rows.size()) << "every star has its place";
  // Positions must lie within a disc of radius 1,000 around the origin; the tiny extra allows for
  // floating-point error on the rim.
  for (auto const& [id, xy] : t.positions) EXPECT_LE(std::hypot(xy[0], xy[1]), 1000.0 + 1e-6) << id;
  std::set<std::string> in_figures;
  for (auto const& e : t.edges.rows) {
    EXPECT_NE(e[0], e[1]);
    // The first two cells of an edge row are its endpoints. at() throws on an ID that is not in
    // the node table, so a line to an unknown star fails the test too.
    EXPECT_FALSE(of.at(e[0]).empty()) << "field stars have no lines";
    EXPECT_EQ(of.at(e[0]), of.at(e[1])) << "a line stays in its constellation";
    in_figures.insert(of.at(e[0]));
  }
  // Names were collected from lines only, so equality means that each constellation has at least
  // one line.
  EXPECT_EQ(in_figures, constellations) << "every constellation has its figure";
}

TEST(SampleTables, TheChannelNetworkIsSmallAndTyped) {
  SampleTables const t = channel_network_tables();
  EXPECT_TRUE(t.directed);
  EXPECT_GE(t.nodes.rows.size(), 200u);
  EXPECT_LE(t.nodes.rows.size(), 600u) << "small enough to read node by node";
  std::size_t const kind = column(t.nodes, "kind"), country = column(t.nodes, "country");
  std::set<std::string> kinds, countries, ids;
  for (auto const& row : t.nodes.rows) {
    kinds.insert(row[kind]);
    countries.insert(row[country]);
    ids.insert(row[0]);
  }
  // IDs went into a set, so equal sizes mean no ID occurs twice.
  EXPECT_EQ(ids.size(), t.nodes.rows.size());
  EXPECT_EQ(kinds, (std::set<std::string>{"account", "news channel", "website"}));
  EXPECT_EQ(countries.size(), 8u);
  // The type role has to name the relation column, which is then looked up under that same name.
  ASSERT_EQ(t.type_role, "relation");
  std::size_t const relation = column(t.edges, "relation");
  std::set<std::string> relations;
  std::set<std::pair<std::string, std::string>> pairs;
  for (auto const& e : t.edges.rows) {
    relations.insert(e[relation]);
    EXPECT_NE(e[0], e[1]);
    EXPECT_TRUE(ids.contains(e[0]) && ids.contains(e[1]));
    // The pair is ordered, so A to B and B to A may both exist, but a second row from A to B makes
    // insert return false and fails.
    EXPECT_TRUE(pairs.insert({e[0], e[1]}).second) << "one relation per pair";
  }
  EXPECT_EQ(relations, (std::set<std::string>{"cites", "links to", "reposts"}));
}

// Checks both directions between calendar day and seconds since 1970, including the epoch itself
// and a leap day. For 2026-07-14, 20,648 days times 86,400 is 1,783,987,200.
TEST(SampleTables, TimesAreWrittenInUtc) {
  struct Case {
    int year;
    unsigned month, day;
    std::int64_t seconds;
    std::string_view text;
  };
  for (auto const& c : {Case{1970, 1, 1, 0, "1970-01-01T00:00:00Z"},
                        Case{2026, 7, 14, 1783987200, "2026-07-14T00:00:00Z"},
                        Case{2024, 2, 29, 1709164800, "2024-02-29T00:00:00Z"}}) {
    EXPECT_EQ(utc_day(c.year, c.month, c.day), c.seconds) << c.text;
    EXPECT_EQ(utc_text(c.seconds), c.text);
  }
  // Adds 47,109 seconds to midnight, which must read 13:05:09, with minutes and seconds padded to
  // two digits.
  EXPECT_EQ(utc_text(1783987200 + 13 * 3600 + 5 * 60 + 9), "2026-07-14T13:05:09Z");
}

}  // namespace
}  // namespace orbel::gen
