// Desktop helpers: message boxes through zenity, the quit question,
// resources beside the program, sample bundles, the clipboard and the
// diagnostics, and the start-failure messages.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <fmt/format.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "app/shell/app_log.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/diagnostics.hpp"
#include "app/shell/fatal.hpp"
#include "app/state/app_state.hpp"
#include "app/support/display.hpp"
#include "app/support/test_home.hpp"
#include "core/process.hpp"
#include "scoped_env.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;

// A box without buttons becomes a plain info, warning or error dialog chosen by its level. With
// buttons it becomes a question, and the level then shows up as the icon name.
TEST(MessageBoxes, ZenityArguments) {
  // The text contains tags on purpose. It is passed on unchanged and --no-markup makes zenity show
  // it literally.
  MessageBox info{"Saved", "all <b>fine</b>", BoxLevel::Info, std::nullopt};
  EXPECT_EQ(zenity_arguments(info),
            (std::vector<std::string>{"--info", "--no-markup", "--title=Saved", "--text=all <b>fine</b>"}));
  MessageBox warn{"W", "t", BoxLevel::Warning, std::nullopt};
  EXPECT_EQ(zenity_arguments(warn)[0], "--warning");
  MessageBox error{"E", "t", BoxLevel::Error, std::nullopt};
  EXPECT_EQ(zenity_arguments(error)[0], "--error");
  // The text "-x" looks like an option. Joining it to its flag as --text=-x keeps it from being
  // parsed as one.
  MessageBox question{"Quit Orbel?", "-x", BoxLevel::Warning, BoxButtons{"Quit", "Cancel"}};
  EXPECT_EQ(zenity_arguments(question),
            (std::vector<std::string>{"--question", "--no-markup", "--title=Quit Orbel?", "--text=-x", "--ok-label=Quit",
                                      "--cancel-label=Cancel", "--icon-name=dialog-warning"}));
}

TEST(MessageBoxes, AnswerIsTheExitStatus) {
  auto& home = test::TestHome::get();
  home.reset();
  MessageBox box{"T", "text", BoxLevel::Error, BoxButtons{"Yes", "No"}};
  // No answer has been set for the stub yet, and its default status counts as acceptance.
  EXPECT_TRUE(show_message_box(box));
  home.answer("zenity", 1);
  EXPECT_FALSE(show_message_box(box));
  // Any status other than 0 must decline, not just the 1 of the cancel button. zenity also uses 5,
  // when a dialog times out.
  home.answer("zenity", 5);
  EXPECT_FALSE(show_message_box(box));
  EXPECT_EQ(home.calls("zenity").size(), 3u);
}

// The argument contract against the real zenity: the box appears with our
// title, Return accepts and Escape declines.
TEST(MessageBoxes, RealZenityQuestionAnsweredWithXdotool) {
  for (char const* tool : {"/usr/bin/zenity", "/usr/bin/xdotool"})
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  test::private_display();
  // The first PATH entry holds the stub programs, so everything up to the first colon is cut off:
  // "/stubs:/usr/bin" becomes "/usr/bin". Without a colon, npos + 1 wraps to 0 and the whole path
  // is kept.
  std::string const path = std::getenv("PATH");
  char const* names[] = {"PATH"};
  test::ScopedEnv real_programs(names, {{"PATH", path.substr(path.find(':') + 1)}});
  struct Case {
    char const* key;
    bool accepted;
  };
  for (Case c : {Case{"Return", true}, Case{"Escape", false}}) {
    SCOPED_TRACE(c.key);
    MessageBox const box{"Orbel zenity check", "Proceed with <b>this</b>?", BoxLevel::Warning,
                         BoxButtons{"Go", "Stop"}};
    std::optional<bool> answer;
    // show_message_box blocks until the box is answered, so it runs on its own thread while this
    // one finds the window and presses the key.
    std::thread shown([&] { answer = show_message_box(box); });
    // The search waits until a window with this title exists. The surrounding timeout ends it
    // after 60 seconds, so a box that never opens fails the test instead of hanging it.
    std::vector<std::string> const search = {"60", "/usr/bin/xdotool", "search", "--sync", "--name", "Orbel zenity check"};
    auto found = core::run_program_io("/usr/bin/timeout", search);
    ASSERT_TRUE(found && found->exit.success()) << "the box did not appear";
    // xdotool prints one window ID per line, and the first is used.
    std::string const id = found->out.substr(0, found->out.find('\n'));
    // The key press goes to the window that has the focus, so the box has to be focused before the
    // key is sent.
    std::vector<std::string> const focus = {"windowfocus", "--sync", id};
    std::vector<std::string> const key = {"key", c.key};
    EXPECT_TRUE(core::run_program_io("/usr/bin/xdotool", focus));
    EXPECT_TRUE(core::run_program_io("/usr/bin/xdotool", key));
    // The join has to come before the answer is read, since the other thread writes it.
    shown.join();
    EXPECT_EQ(answer, c.accepted);
  }
}

