/*
 * Pins the default layout parameters for each algorithm and the JSON form in which they are stored
 * and requested. Defaults are built first and then serve as the yardstick: their exact text is
 * compared, and texts with fields left out must read back equal to them. Output takes two paths, a
 * direct writer that keeps field order and short float digits, and a value tree with sorted keys
 * and widened floats. Reading is covered by tables that pair a text with success or an exact
 * message, and the schedule's range rule is checked by a separate call because the reader does not
 * apply it.
 */
#include "store/layout/params_json.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace orbel::store {
namespace {

// Compact text of a value tree, for comparing with a literal. The result of finish() is
// dereferenced without a test, so it suits only values that are expected to write without error.
std::string value_text(json::Value const& v) {
  json::Writer w(json::Layout::Compact);
  w.value(v);
  return *w.finish();
}

TEST(LayoutParamsDefaults, PerAlgorithm) {
  // Imported has no parameter record of its own and shares the one for Multilevel.
  EXPECT_EQ(default_algorithm_params(AlgorithmId::Imported), default_algorithm_params(AlgorithmId::Multilevel));
  auto ne = default_algorithm_params(AlgorithmId::GraphNe);
  // graph-ne and snap-tfdp share one parameter record, so as_snap() answers for both and kind()
  // has to tell them apart. The graph-ne defaults differ in their values, for instance 0 epochs
  // against 50 and ne set to true.
  ASSERT_NE(ne.as_snap(), nullptr);
  EXPECT_EQ(ne.kind(), AlgorithmParams::Kind::GraphNe);
  EXPECT_EQ(ne.as_snap()->epochs, 0u);
  EXPECT_EQ(ne.as_snap()->negatives, 5u);
  EXPECT_TRUE(ne.as_snap()->ne);
  auto p = layout_params_for_algorithm(AlgorithmId::CommunityFirst);
  EXPECT_EQ(p.seed, 1u);
  EXPECT_EQ(p.small_component, 64u);
  // Optional fields start out unset, which the JSON form shows as null.
  EXPECT_FALSE(p.weight_field || p.slot_name || p.anchor || p.category_anchor);
  EXPECT_EQ(p.algorithm.as_community()->partition, "leiden");
}

TEST(LayoutParamsDefaults, ScheduleRangeCheck) {
  // The default range is 20 to 250 and passes. Raising only the minimum to 300 reverses it, and
  // the message quotes both ends.
  EXPECT_TRUE(check_schedule(Schedule{}));
  Schedule s;
  s.min_iterations = 300;
  EXPECT_EQ(check_schedule(s).error().display(),
            "validation error: schedule: min_iterations 300 is above max_iterations 250");
  // The reader itself accepts the reversed range unchanged.
  auto read = json::read<AlgorithmParams>(
      R"({"kind":"multilevel","force":[1,1,0,0,0,0.9,0],"coarsen":[1,1,0,0],"schedule":[1,1,300,250,0]})");
  ASSERT_TRUE(read);
  // The five array elements follow field order: coarsest_iterations 1, level_work 1,
  // min_iterations 300, max_iterations 250, skip_finest 0. A successful read therefore says
  // nothing about the range, and code that depends on it has to call check_schedule itself.
  EXPECT_EQ(read->as_multilevel()->schedule.min_iterations, 300u);
}

TEST(LayoutParamsJson, DefaultCompactTexts) {
  EXPECT_EQ(value_text(json::Value()), "null");
  // The expected texts fix key order, the kind tag ahead of an algorithm's other fields, and
  // number style: floats keep a decimal point (1.0) and use the shortest digits, so 0.01f prints
  // as 0.01. A new field or a changed default shows up here first.
  LayoutParams p = layout_params_for_algorithm(AlgorithmId::Multilevel);
  p.seed = 7;
  EXPECT_EQ(layout_params_to_json(p),
            R"({"seed":7,"weight_field":null,"small_component":64,"algorithm":{"kind":"multilevel",)"
            R"("force":{"ka":1.0,"kr":1.0,"kg":0.01,"theta":0.8,"eps":0.01,"cooling":0.9,"tol":0.002,"repulsion":"unit"},)"
            R"("coarsen":{"coarsest":64,"max_levels":40,"min_shrink":0.2,"storage_factor":4.0},)"
            R"("schedule":{"coarsest_iterations":400,"level_work":30000000.0,"min_iterations":20,"max_iterations":250,"skip_finest":0}},)"
            R"("fringe":{"strip_leaves":false,"strip_connectors":false,"leaf_order":null,"connector_max_degree":64,"leaf_spacing":0.25},)"
            R"("slot_name":null,"anchor":null,"category_anchor":null,"canvas":null})");
  auto snap = json::write_compact(default_algorithm_params(AlgorithmId::SnapTfdp));
  EXPECT_EQ(*snap,
            R"({"kind":"snap-tfdp","epochs":50,"negatives":3,"alpha":0.1,"beta":8.0,"init":{"kind":"pmds","pivots":null},)"
            R"("gpu_min_nodes":20000,"deterministic":false,"ne":false,"exaggeration":12.0,"exaggeration_share":0.25,"initial_step":1.0})");
  auto community = json::write_compact(default_algorithm_params(AlgorithmId::CommunityFirst));
  EXPECT_EQ(*community,
            R"({"kind":"community-first","partition":"leiden","spread":1.25,"sgd_epochs":60,"hyperbolic":false,)"
            R"("snap_min_nodes":2000,"radial":null,"radial_strength":0.7})");
}

TEST(LayoutParamsJson, ValueTreeIsSortedAndWidened) {
  LayoutParams p = layout_params_for_algorithm(AlgorithmId::GraphNe);
  // as_snap() on a non-const record gives access to the stored parameters, so the change shows in
  // the tree built from p below.
  p.algorithm.as_snap()->epochs = 1000;
  EXPECT_EQ(value_text(layout_params_to_value(p)),
            R"({"algorithm":{"alpha":1.0,"beta":8.0,"deterministic":false,"epochs":1000,"exaggeration":12.0,)"
            R"("exaggeration_share":0.25,"gpu_min_nodes":20000,"init":{"kind":"pmds","pivots":null},"initial_step":1.0,)"
            R"("kind":"graph-ne","ne":true,"negatives":5},"anchor":null,"canvas":null,"category_anchor":null,)"
            R"("fringe":{"connector_max_degree":64,"leaf_order":null,"leaf_spacing":0.25,"strip_connectors":false,)"
            R"("strip_leaves":false},"seed":1,"slot_name":null,"small_component":64,"weight_field":null})");
  // The multilevel tree is long, so only telling pieces are looked for. Sorting puts coarsen
  // first, and the ten characters compared are the opening brace plus the quoted key.
  auto ml = value_text(algorithm_params_to_json(default_algorithm_params(AlgorithmId::Multilevel)));
  EXPECT_EQ(ml.substr(0, 10), R"({"coarsen")");
  // kg and theta are floats. Widened to double they show their true binary value, so 0.01f prints
  // as 0.009999999776482582 here but as 0.01 in the direct text above.
  EXPECT_NE(ml.find(R"("kg":0.009999999776482582)"), std::string::npos);
  EXPECT_NE(ml.find(R"("theta":0.800000011920929)"), std::string::npos);
  // Sorted order places the tag between force and schedule. A reader of such a tree can't count on
  // kind coming first.
  EXPECT_NE(ml.find(R"(},"kind":"multilevel","schedule":{)"), std::string::npos);
  auto cf = value_text(algorithm_params_to_json(default_algorithm_params(AlgorithmId::CommunityFirst)));
  EXPECT_NE(cf.find(R"("radial_strength":0.699999988079071)"), std::string::npos);

  // A NaN weight becomes null in the tree, just as an unset bundle does, so the output no longer
  // tells the two apart.
  AnchorParams a{std::nullopt, "old", std::numeric_limits<double>::quiet_NaN()};
  EXPECT_EQ(value_text(anchor_params_to_json(a)), R"({"bundle":null,"slot":"old","weight":null})");
  // 0.5 is exact in binary, so widening it adds no digits.
  EXPECT_EQ(value_text(category_anchor_to_json({"prop:kind", 0.5f})), R"({"property":"prop:kind","strength":0.5})");
}

// Reading: each case is a request text and either a check on the record or the
// exact message (without position).
struct ReadCase {
  char const* text;
  char const* message;  // nullptr: must read
};

TEST(LayoutParamsJson, ReadingRules) {
  // The first two rows give the same record as object and as array. The object may leave out
  // weight_field, but the array may not: [7] fails at length 1, so the second place needs an
  // explicit null. An absent algorithm or fringe is filled in, while a null one is refused. In an
  // algorithm array the tag is not counted: the row with nine entries has eight after the tag and
  // is reported as length 8 against 7.
  ReadCase const cases[] = {
      {R"({"seed":7,"small_component":64})", nullptr},
      {R"([7, null, 64])", nullptr},
      {R"({"small_component":64})", "missing field `seed`"},
      {R"({})", "missing field `seed`"},
      {R"([7])", "invalid length 1, expected struct LayoutParams with 9 elements"},
      {R"({"seed":7,"small_component":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"seed":-1,"small_component":1})", "invalid value: integer `-1`, expected u64"},
      {R"({"seed":7,"seed":7,"small_component":1})", "duplicate field `seed`"},
      {R"({"seed":7,"small_component":1,"algorithm":null})",
       "invalid type: null, expected internally tagged enum AlgorithmParams"},
      {R"({"seed":7,"small_component":1,"fringe":null})", "invalid type: null, expected struct FringeParams"},
      {R"("x")", "invalid type: string \"x\", expected struct LayoutParams"},
      {R"({"seed":7,"small_component":1,"algorithm":{"kind":"multilevel"}})", "missing field `force`"},
      {R"({"seed":7,"small_component":1,"algorithm":{"kind":"stress"}})",
       "unknown variant `stress`, expected one of `multilevel`, `snap-tfdp`, `graph-ne`, `community-first`"},
      {R"({"seed":7,"small_component":1,"algorithm":{"kind":1}})",
       "invalid type: integer `1`, expected variant identifier"},
      {R"({"seed":7,"small_component":1,"algorithm":"multilevel"})",
       "invalid type: string \"multilevel\", expected internally tagged enum AlgorithmParams"},
      {R"({"seed":7,"small_component":1,"algorithm":{"kind":"graph-ne","kind":"graph-ne"}})",
       "duplicate field `kind`"},
      {R"({"seed":7,"small_component":1,"algorithm":[]})", "missing field `kind`"},
      {R"({"seed":7,"small_component":1,"algorithm":["community-first","leiden",1.25,60,false,2000,null,0.7,1]})",
       "invalid length 8, expected 7 elements in sequence"},
      {R"({"seed":7,"small_component":1,"anchor":{"slot":"previous"}})", "missing field `weight`"},
      {R"({"seed":7,"small_component":1,"anchor":{"weight":1}})", "missing field `slot`"},
      {R"({"seed":7,"small_component":1,"anchor":{"slot":"p","weight":null}})",
       "invalid type: null, expected f64"},
      {R"({"seed":7,"small_component":1,"category_anchor":{"property":"p","strength":null}})",
       "invalid type: null, expected f32"},
      {R"({"seed":7,"small_component":1,"canvas":{"width":1080}})", "missing field `height`"},
      {R"({"seed":7,"small_component":1,"canvas":{"width":-1,"height":1920}})",
       "invalid value: integer `-1`, expected u32"},
  };
  for (auto const& c : cases) {
    auto r = layout_params_from_json(c.text);
    if (c.message == nullptr) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().display();
      // The rows that read name just seed and small_component, so the result must equal a
      // default-built record with seed 7. This also ties the reader's fill-ins to the struct's own
      // initial values.
      EXPECT_EQ(*r, [] {
        LayoutParams p;
        p.seed = 7;
        return p;
      }()) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message, c.message) << c.text;
      // Lines count from 1, so a value above 0 shows that a position was attached to the error.
      EXPECT_GT(r.error().line, 0u) << c.text;
    }
  }
}

