// View patches checked against a small bundle, the profile and the view:
// the commands an accepted patch becomes (as their canonical texts) or the
// exact refusal, in the fixed order of the patch's parts.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analysis/result_store.hpp"
#include "control/control_test_support.hpp"
#include "control/fingerprint.hpp"
#include "control/patch_check.hpp"
#include "control/query_bundle.hpp"
#include "control/service_bundle.hpp"
#include "core/json/json.hpp"
#include "script/formatter.hpp"
#include "script/parser.hpp"
#include "store/bundle_fixture.hpp"

namespace orbel::test {
namespace {

namespace ca = control_api;

// What a refused patch must report. In an accepted row this stays empty, and only the commands and
// warnings are compared.
struct Expected {
  std::string code;  // empty: accepted
  std::string message;
  std::string field_path;
  std::string recovery;  // empty: none
};

// The rows fill this struct by position and leave the tail to its defaults. A new member therefore
// belongs at the end; one put in the middle would shift the values of the existing rows.
struct Row {
  std::string what;
  std::string patch;  // JSON; $DEG, $SCOPED, $SLOW, $BROKEN, $EDGY, $BYSECRET, $SECRETSCOPE, $LAY are replaced by handles
  // For an accepted row an empty list means "do not compare", not "expect no commands". The row
  // with 32 filters uses this, as it only has to show that the limit itself is allowed.
  std::vector<std::string> commands;
  Expected error;
  std::vector<std::string> warnings;
  // Says that the view shows a filtered subset. A result measured on the whole dataset is then
  // still accepted, but with a warning.
  bool filtered = false;
  // Passed on as the permission to show a scoped result on a view of another scope: the refusal
  // SCOPE_MISMATCH turns into a warning.
  bool allow = false;
  bool hide_label_field = false;  // the profile withholds "name" (the dataset's label column) instead of "secret"
  // The slots the view lists. A handle can be current and its slot stored and still be refused
  // when the slot is not in this list, which the row with an empty list checks.
  std::vector<std::string> layouts = {"main"};
  // The field the view takes its labels from now, which may be a result column such as
  // "analysis:bysecret/label". Clearing it falls back to the dataset's own label column: with
  // "seen" here and "name" withheld, a patch that clears the field and shows labels is refused,
  // while clearing alone is accepted.
  std::optional<std::string> label_field = "name";
};

constexpr std::string_view kScopeRecovery =
    "Restrict the view to the same scope first, or pass allow_context_result: true and say so when explaining the view.";

// Builds a new bundle with its results for each test. The folder is declared before the dataset
// handle, so members being destroyed in reverse order, the handle goes first.
struct PatchCheckTest : ::testing::Test {
  store::testing::ScratchDir tmp;
  store::DatasetHandle ds;
  std::map<std::string, std::string> handles;

  // The order matters. Results are saved first, then the metadata of one is spoilt, and only then
  // are the handles taken, so that they match the bytes on disk. A handle taken before the
  // spoiling would name content that is no longer there, and the case would not reach the loading
  // of the metadata.
  void SetUp() override {
    auto built = build_service_bundle(tmp / "bundle");
    ASSERT_TRUE(built) << built.error().display();
    ds = *built;
    ASSERT_TRUE(save_test_result(*ds, "deg"));
    // The two numbers, residual and iterations, come back in the warning text of the row that uses
    // this result.
    ASSERT_TRUE(save_test_result(*ds, "slow", analysis::result_status::NotConverged{0.5, 20}));
    ASSERT_TRUE(save_scoped_result());
    ASSERT_TRUE(save_edge_result());
    ASSERT_TRUE(save_test_result(*ds, "broken"));
    // These two results depend on the withheld field in different ways: the first names it as a
    // parameter, the second in the filter its scope was computed under. Both must be refused, and
    // the refusal must not repeat the field's name.
    ASSERT_TRUE(save_result_of("bysecret", "full graph", "secret"));
    ASSERT_TRUE(save_result_of("secretscope", "display filters [secret > 1] (4 of 6 nodes)", "none"));
    // A meta file that no longer parses still has a fingerprint (its bytes).
    ASSERT_TRUE(write_text(ds->root() / "derived" / "analysis" / "broken" / "meta.json", "{"));
    for (auto [key, name] : {std::pair{"$DEG", "deg"}, {"$SCOPED", "scoped"}, {"$SLOW", "slow"},
                             {"$BROKEN", "broken"}, {"$EDGY", "edgy"},
                             {"$BYSECRET", "bysecret"}, {"$SECRETSCOPE", "secretscope"}}) {
      // The handles depend on the stored content, so they are looked up here and put in place of
      // the $ names when a row runs; the table cannot spell them out.
      auto id = control::published_result_id(*ds, name);
      ASSERT_TRUE(id) << name;
      handles[key] = *id;
    }
    auto lay = control::layout_fingerprint(*ds, "main");
    ASSERT_TRUE(lay);
    handles["$LAY"] = *lay;
  }

