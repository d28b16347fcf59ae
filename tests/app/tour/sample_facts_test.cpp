// The Social Media sample as the build made it, checked against what the
// product tour says about it: every figure a step states is computed here
// from the bundle itself (the graph, its properties, its stored analyses),
// and the tour's names and IDs come from the same record the generator used.
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "analysis/result_store.hpp"
#include "app/shell/desktop.hpp"
#include "app/state/sample_stills.hpp"
#include "app/state/welcome.hpp"
#include "app/tour/hero_image.hpp"
#include "app/tour/steps.hpp"
#include "compose/store.hpp"
#include "core/durable.hpp"
#include "core/fd_io.hpp"
#include "gen/samples/samples.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"
#include "store/props.hpp"
#include "viewmodel/saved_view.hpp"
#include "test_paths.hpp"

namespace orbel::app::tour {
namespace {

namespace fs = std::filesystem;

fs::path resources() { return ORBEL_RESOURCES_DIR; }

// Midnight UTC at the start of a day in the sample's year, in microseconds since the epoch, the
// unit the edge times are compared in. Used as an exclusive upper bound, it takes in the whole day
// before.
std::int64_t day_us(unsigned month, unsigned day) {
  using namespace std::chrono;
  return duration_cast<microseconds>(sys_days{year{gen::kSocialYear} / month / day}.time_since_epoch()).count();
}
constexpr std::int64_t kDayUs = 86'400'000'000;

// Position of a property among the node properties. A missing name records a failure and gives 0,
// so the caller runs on but the test still fails.
std::size_t field(store::Dataset const& ds, std::string_view name) {
  auto const& fields = ds.node_props().fields();
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == name) return i;
  ADD_FAILURE() << "no node property " << name;
  return 0;
}

std::string text_of(store::Dataset const& ds, std::uint32_t row, std::string_view name) {
  auto cells = store::dataset_property_row(ds, store::PropertyEntity::Nodes, row);
  EXPECT_TRUE(cells) << cells.error().display();
  for (auto const& [f, v] : *cells)
    if (f == name) return v.value_or("");
  return {};
}

// The k-core by peeling the symmetric projection: a slow and plain reference
// for the stored "cores" result.
std::vector<std::uint32_t> k_core(store::Dataset const& ds, std::uint32_t k) {
  // Nodes below k are removed one by one, and each removal lowers the degree of the neighbours
  // left, which may push them below k too. With k = 2 and a triangle that has one extra node
  // hanging from it, the extra node has degree 1 and goes; its neighbour falls from 3 to 2 and
  // stays. The neighbours of v lie in nbr from off[v] up to, not including, off[v + 1].
  auto const& sym = ds.sym();
  std::uint64_t const n = ds.node_count();
  std::vector<std::uint32_t> degree(n);
  std::vector<bool> gone(n, false);
  std::vector<std::uint32_t> queue;
  for (std::uint64_t v = 0; v < n; ++v) {
    // An edge from a node to itself does not count towards its degree, and the peeling below skips
    // it in the same way.
    for (std::uint64_t a = sym.off[v]; a < sym.off[v + 1]; ++a) degree[v] += sym.nbr[a] != v ? 1 : 0;
    if (degree[v] < k) {
      // A node is marked when it is queued, not when it is taken out, so it can enter the queue
      // only once.
      gone[v] = true;
      queue.push_back(static_cast<std::uint32_t>(v));
    }
  }
  while (!queue.empty()) {
    std::uint32_t const v = queue.back();
    queue.pop_back();
    for (std::uint64_t a = sym.off[v]; a < sym.off[v + 1]; ++a) {
      std::uint32_t const u = sym.nbr[a];
      // Nodes already marked are left alone: lowering their degree again could queue them a second
      // time.
      if (u == v || gone[u]) continue;
      if (--degree[u] < k) {
        gone[u] = true;
        queue.push_back(u);
      }
    }
  }
  // Collected in ascending row order. Callers rely on that for the binary search and for comparing
  // whole lists.
  std::vector<std::uint32_t> core;
  for (std::uint64_t v = 0; v < n; ++v)
    if (!gone[v]) core.push_back(static_cast<std::uint32_t>(v));
  return core;
}

// All the tour's paragraphs with the sample's names and figures filled in. The line break after
// each keeps a searched phrase from matching across two paragraphs.
std::string all_texts() {
  std::string joined;
  for (auto const& step : TOUR_STEPS)
    for (auto p : step.paragraphs) joined += tour_text(p, kTourSample) + "\n";
  return joined;
}

// Opens the bundle and finds the author's row anew for each test. A skip or a fatal failure in
// SetUp keeps GoogleTest from running the test body, so the tests can use the handle and the row
// without checking them.
class SocialMediaSample : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::path const bundle = resources() / "SocialMedia.orbel";
    if (!fs::exists(bundle)) GTEST_SKIP() << "this build made no samples (ORBEL_BUILD_SAMPLES is off)";
    auto opened = store::open_dataset(bundle);
    ASSERT_TRUE(opened) << opened.error().display();
    ds_ = *opened;
    // The tour knows her by ID, while the graph arrays are indexed by row, so the ID is looked up
    // once here.
    auto author = store::find_node_by_id(*ds_, kTourSample.tour_author_id);
    ASSERT_TRUE(author) << "the tour's author is not in the sample";
    author_ = *author;
  }
  store::DatasetHandle ds_;
  std::uint32_t author_ = 0;
};

