/*
 * Exercises layout slots on a real folder: each test saves layouts into a scratch bundle, alters
 * the files by hand, and checks what listing, loading, resolving and activating then say. The
 * fixture supplies a three-node bundle reference and a layout result that fits it, and tests
 * change one thing in either. Saving writes the slot's folder with its meta.json and meta.sum and
 * points active.json at it, so the slot saved last is the active one. A test that edits a
 * meta.json must also remove or mend its meta.sum, or the checksum is what gets reported. Error
 * texts are compared word for word in many places, so rewording a message in the store breaks
 * tests here.
 */
#include "store/layout/slots.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include <gtest/gtest.h>

#include "store/array.hpp"

namespace orbel::store {
namespace {

namespace fs = std::filesystem;

// A file that is missing reads as an empty string, which the comparisons with golden text then
// report.
std::string read_whole(fs::path const& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The process id and the test's name together make the folder, so tests run in parallel by
// separate processes do not share one.
class LayoutSlots : public ::testing::Test {
 protected:
  // The folder is cleared first because a run that was killed never reached TearDown, and process
  // ids come round again.
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("orbel-slots-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Three nodes and revision `rev-1`: result() fits both, and a slot with another count or
    // revision is refused. Tests that need a bundle that records its sums copy this reference and
    // set meta_sums on the copy; the folder stays the same.
    bundle_ = BundleRef{root_, 3, "rev-1"};
  }
  void TearDown() override { fs::remove_all(root_); }

  // Gives a layout that saves and loads as it is: three positions, three status bytes, no hub. An
  // empty slot name is allowed, and the save then takes the name from the algorithm.
  LayoutResult result(std::string slot, AlgorithmId id = AlgorithmId::Multilevel) const {
    LayoutResult r;
    r.positions = {{0.0f, 1.0f}, {2.5f, -1.0f}, {3.0f, 0.5f}};
    r.status = {0, 2, 253};
    r.meta.name = "test";
    r.meta.algorithm = "test layout";
    r.meta.algorithm_id = id;
    r.meta.slot = std::move(slot);
    r.meta.dataset_id = bundle_.dataset_id;
    // Computed from the positions set above. A test that changes positions afterwards keeps these
    // bounds, so it must not expect them to follow.
    r.meta.bounds = layout_bounds(r.positions);
    r.meta.coordinate_system = "layout units, +y up";
    r.meta.status = "refined";
    r.meta.backend = "cpu";
    return r;
  }
  // Joins the name as given, without the name rules of the store, so tests can reach folders such
  // as `.hidden` and the legacy `default`.
  fs::path slot_dir(std::string const& name) const { return layout_dir(bundle_) / name; }
  // Parent folders are made first, so a record can be planted where no slot was ever saved.
  void write_text(fs::path const& p, std::string const& text) const {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  // Reads in binary so that text which is edited and written back differs from the original only
  // in the edit.
  std::string read_text(fs::path const& p) const {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path root_;
  BundleRef bundle_;
};

TEST_F(LayoutSlots, SaveLoadRoundTripAndActivation) {
  LayoutResult r = result("");
  // One entry per node: node 2 has node 0 as its hub, and the other two have none.
  r.hub = std::vector<std::uint32_t>{kNoHub, kNoHub, 0};
  r.meta.algorithm_id = AlgorithmId::GraphNe;
  ASSERT_TRUE(save_layout_slot(bundle_, r));
  // The result carried no slot name, so `graph-ne` comes from the algorithm id. The same save also
  // made it the active slot.
  EXPECT_TRUE(layout_slot_exists(bundle_, "graph-ne"));
  EXPECT_EQ(read_active_slot(bundle_), "graph-ne");
  auto loaded = load_layout_slot(bundle_, "graph-ne");
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(loaded->positions, r.positions);
  EXPECT_EQ(loaded->status, r.status);
  EXPECT_EQ(loaded->hub, r.hub);
  // The stored record holds the name that was chosen while saving, and the result in memory still
  // has the empty one; the two are equal only once it is filled in.
  r.meta.slot = "graph-ne";
  EXPECT_EQ(loaded->meta, r.meta);

  // A second save replaces the slot whole (no hub now) and nothing is left in staging.
  LayoutResult again = result("graph-ne", AlgorithmId::GraphNe);
  again.positions[0] = {9.0f, 9.0f};
  ASSERT_TRUE(save_layout_slot(bundle_, again));
  loaded = load_layout_slot(bundle_, "graph-ne");
  ASSERT_TRUE(loaded);
  // The first save left a hub array in this folder. Writing the new files over the old ones would
  // have kept it, and the loader would have paired it with the new positions.
  EXPECT_FALSE(loaded->hub);
  EXPECT_EQ(loaded->positions[0], (std::array<float, 2>{9.0f, 9.0f}));
  for (auto const& e : fs::directory_iterator(layout_dir(bundle_))) {
    std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "graph-ne" || name == "active.json") << name;
  }
  EXPECT_EQ(read_whole(layout_dir(bundle_) / "active.json"), "{\n  \"slot\": \"graph-ne\"\n}");
}

TEST_F(LayoutSlots, ListingOrderAndActiveFallback) {
  // The saving order differs from the listing order expected below, so the order must come from
  // the listing itself.
  for (auto name : {"custom", "graph-ne", "alpha", "multilevel"}) ASSERT_TRUE(save_layout_slot(bundle_, result(name)));
  fs::rename(slot_dir("multilevel"), slot_dir("default"));
  LayoutResult other = result("old");
  ASSERT_TRUE(save_layout_slot(bundle_, other));
  // A slot of an older revision (stored before meta.json had its checksum)
  // stays on disk but is neither listed nor loadable.
  fs::remove(slot_dir("old") / "meta.sum");
  // Rewrites the record with another dataset revision. The checksum had to go first, since it
  // belongs to the text replaced here and would turn an outdated slot into a damaged one.
  write_text(slot_dir("old") / "meta.json", [&] {
    LayoutMeta m = other.meta;
    m.dataset_id = "rev-0";
    return *layout_meta_to_text(m);
  }());
  // Neither a folder with a leading dot nor one without a meta.json may turn up among the names.
  fs::create_directories(slot_dir(".hidden"));
  fs::create_directories(slot_dir("empty"));
  std::vector<std::string> names;
  for (auto const& m : list_layout_slots(bundle_).readable) names.push_back(m.slot);
  // The legacy directory holds a multilevel layout and reports that slot.
  EXPECT_EQ(names, (std::vector<std::string>{"multilevel", "graph-ne", "alpha", "custom"}));
  // Loading by name says why the slot is refused, while the listing just leaves it out of the
  // readable ones.
  EXPECT_EQ(load_layout_slot(bundle_, "old").error().text(), "layout belongs to another dataset revision");

  // active.json names "old", which exists but is no longer listed; then a
  // removed slot and a text that is no record: said, never the first slot.
  EXPECT_EQ(read_active_slot(bundle_), "old");
  fs::remove_all(slot_dir("old"));
  fs::path const pointer = layout_dir(bundle_) / "active.json";
  // A null text leaves the pointer as it is. The first case needs that: active.json still names
  // `old`, whose folder has just been removed.
  struct Damage {
    const char* text;
    const char* said;
  };
  for (auto const& d : {Damage{nullptr, "names `old`, which is no layout slot of this bundle"},
                        Damage{"not json", "not a record of the active layout, which holds {\"slot\": NAME}"}}) {
    if (d.text) write_text(pointer, d.text);
    // The two readers differ in what they tell: read_active_layout gives the reason with the path
    // of the pointer file, and read_active_slot gives just an empty optional.
    auto const active = read_active_layout(bundle_);
    ASSERT_FALSE(active) << d.said;
    EXPECT_EQ(active.error().text(), pointer.string() + ": " + d.said);
    EXPECT_EQ(read_active_slot(bundle_), std::nullopt) << d.said;
  }
  fs::remove(pointer);  // no pointer at all: the first slot, as before pointers
  auto const first = read_active_layout(bundle_);
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(*first, "multilevel");
  // A bundle that records its sums was written by a release that saves every
  // slot with its pointer: slots without one have lost a file.
  BundleRef recorded = bundle_;
  // Same folder, same missing pointer, other verdict: the outcome depends on what the bundle
  // reference says about sums. Falling back to the first slot here would hide the loss.
  recorded.meta_sums = MetaSums::Recorded;
  auto const lost = read_active_layout(recorded);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().text(),
            pointer.string() + ": missing; every layout of this bundle was saved with it, so it was deleted");
  EXPECT_EQ(read_active_slot(recorded), std::nullopt);

  // `default`, `multilevel` and `graph-ne` come first in that fixed order, and the rest follow by
  // plain string order, where a prefix precedes the longer name: `a`, `ab`, `alpha`.
  std::vector<std::string> sorted{"custom", "graph-ne", "default", "alpha", "multilevel", "ab", "a"};
  std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return slot_name_order(a, b); });
  EXPECT_EQ(sorted, (std::vector<std::string>{"default", "multilevel", "graph-ne", "a", "ab", "alpha", "custom"}));
}

// A slot whose meta.json cannot be read is named with the problem (and the
// file), never left out without a word, and loading it refuses in the same
// words.
TEST_F(LayoutSlots, ADamagedSlotIsListedAsDamaged) {
  for (auto name : {"alpha", "beta", "gamma"}) ASSERT_TRUE(save_layout_slot(bundle_, result(name)));
  std::string const text = read_text(slot_dir("beta") / "meta.json");
  std::string edited = text;
  // The searched text is 14 characters long, so the index lands on the first digit of the count.
  // Flipping its lowest bit gives another digit, such as 1 for 0, so the JSON still parses and
  // only the checksum can tell.
  edited[edited.find("\"components\": ") + 14] ^= 0x01;  // one count, its checksum not mended
  write_text(slot_dir("beta") / "meta.json", edited);
  // Half of a valid record, borrowed from `beta`. Being cut short is found before the name inside
  // it could matter.
  write_text(slot_dir("gamma") / "meta.json", text.substr(0, text.size() / 2));
  fs::remove(slot_dir("gamma") / "meta.sum");  // and no record to hold it to

  auto const listing = list_layout_slots(bundle_);
  ASSERT_EQ(listing.readable.size(), 1u);
  EXPECT_EQ(listing.readable[0].slot, "alpha");
  ASSERT_EQ(listing.damaged.size(), 2u);
  EXPECT_EQ(listing.damaged[0].name, "beta");
  EXPECT_NE(listing.damaged[0].problem.find("meta.json: checksum mismatch"), std::string::npos)
      << listing.damaged[0].problem;
  EXPECT_EQ(listing.damaged[1].name, "gamma");
  EXPECT_NE(listing.damaged[1].problem.find("gamma/meta.json ends in the middle (at line "), std::string::npos)
      << listing.damaged[1].problem;
  for (auto const& damaged : listing.damaged) {
    auto const loaded = load_layout_slot(bundle_, damaged.name);
    ASSERT_FALSE(loaded) << damaged.name;
    // The listing may put words of its own in front, but it has to end with exactly what loading
    // says.
    EXPECT_TRUE(damaged.problem.ends_with(loaded.error().display())) << damaged.problem;
  }
}

// In a bundle that records sums, a slot whose meta.sum is gone is damage
// however its meta.json reads; deleting the sum does not make an edit trusted.
TEST_F(LayoutSlots, ASlotWithoutItsSumIsDamageWhereTheBundleRecordsSums) {
  // A copy of the reference with the stricter rule; both references look at the same files.
  BundleRef recorded = bundle_;
  recorded.meta_sums = MetaSums::Recorded;
  for (auto name : {"alpha", "beta"}) ASSERT_TRUE(save_layout_slot(recorded, result(name)));
  fs::remove(slot_dir("beta") / "meta.sum");

  auto const listing = list_layout_slots(recorded);
  ASSERT_EQ(listing.readable.size(), 1u);
  EXPECT_EQ(listing.readable[0].slot, "alpha");
  ASSERT_EQ(listing.damaged.size(), 1u);
  EXPECT_EQ(listing.damaged[0].name, "beta");
  EXPECT_NE(listing.damaged[0].problem.find("beta/meta.sum: missing; this bundle records a checksum"),
            std::string::npos)
      << listing.damaged[0].problem;
  // One slot, two answers: with sums recorded a missing meta.sum is refused, without them it is
  // accepted. A change to the rule has to keep both, or older bundles stop loading.
  EXPECT_FALSE(load_layout_slot(recorded, "beta"));
  EXPECT_TRUE(load_layout_slot(bundle_, "beta"));  // a bundle written before the record reads it as it stands
}

// A meta.json that is not this slot's own record in this format is damage:
// listed as unreadable with the problem, refused by loading and by
// activation, which leaves active.json as it was.
TEST_F(LayoutSlots, ARecordOfAnotherSlotOrFormatIsDamage) {
  // `damage` runs after `a` and `b` have been saved whole, and `problem` is the text that listing
  // and loading must both contain for `slot`.
  struct Case {
    char const* slot;
    std::function<void(fs::path const&)> damage;  // given the layout folder
    char const* problem;
    bool both = false;  // `b` damaged too
  };
  // The checksum is copied along with the record, so the two still agree. What is left to catch
  // the copy is the comparison of the name inside with the folder's name.
  auto copy_record = [](fs::path const& d, char const* from, char const* to) {
    for (auto file : {"meta.json", "meta.sum"})
      fs::copy_file(d / from / file, d / to / file, fs::copy_options::overwrite_existing);
  };
  std::vector<Case> const cases = {
      {"a", [&](fs::path const& d) { copy_record(d, "b", "a"); }, "a/meta.json: names `b`, but its folder is `a`"},
      {"a",
       [](fs::path const& d) {
         // Swaps the folders by way of a third name. Each one is then consistent in itself, but
         // holds the other's name, so both count as damaged and no slot is readable.
         fs::rename((d / "a"), (d / "swap"));
         fs::rename((d / "b"), (d / "a"));
         fs::rename((d / "swap"), (d / "b"));
       },
       "a/meta.json: names `b`, but its folder is `a`", true},
      {"a",
       [](fs::path const& d) {
         fs::remove((d / "a") / "meta.json");
         // Read through the link, `a` yields the record of `b`, and the checksum copied below fits
         // it. Without the name check `b` would be listed twice.
         fs::create_symlink((d / "b") / "meta.json", (d / "a") / "meta.json");
         fs::copy_file((d / "b") / "meta.sum", (d / "a") / "meta.sum",
                       fs::copy_options::overwrite_existing);
       },
       "a/meta.json: names `b`, but its folder is `a`"},
      {"a",
       [](fs::path const& d) {
         // Both texts are 12 characters long, so just the number changes. With meta.sum left in
         // place the mismatch would be reported instead of the format version.
         std::string text = read_whole((d / "a") / "meta.json");
         text.replace(text.find("\"version\": 2"), 12, "\"version\": 7");
         std::ofstream(d / "a" / "meta.json", std::ios::trunc) << text;
         fs::remove((d / "a") / "meta.sum");
       },
       "a/meta.json: layout `a` uses layout format v7; run the layout again"},
      {"a",
       [](fs::path const& d) {
         // A missing meta.sum is tolerated in this bundle, so a folder of that name must not be
         // treated as a missing file.
         fs::remove((d / "a") / "meta.sum");
         fs::create_directory((d / "a") / "meta.sum");
       },
       "a/meta.sum: a folder, not a checksum file"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.problem);
    // Some cases rename or link whole folders, so each one starts from an empty layout folder.
    fs::remove_all(layout_dir(bundle_));
    ASSERT_TRUE(save_layout_slot(bundle_, result("a")));
    // Saved second so that active.json names `b`. The activation of `a` tried below would
    // therefore change the pointer if it went through.
    ASSERT_TRUE(save_layout_slot(bundle_, result("b")));  // the active one
    c.damage(layout_dir(bundle_));
    auto const listing = list_layout_slots(bundle_);
    ASSERT_EQ(listing.damaged.size(), c.both ? 2u : 1u);
    EXPECT_EQ(listing.damaged[0].name, c.slot);
    EXPECT_NE(listing.damaged[0].problem.find(c.problem), std::string::npos) << listing.damaged[0].problem;
    if (c.both) {
      EXPECT_NE(listing.damaged[1].problem.find("b/meta.json: names `a`, but its folder is `b`"), std::string::npos)
          << listing.damaged[1].problem;
      EXPECT_TRUE(listing.readable.empty());
    } else {
      ASSERT_EQ(listing.readable.size(), 1u);  // `b` once, from its own folder
      EXPECT_EQ(listing.readable[0].slot, "b");
    }
    auto const loaded = load_layout_slot(bundle_, c.slot);
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().display().find(c.problem), std::string::npos) << loaded.error().display();
    // Taken after the damage and right before the attempt, so the comparison at the end covers the
    // activation alone.
    std::string const pointer = read_text(layout_dir(bundle_) / "active.json");
    auto const activated = set_active_slot(bundle_, c.slot);
    ASSERT_FALSE(activated);
    EXPECT_NE(activated.error().display().find("layout `a` is damaged: "), std::string::npos)
        << activated.error().display();
    EXPECT_EQ(read_text(layout_dir(bundle_) / "active.json"), pointer);
  }
  fs::remove_all(layout_dir(bundle_));
}

