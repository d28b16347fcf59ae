// Starting and stopping the server: its files, their modes, the sweep of
// instances that died, and what a stop does to open connections.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <dirent.h>
#include <fstream>
#include <sstream>

#include "control/control_test_support.hpp"
#include "control_api/agent_files.hpp"
#include "core/json/json.hpp"
#include "test_paths.hpp"

namespace orbel::test {
namespace {

namespace ca = control_api;

using Lifecycle = WindowFixture;

// Uses lstat, so a symbolic link would be reported as a link and not as its target. The result
// keeps the file type bits beside the permission bits: callers pass it whole to S_ISSOCK or
// S_ISREG and mask it with 07777 to compare permissions. A path that cannot be examined gives 0,
// which is neither a socket nor a regular file, so those checks fail on it.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode : 0u;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so a caller that
// must tell the two apart needs fs::exists as well.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Names of this process's threads.
std::vector<std::string> thread_names() {
  // Reads the live listing under /proc, so the answer is a snapshot: threads may start or end
  // while it is taken. That is why the tests below poll it through wait_until and do not trust a
  // single reading.
  std::vector<std::string> out;
  for (auto const& task : fs::directory_iterator("/proc/self/task")) {
    // The kernel ends comm with a line feed, which has to go before names are compared. A thread
    // that ends between the listing and this read yields an empty name, which matches none of the
    // names counted below.
    std::string name = slurp(task.path() / "comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    out.push_back(name);
  }
  return out;
}

// The match is exact, and Linux keeps at most 15 characters of a thread name. A longer name must
// therefore be given here as it was cut: "agent-ipc-accep" is exactly 15 characters long.
std::size_t threads_named(std::string_view name) {
  auto names = thread_names();
  return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

TEST_F(Lifecycle, FilesAreWhereAndAsPrivateAsTheyShouldBe) {
  FakeWindow::Options options;
  options.profiles = {enabled_profile("desktop"), enabled_profile("beta")};
  start(std::move(options));
  // The socket is named after the first 12 digits of the instance id, the record after all 16: id
  // 0123abcd45678901 gives 0123abcd4567.sock and 0123abcd45678901.json.
  const fs::path sock = folders.instances() / "0123abcd4567.sock";
  const fs::path record = folders.instances() / "0123abcd45678901.json";
  EXPECT_EQ(window->server().socket_path(), sock);
  EXPECT_EQ(window->server().record_path(), record);
  // The mask 07777 also covers the set-id and sticky bits, so 0700 here means that none of those
  // is set either.
  EXPECT_EQ(mode_of(folders.runtime()) & 07777, 0700u);
  EXPECT_EQ(mode_of(folders.instances()) & 07777, 0700u);
  EXPECT_TRUE(S_ISSOCK(mode_of(sock)));
  EXPECT_EQ(mode_of(sock) & 07777, 0600u);
  EXPECT_TRUE(S_ISREG(mode_of(record)));
  EXPECT_EQ(mode_of(record) & 07777, 0600u);
  // Compared byte for byte, so key order, the two-space indent and the lack of a final line feed
  // are all fixed. The profiles went in as desktop, beta and come out sorted. The pid is the
  // test's own because the server runs inside this process.
  EXPECT_EQ(slurp(record), "{\n"
                           "  \"instance_id\": \"0123abcd45678901\",\n"
                           "  \"pid\": " + std::to_string(::getpid()) + ",\n"
                           "  \"process_start_unix\": 1700000000,\n"
                           "  \"endpoint\": \"" + sock.string() + "\",\n"
                           "  \"host\": \"desktop\",\n"
                           "  \"build_version\": \"1.4.0\",\n"
                           "  \"api_version\": \"1.0\",\n"
                           "  \"ipc_version\": 1,\n"
                           "  \"profiles\": [\n"
                           "    \"beta\",\n"
                           "    \"desktop\"\n"
                           "  ]\n"
                           "}");
  EXPECT_TRUE(window->server().listening());
  // The record is what the listing hands to clients.
  auto listed = ca::list_discovery_records(folders.runtime());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].endpoint, sock.string());
}

TEST_F(Lifecycle, AnEmptyProfileTableIsWrittenAsAnEmptyList) {
  auto [tx, rx] = core::make_queue<control::AgentCall>();
  control::ServerConfig config{tx, "00000000000000aa"};
  config.profiles = std::make_shared<control::ProfileTable>();
  auto server = control::start_server(std::move(config));
  ASSERT_TRUE(server) << server.error().display();
  const std::string text = slurp(server->record_path());
  // An empty list stays on one line and is the last member, unlike the filled list in the test
  // above, which takes a line per name.
  EXPECT_NE(text.find("  \"profiles\": []\n}"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '}');
}

TEST_F(Lifecycle, SocketPathOfOneHundredBytesIsTheLimit) {
  // <runtime>/instances/<12>.sock adds 28 bytes to the runtime folder.
  for (std::size_t total : {100u, 101u}) {
    SCOPED_TRACE(total);
    std::string runtime = folders.base().string() + "/r";
    // Pads the folder name so that the socket path gets the wanted length. For a total of 100 the
    // runtime path must be 72 bytes: if base plus "/r" takes 42, then 30 letters are added. The
    // base folder has to be short enough for this, since the subtraction is unsigned.
    runtime += std::string(total - 28 - runtime.size(), 'x');
    ScopedEnv env(kAgentEnv, {{"ORBEL_AGENT_RUNTIME_DIR", runtime}, {"ORBEL_AGENT_DIR", folders.agent().string()}});
    auto [tx, rx] = core::make_queue<control::AgentCall>();
    auto server = control::start_server(control::ServerConfig{tx, "0123abcd45678901"});
    const std::string sock = runtime + "/instances/0123abcd4567.sock";
    // Guards the arithmetic above: if the layout of the instances folder changes, the test stops
    // here and does not test the wrong length.
    ASSERT_EQ(sock.size(), total);
    if (total == 100) {
      ASSERT_TRUE(server) << server.error().display();
      EXPECT_EQ(server->socket_path().string(), sock);
      Client c(sock);
      EXPECT_TRUE(c.connected());
    } else {
      ASSERT_FALSE(server);
      EXPECT_EQ(ca::bare_message(server.error()),
                "socket path " + sock + " is too long for a Unix socket; set ORBEL_AGENT_RUNTIME_DIR");
      // The refusal must come without a record left behind, or clients would be sent to an
      // endpoint that nobody serves.
      EXPECT_FALSE(fs::exists(runtime + "/instances/0123abcd45678901.json"));
    }
  }
}

TEST_F(Lifecycle, ALeftoverFileAtTheOwnSocketPathIsReplaced) {
  fs::create_directories(folders.instances());
  // The stream is a temporary, so the file is written and closed by the end of this statement,
  // before the server starts.
  std::ofstream(folders.instances() / "0123abcd4567.sock") << "left over";
  start();
  EXPECT_TRUE(S_ISSOCK(mode_of(window->server().socket_path())));
  auto c = ready_client();
  // A file of the right type is not enough: the echo call shows that the new socket really leads
  // to the running server.
  c->request(1, "echo");
  EXPECT_EQ(c->response().id, 1u);
}

TEST_F(Lifecycle, TwoLiveServersKeepEachOthersFiles) {
  start();
  auto [tx, rx] = core::make_queue<control::AgentCall>();
  // The second id differs within its first 12 digits, so the two servers share neither record nor
  // socket name. They do share the profile table, which is why the window's credential is accepted
  // by both.
  control::ServerConfig config{tx, "fedcba9876543210"};
  config.profiles = window->profiles();
  auto second = control::start_server(std::move(config));
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_TRUE(fs::exists(window->server().record_path()));
  EXPECT_TRUE(S_ISSOCK(mode_of(window->server().socket_path())));
  EXPECT_EQ(ca::list_discovery_records(folders.runtime()).size(), 2u);
  Client first(window->server().socket_path());
  EXPECT_TRUE(first.hello("desktop", window->credential("desktop")).ok);
  Client other(second->socket_path());
  EXPECT_TRUE(other.hello("desktop", window->credential("desktop")).ok);
  control::stop_server(*second);
  // One record remains: stopping the second server took away its own and left the first one's
  // alone.
  EXPECT_EQ(ca::list_discovery_records(folders.runtime()).size(), 1u);
}

TEST_F(Lifecycle, TheFilesOfAKilledInstanceAreSweptAtTheNextStart) {
  // A second process serves until it is killed without a chance to clean up.
  int in_pipe[2];
  // The child reads its input from this pipe. As long as the parent holds the write end open the
  // child sees no end of input, so only the signal sent later can end it.
  ASSERT_EQ(::pipe(in_pipe), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // Between fork and exec the child makes only plain system calls, because the parent may have had
  // other threads. If exec fails, _exit ends the child without running the test program's exit
  // handlers.
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::close(in_pipe[1]);
    ::execl(ORBEL_FAKE_WINDOW_BIN, ORBEL_FAKE_WINDOW_BIN, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  std::vector<ca::DiscoveryRecord> listed;
  ASSERT_TRUE(wait_until([&] {
    listed = ca::list_discovery_records(folders.runtime());
    return listed.size() == 1;
  }));
  const ca::DiscoveryRecord dead = listed[0];
  // exec keeps the process id, so the record written by the program must carry the pid that fork
  // returned.
  EXPECT_EQ(dead.pid, static_cast<std::uint32_t>(pid));
  // Alive: a start now keeps its files.
  start();
  EXPECT_EQ(ca::list_discovery_records(folders.runtime()).size(), 2u);
  // This window goes before the kill, so the files checked next can only be the child's, and the
  // later start is a fresh one that has to do the sweep itself.
  window->stop();
  window.reset();
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(in_pipe[1]);
  // SIGKILL cannot be caught, so record and socket are still on disk. These two checks prove there
  // is something to sweep; without them the checks after the next start could pass for nothing.
  EXPECT_TRUE(fs::exists(ca::discovery_record_path(folders.runtime(), dead.instance_id)));
  EXPECT_TRUE(S_ISSOCK(mode_of(dead.endpoint)));
  start();
  EXPECT_FALSE(fs::exists(ca::discovery_record_path(folders.runtime(), dead.instance_id)));
  EXPECT_FALSE(fs::exists(dead.endpoint));
  auto now = ca::list_discovery_records(folders.runtime());
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].instance_id, "0123abcd45678901");
}

// The stand-in window program ends cleanly on either signal of its end.
TEST_F(Lifecycle, FakeWindowProgramServesUntilTermOrEndOfInput) {
  for (bool by_signal : {true, false}) {
    SCOPED_TRACE(by_signal ? "SIGTERM" : "end of input");
    int in_pipe[2];
    ASSERT_EQ(::pipe(in_pipe), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(in_pipe[0], 0);
      ::close(in_pipe[1]);
      ::execl(ORBEL_FAKE_WINDOW_BIN, ORBEL_FAKE_WINDOW_BIN, "--profile", "tester", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in_pipe[0]);
    std::vector<ca::DiscoveryRecord> listed;
    // The child needs time to start, and its record is the sign that it did. Exactly one is
    // expected, so the previous round must have removed its own.
    ASSERT_TRUE(wait_until([&] {
      listed = ca::list_discovery_records(folders.runtime());
      return listed.size() == 1;
    }));
    EXPECT_EQ(listed[0].profiles, std::vector<std::string>{"tester"});
    // The test itself creates neither this profile nor its credential: both are read from disk,
    // where the program put them.
    EXPECT_TRUE(ca::load_profile("tester").enabled);
    {
      // The inner block closes the client before the program is told to end.
      Client c(listed[0].endpoint);
      auto cred = ca::read_credential("tester");
      ASSERT_TRUE(cred);
      EXPECT_TRUE(c.hello("tester", *cred).ok);
      c.request(3, "orbel_inspect", *json::parse(R"({"x":[1]})"));
      auto r = c.response();
      EXPECT_EQ(r.id, 3u);
      EXPECT_EQ(text_at(r.envelope, {"data", "tool"}), "orbel_inspect");
      EXPECT_EQ(*member(r.envelope, {"data", "args"}), *json::parse(R"({"x":[1]})"));
    }
    // In the first round the signal is sent while the input is still open; in the second, closing
    // the pipe is all that happens.
    if (by_signal) ::kill(pid, SIGTERM);
    ::close(in_pipe[1]);
    // A status of -1 does not count as a normal exit, so a failed waitpid fails the check below,
    // as does the 127 of a failed exec.
    int status = -1;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(fs::exists(listed[0].endpoint));
    EXPECT_TRUE(ca::list_discovery_records(folders.runtime()).empty());
  }
}

TEST_F(Lifecycle, TheSweepRemovesOnlyListedRecordsAndOnlySockets) {
  // The folder is made by hand because its contents must be there before the first start; the mode
  // is the one the server gives it.
  fs::create_directories(folders.instances());
  ::chmod(folders.instances().c_str(), 0700);
  auto write = [&](const fs::path& p, const std::string& text) { std::ofstream(p) << text; };
  // Builds the text with the function from the control API, so the records are well formed and
  // differ only in the id and endpoint under test.
  auto record = [&](std::string id, std::string endpoint) {
    ca::DiscoveryRecord r{id, 1, 2, endpoint, "desktop", "1.4.0", "1.0", 1, {}};
    return ca::discovery_record_text(r);
  };
  const fs::path inst = folders.instances();
  // Not JSON: neither listed nor removed.
  write(inst / "ffffffffffffffff.json", "not json");
  // Dead instance whose endpoint is a regular file: the record goes, the file stays.
  write(inst / "aaaaaaaaaaaaaaaa.json", record("aaaaaaaaaaaaaaaa", (inst / "aaaaaaaaaaaa.sock").string()));
  write(inst / "aaaaaaaaaaaa.sock", "precious");
  // A record naming a file outside the folder is not listed, so nothing it names is touched.
  const fs::path outside = folders.base() / "outside.txt";
  write(outside, "keep");
  write(inst / "bbbbbbbbbbbbbbbb.json", record("bbbbbbbbbbbbbbbb", outside.string()));
  // A record under a file name other than its id is not listed either.
  write(inst / "cccccccccccccccc.json", record("dddddddddddddddd", (inst / "dddddddddddd.sock").string()));
  // Dead instance whose socket file stayed behind: both go.
  {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // The zeroed address supplies the terminating null after the copied path.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string p = (inst / "eeeeeeeeeeee.sock").string();
    std::memcpy(addr.sun_path, p.c_str(), p.size());
    // bind creates the socket file, and closing the descriptor does not remove it. This is what a
    // killed server leaves behind.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);  // bound, never listening: nothing accepts there
  }
  write(inst / "eeeeeeeeeeeeeeee.json", record("eeeeeeeeeeeeeeee", (inst / "eeeeeeeeeeee.sock").string()));

  // A single start meets all the prepared cases at once, so one bad entry must not stop the sweep
  // from reaching the others.
  start();
  EXPECT_TRUE(fs::exists(inst / "ffffffffffffffff.json"));
  EXPECT_FALSE(fs::exists(inst / "aaaaaaaaaaaaaaaa.json"));
  EXPECT_EQ(slurp(inst / "aaaaaaaaaaaa.sock"), "precious");
  EXPECT_TRUE(fs::exists(inst / "bbbbbbbbbbbbbbbb.json"));
  EXPECT_EQ(slurp(outside), "keep");
  EXPECT_TRUE(fs::exists(inst / "cccccccccccccccc.json"));
  EXPECT_FALSE(fs::exists(inst / "eeeeeeeeeeeeeeee.json"));
  EXPECT_FALSE(fs::exists(inst / "eeeeeeeeeeee.sock"));
}

TEST_F(Lifecycle, StoppingTwiceLeavesNoFilesAndRaisesNothing) {
  start();
  const fs::path sock = window->server().socket_path();
  const fs::path record = window->server().record_path();
  control::stop_server(window->server());
  EXPECT_FALSE(window->server().listening());
  EXPECT_FALSE(fs::exists(sock));
  EXPECT_FALSE(fs::exists(record));
  // The second stop finds the files gone and must accept that.
  control::stop_server(window->server());
  EXPECT_FALSE(fs::exists(sock));
  // A joined thread can stay listed under /proc for a moment after it ends.
  EXPECT_TRUE(wait_until([] { return threads_named("agent-ipc-accep") == 0; }));
  Client late(sock);
  EXPECT_FALSE(late.connected());
}

TEST_F(Lifecycle, StopShutsOpenConnectionsAndTheirThreadsEnd) {
  // Connection threads of earlier tests end on their own after those
  // servers stopped; the counts below are this test's alone.
  ASSERT_TRUE(wait_until([] { return threads_named("agent-ipc-conn") == 0; }));
  start();
  // Hold keeps the call unanswered until release_held, so one connection is certain to have a call
  // in flight when the server stops.
  window->script("slow", {CallScript::Kind::Hold});
  auto busy = ready_client();
  busy->request(1, "slow");
  // Waits until the request has reached the window. Stopping earlier could catch it still unread,
  // which is a different case.
  ASSERT_TRUE(window->wait_for_calls(1));
  auto idle = ready_client();
  EXPECT_EQ(window->server().open_connections(), 2u);
  // A connection thread leaves the registry just before it ends, so one
  // closed a moment ago may still be counted for a while; open ones stay.
  EXPECT_TRUE(wait_until([] { return threads_named("agent-ipc-conn") == 2; }));
  EXPECT_TRUE(wait_until([] { return threads_named("agent-ipc-accep") == 1; }));
  control::stop_server(window->server());
  EXPECT_EQ(window->server().open_connections(), 0u);
  EXPECT_TRUE(idle->closed_without_answer());
  // The call in flight gets no response: the socket is shut down.
  EXPECT_TRUE(busy->closed_without_answer());
  EXPECT_TRUE(wait_until([] { return threads_named("agent-ipc-conn") == 0; }));
  // The held call is let go only after the stop, so its answer has no connection left to go to;
  // the reply thread must still come to an end.
  window->release_held();
  EXPECT_TRUE(wait_until([] { return threads_named("agent-ipc-reply") == 0; }));
}

TEST_F(Lifecycle, AProfileAddedAfterStartIsAcceptedButNotListed) {
  start();
  auto late = enabled_profile("late");
  ASSERT_TRUE(ca::save_profile(late));
  auto cred = ca::create_credential("late");
  ASSERT_TRUE(cred);
  // Saving the profile and its credential to disk is not enough: the server looks at the table it
  // shares with the window, and this puts the profile there while it runs.
  window->profiles()->put(late);
  Client c(window->server().socket_path());
  EXPECT_TRUE(c.hello("late", *cred).ok);
  auto listed = ca::list_discovery_records(folders.runtime());
  ASSERT_EQ(listed.size(), 1u);
  // The record still names only the profile present at the start, so the list in it is no full
  // account of who may connect.
  EXPECT_EQ(listed[0].profiles, std::vector<std::string>{"desktop"});
  // Removed again: refused at once.
  window->profiles()->remove("late");
  Client gone(window->server().socket_path());
  // The profile and its credential were not deleted from disk, so the refusal comes from the table
  // alone.
  EXPECT_FALSE(gone.hello("late", *cred).ok);
}

TEST_F(Lifecycle, AnInstanceIdThatIsNotSixteenHexDigitsNeverReachesAPath) {
  // Covers no digits, capitals, path characters, 15 digits and 17 digits. "../../etc/passwd" is
  // itself 16 characters long, so a check of the length alone would let it through.
  for (std::string id : {"", "0123ABCD45678901", "../../etc/passwd", "0123abcd4567890", "0123abcd456789012"}) {
    SCOPED_TRACE(id);
    auto [tx, rx] = core::make_queue<control::AgentCall>();
    auto server = control::start_server(control::ServerConfig{tx, id});
    EXPECT_FALSE(server);
  }
  // Not even the runtime folder exists, so the id is refused before anything is created on disk.
  EXPECT_FALSE(fs::exists(folders.runtime()));
}

}  // namespace
}  // namespace orbel::test