TEST(Desktop, ZenityOnPath) {
  auto const dir = test::TestHome::get().root() / "pathcheck";
  // A folder named zenity is not a program, so an entry containing one must be passed over.
  fs::create_directories(dir / "zenity");
  EXPECT_FALSE(zenity_on_path(dir.string()));
  EXPECT_FALSE(zenity_on_path(""));
  EXPECT_FALSE(zenity_on_path(":::"));
  if (!fs::is_regular_file("/usr/bin/zenity")) GTEST_SKIP() << "zenity is not installed in /usr/bin";
  // Empty entries before and after the real folder are skipped and do not end the search.
  EXPECT_TRUE(zenity_on_path("::/usr/bin:"));
  // The folder from above comes first and must not stop the lookup from reaching /usr/bin.
  EXPECT_TRUE(zenity_on_path(dir.string() + ":/usr/bin"));
}

TEST(Desktop, QuitQuestionText) {
  std::vector<std::string> const running = {"import", "layout"};
  EXPECT_EQ(quit_question_text(running), "Still running: import, layout. Quitting stops it, and its result is not saved.");
}

TEST(Desktop, RevealOpensTheFolderWithXdgOpen) {
  auto& home = test::TestHome::get();
  home.reset();
  // The argument names a file, but xdg-open is expected to receive the folder that contains it.
  reveal_in_folder(home.logs_dir() / "crash-1-2.txt");
  auto calls = home.wait_calls("xdg-open", 1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, std::vector<std::string>{home.logs_dir().string()});
}

// The places are created from lowest to highest priority: share/orbel, then resources beside the
// program, then Resources one level above bin. Each new one has to win over those that already
// exist, so a change in the search order fails here.
TEST(Desktop, FindResourceOrder) {
  auto const root = test::TestHome::get().root() / "layout";
  fs::remove_all(root);
  fs::create_directories(root / "bin");
  fs::path const program = root / "bin" / "Orbel";
  EXPECT_FALSE(find_resource("X.orbel", program));
  fs::create_directories(root / "share" / "orbel" / "X.orbel");
  EXPECT_EQ(find_resource("X.orbel", program), root / "share" / "orbel" / "X.orbel");
  fs::create_directories(root / "bin" / "resources" / "X.orbel");
  EXPECT_EQ(find_resource("X.orbel", program), root / "bin" / "resources" / "X.orbel");
  fs::create_directories(root / "Resources" / "X.orbel");
  EXPECT_EQ(find_resource("X.orbel", program), root / "Resources" / "X.orbel");
}