TEST_F(LayoutSlots, LegacyDefaultServesMultilevel) {
  ASSERT_TRUE(save_layout_slot(bundle_, result("multilevel")));
  fs::rename(slot_dir("multilevel"), slot_dir("default"));
  // Resolving gives the name of the folder that holds the layout, not the name that was asked for.
  EXPECT_EQ(resolve_slot_name(bundle_, "multilevel"), "default");
  ASSERT_TRUE(load_layout_slot(bundle_, "multilevel"));
  // The pointer gets the name asked for, `multilevel`, and not the folder's. It stays valid when a
  // later save replaces the legacy folder.
  ASSERT_TRUE(set_active_slot(bundle_, "multilevel"));
  EXPECT_EQ(read_whole(layout_dir(bundle_) / "active.json"), "{\n  \"slot\": \"multilevel\"\n}");
  EXPECT_EQ(read_active_slot(bundle_), "multilevel");
  // Saving "multilevel" removes the legacy slot.
  ASSERT_TRUE(save_layout_slot(bundle_, result("multilevel")));
  EXPECT_FALSE(fs::exists(slot_dir("default")));
  EXPECT_EQ(resolve_slot_name(bundle_, "multilevel"), "multilevel");
  EXPECT_FALSE(resolve_slot_name(bundle_, "default"));
}

