// The update check, the label loader and the preview worker.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/jobs/auxiliary.hpp"
#include "app/render/preview_worker.hpp"
#include "app/support/test_home.hpp"

namespace orbel::app {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits up to 60 seconds for one message. On a timeout it records a failure and still returns a
// Finished message, so a caller that then asks for another payload type with std::get gets an
// exception instead of hanging, and one that expects Finished has already failed.
JobMsg next(JobReceiver& rx) {
  auto m = rx.receive_for(60s);
  if (!m) {
    ADD_FAILURE() << "no message";
    return JobMsg(msg::Finished{});
  }
  return std::move(*m);
}

constexpr char const* kFeed = R"({"version": "1.5.0", "url": "https://example.org/orbel", "notes": "faster"})";

TEST(UpdateCheck, CurlArgumentsAndOutcomes) {
  auto& home = test::TestHome::get();
  struct Case {
    char const* name;
    int status;
    std::string out;
    std::string script;
    std::variant<viewmodel::Release, std::string> want;
  };
  // Each case gives curl's exit status, its standard output, an optional script for its error
  // text, and the Release or the sentence expected. Status 22 alone does not say which HTTP error
  // occurred, so the 404 has to come from the error text, here with leading blanks and an empty
  // last line.
  Case const cases[] = {
      {"a good feed", 0, std::string(kFeed) + "\n", "",
       viewmodel::Release{"1.5.0", "https://example.org/orbel", "faster"}},
      {"the server answers with an error: its status in words", 22, "",
       "printf '  curl: (22) The requested URL returned error: 404\\n\\n' >&2\n",
       std::string("the update server answered with an error (HTTP 404)")},
      {"no name lookup", 6, "", "", std::string("the update server's name could not be looked up; check the network connection")},
      {"no connection", 7, "", "", std::string("the update server could not be reached; check the network connection")},
      {"no answer in time", 28, "", "", std::string("the update server did not answer within 20 seconds")},
      {"no secure connection", 60, "", "", std::string("no secure connection to the update server could be made")},
      {"a status without words", 99, "", "", std::string("curl ended with status 99")},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting for each case keeps calls("curl") down to this case's single call, which the count
    // below relies on.
    home.reset();
    home.answer("curl", c.status, c.out);
    if (!c.script.empty()) home.answer_script("curl", c.script);
    auto got = fetch_release("Orbel/1.4.0 (linux)", "https://example.org/feed.json");
    EXPECT_EQ(got, c.want);
    auto calls = home.calls("curl");
    ASSERT_EQ(calls.size(), 1u);
    // The exact argument list is checked: -f makes an HTTP error an exit status, --max-time 20
    // matches the 20 seconds named in the timeout sentence, and =https permits no other protocol.
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-fsSL", "--max-time", "20", "--proto", "=https", "-A",
                                                       "Orbel/1.4.0 (linux)", "https://example.org/feed.json"}));
  }
  home.reset();
  // Valid JSON followed by more text must be refused as a whole. Only the start of the sentence is
  // compared, since the rest is the parser's own wording.
  home.answer("curl", 0, std::string(kFeed) + " trailing");
  auto trailing = fetch_release(update_user_agent(), "https://example.org/feed.json");
  ASSERT_TRUE(std::holds_alternative<std::string>(trailing));
  EXPECT_TRUE(std::get<std::string>(trailing).starts_with("unreadable update feed: ")) << std::get<std::string>(trailing);
  EXPECT_EQ(update_user_agent(), "Orbel/1.4.0 (linux)");
}

TEST(UpdateCheck, CurlMissingFromPath) {
  auto const empty = test::TestHome::get().root() / "nothing";
  fs::create_directories(empty);
  // Copied into a string because setenv may invalidate the pointer getenv returns. PATH is put
  // back before the first assertion, so a failing ASSERT cannot leave later tests without their
  // programs.
  std::string const path = std::getenv("PATH");
  ::setenv("PATH", empty.c_str(), 1);
  auto got = fetch_release(update_user_agent(), "https://example.org/feed.json");
  ::setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(std::holds_alternative<std::string>(got));
  EXPECT_EQ(std::get<std::string>(got), "curl, which Orbel checks for updates with, is not installed");
}

