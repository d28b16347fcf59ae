/*
 * Fetches the update feed through curl, reads node labels on a one-shot thread and renders
 * previews on a looping thread. These three share no state, and their results go back as messages.
 * The preview thread and its owner share an atomic generation and a request queue: raising the
 * generation makes running and queued requests stale, and closing the queue lets the loop end. The
 * promise fulfilled on the way out is what end_preview_worker waits for.
 */
#include "app/jobs/auxiliary.hpp"

#include <cerrno>
#include <chrono>
#include <future>
#include <fmt/format.h>

#include "app/shell/version.hpp"
#include "core/json/json.hpp"
#include "core/log.hpp"
#include "core/process.hpp"
#include "store/failure_words.hpp"

namespace orbel::app {
namespace {

std::string trim(std::string_view s) {
  auto const ws = " \t\r\n\v\f";
  auto const b = s.find_first_not_of(ws);
  // Blank text has no first character to keep, so it becomes empty here; otherwise b would be npos
  // and substr would throw.
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

}  // namespace

std::string update_user_agent() { return fmt::format("Orbel/{} (linux)", kAppVersion); }

std::vector<std::string> curl_arguments(std::string const& user_agent, std::string const& url) {
  // -f turns an HTTP error into exit status 22 instead of a saved error page, and -S keeps the
  // error text that -s alone would hide; curl_failure_words relies on both. -L follows redirects,
  // and --proto holds those to https too.
  return {"-fsSL", "--max-time", "20", "--proto", "=https", "-A", user_agent, url};
}

namespace {

// curl's exit statuses as a person reads them; its own text goes to the log.
std::string curl_failure_words(int status, std::string_view said) {
  switch (status) {
    case 1: return "the update server sent Orbel to an address that is not https, which it does not follow";
    case 5:
    case 6: return "the update server's name could not be looked up; check the network connection";
    case 7: return "the update server could not be reached; check the network connection";
    case 22: {
      // "The requested URL returned error: 404"
      constexpr std::string_view kMark = "returned error: ";
      auto const at = said.find(kMark);
      // With "curl: (22) The requested URL returned error: 404" the code is "404". It runs to the
      // end of the text, so the caller trims the trailing newline first. Without the mark the
      // sentence goes out with no code.
      std::string_view const code = at == std::string_view::npos ? std::string_view() : said.substr(at + kMark.size());
      return code.empty() ? std::string("the update server answered with an error")
                          : fmt::format("the update server answered with an error (HTTP {})", code);
    }
    case 28: return "the update server did not answer within 20 seconds";
    // curl's TLS failures: the handshake, the server's certificate, a local certificate, and a CA
    // file that cannot be read.
    case 35:
    case 51:
    case 58:
    case 60:
    case 77: return "no secure connection to the update server could be made";
    case 52:
    case 56: return "the connection to the update server broke off";
    default: return fmt::format("curl ended with status {}", status);
  }
}

}  // namespace

std::variant<viewmodel::Release, std::string> fetch_release(std::string const& user_agent, std::string const& url) {
  auto run = core::run_program_io("curl", curl_arguments(user_agent, url));
  if (!run) {
    auto const& sys = run.error().system_error();
    // ENOENT means that no curl program was found, which the user can mend; other start failures
    // keep the system's words.
    if (sys && sys->code == ENOENT) return std::string("curl, which Orbel checks for updates with, is not installed");
    return fmt::format("curl could not be started: {}", store::failure_words(run.error()));
  }
  if (!run->exit.success()) {
    std::string const said = trim(core::lossy_utf8(run->err));
    core::log_info("orbel_app::updates", "curl: {}", said);
    // After a signal, exit.code holds the signal number and must not reach the status table:
    // signal 6 would read as a failed name lookup.
    return run->exit.signalled ? fmt::format("curl was ended by signal {}", run->exit.code)
                               : curl_failure_words(run->exit.code, said);
  }
  auto release = json::read<viewmodel::Release>(run->out);
  if (!release) return fmt::format("unreadable update feed: {}", release.error().display());
  return std::move(*release);
}

core::JobHandle spawn_update_check_job(JobList& list, std::string user_agent, std::string url) {
  return start_job(list, "check for updates",
                   [user_agent = std::move(user_agent), url = std::move(url)](
                       JobContext const&) -> core::Result<std::optional<JobMsg>> {
                     auto outcome = fetch_release(user_agent, url);
                     // The error points into the outcome, so it is logged before the outcome is
                     // moved into the message. A failed check still returns a message, not an
                     // error, which keeps the job from failing.
                     if (auto const* error = std::get_if<std::string>(&outcome))
                       core::log_info("orbel_app::updates", "update check: {}", *error);
                     return JobMsg(msg::UpdateOutcome{std::move(outcome)});
                   });
}

void spawn_label_loader(JobSender sender, Epoch epoch, std::vector<std::uint32_t> nodes, LabelRead read) {
  // Pairs each asked node with nullopt. It captures nothing and takes its inputs as arguments, so
  // the thread body, the failure handler and the refused start can all use it.
  auto release_all = [](JobSender const& to, Epoch e, std::vector<std::uint32_t> const& asked) {
    msg::LabelsLoaded released{e, {}};
    released.labels.reserve(asked.size());
    for (std::uint32_t v : asked) released.labels.emplace_back(v, std::nullopt);
    to.send(std::move(released));
  };
  auto body = [sender, epoch, nodes, read = std::move(read), release_all] {
    std::vector<std::uint64_t> rows(nodes.begin(), nodes.end());
    auto values = read(rows);
    if (!values) {
      sender.send(msg::Failed{"labels: " + values.error().display()});
      release_all(sender, epoch, nodes);
      return;
    }
    msg::LabelsLoaded loaded{epoch, {}};
    loaded.labels.reserve(values->size());
    // The rows were widened from 32-bit nodes for the read, so narrowing loses nothing as long as
    // the read returns only rows it was asked for.
    for (auto& [row, text] : *values) loaded.labels.emplace_back(static_cast<std::uint32_t>(row), std::move(text));
    sender.send(std::move(loaded));
  };
  auto started = spawn_named_thread("", body, [sender, epoch, nodes, release_all](std::string const& message) {
    sender.send(msg::Failed{"labels: " + message});
    release_all(sender, epoch, nodes);
  });
  // The body has not run when the start is refused, so the nodes must be released from here or
  // they would stay marked as asked.
  if (!started) {
    core::log_warn("orbel_app::state", "labels: could not start the label loader: {}", started.error().display());
    release_all(sender, epoch, nodes);
  }
}

std::expected<PreviewWorker, std::string> spawn_preview_worker(JobSender sender, int number,
                                                                PreviewRendererFactory factory) {
  auto [tx, rx] = core::make_queue<PreviewRequest>();
  auto requests = std::make_shared<core::QueueReceiver<PreviewRequest>>(std::move(rx));
  // Shared with the owner through PreviewWorker. A request is rendered only if it carries the
  // counter's current value, so the counter has to be raised before a request with the new number
  // is queued.
  auto generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto ended = std::make_shared<std::promise<void>>();
  std::shared_future<void> ended_future = ended->get_future().share();
  auto body = [requests, probe = tx, generation, sender, factory = std::move(factory), ended] {
    // Declared before the renderer so that it is set after the renderer (and
    // its GPU context) is gone, on every way out.
    struct EndSignal {
      std::shared_ptr<std::promise<void>> promise;
      ~EndSignal() { promise->set_value(); }
    } const end_signal{ended};
    std::unique_ptr<PreviewRenderer> renderer;
    for (;;) {
      // An empty result means either a timeout or a closed queue; the probe, a copy of the sender,
      // tells them apart. After a mere timeout the loop waits again.
      auto request = requests->receive_for(std::chrono::hours(24));
      if (!request) {
        // Closed and drained: the tab dropped the worker.
        if (probe.closed() || sender.closed()) return;
        continue;
      }
      while (auto newer = requests->try_receive()) request = std::move(newer);
      if (request->generation != generation->load(std::memory_order_acquire)) continue;
      if (!renderer) {
        auto made = factory();
        // A failed factory leaves the renderer null, so the next request tries again and the
        // thread lives on.
        if (!made) {
          if (!sender.send(msg::Failed{"preview: " + made.error().display()})) return;
          continue;
        }
        renderer = std::move(*made);
      }
      auto const wanted = request->generation;
      // Compares the live counter with the number this render began with, so the answer turns true
      // while the frame is still being drawn.
      auto frame = renderer->render(*request, [&] { return generation->load(std::memory_order_acquire) != wanted; });
      bool sent = true;
      if (frame) {
        sent = sender.send(msg::PreviewRendered{request->epoch, std::move(*frame)});
      } else if (!frame.error().is(core::CoreError::Kind::Cancelled)) {
        sent = sender.send(msg::Failed{"preview: " + frame.error().display()});
      }
      // A refused send means that nobody takes the results any more, so the thread ends.
      if (!sent) return;
    }
  };
  auto started = spawn_named_thread(fmt::format("render-preview-{}", number), body);
  if (!started) return std::unexpected("preview: spawn preview worker: " + started.error().display());
  return PreviewWorker{tx, generation, [requests] { requests->close(); }, std::move(ended_future)};
}

bool end_preview_worker(PreviewWorker const& worker, std::chrono::milliseconds wait) {
  // Raised before the queue is closed: a render at generation 5 sees 6 and can stop, and requests
  // of 5 still queued are skipped rather than drawn during the shutdown.
  if (worker.generation) worker.generation->fetch_add(1, std::memory_order_acq_rel);
  if (worker.stop) worker.stop();
  // A default-made worker has no future, and waiting on an invalid one is undefined; with no
  // thread to wait for, it counts as ended.
  if (!worker.ended.valid()) return true;
  return worker.ended.wait_for(wait) == std::future_status::ready;
}

}  // namespace orbel::app
