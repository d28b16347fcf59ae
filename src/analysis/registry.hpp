#pragma once
// The analysis interface and the fixed registry of the 35 analyses. The
// registry's order is the order of every catalogue and of the names listed
// by "unknown analysis"; it never changes at run time. Analyses are
// stateless, so one shared instance serves all threads.
//
// Wiring a kernel: write its run adapter as a plain function
//   core::Result<AnalysisResult> run_<name>(RunContext const& ctx);
// in the kernel's own adapter file and list it in the table of runs.cpp.
// Catalogue entries without a run fail with "analysis `{}` is not available
// yet" (see analysis_available).

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/graph_view.hpp"
#include "analysis/params.hpp"
#include "analysis/result.hpp"
#include "core/budget.hpp"
#include "core/error.hpp"
#include "core/job.hpp"

namespace orbel::analysis {

// What the dataset must offer; the value is the requirement's code.
enum class Requirement : std::uint8_t { DirectedGraph = 0, WeightRole = 1, TimeRole = 2, EdgeTypeRole = 3 };

// Where a run request came from. Parameters that reach outside the bundle
// (a warm start naming another bundle's path) are honoured only from the
// command line; stored files and agents are confined to the bundle.
enum class RequestOrigin : std::uint8_t { CommandLine, StoredFile, Agent };

// Borrowed by `run` for the duration of the call.
struct RunContext {
  GraphView const& view;
  ParamValues const& params;
  core::JobHandle const& job;  // progress cell and cancellation flag
  core::MemoryBudget const& budget;
  RequestOrigin origin = RequestOrigin::Agent;
  // The name the result is stored under; empty for the analysis's own. A
  // run that stores more than its result (FastRP's embedding) keys it so.
  std::string_view result_name = {};
};

// A column a run stores, declared so that a reference to a result an earlier
// run of the same command will store is checked before that run: `name`
// exact, or every name with that prefix when it ends in '*'. The first
// entry is the column a reference without "/column" names.
// The view a run will see, built on first call (a check that needs the data
// asks for it; one that does not never pays for it).
using PlannedView = std::function<core::Result<GraphView const*>()>;

// For a wildcard column: whether the run with these parameters stores the
// column of this suffix (the part after the prefix), so that a reference to
// one the run cannot store is refused before anything runs. Null: any suffix.
using WildcardSuffixes = core::Result<bool> (*)(std::string_view suffix, ParamValues const& params,
                                                PlannedView const& view);

struct OutputColumn {
  std::string_view name;
  ColumnEntity entity = ColumnEntity::Node;
  bool numeric = true;  // false: a partition, a category or a mask
  WildcardSuffixes suffixes = nullptr;
  // When a numeric column may hold no value at all (every entry NaN), in
  // words for the result's note; empty: never, and a run that stores it so
  // is refused (finite_outputs.hpp).
  std::string_view empty_when = {};
  // The values are node rows (a leaf's hub): every surface that shows or
  // writes one names the node by its ID, so that it reads alike whatever
  // order the file listed the nodes in. A negative value or one past the
  // last node is no node.
  bool node_rows = false;
};

class Analysis {
 public:
  virtual ~Analysis() = default;
  virtual std::string_view name() const = 0;
  virtual std::string_view title() const = 0;
  virtual std::string_view description() const = 0;
  // A new list on every call, in declaration order.
  virtual std::vector<ParamSpec> params() const { return {}; }
  // Analyses whose stored results this one reads.
  virtual std::span<const std::string_view> dependencies() const { return {}; }
  virtual std::span<const Requirement> requirements() const { return {}; }
  // The columns a run stores, in the order it stores them.
  virtual std::span<const OutputColumn> outputs() const { return {}; }
  virtual bool standard() const { return false; }
  virtual bool experimental() const { return false; }
  virtual core::Result<AnalysisResult> run(RunContext const& context) const = 0;
};

using AnalysisList = std::span<Analysis const* const>;

// The 35 entries in catalogue order.
AnalysisList analysis_registry();
// Exact, byte-wise: the first entry whose name equals `name`, or null.
Analysis const* registry_find(std::string_view name);
Analysis const* registry_find(AnalysisList registry, std::string_view name);

// ---- Runs of the catalogue entries (runs.cpp) ---------------------------------

using AnalysisRunFn = core::Result<AnalysisResult> (*)(RunContext const&);
// The run adapter built for a registry name, or null while its kernel is not built.
AnalysisRunFn find_analysis_run(std::string_view name);
// Whether `run` of the named catalogue entry does more than refuse with
// "analysis `{}` is not available yet".
bool analysis_available(Analysis const& analysis);

// The check of what a run needs from the dataset beyond names and ranges
// (seed IDs that exist, a property of the right kind), so that a command
// running several analyses refuses before the first one runs and stores its
// result. The run makes the same check itself.
using AnalysisInputCheckFn = core::Status (*)(ParamValues const&, store::Dataset const&);
// The named entry's check, or null when it has none.
AnalysisInputCheckFn find_analysis_input_check(std::string_view name);

}  // namespace orbel::analysis