// A failed lookup (status 6) is still a completed check: the failure travels as text inside
// UpdateOutcome, Finished follows it, and the progress state reads succeeded. The order of the two
// messages is part of what is tested.
TEST(UpdateCheck, JobEndsDoneWithItsOutcomeEvenOnFailure) {
  auto& home = test::TestHome::get();
  home.reset();
  home.answer("curl", 6);
  auto [tx, rx] = core::make_queue<JobMsg>();
  JobList list(tx);
  auto handle = spawn_update_check_job(list, update_user_agent(), "https://example.org/feed.json");
  auto outcome = next(rx);
  ASSERT_TRUE(std::holds_alternative<msg::UpdateOutcome>(outcome.payload));
  EXPECT_TRUE(std::holds_alternative<std::string>(std::get<msg::UpdateOutcome>(outcome.payload).outcome));
  EXPECT_TRUE(std::holds_alternative<msg::Finished>(next(rx).payload));
  EXPECT_EQ(core::progress_snapshot(handle.progress).state, core::kProgressSucceeded);
}

TEST(LabelLoader, LabelsOrReleasedNodes) {
  auto [tx, rx] = core::make_queue<JobMsg>();
  // Row 3 has a label and row 9 has none. The reply must carry both nodes in the order asked, with
  // the epoch 5 passed in, so a missing label arrives as an empty optional and is not dropped.
  spawn_label_loader(tx, 5, {3, 9}, [](std::span<const std::uint64_t> rows) {
    std::vector<std::pair<std::uint64_t, std::optional<std::string>>> out;
    for (auto r : rows) out.emplace_back(r, r == 3 ? std::optional<std::string>("three") : std::nullopt);
    return core::Result<decltype(out)>(out);
  });
  auto loaded = next(rx);
  auto const& labels = std::get<msg::LabelsLoaded>(loaded.payload);
  EXPECT_EQ(labels.epoch, 5u);
  ASSERT_EQ(labels.labels.size(), 2u);
  EXPECT_EQ(labels.labels[0], (std::pair<std::uint32_t, std::optional<std::string>>{3, "three"}));
  EXPECT_EQ(labels.labels[1], (std::pair<std::uint32_t, std::optional<std::string>>{9, std::nullopt}));

  spawn_label_loader(tx, 5, {4, 7}, [](std::span<const std::uint64_t>)
                         -> core::Result<std::vector<std::pair<std::uint64_t, std::optional<std::string>>>> {
    // A failed fetch yields two messages: Failed with the "labels: " prefix, then LabelsLoaded
    // naming the requested nodes 4 and 7 without labels, which releases them.
    return std::unexpected(core::CoreError::message("shard 2 is missing"));
  });
  EXPECT_EQ(std::get<msg::Failed>(next(rx).payload).text, "labels: shard 2 is missing");
  auto released = std::get<msg::LabelsLoaded>(next(rx).payload);
  ASSERT_EQ(released.labels.size(), 2u);
  EXPECT_EQ(released.labels[0].first, 4u);
  EXPECT_FALSE(released.labels[0].second);
  EXPECT_EQ(released.labels[1].first, 7u);
}

// A renderer that waits for permission on its first render, records every
// generation it renders, and fails or stops on request.
class FakeRenderer : public PreviewRenderer {
 public:
  // State shared by the test and the renderer on the worker's side. The mutex guards every field,
  // and changed is notified both when a render is recorded and when the test lifts the hold.
  struct Control {
    std::mutex mutex;
    std::condition_variable changed;
    // The test clears this once and does not set it again, so only the first render blocks on it.
    bool hold_first = true;
    std::vector<std::uint64_t> rendered;
    bool fail = false;
    bool wait_for_stop = false;
  };
  explicit FakeRenderer(std::shared_ptr<Control> c) : c_(std::move(c)) {}
  core::Result<std::shared_ptr<PreviewFrame const>> render(PreviewRequest const& request,
                                                           std::function<bool()> const& stop) override {
    std::unique_lock lock(c_->mutex);
    // Recorded before any waiting, so wait_rendered can return while this render is still in
    // progress.
    c_->rendered.push_back(request.generation);
    c_->changed.notify_all();
    if (c_->hold_first) c_->changed.wait(lock, [&] { return !c_->hold_first; });
    if (c_->fail) return std::unexpected(core::CoreError::message("shader failed"));
    if (c_->wait_for_stop) {
      // The mutex is released before polling, because the test has to take it to change the flags
      // while this render runs. From here only stop() ends the loop; clearing wait_for_stop has no
      // effect on it.
      lock.unlock();
      while (!stop()) std::this_thread::sleep_for(1ms);
      return std::unexpected(core::CoreError::cancelled());
    }
    auto frame = std::make_shared<PreviewFrame>();
    frame->info.seq = request.generation;  // the generation it was rendered for
    return frame;
  }

