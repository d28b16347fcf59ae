// The "cands" analysis: predicts a categorical node property where it is
// missing from the stored FastRP embedding, with held-out accuracy.

#include <algorithm>
#include <cassert>
#include <unordered_map>

#include <fmt/format.h>

#include "analysis/correct_smooth.hpp"
#include "analysis/id_order.hpp"
#include "analysis/embedding_runs.hpp"
#include "analysis/embedding_store.hpp"
#include "analysis/label_counts.hpp"
#include "analysis/node_groups.hpp"
#include "core/try.hpp"
#include "store/dataset.hpp"
#include "store/props.hpp"

namespace orbel::analysis {

// Returns the property's index among the node fields. The pre-run check and the run both go
// through it, so they refuse the same inputs with the same messages.
core::Result<std::size_t> cands_property_field(ParamValues const& params, store::Dataset const& dataset) {
  std::string const property = param_text(params, "property").value_or("");
  if (property.empty())
    return std::unexpected(core::CoreError::validation("cands needs a categorical node property (param property=)"));
  auto const field = find_node_field(dataset, property);
  if (!field)
    return std::unexpected(core::CoreError::validation(fmt::format("no node property `{}` (param property=)", property)));
  if (dataset.node_props().fields()[*field].type.kind != store::PropKind::Categorical)
    return std::unexpected(core::CoreError::validation(fmt::format("`{}` is not categorical", property)));
  return *field;
}

core::Status check_cands_inputs(ParamValues const& params, store::Dataset const& dataset) {
  ORBEL_TRY_VOID(cands_property_field(params, dataset));
  return {};
}

core::Result<AnalysisResult> run_cands(RunContext const& ctx) {
  auto const& view = ctx.view;
  if (!view.dataset) return std::unexpected(core::CoreError::unsupported("a property prediction needs a dataset bundle"));
  auto const& dataset = *view.dataset;
  ORBEL_TRY(auto const field, cands_property_field(ctx.params, dataset));
  auto const& table = dataset.node_props();
  ORBEL_TRY(auto codes, store::dataset_categorical_codes(dataset, store::PropertyEntity::Nodes, field));
  std::uint64_t const n = view.arrays.node_count;
  // Makes one code per dataset node, so the loops below can index up to n; nodes added here have
  // no class.
  codes.resize(n, kNoClass);

  std::unordered_map<std::uint32_t, std::uint64_t> counted;
  // Counts run over all dataset nodes, not just those in view, so a scope does not change which
  // values become classes.
  for (std::uint32_t code : codes)
    if (code != kNoClass) ++counted[code];
  std::vector<LabelCount> order;
  order.reserve(counted.size());
  for (auto const& [code, count] : counted) order.push_back({code, count});
  // Classes by count, equal counts by the value's text, directed or not: its
  // code only says where the file first listed it.
  auto const* texts = dataset.node_props().categories(field);
  // The map yields its entries in no fixed order. Its keys are distinct, so the final comparison
  // by code leaves no ties and the class numbers come out the same each time.
  std::sort(order.begin(), order.end(), [&](LabelCount const& a, LabelCount const& b) {
    if (a.count != b.count) return a.count > b.count;
    // The size checks come first, because a code past the end of the text list would read outside
    // it; such codes fall through to the comparison by number.
    if (texts && a.label < texts->size() && b.label < texts->size() && (*texts)[a.label] != (*texts)[b.label])
      return (*texts)[a.label] < (*texts)[b.label];
    return a.label < b.label;
  });
  // The declared clamp (2–64) was applied, with its note, before the run.
  std::uint64_t const asked = param_u64(ctx.params, "classes").value_or(2);
  assert(asked >= 2 && asked <= 64);
  auto const wanted = std::clamp<std::uint64_t>(asked, 2, 64);
  // `k` is the width of the score rows and at least 2, `named` how many classes have a value
  // behind them. With 16 asked, 40 distinct values give k = 16 and named = 16; a single value
  // gives k = 2 and named = 1; none gives k = 2 and named = 0.
  auto const k = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(order.size(), 2), wanted));
  auto const named = static_cast<std::uint32_t>(std::min<std::uint64_t>(order.size(), k));
  std::unordered_map<std::uint32_t, std::uint32_t> class_of_code;
  for (std::uint32_t c = 0; c < named; ++c) class_of_code.emplace(order[c].label, c);
  // A node whose value is not among the named ones keeps kNoClass, just like a node without a
  // value, and so takes part as one to be predicted.
  std::vector<std::uint32_t> classes(n, kNoClass);
  for (std::uint64_t i = 0; i < n; ++i)
    if (auto it = class_of_code.find(codes[i]); it != class_of_code.end()) classes[i] = it->second;

  // Taken before the embedding is loaded, so that a refusal comes early. Sixteen classes on
  // 1,000,000 nodes ask for 16 × 1,000,000 × 24 = 384,000,000 bytes.
  ORBEL_TRY(auto reservation,
            core::reserve_memory(ctx.budget, std::uint64_t{k} * n * 24, "Correct & Smooth matrices"));
  auto const embedding_name = param_text(ctx.params, "embedding").value_or("fastrp");
  ORBEL_TRY(auto const embedding, load_embedding(dataset, embedding_name));
  std::vector<std::uint8_t> in_view(n);
  for (std::uint64_t i = 0; i < n; ++i) in_view[i] = view_node_in_scope(view, static_cast<std::uint32_t>(i));
  core::set_progress_stage(ctx.job.progress, "base, correct, smooth");
  // Held-out draws by node-ID place, directed data too, so that another file
  // order holds out the same nodes; each row's neighbours in that order, so
  // that the propagation's sums round alike.
  auto const id_order = node_id_order(view);
  auto const csr = rows_in_id_order(build_symmetric_csr(view), id_order);
  auto const rank = view.arrays.directed ? id_order.rank : undirected_id_ranks(view);
  // The initialisers are matched by position, so their order must follow that of the fields of
  // CorrectSmoothInput.
  CorrectSmoothInput const input{csr,
                                 embedding,
                                 in_view,
                                 classes,
                                 k,
                                 named,
                                 static_cast<float>(param_f64(ctx.params, "alpha")),
                                 param_u64(ctx.params, "iterations").value_or(0),
                                 param_u64(ctx.params, "seed").value_or(0),
                                 ctx.job.cancel.get(),
                                 rank};
  ORBEL_TRY(auto predicted, correct_and_smooth(input));

  static std::vector<std::string> const kNoNames;
  auto const* category_names = table.categories(field);
  // Class c of the prediction is order[c], so the names must be built from the same sorted list
  // that numbered the classes.
  auto names = predicted_class_names(order, named, category_names ? *category_names : kNoNames);
  std::uint64_t missing = 0, known = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    // Each condition adds 0 or 1. Nodes out of view enter neither count, and a value outside the
    // named classes counts as missing.
    missing += in_view[i] && classes[i] == kNoClass;
    known += in_view[i] && classes[i] != kNoClass;
  }

  auto result = new_analysis_result("cands", "Correct & Smooth (centroid base on FastRP)", "symmetric projection");
  // The names and labels are moved out, so neither may be read after this call.
  add_result_column(result, "label", ColumnEntity::Node, column_kind::Categorical{std::move(names)},
                    "predicted value (known values are kept as given)", ColumnValues(std::move(predicted.label)));
  std::vector<double> confidence(predicted.confidence.begin(), predicted.confidence.end());
  add_result_column(result, "confidence", ColumnEntity::Node, column_kind::Numeric{},
                    "share of the predicted class in the smoothed scores", ColumnValues(std::move(confidence)));
  result = with_stat(std::move(result), "base_accuracy", predicted.base_accuracy);
  result = with_stat(std::move(result), "accuracy", predicted.accuracy);
  result = with_stat(std::move(result), "held_out", static_cast<double>(predicted.held_out));
  // Reports the width k, so a property with a single value shows 2 here.
  result = with_stat(std::move(result), "classes", k);
  result = with_stat(std::move(result), "missing", static_cast<double>(missing));
  json_object_insert(result.meta.summary, "embedding", json::Value(embedding_name));
  if (known == 0)
    add_summary_note(result.meta.summary,
                     fmt::format("no node in view has a value of `{}`: nothing was predicted, and no confidence is given",
                                 param_text(ctx.params, "property").value_or("")));
  return result;
}

}  // namespace orbel::analysis