// Pins the tour's sentence first and then the figures in the bundle. If either is changed alone
// the test fails, which keeps the wording and the generator in step.
TEST_F(SocialMediaSample, SizeAndPlatformsAreWhatTheFirstStepSays) {
  std::string const texts = all_texts();
  ASSERT_NE(texts.find("about 9,000 channels on eight platforms, joined by 229,000 shares, mentions and links"),
            std::string::npos);
  EXPECT_TRUE(ds_->directed());
  EXPECT_EQ(ds_->node_count(), 9000u);
  EXPECT_EQ(ds_->edge_count(), 229000u);

  std::size_t const platform = field(*ds_, "platform");
  // One code per node, each an index into the property's category names. Collecting the names
  // through the codes counts only platforms that some node has, so a category listed but unused
  // would show up as missing.
  auto codes = store::dataset_categorical_codes(*ds_, store::PropertyEntity::Nodes, platform);
  ASSERT_TRUE(codes) << codes.error().display();
  auto const* names = ds_->node_props().categories(platform);
  ASSERT_NE(names, nullptr);
  std::set<std::string> used;
  for (std::uint32_t c : *codes) {
    // Checked before the lookup, since an index past the end of the names would be undefined.
    ASSERT_LT(c, names->size());
    used.insert((*names)[c]);
  }
  EXPECT_EQ(used, (std::set<std::string>(std::begin(gen::kSocialPlatforms), std::end(gen::kSocialPlatforms))));

  // The edge kinds: shares, mentions and links, and nothing else.
  ASSERT_TRUE(ds_->etype());
  std::set<std::uint16_t> kinds(ds_->etype()->begin(), ds_->etype()->end());
  EXPECT_EQ(kinds.size(), 3u);
}

// The IDs are read as platform, colon, handle. The part before the first colon must be one of the
// generator's platforms, and at least one character must follow it.
TEST_F(SocialMediaSample, IdsHaveThePlatformHandleFormAndTheTourLengths) {
  EXPECT_EQ(kTourSample.tour_author_id.size(), 22u);
  EXPECT_EQ(kTourSample.coordination_focus_id.size(), 13u);
  for (std::string_view id : {kTourSample.tour_author_id, kTourSample.coordination_focus_id}) {
    auto const colon = id.find(':');
    ASSERT_NE(colon, std::string_view::npos) << id;
    EXPECT_NE(std::ranges::find(gen::kSocialPlatforms, id.substr(0, colon)), std::end(gen::kSocialPlatforms)) << id;
    EXPECT_GT(id.size(), colon + 1) << id;
  }
  EXPECT_EQ(text_of(*ds_, author_, "platform"), "tiktok") << "a TikTok video";
  EXPECT_TRUE(store::find_node_by_id(*ds_, kTourSample.coordination_focus_id));
}