  static bool write_text(std::filesystem::path const& path, std::string_view text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool done = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the condition, so the file is closed even after a short write. Its own
    // result counts too, because buffered bytes may fail to reach the disk only at this point.
    return std::fclose(f) == 0 && done;
  }

  core::Status save_scoped_result() {
    auto r = analysis::new_analysis_result("degree", "count", "out");
    r.meta.name = "scoped";
    r.meta.dataset_id = ds->manifest().dataset_id;
    // Scope and edge type are both quoted in the refusal: the text ends up as the scope followed
    // by "(types x)". Changing either here means changing the expected message.
    r.meta.scope = "display filters [seen > 1] (4 of 6 nodes)";
    r.meta.edges.types = std::vector<std::string>{"x"};
    r.meta.parameters = json::Value(json::Object{});
    analysis::add_result_column(r, "degree", analysis::ColumnEntity::Node, analysis::column_kind::Numeric{}, "out",
                                std::vector<double>(ds->node_count(), 1.0));
    return analysis::save_result(*ds, r);
  }
  // A result of that scope whose parameter `property` is `property`.
  core::Status save_result_of(std::string const& name, std::string const& scope, std::string const& property) {
    // Only the scope and the parameter decide the outcome for these results. The column values are
    // the same for every node and just make the result complete.
    auto r = analysis::new_analysis_result("cands", "groups", "both");
    r.meta.name = name;
    r.meta.dataset_id = ds->manifest().dataset_id;
    r.meta.scope = scope;
    json::Object params;
    params.set("property", property);
    r.meta.parameters = json::Value(std::move(params));
    analysis::add_result_column(r, "label", analysis::ColumnEntity::Node, analysis::column_kind::Numeric{}, "group",
                                std::vector<double>(ds->node_count(), 1.0));
    return analysis::save_result(*ds, r);
  }
  // Holds one node column and one edge column, with as many values as the bundle has nodes and
  // edges. A patch may map the first and must be refused the second, since colour and size sources
  // apply to nodes.
  core::Status save_edge_result() {
    auto r = analysis::new_analysis_result("degree", "count", "out");
    r.meta.name = "edgy";
    r.meta.dataset_id = ds->manifest().dataset_id;
    r.meta.parameters = json::Value(json::Object{});
    analysis::add_result_column(r, "score", analysis::ColumnEntity::Node, analysis::column_kind::Numeric{}, "node",
                                std::vector<double>(ds->node_count(), 1.0));
    analysis::add_result_column(r, "w", analysis::ColumnEntity::Edge, analysis::column_kind::Numeric{}, "edge",
                                std::vector<double>(ds->edge_count(), 2.0));
    return analysis::save_result(*ds, r);
  }

  // The search goes on behind the inserted handle, so replaced text is not scanned again. No key
  // may be the beginning of another: with a key $DEGREE added, $DEG would be replaced first and
  // leave "REE" behind.
  std::string substitute(std::string text) const {
    for (auto const& [key, value] : handles)
      for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
  }