// Goes through one installed sample step by step, each step depending on the files the one before
// it left. The manifest decides whether the copy is current, and a failed copy must leave both the
// old copy and the configuration folder as they were.
TEST(Desktop, SampleInstallIsCurrentRecopiedAndNeverHalfDone) {
  auto const root = test::TestHome::get().root() / "samples";
  fs::remove_all(root);
  fs::path const resource = root / "res" / "Social.orbel";
  fs::path const config = root / "config";
  fs::create_directories(resource / "layouts");
  std::ofstream(resource / "manifest.json") << R"({"v": 1})";
  std::ofstream(resource / "layouts" / "a.bin") << "positions";

  auto installed = install_sample_from(resource, config);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, config / "Social.orbel");
  EXPECT_EQ(test::read_text(*installed / "layouts" / "a.bin"), "positions");

  // Current: nothing is copied again (a local change stays).
  std::ofstream(*installed / "layouts" / "a.bin") << "local";
  // The manifest has not changed, so this call copies nothing and the edited a.bin survives.
  ASSERT_TRUE(install_sample_from(resource, config));
  EXPECT_EQ(test::read_text(*installed / "layouts" / "a.bin"), "local");

  // A changed manifest: copied again.
  std::ofstream(resource / "manifest.json") << R"({"v": 2})";
  ASSERT_TRUE(install_sample_from(resource, config));
  EXPECT_EQ(test::read_text(*installed / "layouts" / "a.bin"), "positions");

  // An interrupted copy: the error is reported, the installed copy stays as
  // it was, and the next call copies again.
  std::ofstream(resource / "manifest.json") << R"({"v": 3})";
  // This copier writes the new manifest and then fails. Had it written straight into the installed
  // folder, the half copy would already hold the v3 manifest and would pass for current on the
  // next call.
  auto failing = [](fs::path const& from, fs::path const& to) -> core::Status {
    fs::create_directories(to);
    fs::copy_file(from / "manifest.json", to / "manifest.json");
    return std::unexpected(core::CoreError::message("disk full"));
  };
  auto broken = install_sample_from(resource, config, failing);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "copy sample dataset: disk full");
  EXPECT_EQ(test::read_text(*installed / "manifest.json"), R"({"v": 2})");
  // The installed sample is the sole entry left, so the unfinished copy has been removed as well.
  for (auto const& e : fs::directory_iterator(config)) EXPECT_EQ(e.path().filename(), "Social.orbel");
  ASSERT_TRUE(install_sample_from(resource, config));
  EXPECT_EQ(test::read_text(*installed / "manifest.json"), R"({"v": 3})");

  // A configuration folder that cannot be written is said in words, not as
  // the system's error number.
  std::ofstream(resource / "manifest.json") << R"({"v": 4})";
  struct Refusal {
    int code;
    std::string words;
  };
  // Each system error code is paired with the words expected after the folder's path.
  for (auto const& r : {Refusal{EROFS, " is on a read-only file system"},
                        Refusal{EACCES, " may not be written to (no permission)"},
                        Refusal{ELOOP, " cannot be reached: its symbolic links form a loop. Mend the links on its path."},
                        Refusal{EIO, " could not be read or written: the disk reported an input/output error. Check "
                                     "the disk and its connection; the file there may be damaged."}}) {
    // The copier reports its error at the source path, yet the expected message names the
    // configuration folder, which is the place the user can do something about.
    auto refused = install_sample_from(resource, config, [&](fs::path const& from, fs::path const&) -> core::Status {
      return std::unexpected(core::CoreError::io_at(from, core::SystemError::from_code(r.code)));
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the sample cannot be copied into Orbel's configuration folder: " + config.string() + r.words);
  }

  // A file where the configuration folder belongs is named as such, not as
  // the system's "Not a directory"; nothing is made beside it.
  fs::path const taken = root / "taken";
  // A regular file stands where the configuration folder would go. It has to be reported by its
  // path and keep its contents.
  std::ofstream(taken) << "a file";
  auto blocked = install_sample_from(resource, taken);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "the sample cannot be copied into Orbel's configuration folder: " + taken.string() +
                                 " is a file where a folder belongs; move the file away or remove it");
  EXPECT_EQ(test::read_text(taken), "a file");
  fs::remove_all(root);
}

