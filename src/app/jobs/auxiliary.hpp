#pragma once
// The threads beside the jobs: the update check (a job) and two workers
// without handles, the label loader (one run) and the render preview worker
// (a loop). The packet builder lives with the central state that starts it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/jobs/job_list.hpp"
#include "app/jobs/job_msg.hpp"
#include "viewmodel/saved_view.hpp"

namespace orbel::app {

// "Orbel/1.4.0 (linux)".
std::string update_user_agent();
// curl's arguments, exactly: -fsSL, --max-time 20, --proto =https, -A and
// the user agent, then the address.
std::vector<std::string> curl_arguments(std::string const& user_agent, std::string const& url);
// Runs curl and reads its output as one `Release`; the error text otherwise:
// "could not run curl: {}", curl's trimmed standard error, or "unreadable
// update feed: {}".
std::variant<viewmodel::Release, std::string> fetch_release(std::string const& user_agent, std::string const& url);
// The "check for updates" job: always ends done, sends `UpdateOutcome`,
// logs a failure at info under "orbel_app::updates".
core::JobHandle spawn_update_check_job(JobList& list, std::string user_agent, std::string url);

// Reads the label values (row, text) of the given node rows.
using LabelRead =
    std::function<core::Result<std::vector<std::pair<std::uint64_t, std::optional<std::string>>>>(
        std::span<const std::uint64_t> rows)>;

// One run on its own thread: sends `LabelsLoaded` with the labels. A failed
// read sends `Failed` "labels: {}" and then a `LabelsLoaded` that gives
// every asked node no label, so the nodes are released and can be asked for
// again. A thread the system refuses releases them the same way (sent from
// the calling thread) and logs a warning.
void spawn_label_loader(JobSender sender, Epoch epoch, std::vector<std::uint32_t> nodes, LabelRead read);

// A preview request of the render tab.
struct PreviewRequest {
  std::uint64_t generation = 0;
  Epoch epoch = 0;
  std::shared_ptr<void const> settings;  // what the tab shows beside the frame
};

// Renders previews; created by the worker on its own thread on first use.
class PreviewRenderer {
 public:
  virtual ~PreviewRenderer() = default;
  // The frame, or an error; `stop` turns true when a newer request arrived
  // (an early stop returns the cancelled error and sends nothing).
  virtual core::Result<std::shared_ptr<PreviewFrame const>> render(PreviewRequest const& request,
                                                                   std::function<bool()> const& stop) = 0;
};
using PreviewRendererFactory = std::function<core::Result<std::unique_ptr<PreviewRenderer>>()>;

using PreviewSender = core::QueueSender<PreviewRequest>;

struct PreviewWorker {
  PreviewSender requests;  // dropping every sender and closing ends the worker
  std::shared_ptr<std::atomic<std::uint64_t>> generation;
  std::function<void()> stop;  // closes the request channel
  // Ready once the thread has ended and released its renderer (and with it
  // its GPU context).
  std::shared_future<void> ended;
};

// Abandons the request in progress, closes the channel and waits up to
// `wait` for the thread to end; false when it had not ended by then. Called
// before the GPU the worker renders with goes away.
bool end_preview_worker(PreviewWorker const& worker, std::chrono::milliseconds wait);

// Starts "render-preview-{number}": waits for requests, coalesces to the
// newest, skips one whose generation is stale, renders and sends
// `PreviewRendered`, or `Failed` "preview: {}". A refused thread gives the
// error "preview: spawn preview worker: {}" instead of stopping the program.
std::expected<PreviewWorker, std::string> spawn_preview_worker(JobSender sender, int number,
                                                                PreviewRendererFactory factory);

}  // namespace orbel::app