  // Runs a row the way a request would go: handles are filled in, the JSON is decoded, and the
  // patch is checked against the dataset, a profile and the state of the view.
  std::expected<control::PatchPlan, ca::ControlError> check(Row const& row) {
    auto patch = json::read<ca::ViewPatch>(substitute(row.patch));
    EXPECT_TRUE(patch) << row.patch << ": " << (patch ? "" : patch.error().display());
    // A patch that does not decode is a mistake in the table, already reported by the line above.
    // Returning an error keeps the patch from being dereferenced, and its code tells it apart from
    // most expected refusals.
    if (!patch) return std::unexpected(ca::make_control_error(ca::ErrorCode::Internal, "undecodable", false));
    ca::Profile profile = enabled_profile("desktop");
    // Replaces the whole list, so exactly one field is withheld. With "name" in it "secret"
    // becomes visible, which the row that filters on "secret" relies on.
    profile.hidden_fields = {row.hide_label_field ? "name" : "secret"};
    control::PatchContext context{row.layouts, row.label_field, row.filtered};
    return control::check_view_patch(*ds, profile, *patch, context, row.allow);
  }
};

// Comparing the canonical texts keeps the expectations readable and covers the formatter along
// with the check.
std::vector<std::string> texts(std::vector<script::ScriptCommand> const& commands) {
  std::vector<std::string> out;
  for (auto const& c : commands) out.push_back(script::format_script_command(c));
  return out;
}

// Builds n filters that differ only in their value. For n = 2 the result holds the values "0" and
// "1", with a comma before the second; doubled braces in the format string stand for single ones.
std::string filters_json(std::size_t n) {
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) out += fmt::format(R"({}{{"field":"indeg","op":">","value":"{}"}})", i ? "," : "", i);
  return out + "]";
}

TEST_F(PatchCheckTest, PatchesBecomeCommandsOrTheFirstRefusal) {
  // One byte over the limit for a filter value; the next string is exactly at it. The pair fixes
  // the limit at 1024 bytes, and the refusal names the second filter, so the index in the path is
  // tested as well.
  const std::string long_value(1025, 'v');
  const std::string max_value(1024, 'v');
  // Some bounds differ on purpose between similar parts. A size range may have equal ends, as
  // [5,5] does, while a colour domain of [3,3] is refused. Three-digit colours are doubled digit
  // by digit and put in lower case, so "AbC" becomes #aabbcc. Scale names are matched exactly:
  // "linear" passes and "Linear" does not. A width of -0.0 is written as 0. The refusals also fix
  // the order of the checks: hops of 5 with an unknown node reports the hops, and a bad palette
  // wins over a bad filter that stands earlier in the JSON.
  const std::vector<Row> rows = {
      // Accepted patches, part by part.
      {"colour part in order", R"({"color":{"source":{"kind":"degree","direction":"in"},"palette":"viridis","scale":"linear","domain":[0,10],"node_color":"AbC"}})",
       {"color in-degree", "palette viridis", "scale linear", "domain 0 10", "node-color #aabbcc"}},
      {"colour cleared, automatic domain, six digits", R"({"color":{"clear":true,"auto_domain":true,"node_color":"#A0b1C2"}})",
       {"color none", "domain auto", "node-color #a0b1c2"}},
      {"size by property, equal range bounds", R"({"size":{"source":{"kind":"property","name":"seen"},"scale":"linear","range_px":[5,5]}})",
       {"size prop:seen", "size-scale linear", "size-range 5 5"}},
      {"size by out-degree, cleared otherwise", R"({"size":{"source":{"kind":"degree","direction":"out"},"range_px":[0.1,100]}})",
       // The writer widens 32-bit sizes to their exact 64-bit value.
       {"size out-degree", "size-range 0.10000000149011612 100"}},
      {"size cleared", R"({"size":{"clear":true}})", {"size none"}},
      {"labels field then shown", R"({"labels":{"field":"name","show":true}})", {"label-field name", "show labels"}},
      {"labels hidden", R"({"labels":{"show":false}})", {"hide labels"}},
      {"label field of the dataset hidden, cleared without show", R"({"labels":{"clear_field":true}})",
       {"label-field none"}, {}, {}, false, false, true, {"main"}, "seen"},
      {"hidden label field, labels switched off", R"({"labels":{"show":false}})", {"hide labels"}, {}, {}, false, false, true},
      {"edges, zero width and alpha", R"({"edges":{"show":false,"width_px":0,"alpha":0,"clear_color":true,"arrows":true}})",
       {"hide edges", "edge-width 0", "edge-alpha 0", "edge-color nodes", "show arrows"}},
      {"edges, negative zero and a colour", R"({"edges":{"width_px":-0.0,"alpha":1,"color":"fff","arrows":false}})",
       {"edge-width 0", "edge-alpha 1", "edge-color #ffffff", "hide arrows"}},
      {"node size at both bounds", R"({"node_px":40})", {"node-px 40"}},
      {"node size lower bound", R"({"node_px":0.5})", {"node-px 0.5"}},
      {"empty filter list only clears", R"({"filters":[]})", {"clear filters"}},
      {"degree filter keeps its spaces", R"({"filters":[{"field":"indeg","op":">=","value":" 3 "}]})",
       {"clear filters", R"(filter indeg >= " 3 ")"}},
      {"property filters and a value of 1024 bytes", R"({"filters":[{"field":"seen","op":"=","value":"node"},{"field":"secret","op":"!=","value":")" + max_value + R"("}]})",
       {"clear filters", "filter seen = node", "filter secret != " + max_value}, {}, {}, false, false, true},
      {"32 filters", R"({"filters":)" + filters_json(32) + "}", {}},
      {"layout by its current handle", R"({"layout_id":"$LAY"})", {"layout main"}},
      {"selection of a node", R"({"selection":{"kind":"node","id":"c"}})", {"select c"}},
      {"selection cleared", R"({"selection":{"kind":"clear"}})", {"clear selection"}},
      {"focus on a neighbourhood", R"({"focus":{"kind":"neighborhood","id":"a","direction":"in","hops":4}})",
       {"focus in 4 a"}},
      {"total degree filter", R"({"filters":[{"field":"degree","op":">=","value":"2"}]})",
       {"clear filters", "filter degree >= 2"}},
      {"focus on a path", R"({"focus":{"kind":"path","from":"a","to":"f"}})", {"path a f"}},
      {"focus cleared", R"({"focus":{"kind":"clear"}})", {"clear focus"}},
      {"every part in the fixed order", R"({"focus":{"kind":"clear"},"selection":{"kind":"clear"},"layout_id":"$LAY","filters":[],"node_px":4,"edges":{"show":true},"labels":{"show":false},"size":{"clear":true},"color":{"clear":true}})",
       {"color none", "size none", "hide labels", "show edges", "node-px 4", "clear filters", "layout main",
        "clear selection", "clear focus"}},
      // Results as colour sources.
      {"result on the full graph, every node shown", R"({"color":{"source":{"kind":"result","result_id":"$DEG"}}})",
       {"color analysis:deg"}},
      {"result on the full graph, filtered view", R"({"color":{"source":{"kind":"result","result_id":"$DEG","column":"degree"}}})",
       {"color analysis:deg"}, {}, {"`deg` was measured on the whole dataset; the view shows a filtered subset"}, true},
      {"scoped result allowed", R"({"size":{"source":{"kind":"result","result_id":"$SCOPED"}}})",
       {"size analysis:scoped"}, {},
       {"`scoped` is a scoped measurement (display filters [seen > 1] (4 of 6 nodes)) shown on the whole view"}, false, true},
      {"not completed, filtered", R"({"color":{"source":{"kind":"result","result_id":"$SLOW"}}})",
       {"color analysis:slow"}, {},
       {"`slow` was measured on the whole dataset; the view shows a filtered subset",
        "`slow` is not a completed result (NotConverged { residual: 0.5, iterations: 20 })"}, true},
      {"result with a node and an edge column, node column named", R"({"color":{"source":{"kind":"result","result_id":"$EDGY","column":"score"}}})",
       {"color analysis:edgy"}},

      // Refusals, one per case, in check order.
      {"colour source and clear", R"({"color":{"source":{"kind":"degree","direction":"in"},"clear":true}})", {},
       {"INVALID_ARGUMENT", "give either source or clear", "patch.color"}},
      {"size source and clear", R"({"size":{"source":{"kind":"degree","direction":"in"},"clear":true}})", {},
       {"INVALID_ARGUMENT", "give either source or clear", "patch.size"}},
      {"palette names are exact", R"({"color":{"palette":"Viridis"}})", {},
       {"INVALID_ARGUMENT",
        "unknown palette `Viridis` (known: ember, ice, ash, viridis, plasma, magma, inferno, categorical, stellar)",
        "patch.color.palette"}},
      {"colour scale names are exact", R"({"color":{"scale":"Linear"}})", {},
       {"INVALID_ARGUMENT", "unknown scale `Linear` (known: auto, lin, log, sqrt, quantile)", "patch.color.scale"}},
      {"domain and auto_domain", R"({"color":{"domain":[0,1],"auto_domain":true}})", {},
       {"INVALID_ARGUMENT", "give either domain or auto_domain", "patch.color.domain"}},
      {"equal domain bounds", R"({"color":{"domain":[3,3]}})", {},
       {"INVALID_ARGUMENT", "domain must be [min, max] with min < max", "patch.color.domain"}},
      {"domain upside down", R"({"color":{"domain":[4,3]}})", {},
       {"INVALID_ARGUMENT", "domain must be [min, max] with min < max", "patch.color.domain"}},
      {"five-digit colour", R"({"color":{"node_color":"#12345"}})", {},
       {"INVALID_ARGUMENT", "`#12345` is not a colour (#rrggbb)", "patch.color.node_color"}},
      {"empty colour", R"({"color":{"node_color":""}})", {},
       {"INVALID_ARGUMENT", "`` is not a colour (#rrggbb)", "patch.color.node_color"}},
      {"lone hash", R"({"color":{"node_color":"#"}})", {},
       {"INVALID_ARGUMENT", "`#` is not a colour (#rrggbb)", "patch.color.node_color"}},
      {"size scale names are exact", R"({"size":{"scale":"Linear"}})", {},
       {"INVALID_ARGUMENT", "unknown scale `Linear`", "patch.size.scale"}},
      {"size range below 0.1", R"({"size":{"range_px":[0.05,10]}})", {},
       {"INVALID_ARGUMENT", "must be between 0.1 and 100", "patch.size.range_px"}},
      {"size range above 100", R"({"size":{"range_px":[1,100.5]}})", {},
       {"INVALID_ARGUMENT", "must be between 0.1 and 100", "patch.size.range_px"}},
      {"size range upside down", R"({"size":{"range_px":[6,5]}})", {},
       {"INVALID_ARGUMENT", "range is [smallest, largest]", "patch.size.range_px"}},
      {"label field and clear_field", R"({"labels":{"field":"name","clear_field":true}})", {},
       {"INVALID_ARGUMENT", "give either field or clear_field", "patch.labels"}},
      {"labels shown while the label field is withheld", R"({"labels":{"show":true}})", {},
       {"ACCESS_DENIED", "labels would show a field this profile withholds", "patch.labels.show"}, {}, false, false, true},
      {"labels shown from a result made from the withheld field", R"({"labels":{"show":true}})", {},
       {"ACCESS_DENIED", "labels would show a field this profile withholds", "patch.labels.show"}, {}, false, false,
       false, {"main"}, "analysis:bysecret/label"},
      {"dataset's label field withheld, cleared and shown", R"({"labels":{"clear_field":true,"show":true}})", {},
       {"ACCESS_DENIED", "labels would show a field this profile withholds", "patch.labels.show"}, {}, false, false, true,
       {"main"}, "seen"},
      {"label field withheld", R"({"labels":{"field":"secret"}})", {},
       {"ACCESS_DENIED", "field `secret` is withheld by this profile", "patch.labels.field"}},
      {"label field unknown", R"({"labels":{"field":"nope"}})", {},
       {"INVALID_ARGUMENT", "no node property `nope`", "patch.labels.field"}},
      {"negative edge width", R"({"edges":{"width_px":-1}})", {},
       {"INVALID_ARGUMENT", "must be between 0 and 20", "patch.edges.width_px"}},
      {"edge alpha above 1", R"({"edges":{"alpha":1.5}})", {},
       {"INVALID_ARGUMENT", "must be between 0 and 1", "patch.edges.alpha"}},
      {"edge colour and clear_color", R"({"edges":{"color":"#fff","clear_color":true}})", {},
       {"INVALID_ARGUMENT", "give either color or clear_color", "patch.edges"}},
      {"edge colour by name", R"({"edges":{"color":"red"}})", {},
       {"INVALID_ARGUMENT", "`red` is not a colour (#rrggbb)", "patch.edges.color"}},
      {"node size below 0.5", R"({"node_px":0.4})", {},
       {"INVALID_ARGUMENT", "must be between 0.5 and 40", "patch.node_px"}},
      {"33 filters", R"({"filters":)" + filters_json(33) + "}", {},
       {"INVALID_ARGUMENT", "at most 32 filters", "patch.filters"}},
      {"unknown operator", R"({"filters":[{"field":"name","op":"~","value":"x"}]})", {},
       {"INVALID_ARGUMENT", "unknown operator `~` (known: = != < <= > >= contains)", "patch.filters[0].op"}},
      {"degree filter with a word", R"({"filters":[{"field":"outdeg","op":"<","value":"three"}]})", {},
       {"INVALID_ARGUMENT", "degree filters compare with a number", "patch.filters[0].value"}},
      {"withheld filter field", R"({"filters":[{"field":"indeg","op":"<","value":"1"},{"field":"secret","op":"<","value":"1"}]})", {},
       {"ACCESS_DENIED", "field `secret` is withheld by this profile", "patch.filters[1].field"}},
      {"filter value of 1025 bytes", R"({"filters":[{"field":"indeg","op":"<","value":"1"},{"field":"name","op":"=","value":")" + long_value + R"("}]})", {},
       {"INVALID_ARGUMENT", "value too long", "patch.filters[1].value"}},
      {"malformed layout handle", R"({"layout_id":"layout-main"})", {},
       {"INVALID_ARGUMENT", "`layout-main` is not a layout_id", "patch.layout_id"}},
      {"layout handle without a slot part", R"({"layout_id":"lay_main"})", {},
       {"INVALID_ARGUMENT", "`lay_main` is not a layout_id", "patch.layout_id"}},
      {"no such slot", R"({"layout_id":"lay_0000000000000000_other"})", {},
       {"MISSING_DEPENDENCY", "layout `other` is not stored", "patch.layout_id"}},
      {"slot name leaving the layout folder", R"({"layout_id":"lay_0000000000000000_../../derived"})", {},
       {"MISSING_DEPENDENCY", "layout `../../derived` is not stored", "patch.layout_id"}},
      {"stale layout handle", R"({"layout_id":"lay_0000000000000001_main"})", {},
       {"STALE_INPUT", "layout `main` was recomputed since this handle was issued", "patch.layout_id"}},
      {"slot missing from the view's list", R"({"layout_id":"$LAY"})", {},
       {"INVALID_ARGUMENT", "layout `main` is not listed for this dataset", "patch.layout_id"}, {}, false, false, false,
       {}},
      {"unknown selected node", R"({"selection":{"kind":"node","id":"zz"}})", {},
       {"INVALID_ARGUMENT", "no node with ID `zz`", "patch.selection.id"}},
      {"hops 0", R"({"focus":{"kind":"neighborhood","id":"zz","direction":"out","hops":0}})", {},
       {"INVALID_ARGUMENT", "hops is 1–4", "patch.focus.hops"}},
      {"hops 5, checked before the node", R"({"focus":{"kind":"neighborhood","id":"zz","direction":"out","hops":5}})", {},
       {"INVALID_ARGUMENT", "hops is 1–4", "patch.focus.hops"}},
      {"unknown focus node", R"({"focus":{"kind":"neighborhood","id":"zz","direction":"both","hops":1}})", {},
       {"INVALID_ARGUMENT", "no node with ID `zz`", "patch.focus.id"}},
      {"unknown path start", R"({"focus":{"kind":"path","from":"zz","to":"yy"}})", {},
       {"INVALID_ARGUMENT", "no node with ID `zz`", "patch.focus.from"}},
      {"unknown path end", R"({"focus":{"kind":"path","from":"a","to":"yy"}})", {},
       {"INVALID_ARGUMENT", "no node with ID `yy`", "patch.focus.to"}},
      {"nothing at all", R"({})", {}, {"INVALID_ARGUMENT", "the patch changes nothing", "patch"}},
      {"an empty colour part", R"({"color":{}})", {}, {"INVALID_ARGUMENT", "the patch changes nothing", "patch"}},
      // An operator the window cannot evaluate on the property's type.
      {"contains on a timestamp", R"({"filters":[{"field":"seen","op":"contains","value":"1"}]})", {},
       {"INVALID_ARGUMENT", "`contains` applies to text properties", "patch.filters[0].op"}},
      {"withheld property as source", R"({"color":{"source":{"kind":"property","name":"secret"}}})", {},
       {"ACCESS_DENIED", "field `secret` is withheld by this profile", "patch.color.source.name"}},
      {"total degree", R"({"size":{"source":{"kind":"degree","direction":"total"}}})", {},
       {"UNSUPPORTED_CAPABILITY",
        "the view maps in- or out-degree; for total degree run analysis `degree` and map its column",
        "patch.size.source"}},
      {"malformed result handle", R"({"color":{"source":{"kind":"result","result_id":"res_bad"}}})", {},
       {"INVALID_ARGUMENT", "`res_bad` is not a result_id", "patch.color.source.result_id",
        "Use a result_id from orbel_inspect (section results) or a finished job."}},
      {"result metadata that does not load", R"({"color":{"source":{"kind":"result","result_id":"$BROKEN"}}})", {},
       {"INTERNAL", "", ""}},
      {"result without that column", R"({"color":{"source":{"kind":"result","result_id":"$DEG","column":"nope"}}})", {},
       {"INVALID_ARGUMENT", "result `deg` has no column `nope`", "patch.color.source.column"}},
      {"edge column of a result", R"({"size":{"source":{"kind":"result","result_id":"$EDGY","column":"w"}}})", {},
       {"INVALID_ARGUMENT", "`w` is not a node column", "patch.size.source.column"}},
      {"scoped result without allow_context_result", R"({"color":{"source":{"kind":"result","result_id":"$SCOPED"}}})",
       {},
       {"SCOPE_MISMATCH",
        "result `scoped` was computed on display filters [seen > 1] (4 of 6 nodes) (types x); nodes outside that "
        "scope have no meaningful value in this view",
        "patch.color.source", std::string(kScopeRecovery)}},
      // A result computed from the withheld field is withheld with it, its
      // name and parameters unsaid.
      {"result whose parameter is the withheld field", R"({"color":{"source":{"kind":"result","result_id":"$BYSECRET"}}})",
       {}, {"ACCESS_DENIED", "this result was computed from a field this profile withholds", "patch.color.source.result_id"}},
      {"result on a scope filtered by the withheld field", R"({"size":{"source":{"kind":"result","result_id":"$SECRETSCOPE"}}})",
       {}, {"ACCESS_DENIED", "this result was computed from a field this profile withholds", "patch.size.source.result_id"}},
      {"the first failing part wins", R"({"filters":[{"field":"name","op":"~","value":"x"}],"color":{"palette":"nope"}})",
       {},
       {"INVALID_ARGUMENT",
        "unknown palette `nope` (known: ember, ice, ash, viridis, plasma, magma, inferno, categorical, stellar)",
        "patch.color.palette"}},
  };
  for (auto const& row : rows) {
    SCOPED_TRACE(row.what);
    // The rows share one bundle, and a check yields only a plan or an error, so the order of the
    // rows carries no meaning.
    auto plan = check(row);
    // An empty code marks the row as accepted. The loop then goes on to the next row, so that the
    // checks of the error below are reached only with a refusal in hand.
    if (row.error.code.empty()) {
      ASSERT_TRUE(plan) << plan.error().message;
      if (!row.commands.empty()) {
        EXPECT_EQ(texts(plan->commands), row.commands);
      }
      // Compared in every accepted row, so a warning that nobody expected fails the row even when
      // its commands are not compared.
      EXPECT_EQ(plan->warnings, row.warnings);
      continue;
    }
    // The streamed text is built only when the assertion fails, which is just the case where the
    // plan holds commands to print.
    ASSERT_FALSE(plan) << fmt::format("{}", fmt::join(texts(plan->commands), "; "));
    auto const& e = plan.error();
    EXPECT_EQ(ca::error_code_name(e.code), row.error.code);
    // The text of this error comes from loading the spoilt metadata and is not fixed here. It must
    // say something, and it names no part of the patch, since the fault lies in the stored result
    // and not in what the caller sent.
    if (row.error.code == "INTERNAL") {
      EXPECT_FALSE(e.message.empty());
      EXPECT_FALSE(e.field_path);
    } else {
      EXPECT_EQ(e.message, row.error.message);
      // The placeholder makes an absent path differ from an empty one, so a refusal that forgets
      // its path shows up clearly.
      EXPECT_EQ(e.field_path.value_or("<none>"), row.error.field_path);
    }
    // Here absent and empty count as the same. Rows that expect no recovery text leave the member
    // out, which also checks that no refusal offers advice unannounced.
    EXPECT_EQ(e.recovery.value_or(""), row.error.recovery);
    // Sending the same patch again would meet the same refusal, so none of these errors may invite
    // a retry.
    EXPECT_FALSE(e.retryable);
    EXPECT_FALSE(e.details);
  }
}

TEST_F(PatchCheckTest, ResultNamesListedOncePerMapping) {
  auto plan = check({"", R"({"color":{"source":{"kind":"result","result_id":"$DEG"}},"size":{"source":{"kind":"result","result_id":"$DEG"}}})"});
  ASSERT_TRUE(plan);
  // The list follows the mappings and is not reduced to distinct names: colour and size both use
  // `deg`, so it appears twice. Code that reads the list must expect repeats.
  EXPECT_EQ(plan->results, (std::vector<std::string>{"deg", "deg"}));
  // A degree source refers to no stored result and so adds no name.
  EXPECT_TRUE(check({"", R"({"color":{"source":{"kind":"degree","direction":"in"}}})"})->results.empty());
}

TEST_F(PatchCheckTest, NonFiniteNumbersAreRefused) {
  // Numbers that JSON cannot carry still reach the check from other callers.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  ca::Profile profile = enabled_profile("desktop");
  control::PatchContext context{{"main"}, "name", false};
  // The patch is a decoded value here and not JSON text, because JSON has no way to write NaN or
  // infinity.
  struct Case {
    std::string what;
    ca::ViewPatch patch;
    std::string message;
    std::string path;
  };
  std::vector<Case> cases;
  // NaN compares false with everything, so a test for min >= max would not catch it. The domain
  // therefore has a message of its own for numbers that are not finite, apart from the one about
  // the order of the bounds.
  cases.push_back({"domain min NaN", {}, "not a finite number", "patch.color.domain"});
  cases.back().patch.color = ca::ColorPatch{.domain = std::array<double, 2>{nan, 1}};
  cases.push_back({"domain max infinite", {}, "not a finite number", "patch.color.domain"});
  // Zero is less than infinity, so this domain is in order and would pass if only min < max were
  // tested.
  cases.back().patch.color = ca::ColorPatch{.domain = std::array<double, 2>{0, double(inf)}};
  // The remaining parts have no separate message: NaN and infinity count as out of range. The
  // range test must be one that NaN fails, such as "at least 0.1 and at most 100"; asking whether
  // the value is below or above a bound would let it pass.
  cases.push_back({"range NaN", {}, "must be between 0.1 and 100", "patch.size.range_px"});
  cases.back().patch.size = ca::SizePatch{.range_px = std::array<float, 2>{float(nan), 1}};
  cases.push_back({"edge width infinite", {}, "must be between 0 and 20", "patch.edges.width_px"});
  cases.back().patch.edges = ca::EdgePatch{.width_px = inf};
  cases.push_back({"node size NaN", {}, "must be between 0.5 and 40", "patch.node_px"});
  cases.back().patch.node_px = float(nan);
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    // Calls the check directly, without the helper of the fixture, since that one starts from JSON
    // text.
    auto plan = control::check_view_patch(*ds, profile, c.patch, context, false);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().message, c.message);
    EXPECT_EQ(plan.error().field_path.value_or(""), c.path);
  }
}

