// Costs of the desktop program's shell, each beside a baseline measured in
// the same run:
// - a job from start to its Finished message, beside std::thread create and
//   join; draining 1,000 queued messages (aim: under 1 ms);
// - one empty frame (GUI with one panel) at the window's size, beside a bare
//   SDL clear-and-swap loop in the same process (needs DISPLAY; run under
//   xvfb-run with Mesa);
// - an idle Orbel over ORBEL_BENCH_IDLE_SECONDS (default 60; 0 skips it):
//   CPU time and wake-ups (context switches of all its threads) beside
//   `sleep` for the same time (aim: no wake-up, under 0.1 s of CPU).
#include <SDL.h>
#include <epoxy/gl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/jobs/job_list.hpp"
#include "app/shell/app.hpp"
#include "app/shell/panels.hpp"
#include "app/state/app_state.hpp"
#include "ratio_reporter.hpp"

// POSIX leaves this declaration to the program. idle_cost hands it to posix_spawn, so the child
// inherits this process's environment, DISPLAY included.
extern char** environ;

namespace {

using namespace orbel;

// The thread body is empty, so the time is that of creation and join alone: the floor for a job
// that does nothing.
void BM_ThreadCreateJoin(benchmark::State& state) {
  for (auto _ : state) {
    std::thread t([] {});
    t.join();
  }
}
BENCHMARK(BM_ThreadCreateJoin)->Unit(benchmark::kMicrosecond);

// The job returns no result of its own, so what is timed is starting it, the wait for its Finished
// message and the pruning of the list.
void BM_JobSpawnToFinished(benchmark::State& state) {
  auto [tx, rx] = core::make_queue<app::JobMsg>();
  app::JobList list(tx);
  for (auto _ : state) {
    app::start_job(list, "bench", [](app::JobContext const&) -> core::Result<std::optional<app::JobMsg>> {
      return std::nullopt;
    });
    for (;;) {
      // Messages other than Finished are read and dropped. An empty receive also ends the wait, so
      // a message that does not come within 10 s cannot hang the run.
      auto m = rx.receive_for(std::chrono::seconds(10));
      if (!m || std::holds_alternative<app::msg::Finished>(m->payload)) break;
    }
    // Pruned on every iteration, or the list would grow with the iteration count and later
    // iterations would carry the earlier jobs.
    app::prune_finished_jobs(list);
  }
}
BENCHMARK(BM_JobSpawnToFinished)->Unit(benchmark::kMicrosecond);

void BM_Drain1000(benchmark::State& state) {
  app::AppStateOptions o;
  o.program = std::filesystem::path("/nonexistent/Orbel");
  app::AppState app_state(std::move(o));
  for (auto _ : state) {
    // Filling the queue is kept off the clock; only the single poll_job_results call below is
    // timed.
    state.PauseTiming();
    for (int i = 0; i < 1000; ++i) app_state.result_tx.send(app::msg::Notice{"exported"});
    state.ResumeTiming();
    app::poll_job_results(app_state);
  }
}
BENCHMARK(BM_Drain1000)->Unit(benchmark::kMicrosecond);

// The static is initialised by a lambda that runs once, so both display benchmarks share one
// SDL_Init and its outcome, a failure included. An empty DISPLAY counts as none.
bool have_display() {
  static bool const ok = [] {
    char const* d = std::getenv("DISPLAY");
    if (!d || !*d) return false;
    // Both hints have to be set before SDL_Init, which is when SDL picks and starts its video
    // driver.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    return SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
  }();
  return ok;
}

void BM_BareClearSwap(benchmark::State& state) {
  if (!have_display()) {
    state.SkipWithError("no DISPLAY (run under xvfb-run)");
    return;
  }
  // SDL reads these attributes when the window and its context are created, so they come before
  // both calls.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_Window* w = SDL_CreateWindow("bare", 0, 0, 1632, 918, SDL_WINDOW_OPENGL);
  SDL_GLContext gl = SDL_GL_CreateContext(w);
  SDL_GL_MakeCurrent(w, gl);
  // With vertical sync on, the swap would wait for the screen (about 16.7 ms at 60 Hz) and hide
  // the cost being measured.
  SDL_GL_SetSwapInterval(0);
  for (auto _ : state) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(w);
    // Waits until the GL commands have completed, so an iteration holds the drawing itself and not
    // just its submission. BM_EmptyFrame does the same, which keeps the two comparable.
    glFinish();
  }
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(w);
}
BENCHMARK(BM_BareClearSwap)->Unit(benchmark::kMillisecond);