// The algorithm record's content: text of the algorithm value → message or success.
TEST(AlgorithmParamsJson, ContentRules) {
  // Most texts are cut short on purpose: a wrong type, range or duplicate is reported where it is
  // met, before the missing fields are noticed. The force array may have seven or eight elements,
  // since repulsion has a fill-in, so six and nine are refused. 4294967296 is 2^32, one past the
  // largest u32. For init, {"kind":"pmds"} is accepted without pivots, but the array ["pmds"] is
  // not. An integer tag is taken as a variant index for init, where 2 is out of range, whereas the
  // algorithm's own tag must be a string.
  ReadCase const cases[] = {
      // Multilevel parts.
      {R"({"kind":"multilevel","force":{"ka":1,"kr":1,"kg":0.01,"theta":0.8,"eps":0.01,"cooling":0.9,"tol":0.002},)"
       R"("coarsen":{"coarsest":64,"max_levels":40,"min_shrink":0.2,"storage_factor":4},)"
       R"("schedule":{"coarsest_iterations":400,"level_work":30000000,"min_iterations":20,"max_iterations":250,"skip_finest":0}})",
       nullptr},
      {R"({"kind":"multilevel","force":[1,1,0.01,0.8,0.01,0.9,0.002,"fa2",1]})",
       "invalid length 9, expected 8 elements in sequence"},
      {R"({"kind":"multilevel","force":[1,1,0.01,0.8,0.01,0.9]})",
       "invalid length 6, expected struct ForceParams with 8 elements"},
      {R"({"kind":"multilevel","force":{"ka":1,"kr":1,"kg":0,"theta":0,"eps":0,"cooling":0.9,"tol":0,"repulsion":null}})",
       "invalid type: null, expected string or map"},
      {R"({"kind":"multilevel","force":{"ka":1,"kr":1,"kg":0,"theta":0,"eps":0,"cooling":0.9,"tol":0,"repulsion":"FA2"}})",
       "unknown variant `FA2`, expected one of `unit`, `linear`, `fa2`"},
      {R"({"kind":"multilevel","force":{"ka":1,"ka":1}})", "duplicate field `ka`"},
      {R"({"kind":"multilevel","force":3})", "invalid type: integer `3`, expected struct ForceParams"},
      {R"({"kind":"multilevel","coarsen":3})", "invalid type: integer `3`, expected struct CoarsenParams_"},
      {R"({"kind":"multilevel","coarsen":{"coarsest":-1}})", "invalid value: integer `-1`, expected usize"},
      {R"({"kind":"multilevel","schedule":{"coarsest_iterations":400.0}})",
       "invalid type: floating point `400.0`, expected u32"},
      {R"({"kind":"multilevel","schedule":{"max_iterations":4294967296}})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"kind":"multilevel","schedule":{"coarsest_iterations":1,"min_iterations":1,"max_iterations":1}})",
       "missing field `level_work`"},
      // SNAP parameters.
      {R"({"kind":"snap-tfdp","epochs":50,"negatives":3,"alpha":0.1,"init":{"kind":"pmds"}})", "missing field `beta`"},
      {R"({"kind":"snap-tfdp","epochs":50.0})", "invalid type: floating point `50.0`, expected u32"},
      {R"({"kind":"snap-tfdp","epochs":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"kind":"snap-tfdp","exaggeration":null})", "invalid type: null, expected f64"},
      {R"({"kind":"snap-tfdp","init":"random"})", "invalid type: string \"random\", expected internally tagged enum SnapInit"},
      {R"({"kind":"snap-tfdp","init":["pmds"]})", "invalid length 0, expected struct variant SnapInit::Pmds with 1 element"},
      {R"({"kind":"snap-tfdp","init":["pmds",1,2]})", "invalid length 2, expected 1 element in sequence"},
      {R"({"kind":"snap-tfdp","init":["random",1]})", "invalid length 1, expected 0 elements in sequence"},
      {R"({"kind":"snap-tfdp","init":{"kind":"spectral"}})", "unknown variant `spectral`, expected `pmds` or `random`"},
      {R"({"kind":"snap-tfdp","init":{"kind":2}})", "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {R"({"kind":"snap-tfdp","init":{"kind":"pmds","pivots":1,"pivots":2}})", "duplicate field `pivots`"},
      {R"({"kind":"snap-tfdp","init":{"pivots":1}})", "missing field `kind`"},
      // Community-first.
      {R"(["community-first","leiden",1.25,60,false])", "invalid length 4, expected struct CommunityParams with 7 elements"},
      {R"({"kind":"community-first","partition":"x","spread":1,"sgd_epochs":1,"hyperbolic":false,"snap_min_nodes":1,"radial":1})",
       "invalid type: integer `1`, expected string or map"},
      {R"({"kind":"community-first","partition":"x","spread":1,"sgd_epochs":1,"hyperbolic":false,"snap_min_nodes":1,"radial":"rim"})",
       "unknown variant `rim`, expected `out-share` or `depth`"},
      {R"({"kind":"community-first","partition":"x","spread":1,"sgd_epochs":1,"hyperbolic":false,"snap_min_nodes":1,"radial":{}})",
       "invalid value: map, expected map with a single key"},
  };
  for (auto const& c : cases) {
    auto r = json::read<AlgorithmParams>(c.text);
    if (c.message == nullptr) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().display();
      // The row that reads leaves out repulsion and writes several floats as integers, yet has to
      // equal the defaults exactly. That covers both the fill-in and the conversion of numbers.
      EXPECT_EQ(*r, default_algorithm_params(AlgorithmId::Multilevel));
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message, c.message) << c.text;
    }
  }
}

