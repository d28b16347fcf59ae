// orbel-control-testhost BUNDLE [--profile NAME] [--access LEVEL] [--hidden FIELD]... [--no-previews]
//                        [--user COMMAND]...:
// a test-only window without a screen. Each --user script command (`color
// secret`, `filter secret > 3`, `label-field secret`, `set replace where
// secret = 1`) is applied to the view once the bundle is open, as the user of
// a window would, and is the session's history. Opens the bundle with the TestHost,
// saves and applies the profile switched on (default "desktop", assist), and
// runs the control service as a window's frame loop would: wait for a wake
// (at most 100 ms), one servicing pass, then the pending previews, each
// rendered as a plain image. Prints the discovery record's path once
// listening; ends on SIGTERM or at the end of standard input, dropping the
// service (unfinished jobs interrupted with "Orbel is closing").

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <unistd.h>

#include "control/dispatch_preview.hpp"
#include "control/jobs.hpp"
#include "control/service.hpp"
#include "control/test_host.hpp"
#include "control_api/agent_files.hpp"
#include "control_api/profile.hpp"
#include "core/log.hpp"
#include "core/png_writer.hpp"
#include "script/parser.hpp"

namespace {

namespace ca = orbel::control_api;
namespace control = orbel::control;

constexpr auto kPreviewReadyWait = std::chrono::seconds(20);

struct Wake {
  std::mutex mutex;
  std::condition_variable cv;
  bool pending = false;
  std::atomic<bool> stop{false};
  void ring() {
    {
      std::lock_guard lock(mutex);
      pending = true;
    }
    cv.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return pending || stop.load(); });
    pending = false;
  }
};

// A plain image of the requested longest side, in the canvas' proportions.
control::PreviewRender render_preview(orbel::test::TestHost& host, control::PendingPreview const& request,
                                      std::uint64_t revision) {
  const auto canvas = host.view().canvas;
  const std::uint32_t longest = std::max<std::uint32_t>(request.longest_side, 1);
  std::uint32_t w = longest, h = longest;
  if (canvas[0] >= canvas[1]) h = std::max<std::uint32_t>(1, std::uint32_t(longest * canvas[1] / canvas[0]));
  else w = std::max<std::uint32_t>(1, std::uint32_t(longest * canvas[0] / canvas[1]));
  std::vector<std::uint8_t> pixels(std::size_t(w) * h * 3, 0xee);
  auto png = orbel::core::encode_png_bytes(w, h, orbel::core::PngColour::Rgb, pixels);
  if (!png) return ca::make_control_error(ca::ErrorCode::Internal, png.error().display(), false);
  orbel::json::Object provenance;
  provenance.set("renderer", "orbel-control-testhost");
  provenance.set("view_revision", revision);
  provenance.set("width", w);
  provenance.set("height", h);
  return control::PreviewImage{std::move(*png), w, h, orbel::json::Value(std::move(provenance))};
}

// The previews the window owes, answered in list order as a window's
// offscreen renderer does once per frame.
void answer_previews(control::ControlService& service, orbel::test::TestHost& host) {
  auto pending = service.previews;
  for (auto const& request : pending) {
    if (!service.session) {
      control::finish_preview(service, request.job_id,
                              ca::make_control_error(ca::ErrorCode::NoSession, "no dataset is open", false));
      continue;
    }
    const auto revision = service.session->view_revision;
    if (request.view_revision != revision) {
      auto stale = ca::stale_revision_error("view_revision", request.view_revision, revision);
      stale.recovery = "The view changed before the preview rendered; inspect and preview the current revision.";
      control::finish_preview(service, request.job_id, std::move(stale));
      continue;
    }
    auto ready = host.readiness();
    if (!ready.packet_ready || !ready.preview_ready) {
      if (control::JobClock::now() - request.requested >= kPreviewReadyWait)
        control::finish_preview(service, request.job_id,
                                ca::make_control_error(ca::ErrorCode::NotReady,
                                                       "the view did not finish preparing (style, filters or layout) in time",
                                                       true));
      continue;
    }
    service.jobs->start_queued_job(request.job_id);
    if (auto refused = control::check_preview_render(service, host, request)) {
      control::finish_preview(service, request.job_id, std::move(*refused));
      continue;
    }
    auto rendered = render_preview(host, request, revision);
    if (auto* image = std::get_if<control::PreviewImage>(&rendered))
      if (auto* o = image->metadata.as_object()) o->set("style", control::preview_style_value(service, host, request));
    control::finish_preview(service, request.job_id, std::move(rendered));
  }
}