void BM_EmptyFrame(benchmark::State& state) {
  if (!have_display()) {
    state.SkipWithError("no DISPLAY (run under xvfb-run)");
    return;
  }
  app::AppOptions o;
  o.clock = std::make_shared<app::ManualClock>();
  o.program = std::filesystem::path("/nonexistent/Orbel");
  o.services.draw_main_ui = [](app::AppState&) {
    app::PanelFrame frame;
    frame.begin(app::PanelSpec{"status", app::PanelSide::Bottom, 28, 28, 28, false, true, {14, 14, 0, 0}, {},
                               IM_COL32(20, 20, 22, 255)});
    ImGui::TextUnformatted("ready");
    frame.end();
    return frame.free_rect();
  };
  app::App a(std::move(o));
  a.on_resumed();
  // Acts on the GL context that is current, so it has to follow on_resumed and cannot be moved up
  // beside the options.
  SDL_GL_SetSwapInterval(0);
  // Three untimed passes keep the work of the first frames out of the figures.
  for (int i = 0; i < 3; ++i) a.pass(false);
  for (auto _ : state) {
    // Requested again for every iteration, so that the timed pass has a frame to draw.
    a.request_redraw();
    a.pass(false);
    glFinish();
  }
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond);

// Running totals at one moment; a cost over a period is the difference of two. idle_cost returns
// -1 in both fields when the program could not be started.
struct ProcessCost {
  double cpu_seconds = 0;
  long long switches = 0;
};

// CPU time and context switches of every thread of `pid` (still running).
ProcessCost process_cost(pid_t pid) {
  ProcessCost cost;
  // The kernel reports CPU time in clock ticks: at 100 ticks per second, 250 ticks are 2.5 s.
  long const ticks = ::sysconf(_SC_CLK_TCK);
  std::string const task_dir = fmt::format("/proc/{}/task", pid);
  for (auto const& task : std::filesystem::directory_iterator(task_dir)) {
    std::ifstream stat(task.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The thread's name stands in parentheses and may itself hold spaces or a ')', so fields are
    // counted from the last ')'.
    auto const close = text.rfind(')');
    if (close == std::string::npos) continue;
    // Skips the ')' and the space after it, so the first word read is field 3 of the line; the
    // loop's i is therefore the field number, with user time at 14 and system time at 15.
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stoll(field);
      if (i == 15) stime = std::stoll(field);
    }
    cost.cpu_seconds += static_cast<double>(utime + stime) / static_cast<double>(ticks);
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
        cost.switches += std::stoll(line.substr(line.find(':') + 1));
  }
  return cost;
}

// Starts the program, lets it settle, and returns what it used between two readings `seconds`
// apart; then ends it and waits for it, so no zombie remains. Blocks for the sum of both times.
ProcessCost idle_cost(std::vector<std::string> args, int seconds, int settle_seconds) {
  // The pointers refer into the strings of `args`, which must stay unchanged until the spawn; the
  // list has to end in a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so args[0] must be a path to the program.
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {-1, -1};
  std::this_thread::sleep_for(std::chrono::seconds(settle_seconds));
  ProcessCost const before = process_cost(pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  ProcessCost const after = process_cost(pid);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  return {after.cpu_seconds - before.cpu_seconds, after.switches - before.switches};
}

void print_idle_costs() {
  char const* env = std::getenv("ORBEL_BENCH_IDLE_SECONDS");
  // Text that is not a number gives 0 from atoi, which skips the measurement just as a plain 0
  // does.
  int const seconds = env ? std::atoi(env) : 60;
  if (seconds <= 0 || !std::getenv("DISPLAY")) return;
  // Orbel's start-up (window, GPU, first frames) is left out: measured from
  // 3 s after its start.
  auto const orbel = idle_cost({ORBEL_APP_BIN}, seconds, 3);
  // Has to outlive the settling time and the measured time: for 60 s it sleeps 70 s and is last
  // read after about 63 s. Had it ended earlier, the second reading would find no running process.
  auto const sleeper = idle_cost({"/bin/sleep", std::to_string(seconds + 10)}, seconds, 3);
  fmt::print("idle over {} s: Orbel {:.3f} s CPU, {} wake-ups; sleep {:.3f} s CPU, {} wake-ups\n", seconds,
             orbel.cpu_seconds, orbel.switches, sleeper.cpu_seconds, sleeper.switches);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  orbel::bench::RatioReporter reporter(
      {{"BM_JobSpawnToFinished", "BM_ThreadCreateJoin"}, {"BM_EmptyFrame", "BM_BareClearSwap"}}, print_idle_costs);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