// Only an older bundle's multilevel layout stands in for "multilevel" and
// goes when one is saved; a slot the user called "default" is the user's,
// whatever made it.
TEST_F(LayoutSlots, ASlotTheUserNamedDefaultIsNeverTakenForTheLegacyOne) {
  // The record written into the `default` folder is described by two values, and `legacy` says
  // whether it stands in for `multilevel`.
  struct Case {
    char const* what;
    AlgorithmId algorithm;
    std::string recorded_slot;  // the meta.json's slot field
    bool legacy;
  };
  // The rows show that both conditions are needed: the algorithm is Multilevel, and the recorded
  // slot is empty or `multilevel`. The third row fails by its recorded name, the last one by its
  // algorithm.
  Case const cases[] = {
      {"an older bundle's multilevel layout (no slot recorded)", AlgorithmId::Multilevel, "", true},
      {"a multilevel slot moved from its own name", AlgorithmId::Multilevel, "multilevel", true},
      {"the user's multilevel layout saved as default", AlgorithmId::Multilevel, "default", false},
      {"the user's snap-tfdp layout saved as default", AlgorithmId::SnapTfdp, "default", false},
      {"the user's community-first layout saved as default", AlgorithmId::CommunityFirst, "default", false},
      {"positions the user imported as default", AlgorithmId::Imported, "default", false},
      {"a snap-tfdp layout with no slot recorded", AlgorithmId::SnapTfdp, "", false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(layout_dir(bundle_));
    LayoutResult user = result(c.recorded_slot, c.algorithm);
    // A mark to recognise the user's layout by: the `multilevel` layout saved later has {2.5, -1}
    // at node 1.
    user.positions[1] = {7.0f, 7.0f};
    // Saved as "default", then its meta.json as an older version (one that
    // wrote no checksum beside it) or the user's `--slot default` left it.
    LayoutResult as_default = user;
    // The save goes by the name in the record, so the folder `default` can be made only with that
    // name. The record the case asks for is put in afterwards.
    as_default.meta.slot = "default";
    ASSERT_TRUE(save_layout_slot(bundle_, as_default));
    write_text(slot_dir("default") / "meta.json", *layout_meta_to_text(user.meta));
    // This checksum was made for the record of the save, which the line above may have replaced
    // with a different one.
    fs::remove(slot_dir("default") / "meta.sum");
    // The `multilevel` folder does not exist yet, so a resolved name can come only from `default`
    // standing in for it.
    EXPECT_EQ(resolve_slot_name(bundle_, "multilevel").has_value(), c.legacy);

    ASSERT_TRUE(save_layout_slot(bundle_, result("multilevel")));
    // Saving removes `default` exactly when it counted as legacy; anything wider would delete a
    // layout the user named.
    EXPECT_EQ(fs::exists(slot_dir("default")), !c.legacy);
    EXPECT_EQ(resolve_slot_name(bundle_, "multilevel"), "multilevel");
    if (!c.legacy) {
      auto kept = load_layout_slot(bundle_, "default");
      ASSERT_TRUE(kept) << kept.error().display();
      EXPECT_EQ(kept->positions[1], (std::array<float, 2>{7.0f, 7.0f}));
      EXPECT_EQ(kept->meta.algorithm_id, c.algorithm);
    }
  }
}

TEST_F(LayoutSlots, SlotNamesAreCheckedOnEveryPath) {
  // A slot planted outside derived/layout that "../" would reach.
  write_text(root_ / "derived" / "escape" / "meta.json", *layout_meta_to_text(result("x").meta));
  // The refused names are a climb to the parent, a separator, a leading dot, a space and a letter
  // outside ASCII, given as its two UTF-8 bytes.
  for (std::string bad : {"../escape", "a/b", ".hidden", "has space", "caf\xc3\xa9"}) {
    auto save = save_layout_slot(bundle_, result(bad));
    ASSERT_FALSE(save) << bad;
    EXPECT_EQ(save.error().display(),
              "validation error: `" + bad + "`: layout slot names use letters, digits, `-`, `_`, `+` and `.`");
    EXPECT_FALSE(resolve_slot_name(bundle_, bad)) << bad;
    EXPECT_FALSE(layout_slot_exists(bundle_, bad)) << bad;
    // The paths that look a slot up report a bad name like a slot that is not there, although
    // `../escape` has a meta.json on disk. Only saving explains the rule for names.
    std::string const not_found = "no `" + bad + "` layout in this dataset";
    EXPECT_EQ(read_layout_meta(bundle_, bad).error().text(), not_found);
    EXPECT_EQ(load_layout_slot(bundle_, bad).error().text(), not_found);
    EXPECT_EQ(set_active_slot(bundle_, bad).error().text(), not_found);
  }
  // A control character in a name is shown escaped, never raw.
  std::string const nul("a\0b", 3);
  EXPECT_EQ(load_layout_slot(bundle_, nul).error().text(), "no `a\\x00b` layout in this dataset");
  EXPECT_EQ(save_layout_slot(bundle_, result(nul)).error().text(),
            "`a\\x00b`: layout slot names use letters, digits, `-`, `_`, `+` and `.`");
  // Refusal comes before anything is written: after all these saves there is still no pointer.
  EXPECT_FALSE(fs::exists(layout_dir(bundle_) / "active.json"));
  // An active.json naming an escaping slot is not followed.
  ASSERT_TRUE(save_layout_slot(bundle_, result("-ok_1+.v2")));
  // The target of this name does exist, so it is the check of the name that stops it, not a
  // missing file.
  write_text(layout_dir(bundle_) / "active.json", R"({"slot":"../escape"})");
  EXPECT_EQ(read_active_slot(bundle_), std::nullopt);
  EXPECT_FALSE(read_active_layout(bundle_));
  // The raw string leaves the escapes to the JSON parser, which turns them into a real NUL and a
  // real newline. The message has to show those bytes as `\x00` and `\x0a`.
  write_text(layout_dir(bundle_) / "active.json", R"({"slot":"a\u0000b\n"})");
  EXPECT_EQ(read_active_layout(bundle_).error().text(),
            (layout_dir(bundle_) / "active.json").string() +
                ": names `a\\x00b\\x0a`, which is no layout slot of this bundle");
}

TEST_F(LayoutSlots, SavingRefusesArraysThatDoNotCoverTheNodes) {
  struct Case {
    void (*change)(LayoutResult&);
    char const* message;
  };
  // Each change breaks one array and leaves the others at three entries. The hub case uses a valid
  // node id, so its length is the sole thing wrong.
  Case const cases[] = {
      {[](LayoutResult& r) { r.positions.pop_back(); }, "2 positions for 3 nodes"},
      {[](LayoutResult& r) { r.status.push_back(0); }, "4 status bytes for 3 nodes"},
      {[](LayoutResult& r) { r.hub = std::vector<std::uint32_t>{1}; }, "1 hub entries for 3 nodes"},
  };
  for (auto const& c : cases) {
    LayoutResult r = result("short");
    c.change(r);
    auto s = save_layout_slot(bundle_, r);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), c.message);
    // Not even the folder may exist: the lengths are checked before the slot is created, so a
    // refused save leaves nothing for the listing to find.
    EXPECT_FALSE(fs::exists(slot_dir("short")));
  }
}

