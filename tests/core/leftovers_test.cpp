// The sweep removes what ended writers of ours left, and only that; a stop
// signal takes this process's own temporaries with it and still ends the
// process by the signal.

#include "core/leftovers.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/durable_stream.hpp"
#include "core/held_temporary.hpp"
#include "core/process.hpp"
#include "core/stop_signals.hpp"
#include "ended_process.hpp"

namespace orbel::core {
namespace {

namespace fs = std::filesystem;

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (fs::temp_directory_path() / "orbel-leftovers-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path const& path() const { return path_; }

 private:
  fs::path path_;
};

void write_text(fs::path const& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

using test::ended_process;

// Runs `work` in a child that then ends without any cleanup, as a killed
// writer does; returns once it has ended.
template <class Work>
void in_ended_writer(Work work) {
  pid_t const child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    work();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A child process that holds an exclusive lock on `path` until released
// (killed):
// a live writer that this process cannot see by its id (another PID
// namespace).
class LockHolder {
 public:
  explicit LockHolder(fs::path const& path) {
    int ready[2];
    if (::pipe(ready) != 0) ADD_FAILURE() << "pipe";
    child_ = ::fork();
    if (child_ == 0) {
      int const fd = ::open(path.c_str(), O_RDWR);
      char const ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      [[maybe_unused]] auto w = ::write(ready[1], &ok, 1);
      while (true) ::pause();  // until killed
    }
    ::close(ready[1]);
    char ok = 0;
    EXPECT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y') << "the holder could not lock " << path;
    ::close(ready[0]);
  }
  ~LockHolder() { release(); }
  void release() {
    if (child_ <= 0) return;
    ::kill(child_, SIGKILL);
    int status = 0;
    ::waitpid(child_, &status, 0);
    child_ = -1;
  }

 private:
  pid_t child_ = -1;
};

std::vector<std::string> names_in(fs::path const& folder) {
  std::vector<std::string> names;
  for (auto const& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Leftovers, TheSweepRemovesOnlyWhatEndedWritersOfOursLeft) {
  ScratchDir dir;
  fs::path const d = dir.path();
  std::string const gone = std::to_string(ended_process());

  // The user's own entries that look like temporaries, and old-style names
  // of earlier versions: all kept (a number in a name proves nothing).
  std::vector<fs::path> const kept_entries{
      d / (".photos.tmp-" + gone + "-backup") / "a.jpg",
      d / (".report.pdf.partial-" + gone),
      d / (".a.json.tmp-" + gone + "-0-0"),
      d / (".social.staging-" + gone + "-41") / "topology" / "src.u32",
      d / (".orbel-import-" + gone + "-77") / "spill.bin",
      // Our file name on a folder: a file name never makes a folder ours.
      d / (".y.orbel-tmp-" + gone + "-0123456789abcdef") / "inside.txt",
      // A lock file beside a folder, but not one we wrote.
      d / "notes.orbel-lock",
      d / "notes" / "todo.txt",
  };
  for (auto const& p : kept_entries) write_text(p, "mine");
  // An empty lock file is a user's too: ours never stand without the marker.
  fs::path const empty_lock = d / "empty.orbel-lock";
  write_text(empty_lock, "");
  write_text(d / "empty" / "keep.txt", "mine");

  // What ended writers of ours left.
  fs::path ended_temp, ended_folder;
  in_ended_writer([&] {
    auto t = create_own_temporary(d / "views.json");
    auto f = create_own_folder(d / "bundle", "staging");
    if (!t || !f) ::_exit(1);
    write_text(f->path / "ids" / "node.u32", "half");
    // The names go to the parent through files: the child's memory is its own.
    write_text(d / "names" / "temp", t->path.filename().string());
    write_text(d / "names" / "folder", f->path.filename().string());
    ::_exit(0);
  });
  auto read_name = [&](char const* which) {
    std::ifstream in(d / "names" / which);
    std::string s;
    std::getline(in, s);
    return d / s;
  };
  ended_temp = read_name("temp");
  ended_folder = read_name("folder");
  fs::remove_all(d / "names");
  ASSERT_TRUE(fs::exists(ended_temp) && fs::is_directory(ended_folder));

  // A live writer in another PID namespace: its id names no process here,
  // but it holds the lock.
  fs::path const live_temp = d / (".g.png.orbel-tmp-" + gone + "-00000000deadbeef");
  fs::path const live_folder = d / (".b.staging-" + gone + "-5");
  write_text(live_temp, "growing");
  write_text(live_folder / "topology" / "dst.u32", "half");
  write_text(folder_lease_path(live_folder), kFolderLeaseText);
  LockHolder temp_writer(live_temp);
  LockHolder folder_writer(folder_lease_path(live_folder));

  remove_ended_leftovers(d);
  for (auto const& p : kept_entries) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::exists(empty_lock));
  EXPECT_TRUE(fs::exists(d / "empty" / "keep.txt"));
  EXPECT_FALSE(fs::exists(ended_temp));
  EXPECT_FALSE(fs::exists(ended_folder));
  EXPECT_FALSE(fs::exists(folder_lease_path(ended_folder)));
  EXPECT_TRUE(fs::exists(live_temp)) << "a writer that holds its lock keeps its file";
  EXPECT_TRUE(fs::exists(live_folder / "topology" / "dst.u32"));
  EXPECT_TRUE(fs::exists(folder_lease_path(live_folder)));

  // Once those writers end, what they left is ours to remove too.
  temp_writer.release();
  folder_writer.release();
  remove_ended_leftovers(d);
  EXPECT_FALSE(fs::exists(live_temp));
  EXPECT_FALSE(fs::exists(live_folder));
  EXPECT_FALSE(fs::exists(folder_lease_path(live_folder)));
  for (auto const& p : kept_entries) EXPECT_TRUE(fs::exists(p)) << p;
}

// Leftovers at any depth (a result's staging two folders down, an index
// temporary three down) are listed, then removed, by the walk below a
// bundle; the user's entries there stay.
TEST(Leftovers, TheWalkBelowAFolderFindsAndRemovesLeftoversAtEveryDepth) {
  ScratchDir dir;
  fs::path const d = dir.path() / "b.orbel";
  write_text(d / "manifest.json", "{}");
  write_text(d / "analysis" / "notes.orbel-lock", "");
  write_text(d / "analysis" / "notes" / "mine.txt", "mine");
  write_text(d / "embeddings" / "fastrp" / "graph.hnsw", "earlier");
  in_ended_writer([&] {
    auto f = create_own_folder(d / "analysis" / "degree", "staging");
    auto t = create_own_temporary(d / "embeddings" / "fastrp" / "graph.hnsw");
    if (!f || !t) ::_exit(1);
    write_text(f->path / "meta.json", "half");
    ::_exit(0);
  });
  auto const found = ended_leftovers_below(d);
  ASSERT_EQ(found.size(), 3u);  // the temporary, the staging folder and its lock file
  for (auto const& p : found) EXPECT_TRUE(fs::exists(p)) << "listing removes nothing: " << p;
  remove_ended_leftovers_below(d);
  for (auto const& p : found) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_TRUE(ended_leftovers_below(d).empty());
  EXPECT_TRUE(fs::exists(d / "analysis" / "notes.orbel-lock"));
  EXPECT_TRUE(fs::exists(d / "analysis" / "notes" / "mine.txt"));
  EXPECT_TRUE(fs::exists(d / "manifest.json"));
}

TEST(Leftovers, ALiveWritersOwnTemporariesAreNeverSweptAndGoWithTheirWriter) {
  ScratchDir dir;
  auto temp = create_own_temporary(dir.path() / "prefs.json");
  ASSERT_TRUE(temp) << temp.error().display();
  EXPECT_TRUE(is_own_temporary_name(temp->path.filename().string())) << temp->path;
  auto folder = create_own_folder(dir.path() / "site", "share");
  ASSERT_TRUE(folder) << folder.error().display();
  remove_ended_leftovers(dir.path());
  EXPECT_TRUE(fs::exists(temp->path));
  EXPECT_TRUE(fs::is_directory(folder->path));
  // A released lease removes its lock file and leaves the folder alone.
  fs::remove_all(folder->path);
  folder->lease.release();
  ::unlink(temp->path.c_str());
  ::close(temp->fd);
  EXPECT_TRUE(fs::is_empty(dir.path())) << fmt::format("{}", fmt::join(names_in(dir.path()), " "));
}

// A sweep running while writers create their temporaries and leases never
// takes one in the moment between its creation and its lock: each writer
// still holds, under its name, what it made.
TEST(Leftovers, ASweepBesideNewWritersNeverTakesWhatTheyAreCreating) {
  ScratchDir dir;
  fs::path const d = dir.path();
  pid_t const sweeper = ::fork();
  ASSERT_GE(sweeper, 0);
  if (sweeper == 0) {
    while (true) remove_ended_leftovers(d);
  }
  int lost_temporaries = 0, lost_leases = 0, failures = 0;
  for (int i = 0; i < 3000; ++i) {
    auto temp = create_own_temporary(d / "views.json");
    auto folder = create_own_folder(d / "bundle", "staging");
    if (!temp || !folder) {
      ++failures;
      continue;
    }
    struct stat st{};
    if (::fstat(temp->fd, &st) != 0 || st.st_nlink == 0 || !fs::exists(temp->path)) ++lost_temporaries;
    if (!fs::exists(folder_lease_path(folder->path)) || !fs::is_directory(folder->path)) ++lost_leases;
    fs::remove_all(folder->path);
    folder->lease.release();
    ::unlink(temp->path.c_str());
    ::close(temp->fd);
  }
  ::kill(sweeper, SIGKILL);
  ::waitpid(sweeper, nullptr, 0);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(lost_temporaries, 0);
  EXPECT_EQ(lost_leases, 0);
}

// A writer stopped by a signal removes what it registered and still ends by
// that signal; a first request handler (the desktop's quit) takes the first
// signal instead, and a second one ends the process. A signal the program
// was started to ignore (nohup, a background job's SIGINT) stays ignored:
// the one sent after it ends the process.
TEST(StopSignals, AStopRemovesTheRegisteredLeftoversAndEndsByTheSignal) {
  struct Case {
    int sig;
    bool ask_first;
    int ignored = 0;  // ignored before the handling is installed; sent first
  } const cases[] = {{SIGINT, false},     {SIGTERM, false}, {SIGHUP, false},
                     {SIGTERM, true},     {SIGHUP, true},   {SIGTERM, false, SIGINT},
                     {SIGINT, false, SIGHUP}};
  for (auto const c : cases) {
    SCOPED_TRACE(fmt::format("signal {} ask first {} ignored {}", c.sig, c.ask_first, c.ignored));
    ScratchDir dir;
    int ready[2], asked[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(asked), 0);
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.ignored != 0) ::signal(c.ignored, SIG_IGN);
      int const asked_fd = asked[1];
      if (c.ask_first) {
        install_stop_signal_cleanup([asked_fd](int) {
          char const b = 'a';
          [[maybe_unused]] auto w = ::write(asked_fd, &b, 1);
          return true;
        });
      } else {
        install_stop_signal_cleanup();
      }
      auto temp = create_own_temporary(dir.path() / "out.png");
      auto folder = create_own_folder(dir.path() / "bundle", "staging");
      auto stream = DurableStream::open(dir.path() / "views.json", 0666, 0);
      if (!temp || !folder || !stream || !stream->write("{\"half\": ")) ::_exit(1);
      write_text(folder->path / "topology" / "src.u32", "half");
      StopCleanup other(dir.path() / "registered.bin", false);
      write_text(dir.path() / "registered.bin", "x");
      char const b = 'r';
      [[maybe_unused]] auto w = ::write(ready[1], &b, 1);
      while (true) ::pause();
    }
    ::close(ready[1]);
    ::close(asked[1]);
    char b = 0;
    ASSERT_EQ(::read(ready[0], &b, 1), 1);
    ASSERT_FALSE(fs::is_empty(dir.path()));
    // An ignored signal is dropped as it is sent: the next one finds the
    // process as before.
    if (c.ignored != 0) {
      ASSERT_EQ(::kill(child, c.ignored), 0);
    }
    ASSERT_EQ(::kill(child, c.sig), 0);
    if (c.ask_first) {
      ASSERT_EQ(::read(asked[0], &b, 1), 1);
      EXPECT_FALSE(fs::is_empty(dir.path())) << "the first signal is the program's to handle";
      ASSERT_EQ(::kill(child, c.sig), 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << "status " << status;
    EXPECT_TRUE(fs::is_empty(dir.path())) << fmt::format("{}", fmt::join(names_in(dir.path()), " "));
    ::close(ready[0]);
    ::close(asked[0]);
  }
}

// A writer that runs another program on its staged folder (a layout run on a
// staged bundle) and is stopped while the program runs: the program is
// stopped too and ends before the writer removes the folder, so nothing it
// would write later is left under the staged name. The program here reports
// that it started, then writes into the folder only once the test lets it:
// after the writer has ended, which is when a program left running alone
// would write.
TEST(StopSignals, AProgramStartedOnAStagedFolderEndsBeforeTheStopRemovesIt) {
  for (int const sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(fmt::format("signal {}", sig));
    ScratchDir dir;
    fs::path const staged = dir.path() / ".b.orbel.staging";
    fs::path const started = dir.path() / "started";
    fs::path const go = dir.path() / "go";
    fs::path const wrote = dir.path() / "wrote";
    for (auto const& fifo : {started, go, wrote}) ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string const script = fmt::format(
        "echo started > '{0}'; read x < '{1}'; mkdir -p '{2}/derived/layout'; "
        "echo late > '{2}/derived/layout/active.json'; echo wrote > '{3}'",
        started.string(), go.string(), staged.string(), wrote.string());
    pid_t const writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      install_stop_signal_cleanup();
      StopCleanup registered(staged, true);
      write_text(staged / "manifest.json", "{}");
      std::vector<std::string> const args{"-c", script};
      (void)run_program("/bin/sh", args);
      ::_exit(0);
    }
    {
      std::ifstream from(started);  // opened once the program writes
      std::string line;
      ASSERT_TRUE(std::getline(from, line));
    }
    ASSERT_EQ(::kill(writer, sig), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    // A program still running waits at `go`: let it write and wait for it.
    int const fd = ::open(go.c_str(), O_WRONLY | O_NONBLOCK);
    bool const still_running = fd >= 0;
    if (still_running) {
      [[maybe_unused]] auto const w = ::write(fd, "go\n", 3);
      ::close(fd);
      std::ifstream done(wrote);
      std::string line;
      std::getline(done, line);
    }
    EXPECT_FALSE(still_running) << "the program outlived the stopped writer";
    EXPECT_FALSE(fs::exists(staged)) << fmt::format("{}", fmt::join(names_in(staged), " "));
  }
}

// A stop that comes while writers are making their temporaries and scratch
// folders leaves none of them behind, whatever step it meets. Each creator
// runs on two threads in a loop: made, then finished as writers finish (a
// rename into place, or a removal) in a commit section, and made again at
// once. The stop is sent by the commit hook at each of the first steps, so
// it often waits for a section and meets the next creation as the section
// ends, and from outside at a spread of moments.
TEST(StopSignals, AStopAmongCreationsOnOtherThreadsLeavesNothingBehind) {
  auto finish = [](auto&& step) {
    commit_step();
    CommitSection const section;
    step();
  };
  struct Creator {
    char const* what;
    std::function<void(fs::path const& dir, int thread)> once;
  };
  std::vector<Creator> const creators = {
      {"temporary",
       [&](fs::path const& dir, int t) {
         fs::path const target = dir / fmt::format("out{}.png", t);
         auto made = create_own_temporary(target);
         if (!made) return;
         finish([&] {
           (void)::rename(made->path.c_str(), target.c_str());
           made->cleanup.dismiss();
           ::close(made->fd);
         });
       }},
      {"held temporary",
       [](fs::path const& dir, int t) {
         if (auto held = HeldTemporary::create(dir / fmt::format("a{}.json", t))) (void)held->rename_into_place();
       }},
      {"durable stream",
       [](fs::path const& dir, int t) {
         auto stream = DurableStream::open(dir / fmt::format("views{}.json", t), 0666, 0);
         if (stream && stream->write("{}")) (void)stream->commit();
       }},
      {"scratch folder",
       [&](fs::path const& dir, int t) {
         auto folder = create_own_folder(dir / fmt::format("bundle{}", t), "staging");
         if (!folder) return;
         finish([&] {
           std::error_code ec;
           fs::remove_all(folder->path, ec);
           folder->lease.release();
         });
       }},
      {"folder lease",
       [&](fs::path const& dir, int t) {
         fs::path const folder = dir / fmt::format(".b{}.staging", t);
         auto lease = FolderLease::take(folder, FolderLease::Make::Folder);
         if (!lease) return;
         finish([&] {
           ::rmdir(folder.c_str());
           lease->release();
         });
       }},
  };
  // What a finished creation leaves under its own name.
  auto is_result = [](std::string const& name) {
    return !name.starts_with(".") && !name.starts_with("bundle");
  };
  for (auto const& creator : creators) {
    SCOPED_TRACE(creator.what);
    int left = 0;
    std::string listing;
    for (int round = 0; round < 48; ++round) {
      ScratchDir dir;
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      bool const by_hook = round % 2 == 0;
      pid_t const child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        if (by_hook) ::setenv("ORBEL_TEST_STOP_AT_STEP", fmt::format("{} {}", 2 + round / 2, SIGTERM).c_str(), 1);
        install_stop_signal_cleanup();
        std::atomic<int> started{0};
        for (int t = 0; t < 2; ++t) {
          std::thread([&, t] {
            if (started.fetch_add(1) + 1 == 2) {
              char const b = 'r';
              [[maybe_unused]] auto w = ::write(ready[1], &b, 1);
            }
            while (true) creator.once(dir.path(), t);
          }).detach();
        }
        while (true) ::pause();
      }
      ::close(ready[1]);
      char b = 0;
      ssize_t const got = ::read(ready[0], &b, 1);
      ::close(ready[0]);
      // A hook's early step may end the child before both threads began.
      if (!by_hook) {
        ASSERT_EQ(got, 1);
        std::this_thread::sleep_for(std::chrono::microseconds(round * 97 % 2000));
        ASSERT_EQ(::kill(child, SIGTERM), 0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
      std::vector<std::string> names = names_in(dir.path());
      std::erase_if(names, is_result);
      if (!names.empty()) {
        ++left;
        listing = fmt::format("{}", fmt::join(names, " "));
      }
    }
    EXPECT_EQ(left, 0) << "rounds that left entries behind, the last: " << listing;
  }
}

}  // namespace
}  // namespace orbel::core
