#pragma once
// The query engine: the four read-only questions an agent may ask about a
// frozen scope (one node, the edges around a node, a page of nodes with
// chosen columns, the k best nodes by a column), answered as a small table
// of scalar cells. It reads only the opened dataset, the scope's sets and
// stored results, so it runs on a thread of its own.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control/columns.hpp"
#include "control/profile_table.hpp"
#include "control/scope.hpp"
#include "control_api/error.hpp"
#include "control_api/profile.hpp"
#include "control_api/query_args.hpp"
#include "control_api/work_answers.hpp"
#include "store/dataset.hpp"

namespace orbel::control {

inline constexpr std::size_t kClipCharacters = 512;
inline constexpr std::size_t kLabelSearchLimit = 50;
inline constexpr std::size_t kMaxCandidates = 20;
inline constexpr std::uint32_t kMaxTopK = 1000;
inline constexpr std::size_t kMaxTableColumns = 32;

// One answer, or the one error that ended the question; nothing is changed.
std::expected<control_api::QueryData, control_api::ControlError> run_query(store::Dataset const& dataset,
                                                                           FrozenScope const& scope,
                                                                           control_api::Query const& query,
                                                                           control_api::Profile const& profile);

// What the "agent-query" thread owns: shared read-only inputs and the call's
// reply channel.
struct QueryPackage {
  store::DatasetHandle dataset;
  ScopeHandle scope;
  control_api::Query query;
  ProfileEntry profile;
  ReplyContext reply;
};

// Body of the "agent-query" thread: runs the question and sends its envelope
// (the answer, or the error) on the reply channel.
void query_thread(QueryPackage package);

// The text cut to its first 512 characters (code points) followed by "…" when
// it is longer.
std::string clip_text(std::string_view text);

// The label cells of the rows; all null without a label column.
std::expected<std::vector<control_api::Cell>, control_api::ControlError> label_cells(
    std::optional<ColumnSource> const& label, store::Dataset const& dataset, std::span<const std::uint32_t> rows);

}  // namespace orbel::control