 private:
  std::shared_ptr<Control> c_;
};

TEST(PreviewWorker, CoalescesSkipsStaleStopsEarlyAndReportsErrors) {
  auto control = std::make_shared<FakeRenderer::Control>();
  auto [tx, rx] = core::make_queue<JobMsg>();
  // The worker gets its renderer from this factory, so the test never holds the renderer itself
  // and steers it through the captured control.
  auto worker = spawn_preview_worker(tx, 0, [control]() -> core::Result<std::unique_ptr<PreviewRenderer>> {
    return std::make_unique<FakeRenderer>(control);
  });
  ASSERT_TRUE(worker) << worker.error();
  auto request = [&](std::uint64_t generation) {
    // The generation is stored before the request is sent; in the other order the worker could
    // receive a request that does not yet match the current generation and skip it.
    worker->generation->store(generation);
    worker->requests.send(PreviewRequest{generation, 1, nullptr});
  };
  auto wait_rendered = [&](std::size_t n) {
    std::unique_lock lock(control->mutex);
    control->changed.wait(lock, [&] { return control->rendered.size() >= n; });
  };
  request(1);
  // Render 1 must have begun before more requests are sent, otherwise it could itself be replaced
  // by a newer one.
  wait_rendered(1);
  // Three requests while the first renders: only the newest is rendered.
  request(2);
  request(3);
  request(4);
  {
    std::lock_guard lock(control->mutex);
    control->hold_first = false;
  }
  control->changed.notify_all();
  // Frame 1 is still delivered although the generation has reached 4 by then. The next frame is 4,
  // so requests 2 and 3 gave none.
  EXPECT_EQ(std::get<msg::PreviewRendered>(next(rx).payload).frame->info.seq, 1u);
  EXPECT_EQ(std::get<msg::PreviewRendered>(next(rx).payload).frame->info.seq, 4u);

  // A request whose generation has moved on is skipped.
  worker->generation->store(6);
  // Sent directly because request() would also set the generation back to 5. With the generation
  // already at 6 this request is stale, and the next frame must be 6.
  worker->requests.send(PreviewRequest{5, 1, nullptr});
  request(6);
  EXPECT_EQ(std::get<msg::PreviewRendered>(next(rx).payload).frame->info.seq, 6u);

  // An early stop sends nothing; an error sends "preview: ...".
  {
    std::lock_guard lock(control->mutex);
    control->wait_for_stop = true;
  }
  request(7);
  // The fourth entry is generation 7, after 1, 4 and 6. The renderer holds the mutex from
  // recording it until it has read wait_for_stop, so the flag changes below cannot reach render 7
  // and apply to render 8 only.
  wait_rendered(4);
  {
    std::lock_guard lock(control->mutex);
    control->wait_for_stop = false;
    control->fail = true;
  }
  // Moving the generation to 8 is what stops render 7. The next message is the failure of 8, which
  // shows that the stopped render sent nothing.
  request(8);
  EXPECT_EQ(std::get<msg::Failed>(next(rx).payload).text, "preview: shader failed");
  std::lock_guard lock(control->mutex);
  // The full record confirms that 2, 3 and 5 never reached the renderer, while the stopped 7 and
  // the failed 8 did.
  EXPECT_EQ(control->rendered, (std::vector<std::uint64_t>{1, 4, 6, 7, 8}));
  worker->stop();
}

}  // namespace
}  // namespace orbel::app