TEST_F(SocialMediaSample, TheAuthorIsWhatTheInspectorStepSays) {
  std::string const step8 = tour_text(TOUR_STEPS[8].paragraphs[0], kTourSample);
  EXPECT_NE(step8.find(fmt::format("{} followers, a profile from {}, and an in-degree of {}",
                                   kTourSample.author_followers, kTourSample.author_since,
                                   kTourSample.author_in_degree)),
            std::string::npos);
  // In-degree as the inspector counts it: the edges in her in-row; each from
  // another account, so it is also the number of sharers.
  auto const& in = ds_->in_rows();
  // The length of her in-row is the difference of two neighbouring offsets, with no need to walk
  // the edges.
  EXPECT_EQ(in.off[author_ + 1] - in.off[author_], kTourSample.author_in_degree);
  std::set<std::uint32_t> sources(in.nbr.begin() + static_cast<std::ptrdiff_t>(in.off[author_]),
                                  in.nbr.begin() + static_cast<std::ptrdiff_t>(in.off[author_ + 1]));
  // A set drops repeats, so its size equals the in-degree only if no account shared her video
  // twice.
  EXPECT_EQ(sources.size(), kTourSample.author_in_degree);
  auto degree = analysis::load_result_column(*ds_, "degree", "in");
  ASSERT_TRUE(degree) << degree.error().display();
  // The column holds one of several value types; std::get throws if the stored one is not unsigned
  // 64-bit, and at() throws if the row is out of range.
  EXPECT_EQ(std::get<std::vector<std::uint64_t>>(degree->values).at(author_), kTourSample.author_in_degree);

  EXPECT_EQ(text_of(*ds_, author_, "name"), kTourSample.author_display_name);
  EXPECT_EQ(text_of(*ds_, author_, "followers"), fmt::format("{}", kTourSample.author_followers));
  // The creation time is stored in seconds since the epoch.
  std::string const created = text_of(*ds_, author_, "created");
  std::int64_t seconds = 0;
  ASSERT_EQ(std::from_chars(created.data(), created.data() + created.size(), seconds).ec, std::errc()) << created;
  // year_month_day is made from whole days, so the seconds are first rounded down to the day.
  std::chrono::year_month_day const ymd{
      std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds{std::chrono::seconds{seconds}})};
  EXPECT_EQ(static_cast<int>(ymd.year()), static_cast<int>(kTourSample.author_since)) << created;
  // The search for her first name finds her alone.
  std::string first = std::string(kTourSample.author_first_name);
  // Both sides are put in lower case, so the match ignores the case of ASCII letters. The lambda
  // takes unsigned char because std::tolower is undefined for negative values, which the bytes of
  // non-ASCII letters can be.
  std::ranges::transform(first, first.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::size_t const name = field(*ds_, "name");
  std::vector<std::uint64_t> rows(ds_->node_count());
  // Asks for the names of all nodes, row by row, so that a second match anywhere would be found.
  for (std::uint64_t i = 0; i < rows.size(); ++i) rows[i] = i;
  auto names = store::dataset_property_values(*ds_, store::PropertyEntity::Nodes, name, rows);
  ASSERT_TRUE(names) << names.error().display();
  std::vector<std::uint64_t> found;
  for (auto const& [row, text] : *names) {
    // Searches the name and the ID as one text. The space between them stops a match made of the
    // end of one and the start of the other.
    std::string lower = text.value_or("") + " " + store::node_id_text(*ds_, static_cast<std::uint32_t>(row));
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find(first) != std::string::npos) found.push_back(row);
  }
  EXPECT_EQ(found, std::vector<std::uint64_t>{author_});
}