TEST_F(PatchCheckTest, FilterValuesReadBackAsOneArgument) {
  // Values holding a line feed, ";", "#" or quotes stay one filter when the
  // command text is read back (history lines, saved views' replay).
  for (std::string value : {"a\nb", "x; clear filters", "say \"hi\"", "back\\slash", "# not a comment", " 3 "}) {
    SCOPED_TRACE(value);
    ca::ViewPatch patch;
    // The field and the operator stay the same, so the value alone decides whether the text
    // survives the round trip.
    patch.filters = std::vector<ca::FilterPredicate>{{"name", "=", value}};
    auto plan = control::check_view_patch(*ds, enabled_profile("desktop"), patch, {{"main"}, "name", false}, false);
    ASSERT_TRUE(plan);
    // The first command clears the old filters and the second is the filter itself, which is why
    // index 1 is read below.
    ASSERT_EQ(plan->commands.size(), 2u);
    auto text = script::format_script_command(plan->commands[1]);
    auto read = script::parse_script(text);
    ASSERT_TRUE(read) << text;
    // Without proper quoting "x; clear filters" would be read as two commands, the second of which
    // would drop the filter, and the part after a "#" could be lost as a comment.
    ASSERT_EQ(read->size(), 1u) << text;
    // Compares the commands and not their texts, so a value that lost a space or gained a
    // backslash on the way would be noticed.
    EXPECT_EQ((*read)[0], plan->commands[1]) << text;
  }
}