TEST_F(LayoutSlots, LoadingRefusesDamagedSlots) {
  struct Case {
    char const* file;
    void (*write)(fs::path const&);
    char const* message;
  };
  // Eight floats are four positions, one more than the nodes, so too many is refused like too few.
  // The last case has the right length, but its value 3 is one past the last node, since ids run
  // from 0 to 2.
  Case const cases[] = {
      {"positions.f32", [](fs::path const& p) { (void)write_array<float>(p, std::vector<float>(8, 0.0f)); },
       "positions do not cover every node"},
      {"status.u8", [](fs::path const& p) { (void)write_array<std::uint8_t>(p, std::vector<std::uint8_t>(2, 0)); },
       "status does not cover every node"},
      {"hub.u32", [](fs::path const& p) { (void)write_array<std::uint32_t>(p, std::vector<std::uint32_t>(4, kNoHub)); },
       "hub does not cover every node"},
      {"hub.u32",
       [](fs::path const& p) { (void)write_array<std::uint32_t>(p, std::vector<std::uint32_t>{kNoHub, 3, kNoHub}); },
       "hub of node 1 is 3, outside 3 nodes"},
  };
  for (auto const& c : cases) {
    // Saving again replaces the whole folder, which removes the hub.u32 a former case added. The
    // fixture's layout has no hub, and the loader reads one as soon as the file is there.
    ASSERT_TRUE(save_layout_slot(bundle_, result("damaged")));
    c.write(slot_dir("damaged") / c.file);
    auto r = load_layout_slot(bundle_, "damaged");
    ASSERT_FALSE(r) << c.message;
    // What is found wrong in stored files is a Format error, unlike the Validation error that a
    // bad argument to a save gets.
    EXPECT_TRUE(r.error().is(CoreError::Kind::Format));
    EXPECT_EQ(r.error().text(), c.message);
  }
  fs::remove(slot_dir("damaged") / "status.u8");
  EXPECT_FALSE(load_layout_slot(bundle_, "damaged"));
  // The text has eight characters, and the message puts the break at column 8, where the input
  // stops.
  write_text(slot_dir("damaged") / "meta.json", "{\"name\":");
  fs::remove(slot_dir("damaged") / "meta.sum");  // as a release before the checksum left it
  auto bad_meta = read_layout_meta(bundle_, "damaged");
  ASSERT_FALSE(bad_meta);
  // Named by its file, in the words every JSON record of the bundle uses.
  EXPECT_EQ(bad_meta.error().display(), "format error: " + (slot_dir("damaged") / "meta.json").string() +
                                            " ends in the middle (at line 1 column 8): it was cut short, as an "
                                            "interrupted copy leaves it");
  // A byte-order mark in front, its sum mended, is a record that does not read.
  ASSERT_TRUE(save_layout_slot(bundle_, result("bommed")));
  (void)rewrite_derived_meta(slot_dir("bommed"), "\xEF\xBB\xBF" + read_text(slot_dir("bommed") / "meta.json"));
  auto const bommed = read_layout_meta(bundle_, "bommed");
  ASSERT_FALSE(bommed);
  EXPECT_EQ(bommed.error().text(), (slot_dir("bommed") / "meta.json").string() +
                                       " does not read as a layout record (at line 1 column 1): it was changed or "
                                       "overwritten since Orbel wrote it");
}