TEST_F(SocialMediaSample, HerVideoReachedEveryPlatformInTheRumoursDays) {
  std::string const texts = all_texts();
  ASSERT_NE(texts.find("On 14 July a chemical spill hit Lake " + std::string(kTourSample.lake)), std::string::npos);
  ASSERT_NE(texts.find("within three days it was linked from every platform"), std::string::npos);
  ASSERT_NE(texts.find("Keep 14 to 19 July"), std::string::npos);
  ASSERT_TRUE(ds_->t0());
  auto const t0 = *ds_->t0();
  std::size_t const platform = field(*ds_, "platform");
  auto codes = store::dataset_categorical_codes(*ds_, store::PropertyEntity::Nodes, platform);
  ASSERT_TRUE(codes);
  auto const& in = ds_->in_rows();
  // The video counts as posted from midnight on the day after the spike's first day. An earlier
  // share would contradict the tour's story.
  std::int64_t const posted = day_us(7, gen::kSpikeFirstDay + 1);
  std::set<std::uint32_t> all, in_three_days;
  for (std::uint64_t a = in.off[author_]; a < in.off[author_ + 1]; ++a) {
    // The in-row gives a position; eid turns it into the edge's own number, by which the times are
    // indexed. The neighbour at the same position is the account that shared.
    std::int64_t const t = t0[in.eid[a]];
    EXPECT_GE(t, posted) << "shared before it was posted";
    // The bound is midnight after the last day, exclusive, so shares late on the last day still
    // count.
    EXPECT_LT(t, day_us(7, gen::kSpikeLastDay + 1)) << "shared after the five days";
    all.insert((*codes)[in.nbr[a]]);
    // Three days are 72 hours from that midnight, with the end excluded.
    if (t < posted + 3 * kDayUs) in_three_days.insert((*codes)[in.nbr[a]]);
  }
  // The sets hold platform codes, so a size equal to the number of platforms means that each of
  // them shared the video at least once.
  EXPECT_EQ(all.size(), std::size(gen::kSocialPlatforms));
  EXPECT_EQ(in_three_days.size(), std::size(gen::kSocialPlatforms));

  // "Conspiracy channels, nationalists, look-alike local news sites,
  // mainstream media, and the fact-checkers": who shared it.
  ASSERT_NE(all_texts().find("conspiracy channels, nationalists, look-alike local news sites, mainstream media, and "
                             "the fact-checkers"),
            std::string::npos);
  std::set<std::string> kinds;
  for (std::uint64_t a = in.off[author_]; a < in.off[author_ + 1]; ++a) kinds.insert(text_of(*ds_, in.nbr[a], "kind"));
  for (std::string_view kind : {"conspiracy channel", "nationalist", "look-alike site", "news media", "fact-checker"})
    EXPECT_TRUE(kinds.contains(std::string(kind))) << kind;
}

TEST_F(SocialMediaSample, TheTimelineSpikesFrom14To19July) {
  ASSERT_NE(all_texts().find("six months of social media"), std::string::npos);
  auto const t0 = *ds_->t0();
  std::map<std::int64_t, std::uint64_t> per_day;
  // Dividing by the length of a day gives the days since the epoch, so all edges of one UTC day
  // share a key.
  for (std::int64_t t : t0) ++per_day[t / kDayUs];
  std::int64_t const first = day_us(gen::kSocialFirstMonth, 1) / kDayUs;
  std::int64_t const end = day_us(gen::kSocialFirstMonth + gen::kSocialMonths, 1) / kDayUs;
  // The map is ordered by day, so its first and last keys are the earliest and latest days with an
  // edge. The end is the first day after the six months, hence the minus one.
  EXPECT_EQ(per_day.begin()->first, first) << "six months from 1 April";
  EXPECT_EQ(per_day.rbegin()->first, end - 1) << "up to 30 September";
  // The count comes first in the pair, so sorting in descending order puts the busiest day at the
  // front; days with equal counts fall in order of date, later first.
  std::vector<std::pair<std::uint64_t, std::int64_t>> busiest;
  for (auto [day, count] : per_day) busiest.emplace_back(count, day);
  std::ranges::sort(busiest, std::greater<>());
  std::vector<std::uint64_t> counts;
  for (auto [count, day] : busiest) counts.push_back(count);
  // The middle of the sorted counts. April to September has 183 days; with edges on each of them
  // this is index 91, with 91 days on either side. The few spike days hardly move a median, as
  // they would a mean.
  std::uint64_t const median = counts[counts.size() / 2];
  std::set<std::int64_t> top;
  // Six, because 14 to 19 July counts both ends.
  for (std::size_t i = 0; i < 6; ++i) top.insert(busiest[i].second);
  std::set<std::int64_t> rumour;
  for (unsigned d = gen::kSpikeFirstDay; d <= gen::kSpikeLastDay; ++d) {
    rumour.insert(day_us(7, d) / kDayUs);
    // A day without edges would be added here with a count of 0 and fail the comparison. The
    // median and the busiest days were taken before, so such an entry cannot disturb them.
    EXPECT_GT(per_day[day_us(7, d) / kDayUs], 2 * median) << "on " << d << " July";
  }
  EXPECT_EQ(top, rumour) << "the six busiest days are the rumour's";
}