TEST(Clipboard, ProgramsInOrder) {
  auto& home = test::TestHome::get();
  home.reset();
  copy_to_clipboard("first");
  EXPECT_EQ(home.calls("wl-copy").size(), 1u);
  EXPECT_EQ(home.calls("wl-copy")[0].input, "first");
  EXPECT_TRUE(home.calls("xclip").empty());
  // A failing wl-copy is what makes the next copy fall through to xclip.
  home.answer("wl-copy", 1);
  copy_to_clipboard("second");
  auto xclip = home.calls("xclip");
  ASSERT_EQ(xclip.size(), 1u);
  EXPECT_EQ(xclip[0].args, (std::vector<std::string>{"-selection", "clipboard"}));
  EXPECT_EQ(xclip[0].input, "second");
  // xclip succeeded, so the third program in the order is not started.
  EXPECT_TRUE(home.calls("xsel").empty());
}

TEST(Clipboard, RealXclipUnderThePrivateDisplay) {
  if (!fs::is_regular_file("/usr/bin/xclip")) GTEST_SKIP() << "xclip is not installed";
  auto& home = test::TestHome::get();
  home.reset();
  test::private_display();
  // Only the real programs: wl-copy is missing or fails without Wayland.
  std::string const path = std::getenv("PATH");
  ::setenv("PATH", path.substr(path.find(':') + 1).c_str(), 1);
  copy_to_clipboard("Orbel 1.4.0 diagnostics");
  ::setenv("PATH", path.c_str(), 1);
  // xclip takes the selection from a child it leaves running, which may not
  // own it yet when the copy returns; a paste a moment later sees it.
  std::vector<std::string> const args = {"-o", "-selection", "clipboard"};
  std::string pasted;
  // At most 50 pastes with 49 pauses of 50 ms, so about 2.5 seconds of waiting before the
  // comparison below fails.
  for (int attempt = 0; attempt < 50 && pasted != "Orbel 1.4.0 diagnostics"; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto out = core::run_program_io("/usr/bin/xclip", args);
    ASSERT_TRUE(out);
    pasted = out->out;
  }
  EXPECT_EQ(pasted, "Orbel 1.4.0 diagnostics");
}

TEST(Diagnostics, LinesWithAndWithoutState) {
  std::string const text = diagnostics_text(nullptr);
  EXPECT_TRUE(text.starts_with("Orbel 1.4.0 (build 107)\n" + os_description() + "\nMemory: ")) << text;
  EXPECT_EQ(text.find("Dataset:"), std::string::npos);
  long const pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  // Physical memory in units of 2^30 bytes with one decimal: 4194304 pages of 4096 bytes give
  // "16.0".
  EXPECT_EQ(memory_text(), fmt::format("{:.1f}", static_cast<double>(pages) * static_cast<double>(page) / (1ull << 30)));
  AppStateOptions o;
  o.program = fs::path("/nonexistent/Orbel");
  AppState state(std::move(o));
  // A state without an open dataset gives no "Dataset:" line, just like a null state.
  EXPECT_EQ(diagnostics_text(&state).find("Dataset:"), std::string::npos);
}