int usage() {
  std::fprintf(stderr,
               "usage: orbel-control-testhost BUNDLE [--profile NAME] [--access LEVEL] [--hidden FIELD]... "
               "[--no-previews] [--user COMMAND]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string bundle = argv[1];
  auto profile = ca::default_profile("desktop");
  std::vector<std::string> user_commands;
  for (int i = 2; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--profile" && i + 1 < argc) {
      profile.name = argv[++i];
      if (!ca::is_profile_name(profile.name)) {
        std::fprintf(stderr, "orbel-control-testhost: a profile name is 1–32 letters, digits, `-` or `_`\n");
        return 2;
      }
    } else if (arg == "--access" && i + 1 < argc) {
      std::string_view level = argv[++i];
      if (level == "inspect") profile.access = ca::AccessLevel::Inspect;
      else if (level == "assist") profile.access = ca::AccessLevel::Assist;
      else if (level == "export") profile.access = ca::AccessLevel::Export;
      else {
        std::fprintf(stderr, "orbel-control-testhost: the access level is inspect, assist or export\n");
        return 2;
      }
    } else if (arg == "--hidden" && i + 1 < argc) {
      profile.hidden_fields.emplace_back(argv[++i]);
    } else if (arg == "--no-previews") {
      profile.previews = false;
    } else if (arg == "--user" && i + 1 < argc) {
      user_commands.emplace_back(argv[++i]);
    } else {
      return usage();
    }
  }
  profile.enabled = true;
  orbel::core::init_logging("info");
  // SIGTERM is taken by the signal thread below; every thread started later
  // inherits the mask.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  orbel::test::TestHost host;
  if (auto opened = host.open(bundle); !opened) {
    std::fprintf(stderr, "orbel-control-testhost: %s\n", opened.error().display().c_str());
    return 1;
  }
  // The user's commands are the history an agent finds.
  for (auto const& text : user_commands) {
    auto commands = orbel::script::parse_script(text);
    auto applied = commands ? host.apply_user_commands(*commands)
                            : orbel::control::HostResult<void>(std::unexpected(commands.error().display()));
    if (!applied) {
      std::fprintf(stderr, "orbel-control-testhost: --user %s: %s\n", text.c_str(), applied.error().c_str());
      return 2;
    }
  }
  Wake wake;
  auto service = control::new_control_service(profile, [&wake] { wake.ring(); });
  if (auto applied = control::apply_profile(*service, profile); !applied) {
    std::fprintf(stderr, "orbel-control-testhost: agent access could not start: %s\n",
                 applied.error().display().c_str());
    return 1;
  }
  std::printf("%s\n", service->server->record_path().c_str());
  std::fflush(stdout);

  std::thread([&wake, set] {
    int sig = 0;
    sigwait(&set, &sig);
    wake.stop = true;
    wake.ring();
  }).detach();
  std::thread([] {
    char buf[256];
    while (::read(0, buf, sizeof buf) > 0) {
    }
    ::kill(::getpid(), SIGTERM);
  }).detach();

  while (!wake.stop) {
    wake.wait();
    if (wake.stop) break;
    control::handle_agent_requests(*service, host);
    answer_previews(*service, host);
  }
  service.reset();
  host.close();
  return 0;
}