// Ties four things together: the step's wording, the filter its script runs, a k-core computed
// here from the edges, and the stored result that the filter reads. The first three checks stop
// the test early if the tour's text no longer names the generator's numbers.
TEST_F(SocialMediaSample, TheKCoreOf40IsTheCoordinatedNetworkAroundTheFocus) {
  std::string const step12 =
      tour_text(TOUR_STEPS[12].paragraphs[0], kTourSample) + std::string(TOUR_STEPS[12].paragraphs[1]);
  ASSERT_NE(step12.find(fmt::format("Keep the k-core of {}", gen::kCoordinationCore)), std::string::npos);
  ASSERT_NE(step12.find(fmt::format("{} channels remain", gen::kCoordinationSize)), std::string::npos);
  // The expected beginning is 30 characters long, the length given to substr; a different
  // threshold in the script needs both to be looked at.
  ASSERT_EQ(TOUR_STEPS[12].show_me_script.substr(0, 30), "filter analysis:cores >= 40; f");

  auto const core = k_core(*ds_, gen::kCoordinationCore);
  EXPECT_EQ(core.size(), gen::kCoordinationSize);
  // The stored result the filter reads agrees.
  auto stored = analysis::load_result_column(*ds_, "cores", "core");
  ASSERT_TRUE(stored) << stored.error().display();
  auto const& numbers = std::get<std::vector<std::int64_t>>(stored->values);
  // Rows are visited in ascending order, as in k_core, so the two lists can be compared directly
  // and not only by size.
  std::vector<std::uint32_t> filtered;
  for (std::uint32_t v = 0; v < numbers.size(); ++v)
    if (numbers[v] >= gen::kCoordinationCore) filtered.push_back(v);
  EXPECT_EQ(filtered, core);

  auto focus = store::find_node_by_id(*ds_, kTourSample.coordination_focus_id);
  ASSERT_TRUE(focus);
  // binary_search needs sorted input, which k_core provides.
  EXPECT_TRUE(std::ranges::binary_search(core, *focus));
  EXPECT_FALSE(std::ranges::binary_search(core, author_)) << "she is not part of the network";
  // Bot cells on X, Facebook pages and look-alike sites, politicians and
  // foreign state media, as the step lists them.
  std::map<std::string, std::size_t> kinds;
  // Counts by kind and platform together, with keys such as "bot/x", so a bot on another platform
  // would not be counted among the bots on X.
  for (std::uint32_t v : core) ++kinds[text_of(*ds_, v, "kind") + "/" + text_of(*ds_, v, "platform")];
  EXPECT_GE(kinds["bot/x"], 100u);
  // Young bots: every bot of the network was made this year.
  std::int64_t const this_year = day_us(1, 1) / 1'000'000;
  for (std::uint32_t v : core) {
    if (text_of(*ds_, v, "kind") != "bot") continue;
    std::string const created = text_of(*ds_, v, "created");
    // Stays 0 if the text is not a number, and 0 lies before this year, so an unreadable time
    // fails the check below.
    std::int64_t seconds = 0;
    std::from_chars(created.data(), created.data() + created.size(), seconds);
    EXPECT_GE(seconds, this_year) << store::node_id_text(*ds_, v);
  }
  EXPECT_GE(kinds["page/facebook"], 20u);
  EXPECT_GE(kinds["look-alike site/web"], 10u);
  // These two kinds may be on any platform, so their counts are summed over all keys with that
  // prefix. The slash makes the whole kind match, not just its beginning.
  std::size_t politicians = 0, state_media = 0;
  for (auto const& [k, n] : kinds) {
    if (k.starts_with("politician/")) politicians += n;
    if (k.starts_with("state media/")) state_media += n;
  }
  EXPECT_GT(politicians, 0u);
  EXPECT_GT(state_media, 0u);
  // The five groups share no key, so their sum equals the size of the core only if it contains no
  // other kind of channel.
  EXPECT_EQ(kinds["bot/x"] + kinds["page/facebook"] + kinds["look-alike site/web"] + politicians + state_media,
            core.size());
}