// Fresh processes: nothing recorded, no log open.
TEST(DiagnosticsDeathTest, BeforeGpuInformationAndWithoutALog) {
  // The threadsafe style starts the test program again for each death test, so the block runs in a
  // process where no earlier test has opened a log or recorded GPU information.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A failed expectation in the child would not reach the parent's report, so the checks are
  // gathered in one bool and passed back through the exit status: 0 for a match, 3 otherwise.
  EXPECT_EXIT(
      {
        std::string const text = diagnostics_text(nullptr);
        bool const ok = text.ends_with("GPU: not initialised\n") && text.find("\nLog: ") == std::string::npos &&
                        log_location_text() == "the logs folder" &&
                        fatal_error_text("boom") ==
                            "boom\n\nIf this keeps happening, please send the log from the logs folder to Korvanth.";
        std::exit(ok ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
  // The log is opened before the texts are built, because both the diagnostics and the GPU error
  // text are expected to contain its path.
  EXPECT_EXIT(
      {
        auto const dir = test::TestHome::get().root() / "difflog";
        fs::create_directories(dir);
        core::init_logging("info");
        auto const path = open_log_file(dir);
        std::string const text = diagnostics_text(nullptr);
        bool const ok = path && text.find("\nLog: " + path->string() + "\n") != std::string::npos &&
                        fatal_gpu_error_text("e") == "e\n\n" + std::string(kDriverHint) +
                                                         "\n\nIf it keeps happening, copy the diagnostics and send "
                                                         "them to Korvanth with the log from " +
                                                         path->string() + ".";
        std::exit(ok ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

// Status 0 from zenity stands for the button Copy Diagnostics. The function then copies the report
// and still ends the process with status 1.
TEST(StartFailureDeathTest, CopyDiagnosticsPutsTitleErrorAndReportOnTheClipboard) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto& home = test::TestHome::get();
  home.reset();
  home.answer("zenity", 0);
  EXPECT_EXIT(show_fatal_gpu_error("Orbel could not start the GPU", "no GPU adapter: none"),
              testing::ExitedWithCode(1), "");
  // The box was shown in the child process. Its calls can be read here because the stub's records
  // outlive that process.
  auto zenity = home.calls("zenity");
  ASSERT_EQ(zenity.size(), 1u);
  // The indexes follow the order of zenity's arguments: question flag, no-markup, title, text, and
  // then the two button labels.
  EXPECT_EQ(zenity[0].args[2], "--title=Orbel could not start the GPU");
  EXPECT_EQ(zenity[0].args[4], "--ok-label=Copy Diagnostics");
  EXPECT_EQ(zenity[0].args[5], "--cancel-label=Quit");
  auto copies = home.calls("wl-copy");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(copies[0].input.starts_with(
      "Orbel could not start the GPU: no GPU adapter: none\n\nOrbel 1.4.0 (build 107)\n"))
      << copies[0].input;
}

TEST(GpuFailureDeathTest, RestartWithoutZenityAndOnRestartOrbel) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto& home = test::TestHome::get();
  home.reset();
  // The restarted program is a recording stub.
  fs::path const program = home.stub_dir() / "curl";
  // PATH points at an empty folder, so zenity cannot be found and the program is restarted without
  // a question. The exit after the call shows that report_gpu_failure returns to its caller.
  EXPECT_EXIT(
      {
        fs::create_directories(home.root() / "empty");
        ::setenv("PATH", (home.root() / "empty").c_str(), 1);
        AppStateOptions o;
        o.program = fs::path("/nonexistent/Orbel");
        AppState state(std::move(o));
        report_gpu_failure(state, "device reset", program);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  // The restarted program runs on its own, so its record is waited for and not read at once.
  auto restarts = home.wait_calls("curl", 1);
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_TRUE(restarts[0].args.empty());
  EXPECT_TRUE(home.calls("zenity").empty());
}

TEST(GpuFailure, AskedAndRestartedOnlyOnRestartOrbel) {
  auto& home = test::TestHome::get();
  home.reset();
  fs::path const program = home.stub_dir() / "curl";
  AppStateOptions o;
  o.program = fs::path("/nonexistent/Orbel");
  AppState state(std::move(o));
  // The first report is declined and the second accepted. Two questions and a single restart show
  // that declining starts nothing.
  home.answer("zenity", 1);
  report_gpu_failure(state, "device reset", program);
  home.answer("zenity", 0);
  report_gpu_failure(state, "device reset", program);
  auto zenity = home.calls("zenity");
  ASSERT_EQ(zenity.size(), 2u);
  EXPECT_EQ(zenity[0].args[2], "--title=The GPU stopped responding");
  EXPECT_EQ(zenity[0].args[3], "--text=" + gpu_failure_text("device reset"));
  EXPECT_EQ(zenity[0].args[4], "--ok-label=Restart Orbel");
  EXPECT_EQ(home.wait_calls("curl", 1).size(), 1u);
}

}  // namespace
}  // namespace orbel::app
