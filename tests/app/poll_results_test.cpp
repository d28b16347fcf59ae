// The poller's handling of job results, as a table of messages applied to a
// prepared state over a four-node bundle.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <algorithm>

#include "analysis/result_store.hpp"
#include "app/jobs/view_jobs.hpp"
#include "app/state/app_state.hpp"
#include "core/fd_io.hpp"
#include "render/scene.hpp"
#include "store/manifest.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "layout/test_bundle.hpp"

namespace orbel::app {
namespace {

// Puts job messages on the result queue of a freshly built AppState, polls once and checks what
// the poll left in the workspace, the notices, the import dialog and the job list. Most messages
// carry the epoch of the workspace they were made for, and many also a generation or a query text;
// a mismatch must keep the carried result out. Both tables build their state anew for each case,
// since a poll changes it. The second table also lets a case alter the state and send several
// messages before the poll.
std::shared_ptr<analysis::BitSet const> bits(std::uint64_t len, std::vector<std::uint64_t> const& set) {
  auto b = analysis::bitset_with_len(len);
  for (auto i : set) analysis::bitset_insert(b, i);
  return std::make_shared<analysis::BitSet const>(std::move(b));
}

class PollResults : public layout::testing::TempBundles {
 protected:
  // Resetting the test home first keeps results and session files written by one case from being
  // found by the next. The values set below are what the messages are matched against.
  std::unique_ptr<AppState> prepared() {
    test::TestHome::get().reset();
    auto state = std::make_unique<AppState>(no_resources());
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    // Node ids run from 0 to 3 and edge ids from 0 to 2, so the hit 99, the node 9 and the edge 7
    // sent further down lie outside this dataset.
    ws.dataset = bundle(4, {{0, 1}, {1, 2}, {2, 3}}, {1, 2, 3, 4});
    ws.filter_generation = 5;
    ws.search_text = "ab";
    ws.search_hits = {2};
    state->workspace = std::move(ws);
    return state;
  }
};

TEST_F(PollResults, MessagesOnAPreparedState) {
  struct Case {
    std::string name;
    // Takes the epoch as an argument because the table is built before any workspace exists; the
    // loop passes in the epoch of the state it has just prepared.
    std::function<JobMsg(Epoch)> message;
    std::function<void(AppState const&)> check;
  };
  auto notices = [](AppState const& s) {
    std::vector<std::string> out;
    for (auto const& n : s.notices) out.push_back((n.is_error ? "E " : "I ") + n.text);
    return out;
  };
  using Strings = std::vector<std::string>;
  auto masks = [](std::uint64_t shown, std::shared_ptr<analysis::BitSet const> edges,
                  std::shared_ptr<analysis::BitSet const> baseline) {
    auto m = std::make_shared<render::DisplayMasks>();
    // The mask has two nodes whatever count is passed as shown. The case with 3 therefore proves
    // that the notice takes its number from a carried count and not from the bits set here.
    m->node_mask = bits(4, {0, 1});
    m->shown = shown;
    m->edge_selection = std::move(edges);
    m->baseline = std::move(baseline);
    return std::shared_ptr<render::DisplayMasks const>(std::move(m));
  };
  Case const cases[] = {
      {"stale epoch", [&](Epoch e) { return JobMsg(msg::FilterEvaluated{e + 1000, masks(2, {}, {}), 2, 5}); },
       [&](AppState const& s) {
         EXPECT_TRUE(s.notices.empty());
         EXPECT_FALSE(s.workspace->display_filter);
       }},
      {"stale filter generation", [&](Epoch e) { return JobMsg(msg::FilterEvaluated{e, masks(2, {}, {}), 2, 4}); },
       [&](AppState const& s) {
         // The epoch is right here; generation 4 against the workspace's 5 is enough for the
         // refusal, so a slow answer to an earlier filter cannot replace a newer one.
         EXPECT_TRUE(s.notices.empty());
         EXPECT_FALSE(s.workspace->display_filter);
       }},
      {"filter without edge masks", [&](Epoch e) { return JobMsg(msg::FilterEvaluated{e, masks(2, {}, {}), 2, 5}); },
       [&](AppState const& s) {
         EXPECT_EQ(notices(s), (Strings{"I filter shows 2 of 4 nodes"}));
         EXPECT_TRUE(s.workspace->display_filter);
         EXPECT_TRUE(s.workspace->packet_dirty);
         EXPECT_TRUE(s.workspace->node_columns_dirty);
       }},
      {"filter with edge and baseline masks",
       [&](Epoch e) { return JobMsg(msg::FilterEvaluated{e, masks(3, bits(3, {0, 2}), bits(3, {1})), 3, 5}); },
       [&](AppState const& s) {
         // The edge selection has bits 0 and 2 set out of length 3, which gives 2 of 3. The
         // baseline has the single bit 1, is told without a total and takes the singular.
         EXPECT_EQ(notices(s),
                   (Strings{"I filter shows 3 of 4 nodes; edge selection keeps 2 of 3 edges; baseline has 1 edge"}));
       }},
      {"import rejected", [](Epoch) { return JobMsg(msg::ImportRejected{"bad row 3"}); },
       [&](AppState const& s) {
         // This message has no epoch, so it is not tied to a workspace. The dialog gets the same
         // reason as the notice, with advice added, and is shown.
         EXPECT_EQ(notices(s), (Strings{"E import rejected: bad row 3"}));
         EXPECT_EQ(s.import_dialog.error,
                   "Import rejected: bad row 3\n\nNothing was published; an existing dataset at the destination is "
                   "unchanged. Adjust the input or the error policies and import again.");
         EXPECT_TRUE(s.show_import_dialog);
       }},
      {"search hits: repeats and out-of-range dropped",
       [](Epoch e) { return JobMsg(msg::SearchHits{e, "ab", 0, "name", {3, 2, 99, 0, 3}}); },
       [](AppState const& s) {
         // Of 3, 2, 99, 0, 3 the 99 is beyond the four nodes, the 2 is already held and the last 3
         // is a repeat. The held 2 stays in front, and 3 and 0 follow in the order they arrived.
         EXPECT_EQ(s.workspace->search_hits, (std::vector<std::uint32_t>{2, 3, 0}));
         EXPECT_EQ(s.workspace->search_fields, (std::vector<std::string>{"name"}));
       }},
      {"search hits of another query", [](Epoch e) { return JobMsg(msg::SearchHits{e, "abc", 0, "name", {3}}); },
       [](AppState const& s) {
         EXPECT_EQ(s.workspace->search_hits, (std::vector<std::uint32_t>{2}));
         EXPECT_TRUE(s.workspace->search_fields.empty());
       }},
      {"shortest path found",
       [](Epoch e) { return JobMsg(msg::ShortestPathFound{e, msg::ShortestPathFound::Path{{0, 1, 2}, {0, 1}}, 0, 2}); },
       [](AppState const& s) {
         ASSERT_TRUE(s.workspace->focus);
         EXPECT_EQ(s.workspace->focus->summary, "shortest path (2 hops)");
         EXPECT_EQ(s.workspace->focus->query.kind, FocusQuery::Kind::Path);
         EXPECT_EQ(s.workspace->focus->query.to, 2u);
         EXPECT_EQ(s.workspace->focus->nodes.size(), 3u);
         EXPECT_EQ(s.workspace->focus->edges, (std::vector<std::uint32_t>{0, 1}));
         EXPECT_FALSE(s.workspace->focus->truncated);
         auto const& overlay = s.workspace->focus_overlay;
         ASSERT_TRUE(overlay);
         EXPECT_TRUE(overlay->found);
         EXPECT_EQ(overlay->edges, (std::vector<std::uint32_t>{0, 1}));
       }},
      {"shortest path through an edge of another dataset",
       [](Epoch e) { return JobMsg(msg::ShortestPathFound{e, msg::ShortestPathFound::Path{{0, 1, 2}, {0, 7}}, 0, 2}); },
       [](AppState const& s) {
         // All three nodes exist, but edge 7 does not, and one bad id drops the whole answer,
         // overlay included; nothing is shown in part.
         EXPECT_FALSE(s.workspace->focus);
         EXPECT_FALSE(s.workspace->focus_overlay);
       }},
      {"shortest path over budget is an answer without focus",
       [](Epoch e) { return JobMsg(msg::ShortestPathFound{e, msg::ShortestPathFound::BudgetExceeded{77}, 0, 3}); },
       [](AppState const& s) {
         // No path means nothing to focus on, yet the overlay is set with found false and the 77
         // visited. That tells this outcome apart from a refused answer, where the overlay stays
         // unset.
         EXPECT_FALSE(s.workspace->focus);
         auto const& overlay = s.workspace->focus_overlay;
         ASSERT_TRUE(overlay);
         EXPECT_FALSE(overlay->found);
         EXPECT_EQ(overlay->over_budget_visited, 77u);
       }},
      {"shortest path through a node of another dataset",
       [](Epoch e) { return JobMsg(msg::ShortestPathFound{e, msg::ShortestPathFound::Path{{0, 9, 2}}, 0, 2}); },
       [](AppState const& s) {
         EXPECT_FALSE(s.workspace->focus);
         EXPECT_FALSE(s.workspace->focus_overlay);
       }},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = prepared();
    state->result_tx.send(c.message(state->workspace->epoch));
    // The return value says that messages were taken from the queue, not that they changed
    // anything: it is true for the stale cases too.
    EXPECT_TRUE(poll_job_results(*state));
    c.check(*state);
  }
}

// Style columns, packets, saved results and group edge counts, each applied
// only for the scene, style and generations now shown.
TEST_F(PollResults, StylePacketAndResultMessages) {
  // Adds a scene and a style to the prepared workspace. The generations differ from one another
  // (scene 7, style 3, group edges 2), so a check against the wrong counter would show up as a
  // message wrongly refused or accepted.
  auto prepared_view = [&] {
    auto state = prepared();
    auto& ws = *state->workspace;
    auto positions = std::make_shared<render::Positions const>(render::Positions{{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    auto scene = render::build_scene(ws.dataset, positions, 7);
    EXPECT_TRUE(scene);
    ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
    auto columns = std::make_shared<render::StyleMapping>();
    columns->revision = 3;
    ws.style_columns = columns;
    ws.style_generation = 3;
    ws.style_pending = true;
    ws.meta_edges_generation = 2;
    return state;
  };
  auto style = [](std::uint64_t revision) {
    auto columns = std::make_shared<render::StyleMapping>();
    columns->revision = revision;
    auto outcome = std::make_shared<StyleOutcome>();
    outcome->columns = std::move(columns);
    return std::shared_ptr<StyleOutcome const>(std::move(outcome));
  };
  auto packet = [](std::uint64_t scene, std::uint64_t revision, std::uint64_t masks, bool aggregate) {
    auto p = std::make_shared<render::VisiblePacket>();
    p->scene_generation = scene;
    p->mapping_revision = revision;
    p->masks_generation = masks;
    p->node_ids = {1, 2};
    // This flag alone asks for the aggregation job. The wanted depth below is set in every packet,
    // including those that must start no job.
    p->stats.agg_edges_pending = aggregate;
    p->stats.agg_depth_wanted = 2;
    return std::shared_ptr<render::VisiblePacket const>(std::move(p));
  };
  // Used by both group edge cases, so the check can compare pointers: the workspace must hold this
  // very object, not an equal one.
  auto counts = std::make_shared<GroupEdgeCounts const>();
  struct Case {
    std::string name;
    std::function<void(AppState&)> send;
    std::function<void(AppState const&)> check;
  };
  auto jobs = [](AppState const& s) {
    std::vector<std::string> out;
    for (auto const& j : s.job_list.jobs()) out.push_back(core::progress_snapshot(j.progress).label);
    return out;
  };
  using Strings = std::vector<std::string>;
  Case const cases[] = {
      {"an overtaken style", [&](AppState& s) { s.result_tx.send(msg::StyleResolved{s.workspace->epoch, style(2)}); },
       [&](AppState const& s) {
         EXPECT_TRUE(s.workspace->style_pending);
         EXPECT_FALSE(s.workspace->style_dirty);
       }},
      {"the latest style", [&](AppState& s) { s.result_tx.send(msg::StyleResolved{s.workspace->epoch, style(3)}); },
       [&](AppState const& s) {
         EXPECT_FALSE(s.workspace->style_pending);
         EXPECT_TRUE(s.workspace->style_dirty && s.workspace->node_columns_dirty && s.workspace->packet_dirty);
       }},
      {"packets of another scene, style or filter",
       [&](AppState& s) {
         Epoch const e = s.workspace->epoch;
         // Each packet is wrong in one number only: scene 6 for 7, revision 2 for 3, masks 5 for
         // 0. The 5 equals the filter generation, yet it is refused because no filter has been
         // applied to this workspace.
         s.result_tx.send(msg::PacketBuilt{e, packet(6, 3, 0, false)});
         s.result_tx.send(msg::PacketBuilt{e, packet(7, 2, 0, false)});
         s.result_tx.send(msg::PacketBuilt{e, packet(7, 3, 5, false)});
       },
       [&](AppState const& s) {
         EXPECT_FALSE(s.workspace->packet);
         EXPECT_FALSE(s.workspace->packet_ready);
       }},
      {"the packet shown, with a node set",
       [&](AppState& s) {
         s.workspace->node_set = bits(4, {1});
         s.result_tx.send(msg::PacketBuilt{s.workspace->epoch, packet(7, 3, 0, false)});
       },
       [&](AppState const& s) {
         ASSERT_TRUE(s.workspace->packet);
         EXPECT_TRUE(s.workspace->packet_ready);
         EXPECT_TRUE(s.workspace->labels_dirty);
         // The summary counts the packet's ids, 1 and 2; the node set with its single node does
         // not reduce it.
         EXPECT_EQ(s.workspace->packet_summary->node_count, 2u);
         EXPECT_TRUE(jobs(s).empty());
       }},
      {"aggregation asked for twice starts one job",
       [&](AppState& s) {
         // Both packets are queued before the poll, so the second must not start another job
         // beside the one started for the first. The packet is shown meanwhile; it does not wait
         // for the edges.
         s.result_tx.send(msg::PacketBuilt{s.workspace->epoch, packet(7, 3, 0, true)});
         s.result_tx.send(msg::PacketBuilt{s.workspace->epoch, packet(7, 3, 0, true)});
       },
       [&](AppState const& s) {
         EXPECT_EQ(jobs(s), Strings{"aggregate edges"});
         EXPECT_TRUE(s.workspace->packet);
       }},
      {"a saved result the style waits for",
       [&](AppState& s) {
         s.pending_color_result = "score";
         // The session has to be open before the poll, because the completion line checked below
         // goes into its file.
         start_session(s.history, *s.workspace->dataset);
         s.result_tx.send(msg::ResultSaved{s.workspace->epoch, "score"});
       },
       [&](AppState const& s) {
         // The style job it starts may end within the same poll (its result
         // is missing here), so its notice can follow the completion's.
         EXPECT_TRUE(std::ranges::any_of(s.notices, [](auto const& n) { return n.text == "analysis `score` completed"; }));
         // The saved result answers the waiting colour choice: the name is cleared, the colour
         // source and log scale are set, the generation goes from 3 to 4 and one style job starts.
         EXPECT_FALSE(s.pending_color_result);
         EXPECT_EQ(s.workspace->style.color.source, render::MappingSource::analysis("score"));
         EXPECT_EQ(s.workspace->style.color.scale, render::ScaleKind::Log);
         EXPECT_EQ(s.workspace->style_generation, 4u);
         EXPECT_EQ(jobs(s), Strings{"style"});
         ASSERT_TRUE(s.history.session_file);
         std::string text;
         ASSERT_TRUE(core::read_file_text(s.history.session_file->path().c_str(), text));
         // No stored result of that name: no fingerprint.
         EXPECT_TRUE(text.ends_with("# analysis `score` completed · fingerprint -\n")) << text;
       }},
      {"changed results are listed again",
       [&](AppState& s) {
         // Saved straight to the store, past any job, so the workspace learns of it only through
         // the message. It carries the id of this dataset and one value for each of the four
         // nodes.
         auto result = analysis::new_analysis_result("fresh", "test", "none");
         result.meta.dataset_id = s.workspace->dataset->manifest().dataset_id;
         analysis::add_result_column(result, "v", analysis::ColumnEntity::Node, analysis::column_kind::Numeric{}, "",
                                     std::vector<double>(4, 1.0));
         ASSERT_TRUE(analysis::save_result(*s.workspace->dataset, result));
         s.result_tx.send(msg::ResultsChanged{s.workspace->epoch});
       },
       [&](AppState const& s) { EXPECT_EQ(s.workspace->stored_results, Strings{"fresh"}); }},
      {"a version comparison restarts the filter",
       [&](AppState& s) { s.result_tx.send(msg::VersionsCompared{s.workspace->epoch, nullptr}); },
       [&](AppState const& s) {
         // Moving from 5 to 6 makes any evaluation still running for generation 5 stale, as in the
         // first table, so it cannot bring back a result from before the comparison.
         EXPECT_EQ(s.workspace->filter_generation, 6u);
         EXPECT_FALSE(s.workspace->display_filter);  // nothing filters without a comparison
       }},
      {"search hits ask for their labels, answered or not",
       [&](AppState& s) {
         // A label field is set so that hits have something to load. The message is for another
         // query, so its hit 1 is refused and only the held hit 2 may be asked for.
         s.workspace->style.label_field = "rank";
         s.result_tx.send(msg::SearchHits{s.workspace->epoch, "other", 0, "name", {1}});
       },
       [&](AppState const& s) {
         // The hit held before is asked for; its loader may already have answered within the same poll.
         auto const& ws = *s.workspace;
         if (ws.labels.contains(2)) {
           EXPECT_TRUE(ws.label_requests.empty());
         } else {
           EXPECT_EQ(ws.label_requests, (std::unordered_set<std::uint32_t>{2}));
         }
       }},
      {"group edge counts of an older request",
       [&](AppState& s) { s.result_tx.send(msg::GroupEdgesCounted{s.workspace->epoch, counts, 1}); },
       [&](AppState const& s) { EXPECT_FALSE(s.workspace->meta_edges); }},
      {"group edge counts of the latest request",
       [&](AppState& s) { s.result_tx.send(msg::GroupEdgesCounted{s.workspace->epoch, counts, 2}); },
       [&](AppState const& s) { EXPECT_EQ(s.workspace->meta_edges, counts); }},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = prepared_view();
    c.send(*state);
    EXPECT_TRUE(poll_job_results(*state));
    c.check(*state);
  }
}

// An empty queue gives false and a message without content gives true, so a caller can tell that
// something arrived even when no notice was added.
TEST_F(PollResults, OnlyFinishedStillCountsAsArrived) {
  auto state = prepared();
  EXPECT_FALSE(poll_job_results(*state));
  state->result_tx.send(msg::Finished{});
  EXPECT_TRUE(poll_job_results(*state));
  EXPECT_TRUE(state->notices.empty());
}

}  // namespace
}  // namespace orbel::app