TEST_F(SocialMediaSample, OpensAnalysedWithItsDefaultViewAndAComposition) {
  // Reads the stored metadata only: nothing is computed here, so each analysis must already be in
  // the bundle when it is opened.
  for (std::string_view name : {"degree", "cores", "pagerank", "leiden", "wcc", "scc"}) {
    auto meta = analysis::load_result_meta(*ds_, name);
    EXPECT_TRUE(meta) << name;
  }
  auto leiden = analysis::load_result_column(*ds_, "leiden", std::nullopt);
  ASSERT_TRUE(leiden) << leiden.error().display();
  std::string text;
  ASSERT_TRUE(core::read_file_text((ds_->root() / "views" / "default.json").c_str(), text));
  auto view = json::read<viewmodel::SavedView>(text);
  ASSERT_TRUE(view) << view.error().display();
  // Ties the saved view to this very bundle; a view carried over from another dataset would have a
  // different ID.
  EXPECT_EQ(view->dataset_id, ds_->manifest().dataset_id);
  EXPECT_EQ(view->style.color.source, render::MappingSource::property("platform"))
      << "colour shows the platform";
  EXPECT_EQ(view->style.size.source, render::MappingSource::analysis("pagerank"))
      << "size shows PageRank";
  EXPECT_EQ(compose::list_compositions(*ds_).size(), 1u) << "this sample comes with one";
}

// Does not use the fixture, as it looks at every sample and not only at Social Media, so it needs
// its own check that samples were built. The second half runs one installation through three
// states: absent, current and outdated.
TEST(SampleBundles, EachCarriesItsStillAndIsInstalledOnceUntilItChanges) {
  if (!fs::exists(resources() / "SocialMedia.orbel")) GTEST_SKIP() << "this build made no samples";
  // The resources are looked for relative to the program's path, so the test passes a path next to
  // the resources directory.
  fs::path const program = resources().parent_path() / "Orbel";
  for (auto const& sample : sample_table()) {
    SCOPED_TRACE(sample.file);
    EXPECT_EQ(find_resource(sample.file, program), resources() / sample.file);
    auto png = decode_png_rgba(sample_still_png(sample.file));
    ASSERT_TRUE(png) << "no still compiled in";
    EXPECT_EQ(png->width, 512u);
    EXPECT_EQ(png->height, 288u);
  }
  // An unknown name gives empty bytes rather than a failure.
  EXPECT_TRUE(sample_still_png("Other.orbel").empty());

  // Copied once, and again only when the built bundle's manifest changes.
  std::string tmpl = (fs::temp_directory_path() / "orbel-samples-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so the string must be writable and the
  // path is taken from it only afterwards.
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  fs::path const config = tmpl;
  auto first = install_sample_from(resources() / "NightSky.orbel", config);
  ASSERT_TRUE(first) << first.error();
  auto opened = store::open_dataset(*first);
  ASSERT_TRUE(opened) << opened.error().display();
  // The built bundle has no such file, so whether it is still there tells if the copy was kept or
  // replaced.
  ASSERT_TRUE(core::write_file_durable(*first / "marker", std::string_view("kept")));
  auto again = install_sample_from(resources() / "NightSky.orbel", config);
  ASSERT_TRUE(again);
  EXPECT_TRUE(fs::exists(*again / "marker")) << "a current copy is not copied again";
  std::string manifest;
  ASSERT_TRUE(core::read_file_text((*first / "manifest.json").c_str(), manifest));
  // One added space leaves the JSON's meaning alone but makes its text differ from the built
  // bundle's, which is enough to mark the copy as outdated.
  ASSERT_TRUE(core::write_file_durable(*first / "manifest.json", manifest + " "));
  auto renewed = install_sample_from(resources() / "NightSky.orbel", config);
  ASSERT_TRUE(renewed);
  EXPECT_FALSE(fs::exists(*renewed / "marker")) << "an outdated copy is replaced";
  fs::remove_all(config);
}

}  // namespace
}  // namespace orbel::app::tour