TEST(AlgorithmParamsJson, FilledInValuesAndAlternativeForms) {
  // Leaves out the last four fields and adds an unknown one. The unknown key is skipped with its
  // nested content, so extra data does not stop a read.
  auto snap = json::read<AlgorithmParams>(
      R"({"kind":"graph-ne","epochs":0,"negatives":5,"alpha":1,"beta":8,"init":{"kind":"pmds","pivots":null},)"
      R"("gpu_min_nodes":20000,"deterministic":false,"unknown":[1,{"x":2}]})");
  ASSERT_TRUE(snap) << snap.error().display();
  ASSERT_NE(snap->as_snap(), nullptr);
  // The reader's fill-in for `ne` is false even under graph-ne.
  EXPECT_FALSE(snap->as_snap()->ne);
  EXPECT_EQ(snap->as_snap()->exaggeration, 12.0);
  EXPECT_EQ(snap->as_snap()->exaggeration_share, 0.25);
  EXPECT_EQ(snap->as_snap()->initial_step, 1.0);
  EXPECT_EQ(snap->as_snap()->alpha, 1.0);

  // The tag may come after other fields, so partition has to be kept until kind has decided which
  // record it belongs to.
  auto community = json::read<AlgorithmParams>(
      R"({"partition":"leiden","kind":"community-first","spread":1.25,"sgd_epochs":60,"hyperbolic":false,"snap_min_nodes":2000})");
  ASSERT_TRUE(community);
  EXPECT_EQ(*community, default_algorithm_params(AlgorithmId::CommunityFirst));
  // Tag plus five values. The two left out, radial and radial_strength, have fill-ins, while one
  // value fewer is refused as invalid length 4 in the table above.
  auto from_array = json::read<AlgorithmParams>(R"(["community-first","leiden",1.25,60,false,2000])");
  ASSERT_TRUE(from_array);
  EXPECT_EQ(*from_array, *community);

  struct InitCase {
    char const* text;
    SnapInit expected;
  };
  // Absent and null pivots mean the same. Index 1 stands for random, and pivots given with random
  // are dropped instead of being stored or refused.
  InitCase const inits[] = {
      {R"({"kind":"pmds"})", {SnapInit::Kind::Pmds, std::nullopt}},
      {R"({"kind":"pmds","pivots":null})", {SnapInit::Kind::Pmds, std::nullopt}},
      {R"({"pivots":64,"kind":"pmds"})", {SnapInit::Kind::Pmds, 64}},
      {R"({"kind":"random","pivots":64})", {SnapInit::Kind::Random, std::nullopt}},
      {R"({"kind":1})", {SnapInit::Kind::Random, std::nullopt}},
      {R"(["pmds",null])", {SnapInit::Kind::Pmds, std::nullopt}},
  };
  for (auto const& c : inits) {
    auto r = json::read<SnapInit>(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().display();
    EXPECT_EQ(*r, c.expected) << c.text;
  }
  EXPECT_EQ(*json::write_compact(SnapInit{}), R"({"kind":"pmds","pivots":null})");
  // The writer drops pivots for random as well, so a record that holds 5 there would not come back
  // equal after a round trip.
  EXPECT_EQ(*json::write_compact(SnapInit{SnapInit::Kind::Random, 5}), R"({"kind":"random"})");

  struct RepulsionCase {
    char const* text;
    Repulsion expected;
  };
  // One variant can be written as a bare string or as a map with a single key whose content is
  // null or an empty map. The three forms must give the same value.
  RepulsionCase const reps[] = {
      {R"("fa2")", Repulsion::Fa2}, {R"({"fa2":null})", Repulsion::Fa2}, {R"({"fa2":{}})", Repulsion::Fa2}};
  for (auto const& c : reps) {
    // coarsen and schedule are required too, so they are appended in their short array form.
    // Without them the read would fail on a missing field before repulsion could be compared.
    std::string text = std::string(R"({"kind":"multilevel","force":{"ka":1,"kr":1,"kg":0,"theta":0,"eps":0,"cooling":0.9,"tol":0,"repulsion":)") +
                       c.text + R"(},"coarsen":[1,1,0,0],"schedule":[1,1,1,1,0]})";
    auto r = json::read<AlgorithmParams>(text);
    ASSERT_TRUE(r) << text << ": " << r.error().display();
    EXPECT_EQ(r->as_multilevel()->force.repulsion, c.expected);
  }
}

TEST(LayoutParamsJson, RoundTripAndNonFiniteValues) {
  LayoutParams p = layout_params_for_algorithm(AlgorithmId::SnapTfdp);
  // The tab and the quotes need escaping in JSON, so the comparison after the round trip also
  // tests the string writer against the string reader.
  p.weight_field = "w\t\"x\"";
  p.slot_name = "mine";
  p.anchor = AnchorParams{"../old bundle", "multilevel", 0.5};
  // 0.3f is not exact in binary. The round trip holds because the short text is read back to the
  // same float.
  p.category_anchor = CategoryAnchor{"analysis:leiden", 0.3f};
  p.fringe.strip_leaves = true;
  p.fringe.leaf_order = "degree";
  p.algorithm.as_snap()->init = SnapInit{SnapInit::Kind::Pmds, 64};
  // Compares whole records, so a field that the writer or the reader forgets makes this fail,
  // provided it was set to something other than its default. canvas stays unset here and is not
  // exercised.
  auto back = layout_params_from_json(layout_params_to_json(p));
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, p);

  // A non-finite float is written as null and that text is refused.
  p.fringe.leaf_spacing = std::numeric_limits<float>::infinity();
  std::string text = layout_params_to_json(p);
  // The write itself does not fail, so the loss only shows when the text is read. Whoever stores
  // parameters has to make sure the values are finite beforehand.
  EXPECT_NE(text.find(R"("leaf_spacing":null)"), std::string::npos);
  auto refused = layout_params_from_json(text);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "invalid type: null, expected f32");

  // ka beyond the f32 range reads as infinity and writes back as null.
  auto big = json::read<AlgorithmParams>(
      R"({"kind":"multilevel","force":[1e39,1,0,0,0,0.9,0],"coarsen":[1,1,0,0],"schedule":[1,1,1,1,0]})");
  ASSERT_TRUE(big) << big.error().display();
  // The largest float is about 3.4e38, so 1e39 overflows on conversion. The reader reports no
  // error, which means an infinite value can come from a plain finite number in the text.
  EXPECT_TRUE(std::isinf(big->as_multilevel()->force.ka));
  EXPECT_NE(json::write_compact(*big)->find(R"("ka":null)"), std::string::npos);
}

TEST(LayoutParamsJson, PositionOfAnError) {
  auto r = layout_params_from_json("{\"seed\":7,\n\"small_component\":true}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "invalid type: boolean `true`, expected usize at line 2 column 22");
}

}  // namespace
}  // namespace orbel::store
