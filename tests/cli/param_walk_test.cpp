// A walk over the whole catalogue: every declared parameter of every
// analysis, given each bad value its kind admits, after `degree` in --only.
// A value outside the declaration is refused before anything is stored (the
// bundle's files are byte-identical), naming the analysis and the
// parameter; a value outside a declared clamp runs with a note giving both
// values; a value inside the bounds runs as given. Nothing else may happen.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "analysis/registry.hpp"
#include "analysis/result_store.hpp"
#include "cli/analyze_command.hpp"
#include "core/budget.hpp"
#include "store/bundle_fixture.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"

namespace orbel::cli {
namespace {

namespace an = orbel::analysis;
namespace fs = std::filesystem;

// Twelve nodes in three directed 4-cliques joined in a ring, a categorical
// `team` and a numeric `score` per node; every edge has a tie strength `w`
// and a time `at` spread over three weeks.
fs::path build_walk_bundle(fs::path const& dest) {
  using namespace store;
  auto field = [](std::string name, PropType type) { return FieldDef{std::move(name), std::move(type), true}; };
  EntitySchema nodes;
  nodes.id_type = IdType::Utf8;
  nodes.fields = {field("team", PropType::of(PropKind::Categorical)), field("score", PropType::of(PropKind::F64))};
  EntitySchema edges;
  edges.fields = {field("w", PropType::of(PropKind::F64)), field("at", PropType::timestamp("us"))};
  auto b = new_dataset_builder(dest, "walk", true, nodes, edges, true);
  EXPECT_TRUE(b) << b.error().display();
  EXPECT_TRUE(declare_edge_roles(*b, EdgeRoles{{}, WeightDecl{"w", WeightKind::Strength},
                                                TimeDecl{"at", std::nullopt, TimeSemantics::Event}}));
  for (int v = 0; v < 12; ++v) {
    std::string const id = fmt::format("n{}", v);
    std::vector<PropValue> cells{PropValue(PropValue::Str{std::string(1, char('a' + v / 4))}),
                                 PropValue(PropValue::F64{double(v)})};
    EXPECT_TRUE(push_node_row(*b, IdRef{std::string_view(id)}, cells));
  }
  std::vector<std::uint32_t> src, dst;
  std::int64_t const day = 86'400'000'000;
  auto edge = [&](std::uint32_t s, std::uint32_t d, int k) {
    std::vector<PropValue> cells{PropValue(PropValue::F64{1.0 + k % 3}),
                                 PropValue(PropValue::I64{(k % 21) * day + k * 1000})};
    EXPECT_TRUE(push_edge_row(*b, std::nullopt, cells));
    src.push_back(s);
    dst.push_back(d);
  };
  int k = 0;
  for (std::uint32_t c = 0; c < 3; ++c) {
    for (std::uint32_t i = 0; i < 4; ++i)
      for (std::uint32_t j = 0; j < 4; ++j)
        if (i != j) edge(c * 4 + i, c * 4 + j, k++);
    edge(c * 4 + 3, ((c + 1) % 3) * 4, k++);
  }
  auto done = finish_dataset_build(std::move(*b), src, dst, Provenance{}, core::MemoryBudget(1ull << 32));
  EXPECT_TRUE(done) << done.error().display();
  return done ? *done : dest;
}

std::map<std::string, std::string> files_of(fs::path const& root) {
  std::map<std::string, std::string> out;
  for (auto const& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    out[fs::relative(e.path(), root).string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

struct Outcome {
  bool ok = false;
  std::string message, out;
};

Outcome analyze(fs::path const& bundle, std::string const& only, std::vector<std::string> params) {
  Analyze a;
  a.dataset = bundle;
  a.only = only;
  a.params = std::move(params);
  a.experimental = true;
  std::ostringstream out, err;
  auto r = analyze_command(a, CommandContext{out, err, std::chrono::steady_clock::now()});
  return {r.has_value(), r ? std::string() : r.error().text(), out.str()};
}

std::string bound_text(double v) { return fmt::format("{}", v); }

// The bad values a parameter's kind admits, and for a numeric one the
// values one past each declared bound.
std::vector<std::string> candidates(an::ParamSpec const& spec) {
  std::vector<std::string> out = {"nope", ""};
  switch (spec.kind) {
    case an::ParamKind::Integer:
    case an::ParamKind::Number: {
      for (auto const* v : {"nan", "inf", "-inf", "-1", "0", "4294967296", "18446744073709551616"}) out.push_back(v);
      auto const& bounds = spec.range ? *spec.range : *spec.clamp;
      double const step = spec.kind == an::ParamKind::Integer ? 1.0 : 0.001;
      if (bounds.min) out.push_back(bound_text(bounds.min_open ? *bounds.min : *bounds.min - step));
      if (bounds.max) out.push_back(bound_text(bounds.max_open ? *bounds.max : *bounds.max + step));
      if (spec.power_of_two && bounds.min) out.push_back(bound_text(*bounds.min + 1));
      break;
    }
    case an::ParamKind::Text:
      switch (spec.form) {
        case an::TextForm::Duration:
          for (auto const* v : {"0d", "-1d", "7x"}) out.push_back(v);
          break;
        case an::TextForm::ResolutionList:
          for (auto const* v : {"1,,2", "1,inf", "-1", "nan", "1,"}) out.push_back(v);
          break;
        case an::TextForm::CategoricalProperty: out.push_back("score"); break;
        default:
          // a missing result, a result of the wrong kind (degree's numeric
          // columns), a column that does not exist, another bundle that does not
          for (auto const* v : {"degree", "leiden/nope", "OTHER.orbel:leiden", "prop:nope"}) out.push_back(v);
      }
      break;
    default: break;
  }
  return out;
}

// What the declaration says of a value: refused, clamped, or in bounds.
enum class Expect { Refused, Clamped, InBounds };

Expect expected(an::Analysis const& a, an::ParamSpec const& spec, std::string const& text) {
  std::vector<an::ParamText> const pair = {{spec.name, text}};
  auto resolved = an::resolve_params_from_texts(a, pair);
  if (!resolved) return Expect::Refused;
  if (spec.clamp) {
    auto values = *resolved;
    if (!an::apply_param_clamps({spec}, values).empty()) return Expect::Clamped;
  }
  return Expect::InBounds;
}

// What every run needs beside the value walked: a seed, a property.
std::vector<std::string> base_params(std::string_view analysis) {
  if (analysis == "ppr") return {"seeds=n0"};
  if (analysis == "cands") return {"property=team"};
  return {};
}

class ParamWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    pristine_ = build_walk_bundle(dir_ / "pristine");
    // A partition and an embedding for the references to find.
    auto stored = analyze(pristine_, "leiden,fastrp", {});
    ASSERT_TRUE(stored.ok) << stored.message;
  }
  // A fresh copy of the pristine bundle.
  fs::path fresh() {
    auto const work = dir_ / "work";
    fs::remove_all(work);
    fs::copy(pristine_, work, fs::copy_options::recursive);
    return work;
  }

  store::testing::ScratchDir dir_;
  fs::path pristine_;
};

TEST_F(ParamWalk, EveryDeclaredParameterRefusesFirstClampsWithANoteOrRunsAsGiven) {
  std::size_t analyses = 0, parameters = 0, refused = 0, clamped = 0, in_bounds = 0, other = 0;
  for (auto const* a : an::analysis_registry()) {
    ++analyses;
    for (auto const& spec : a->params()) {
      ++parameters;
      // A parameter without its bounds declared has nothing to be walked against.
      ASSERT_TRUE(an::param_declared(spec)) << a->name() << " " << spec.name << " declares no bounds";
      for (auto const& value : candidates(spec)) {
        SCOPED_TRACE(fmt::format("{} {}={}", a->name(), spec.name, value));
        if (std::getenv("ORBEL_WALK_TRACE")) std::cerr << a->name() << " " << spec.name << "=" << value << std::endl;
        auto const bundle = fresh();
        auto const before = files_of(bundle);
        auto params = base_params(a->name());
        params.push_back(spec.name + "=" + value);
        auto const r = analyze(bundle, fmt::format("degree,{}", a->name()), params);
        auto const want = expected(*a, spec, value);
        bool const named = r.message.find(fmt::format("`{}`", a->name())) != std::string::npos &&
                           r.message.find(spec.name) != std::string::npos;
        if (!r.ok) {
          bool const untouched = files_of(bundle) == before;
          EXPECT_TRUE(untouched) << "refused after storing: " << r.message;
          EXPECT_TRUE(named) << r.message;
          EXPECT_NE(want, Expect::Clamped) << r.message;
          if (untouched && named && want != Expect::Clamped) ++refused;
          else ++other;
          continue;
        }
        if (want == Expect::Refused) {
          ADD_FAILURE() << "ran although out of bounds";
          ++other;
          continue;
        }
        auto ds = store::open_dataset(bundle);
        ASSERT_TRUE(ds);
        auto meta = an::load_result_meta(**ds, a->name());
        ASSERT_TRUE(meta) << meta.error().display();
        if (want == Expect::Clamped) {
          // The note gives the value given and the value used.
          bool const noted = r.out.find(fmt::format("`{}=", spec.name)) != std::string::npos &&
                             r.out.find("ran with") != std::string::npos;
          EXPECT_TRUE(noted) << r.out;
          noted ? ++clamped : ++other;
        } else if (want == Expect::InBounds) {
          auto resolved = an::resolve_params_from_texts(*a, std::vector<an::ParamText>{{spec.name, value}});
          auto const* stored = meta->parameters.find(spec.name);
          bool const as_given = stored && *stored == resolved->at(spec.name);
          bool const noted = r.out.find(fmt::format("`{}=", spec.name)) != std::string::npos;
          EXPECT_TRUE(as_given || noted) << "changed in silence: " << r.out;
          (as_given || noted) ? ++in_bounds : ++other;
        }
      }
    }
  }
  std::cout << fmt::format(
      "walk: {} analyses, {} parameters, {} values: refused first {}, clamped with a note {}, in bounds ran as "
      "given {}, other {}\n",
      analyses, parameters, refused + clamped + in_bounds + other, refused, clamped, in_bounds, other);
  EXPECT_EQ(other, 0u);
}

// Every parameter whose value sizes memory, at 2^32 and 2^40: refused
// before anything is stored, or clamped to a bounded size with a note.
TEST_F(ParamWalk, EverySizingParameterIsAdmittedBeforeTheFirstRun) {
  std::cout << "admission: analysis parameter value outcome\n";
  std::size_t rows = 0;
  for (auto const* a : an::analysis_registry()) {
    for (auto const& spec : a->params()) {
      if (!spec.admission) continue;
      for (auto const* value : {"4294967296", "1099511627776"}) {
        SCOPED_TRACE(fmt::format("{} {}={}", a->name(), spec.name, value));
        ++rows;
        auto const bundle = fresh();
        auto const before = files_of(bundle);
        auto params = base_params(a->name());
        std::string text = value;
        // A list's memory grows with its count: that many pieces are refused by length alone.
        if (spec.kind == an::ParamKind::Text) text = "1";
        if (spec.kind == an::ParamKind::NodeIds) text = "n0";
        params.push_back(spec.name + "=" + text);
        auto const r = analyze(bundle, fmt::format("degree,{}", a->name()), params);
        std::string outcome;
        if (!r.ok) {
          EXPECT_EQ(files_of(bundle), before) << r.message;
          outcome = r.message.find("needs") != std::string::npos ? "refused by admission" : "refused by its range";
          if (r.message.find("needs") != std::string::npos) {
            EXPECT_NE(r.message.find(fmt::format("`{}` --param", a->name())), std::string::npos) << r.message;
          }
        } else {
          outcome = r.out.find(fmt::format("`{}=", spec.name)) != std::string::npos ? "clamped with a note"
                    : spec.kind == an::ParamKind::Text || spec.kind == an::ParamKind::NodeIds
                        ? "admitted (a count of the text's pieces)"
                        : "admitted (bounded by the view)";
        }
        std::cout << fmt::format("  {:<17} {:<13} {:<14} {}\n", a->name(), spec.name, text, outcome);
      }
    }
  }
  EXPECT_GT(rows, 0u);
}

// The references the walk cannot make by one value: a FastRP embedding that
// is missing, results an earlier analysis of the same command will store,
// and an owner named in --only but skipped for the data.
TEST_F(ParamWalk, ReferencesAreCheckedInWordsBeforeTheFirstRun) {
  auto const bare = build_walk_bundle(dir_ / "bare");
  struct Case {
    std::string only;
    std::vector<std::string> params;
    std::string message;  // a part of it
  } const cases[] = {
      {"degree,cands", {"property=team"}, "`cands` needs a FastRP embedding, and none is stored"},
      {"degree,leiden", {"warm_start=OTHER.orbel:leiden"}, "`leiden` --param warm_start=OTHER.orbel:leiden: there is no bundle `OTHER.orbel`"},
      {"degree,leiden", {"warm_start=nope"}, "`leiden` --param warm_start=nope: "},
      {"degree,roles", {"partition=degree"}, "`degree` (stored by `degree` earlier in this command) is a numeric node column"},
      {"degree,mixing", {"groups=degree"}, "`mixing` --param groups=degree: "},
      {"degree,leiden,mixing", {"groups=leiden/nope"}, "`leiden` (stored by `leiden` earlier in this command) will have no column `nope`"},
  };
  for (auto const& c : cases) {
    auto const before = files_of(bare);
    auto r = analyze(bare, c.only, c.params);
    ASSERT_FALSE(r.ok) << c.only;
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    EXPECT_EQ(files_of(bare), before) << c.only;
  }
  // What an earlier analysis will store is found: leiden then mixing runs.
  auto const found = analyze(bare, "degree,leiden,mixing", {"groups=leiden/community"});
  EXPECT_TRUE(found.ok) << found.message;
  auto const embedded = analyze(bare, "fastrp,cands", {"property=team"});
  EXPECT_TRUE(embedded.ok) << embedded.message;
}

// Every wildcard partition a catalogue entry declares: each column one run
// of the owner stores is found when a later run of the same command names
// it, and a name of the wildcard's form that the owner's parameters cannot
// store (an index past its last one, a leading zero, a resolution not in
// its list) is refused before anything runs.
TEST_F(ParamWalk, WildcardReferencesAreCheckedAgainstWhatTheOwnerStores) {
  std::size_t wildcards = 0, found = 0;
  for (auto const* a : an::analysis_registry()) {
    for (auto const& out : a->outputs()) {
      if (!out.name.ends_with('*') || out.numeric || out.entity != an::ColumnEntity::Node) continue;
      ++wildcards;
      std::string const prefix(out.name.substr(0, out.name.size() - 1));
      std::string const owner(a->name());
      SCOPED_TRACE(owner + "/" + std::string(out.name));
      ASSERT_NE(out.suffixes, nullptr) << "a wildcard partition declares which columns it stands for";
      // What one run stores.
      auto const alone = fresh();
      ASSERT_TRUE(analyze(alone, owner, {}).ok);
      auto ds = store::open_dataset(alone);
      ASSERT_TRUE(ds);
      auto meta = an::load_result_meta(**ds, owner);
      ASSERT_TRUE(meta) << meta.error().display();
      for (auto const& c : meta->columns) {
        if (!c.name.starts_with(prefix)) continue;
        ++found;
        auto const r = analyze(fresh(), fmt::format("{},mixing", owner), {fmt::format("groups={}/{}", owner, c.name)});
        EXPECT_TRUE(r.ok) << c.name << ": " << r.message;
      }
      for (auto const* suffix : {"999", "00", "0x", "-1", ""}) {
        auto const bundle = fresh();
        auto const before = files_of(bundle);
        auto const column = prefix + suffix;
        auto const r = analyze(bundle, fmt::format("degree,{},mixing", owner), {fmt::format("groups={}/{}", owner, column)});
        EXPECT_FALSE(r.ok) << column;
        EXPECT_NE(r.message.find(fmt::format("will have no column `{}`", column)), std::string::npos) << r.message;
        EXPECT_EQ(files_of(bundle), before) << column;
      }
    }
  }
  EXPECT_GT(wildcards, 0u);
  EXPECT_GT(found, 0u);
}

}  // namespace
}  // namespace orbel::cli