// Positions that fit a float but no picture, and a layout that places no
// node, are refused by the one rule where they come in (saved, imported) and
// where they are read back from a damaged file; a node left unplaced (NaN) is
// not such a fault, and the range's ends are inside it.
TEST_F(LayoutSlots, PositionsThatCannotBeDrawnAreRefusedWhereverTheyComeIn) {
  float const nan = std::numeric_limits<float>::quiet_NaN();
  float const inf = std::numeric_limits<float>::infinity();
  using Positions = std::vector<std::array<float, 2>>;
  // One set of positions goes through the rule itself, through a save and through a load of a
  // damaged file. The message is written for a slot named `s`.
  struct Case {
    char const* label;
    Positions positions;
    char const* message;  // none: drawable
  };
  // NaN is skipped coordinate by coordinate: {nan, -inf} is refused for its y alone, and a layout
  // counts as placing no node only if no coordinate at all is a number. The limit is included, so
  // 1e15 passes and -1.01e15 does not. 3e38 is still a finite float, so it fails by the range and
  // not as an infinity.
  Case const cases[] = {
      {"a node unplaced", {{0, 0}, {nan, nan}, {1, 1}}, nullptr},
      {"a node with only y", {{0, 0}, {nan, 5}, {1, 1}}, nullptr},
      {"the range's ends", {{-1e15f, 1e15f}, {0, 0}, {1e15f, -1e15f}}, nullptr},
      {"every node placed on one axis only", {{nan, 1}, {2, nan}, {nan, 2}}, nullptr},
      {"every node unplaced", {{nan, nan}, {nan, nan}, {nan, nan}}, "layout `s` places no node: every position is NaN"},
      {"an infinity beside a NaN", {{0, 0}, {nan, -inf}, {1, 1}},
       "layout `s`: node 1 is at (nan, -inf), and -inf is not a finite coordinate"},
      {"an infinity", {{0, 0}, {inf, 0}, {1, 1}}, "layout `s`: node 1 is at (inf, 0), and inf is not a finite coordinate"},
      {"fits a float, not a picture", {{0, 0}, {1, 1}, {-2, 3e38f}},
       "layout `s`: node 2 is at (-2, 3e+38), and 3e+38 is outside the range a position can hold (at most ±1e+15)"},
      {"just past the range", {{0, 0}, {-1.01e15f, 1}, {1, 1}},
       "layout `s`: node 1 is at (-1010000000000000, 1), and -1010000000000000 is outside the range a position can "
       "hold (at most ±1e+15)"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(layout_positions_problem("s", c.positions), c.message ? std::optional<std::string>(c.message) : std::nullopt)
        << c.label;
    LayoutResult r = result("s");
    r.positions = c.positions;
    // Kept for later, as the expected outcome depends on the case.
    auto saved = save_layout_slot(bundle_, r);
    // The same positions written over a drawable slot's file, as damage.
    ASSERT_TRUE(save_layout_slot(bundle_, result("damaged")));
    // The array file holds x and y of each node in turn, with no grouping, so the pairs are laid
    // out flat: three nodes give six floats.
    std::vector<float> flat;
    for (auto const& p : c.positions) flat.insert(flat.end(), p.begin(), p.end());
    // Written straight to the file, past the check that a save makes; this is how positions that
    // could not be saved get into a slot.
    ASSERT_TRUE(write_array<float>(slot_dir("damaged") / "positions.f32", flat));
    auto loaded = load_layout_slot(bundle_, "damaged");
    if (!c.message) {
      EXPECT_TRUE(saved) << c.label << ": " << saved.error().display();
      ASSERT_TRUE(loaded) << c.label << ": " << loaded.error().display();
      // The bytes are compared because NaN is not equal to itself, so comparing the vectors would
      // fail for an unplaced node that was read back correctly.
      EXPECT_EQ(std::memcmp(loaded->positions.data(), c.positions.data(), flat.size() * sizeof(float)), 0) << c.label;
      continue;
    }
    // In the text "layout `s`" the slot name sits at index 8, after six letters, a space and the
    // backquote. Replacing that one character gives the message for the slot `damaged`.
    std::string const damaged = std::string(c.message).replace(8, 1, "damaged");
    ASSERT_FALSE(saved) << c.label;
    // Same words, different kind: Validation when the positions are handed in, Format when they
    // come from a stored file.
    EXPECT_TRUE(saved.error().is(CoreError::Kind::Validation)) << c.label;
    EXPECT_EQ(saved.error().text(), c.message);
    ASSERT_FALSE(loaded) << c.label;
    EXPECT_TRUE(loaded.error().is(CoreError::Kind::Format)) << c.label;
    EXPECT_EQ(loaded.error().text(), damaged);
    // Import is tried with the finite values that lie out of range. For an infinity it has a
    // shorter message of its own, which the test of imported positions covers.
    if (std::string_view(c.label) == "fits a float, not a picture" || std::string_view(c.label) == "just past the range") {
      auto imported = import_layout_positions(bundle_, c.positions, "s", "x");
      ASSERT_FALSE(imported) << c.label;
      EXPECT_EQ(imported.error().text(), c.message);
    }
  }
}

// A FIFO in the place of a slot's record or array is refused at once, never
// waited on for a writer that does not come.
TEST_F(LayoutSlots, AFifoInASlotIsRefusedNotWaitedOn) {
  // Opening a FIFO for reading normally blocks until a writer opens it, so a file opened without a
  // look at its type would hang this test rather than fail it.
  for (char const* file : {"meta.json", "positions.f32", "status.u8"}) {
    ASSERT_TRUE(save_layout_slot(bundle_, result("piped")));
    fs::path const p = slot_dir("piped") / file;
    // mkfifo fails on a path that already exists, so the regular file has to go first.
    fs::remove(p);
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << file;
    auto r = load_layout_slot(bundle_, "piped");
    ASSERT_FALSE(r) << file;
    EXPECT_EQ(r.error().display(), "I/O error at " + p.string() + ": is a named pipe (FIFO), not a file");
    fs::remove_all(slot_dir("piped"));
  }
}

TEST_F(LayoutSlots, ImportedPositions) {
  std::vector<std::array<float, 2>> pos{{1, 2}, {-3, 4}, {5, -6}};
  auto r = import_layout_positions(bundle_, pos, "imported", "file.graphml");
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->meta.algorithm, "imported positions (file.graphml)");
  EXPECT_EQ(r->meta.algorithm_id, AlgorithmId::Imported);
  // The order is least x, least y, greatest x, greatest y: the x values 1, -3, 5 give -3 and 5,
  // and the y values 2, 4, -6 give -6 and 4.
  EXPECT_EQ(r->meta.bounds, (std::array<float, 4>{-3, -6, 5, 4}));
  EXPECT_EQ(r->meta.backend, "none");
  EXPECT_EQ(r->status, (std::vector<std::uint8_t>(3, 0)));
  EXPECT_FALSE(r->hub);
  // Importing builds the result in memory; it reaches the disk by this separate save.
  ASSERT_TRUE(save_layout_slot(bundle_, *r));
  auto back = load_layout_slot(bundle_, "imported");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->meta, r->meta);

  EXPECT_EQ(import_layout_positions(bundle_, {{1, 2}, {3, 4}}, "imported", "x").error().text(),
            "2 positions for 3 nodes");
  // One infinite coordinate is enough to refuse the import. The count is right again here, so the
  // length check does not get in first.
  pos[1][1] = std::numeric_limits<float>::infinity();
  EXPECT_EQ(import_layout_positions(bundle_, pos, "imported", "x").error().text(), "positions must be finite");
}

TEST_F(LayoutSlots, EmptyDatasetSlotHasNullBoundsAndLoads) {
  // The same folder seen as a bundle without nodes. Zero positions are then the full number, not a
  // layout that fails to place its nodes.
  BundleRef empty{root_, 0, "rev-1"};
  auto r = import_layout_positions(empty, {}, "imported", "empty file");
  ASSERT_TRUE(r);
  ASSERT_TRUE(save_layout_slot(empty, *r));
  std::string meta = read_whole(slot_dir("imported") / "meta.json");
  // With no positions there is no least or greatest coordinate, so the four bounds are stored as
  // null.
  EXPECT_NE(meta.find("\"bounds\": [\n    null,\n    null,\n    null,\n    null\n  ]"), std::string::npos);
  auto back = load_layout_slot(empty, "imported");
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_TRUE(back->positions.empty());
  // Compared with ==, which NaN would not pass, so the nulls have to read back as the same values
  // an empty import holds.
  EXPECT_EQ(back->meta.bounds, r->meta.bounds);
  // Null bounds are a normal record and must not put the slot among the damaged ones.
  EXPECT_EQ(list_layout_slots(empty).readable.size(), 1u);
}

}  // namespace
}  // namespace orbel::store