// On an undirected dataset the window's in- and out-degree split an edge by
// its stored order: every degree the agent names becomes the one `degree`,
// a neighbourhood is every edge at the node, and the patch says so.
TEST(PatchCheckUndirected, DegreesAndNeighbourhoodsHaveOneMeaning) {
  store::testing::ScratchDir tmp;
  // Three nodes in a row, n0 to n1 to n2. By stored order n1 has one edge coming in and one going
  // out, so a filter on out-degree >= 2 would match nothing, while its real degree is 2. This is
  // the difference the rewriting to `degree` removes.
  auto spec = control::testing::plain_nodes(3);
  spec.directed = false;
  spec.edges = {{0, 1}, {1, 2}};
  auto ds = control::testing::build_query_bundle(tmp / "undirected", spec);
  ASSERT_TRUE(ds);
  // Expected once per patch, however many of its parts were rewritten: the case with two degree
  // filters and the one with colour and size each list it a single time.
  const std::string degree_note =
      "the dataset is undirected: in-, out- and total degree are the one `degree` (every edge at the node)";
  // Given only when a direction was asked for that the dataset does not have. A patch that already
  // says `both` gets the same command without the note.
  const std::string focus_note =
      "the dataset is undirected: a neighbourhood `out`, `in` or `both` is the one neighbourhood of every edge at the "
      "node";
  struct Case {
    std::string patch;
    std::vector<std::string> commands;
    std::vector<std::string> warnings;
  };
  // The cases come in two kinds. Those that name in- or out-degree, or a one-way focus, are
  // rewritten and carry a note; a filter on `degree` and a focus on `both` pass unchanged and
  // carry none. A total-degree source, refused on the directed bundle above, is accepted here
  // because the view's one `degree` is just that.
  const std::vector<Case> cases = {
      {R"({"filters":[{"field":"outdeg","op":">=","value":"2"}]})", {"clear filters", "filter degree >= 2"}, {degree_note}},
      {R"({"filters":[{"field":"indeg","op":">=","value":"2"},{"field":"outdeg","op":"<","value":"3"}]})",
       {"clear filters", "filter degree >= 2", "filter degree < 3"}, {degree_note}},
      {R"({"filters":[{"field":"degree","op":">=","value":"2"}]})", {"clear filters", "filter degree >= 2"}, {}},
      {R"({"color":{"source":{"kind":"degree","direction":"total"}},"size":{"source":{"kind":"degree","direction":"in"}}})",
       {"color degree", "size degree"}, {degree_note}},
      {R"({"size":{"source":{"kind":"degree","direction":"out"}}})", {"size degree"}, {degree_note}},
      {R"({"focus":{"kind":"neighborhood","id":"n1","direction":"out","hops":1}})", {"focus both 1 n1"}, {focus_note}},
      {R"({"focus":{"kind":"neighborhood","id":"n1","direction":"in","hops":2}})", {"focus both 2 n1"}, {focus_note}},
      {R"({"focus":{"kind":"neighborhood","id":"n1","direction":"both","hops":1}})", {"focus both 1 n1"}, {}},
  };
  ca::Profile profile = enabled_profile("desktop");
  // The view lists no layouts and has no label field, which these patches do not need, as they
  // touch only filters, colour, size and focus.
  control::PatchContext context{{}, std::nullopt, false};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.patch);
    auto patch = json::read<ca::ViewPatch>(c.patch);
    ASSERT_TRUE(patch) << patch.error().display();
    auto plan = control::check_view_patch(*ds, profile, *patch, context, false);
    ASSERT_TRUE(plan) << plan.error().message;
    EXPECT_EQ(texts(plan->commands), c.commands);
    // The whole list is compared, so a repeated note would fail the case just as a forgotten one
    // would.
    EXPECT_EQ(plan->warnings, c.warnings);
  }
}

}  // namespace
}  // namespace orbel::test
