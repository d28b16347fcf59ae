// The desktop portal's file chooser against a stand-in portal served on a
// private bus (dbus-daemon, started for each test): the options each question
// sends, the answers it turns into paths, cancels and errors, and the fall
// back to zenity when there is no portal to ask.
#include "app/ui/dialogs/portal_file_dialogs.hpp"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

// POSIX leaves it to the program to declare this variable; posix_spawn below passes it on as the
// daemon's environment.
extern char** environ;

namespace orbel::app::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A result as text, so that a failure shows what came back.
std::string describe(DialogResult const& r) {
  // DialogResult nests an optional path inside an expected. The outer test has to come first,
  // since an expected that holds an error must not be dereferenced.
  if (!r) return "error: " + r.error();
  if (!*r) return "cancelled";
  return "path: " + (*r)->string();
}

// Looks for `name` in the folders of PATH, in order, and returns the first match this process may
// execute. With PATH=/a:/b it tries /a/name and then /b/name; an unset PATH gives no match.
std::optional<fs::path> on_path(std::string const& name) {
  char const* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    auto const end = rest.find(':');
    // When no colon is left `end` is npos: substr then takes the whole remainder, and the break
    // below ends the loop after this last folder.
    fs::path const candidate = fs::path(rest.substr(0, end)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// A file that cannot be opened reads as empty text, so a missing log only shortens the failure
// message it is meant for.
std::string read_text(fs::path const& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A dbus-daemon of its own on a socket in a temporary folder, with no
// service files (nothing is started on demand), stopped with the object.
class PrivateBus {
 public:
  // Writes the configuration, starts the daemon and waits up to 10 seconds for its address. A
  // failed start is reported only through an empty address(), which SetUp checks.
  PrivateBus(fs::path const& program, fs::path const& dir) {
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the daemon reads it.
    std::ofstream(dir / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path="
        << (dir / "bus").string()
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
    int out[2];
    // Close-on-exec keeps both original ends out of the daemon. The duplicate that adddup2 puts on
    // its standard output does not carry the flag and stays open there.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    std::string const file = program.string(), config = "--config-file=" + (dir / "bus.conf").string();
    // --nofork keeps the daemon in the spawned process, so pid_ is the one that stop() must signal
    // and reap. The address goes to descriptor 1, which is the pipe.
    std::vector<std::string> args{file, config, "--nofork", "--print-address=1"};
    // The pointers lead into the strings of `args`, so that vector must neither change nor go away
    // before the spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Its complaints (such as not being allowed to raise its file limit) go
    // to a log that a failed start shows.
    std::string const log = (dir / "bus.log").string();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn returns an error number and may leave the pid unspecified on failure. Setting it
    // to -1 skips the wait below and makes stop() do nothing.
    if (::posix_spawn(&pid_, file.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The address is the first line the daemon prints.
    auto const give_up = std::chrono::steady_clock::now() + 10s;
    std::string text;
    while (pid_ > 0 && text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < give_up) {
      pollfd p{out[0], POLLIN, 0};
      // Waiting at most 100 ms at a time lets the loop look at its deadline again even if the
      // daemon prints nothing.
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      ssize_t const n = ::read(out[0], buf, sizeof buf);
      // End of file means the daemon has exited without finishing the line, as this process has
      // closed its own copy of the write end.
      if (n <= 0) break;
      // One read may bring only part of the line, so pieces are gathered until the newline shows
      // up.
      text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (auto const eol = text.find('\n'); eol != std::string::npos) address_ = text.substr(0, eol);
  }
  ~PrivateBus() { stop(); }
  PrivateBus(PrivateBus const&) = delete;
  PrivateBus& operator=(PrivateBus const&) = delete;

  std::string const& address() const { return address_; }

  // Asks with SIGTERM and turns to SIGKILL after 5 seconds, reaping the child so that no zombie
  // stays. The pid_ guard makes a second call harmless, which is needed because one test stops the
  // bus before the destructor does.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    auto const give_up = std::chrono::steady_clock::now() + 5s;
    // waitpid with WNOHANG returns 0 only while the child still runs; its pid, once reaped, or -1
    // on an error ends the loop.
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > give_up) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

using Filters = std::vector<std::pair<std::string, std::vector<std::pair<std::uint32_t, std::string>>>>;

// What the stand-in portal was asked.
struct Received {
  std::string method, parent_window, title;
  // An optional stays empty when its key was absent or came with an unexpected type. Tests use
  // this to tell an option left out from one sent as false or empty.
  std::optional<std::string> handle_token, current_name, current_folder;  // the folder's bytes, NUL included
  std::optional<bool> modal, directory;
  std::optional<Filters> filters;
  // Options with an unexpected key or type, written as key:signature. A "directory" sent as a
  // string would appear here as "directory:s".
  std::vector<std::string> other_keys;
};

// How the stand-in portal answers OpenFile and SaveFile.
struct Answer {
  // Response sends the code and results, Unreadable sends a signal whose only argument has the
  // wrong type, and Silent replies to the call but never sends the signal.
  enum class Kind { Response, Unreadable, Silent } kind = Kind::Response;
  std::uint32_t code = 0;
  std::vector<std::string> uris;
  bool uris_entry = true;  // false: the results have no "uris" at all
  // Reply with a request path of its own instead of the predicted one, as
  // portals before the predictable paths did.
  bool own_request_path = false;
};

// org.freedesktop.portal.Desktop on the bus with a FileChooser of the given
// version, served on a thread through libdbus.
class FakePortal {
 public:
  FakePortal(std::string const& address, std::uint32_t version) : version_(version) {
    DBusError err;
    dbus_error_init(&err);
    // A private connection gives the portal a bus name of its own, apart from the dialogs under
    // test in the same process. It also lets the destructor close it, which libdbus forbids for
    // shared connections.
    conn_ = dbus_connection_open_private(address.c_str(), &err);
    if (conn_ != nullptr) {
      // With this setting on, libdbus would end the whole test process when the bus goes away, and
      // one test stops the bus on purpose.
      dbus_connection_set_exit_on_disconnect(conn_, FALSE);
      // Ready only as the primary owner of the name. Without queueing, a name that is already
      // taken is a failure here and not a wait.
      if (dbus_bus_register(conn_, &err) &&
          dbus_bus_request_name(conn_, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE, &err) ==
              DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
        ready_ = true;
    }
    dbus_error_free(&err);
    // The thread starts after the registration, and from then on it alone uses conn_ until the
    // destructor has joined it.
    if (ready_) thread_ = std::thread([this] { serve(); });
  }
  ~FakePortal() {
    stop_ = true;
    // The join comes before the close because the thread still uses conn_. It notices stop_ once
    // its current read, of at most 20 ms, and any message in hand are done.
    if (thread_.joinable()) thread_.join();
    if (conn_ != nullptr) {
      dbus_connection_close(conn_);
      dbus_connection_unref(conn_);
    }
  }
  FakePortal(FakePortal const&) = delete;
  FakePortal& operator=(FakePortal const&) = delete;

  bool ready() const { return ready_; }
  // Sets the answer for the questions that follow, until the next call replaces it. handle() takes
  // its copy under the same lock.
  void answer_with(Answer a) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(a);
  }
  // Returns a copy, since the serving thread may append to the list while the test looks at the
  // result.
  std::vector<Received> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::vector<std::string> closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  void serve() {
    while (!stop_) {
      // The 20 ms limit is what lets the loop see stop_ on a quiet bus. False means disconnected;
      // messages already queued are still handled before the thread leaves.
      bool const connected = dbus_connection_read_write(conn_, 20);
      while (DBusMessage* m = dbus_connection_pop_message(conn_)) {
        handle(m);
        dbus_message_unref(m);
      }
      if (!connected) return;
    }
  }

  // Serves the version property, a request's Close and the two chooser methods. Other method calls
  // get an error reply, and anything else is passed over.
  void handle(DBusMessage* m) {
    if (dbus_message_is_method_call(m, DBUS_INTERFACE_PROPERTIES, "Get")) {
      char const *interface = nullptr, *property = nullptr;
      // The order of the tests matters: the two names are compared only after the arguments were
      // read, as the pointers are null until then.
      if (!dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                 DBUS_TYPE_INVALID) ||
          std::string_view(interface) != "org.freedesktop.portal.FileChooser" ||
          std::string_view(property) != "version") {
        reply_error(m);
        return;
      }
      DBusMessage* r = dbus_message_new_method_return(m);
      DBusMessageIter it, v;
      dbus_message_iter_init_append(r, &it);
      // Properties.Get returns its value wrapped in a variant, so the number goes into a container
      // with signature "u" and not straight into the reply.
      dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "u", &v);
      dbus_message_iter_append_basic(&v, DBUS_TYPE_UINT32, &version_);
      dbus_message_iter_close_container(&it, &v);
      send(r);
      return;
    }
    if (dbus_message_is_method_call(m, "org.freedesktop.portal.Request", "Close")) {
      std::lock_guard lock(mutex_);
      // The path names the request being closed, which lets a test match it with the handle token
      // of the question.
      closed_.push_back(dbus_message_get_path(m));
      return;
    }
    bool const open = dbus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", "OpenFile");
    if (!open && !dbus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", "SaveFile")) {
      // The bus also delivers signals, such as the one saying that the name was acquired; those
      // must not be answered with an error.
      if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) reply_error(m);
      return;
    }
    Received got = read_question(m);
    got.method = open ? "OpenFile" : "SaveFile";
    Answer answer;
    {
      std::lock_guard lock(mutex_);
      // Recorded before any reply goes out, so a test whose dialog call has returned finds its
      // question in received(). Copying the answer here keeps the lock from being held during the
      // sends and the sleep below.
      received_.push_back(got);
      answer = answer_;
    }
    // The sender ":1.42" becomes "1_42", so with the token "t" the path ends in /request/1_42/t.
    // It has to equal the path the caller predicts, or the caller would not hear the signal.
    std::string sender = dbus_message_get_sender(m) + 1;  // without the ':'
    for (char& c : sender)
      if (c == '.') c = '_';
    std::string const path = answer.own_request_path ? "/org/freedesktop/portal/desktop/request/elsewhere/r7"
                                                     : "/org/freedesktop/portal/desktop/request/" + sender + "/" +
                                                           got.handle_token.value_or("");
    DBusMessage* r = dbus_message_new_method_return(m);
    char const* p = path.c_str();
    dbus_message_append_args(r, DBUS_TYPE_OBJECT_PATH, &p, DBUS_TYPE_INVALID);
    // The reply is sent before the Response signal, and the bus keeps that order for the caller.
    send(r);
    if (answer.kind == Answer::Kind::Silent) return;
    // A path the caller learns only from the reply: it subscribes after reading
    // it, so the answer comes later, as a person's would.
    if (answer.own_request_path) std::this_thread::sleep_for(300ms);
    DBusMessage* s = dbus_message_new_signal(path.c_str(), "org.freedesktop.portal.Request", "Response");
    DBusMessageIter it;
    dbus_message_iter_init_append(s, &it);
    if (answer.kind == Answer::Kind::Unreadable) {
      // A string where the numeric code belongs makes the signal arrive well formed for the bus
      // but with the wrong signature for the caller.
      char const* text = "zero";
      dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &text);
    } else {
      dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &answer.code);
      DBusMessageIter dict, entry, variant, list;
      // The results are a dictionary from strings to variants. Containers must be closed from the
      // inside out: list, variant, entry, then dictionary.
      dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
      // Without the entry the dictionary is still sent, only empty. That differs from an entry
      // whose list holds no uris, and the tests cover both.
      if (answer.uris_entry) {
        char const* key = "uris";
        dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
        dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &list);
        for (auto const& u : answer.uris) {
          char const* text = u.c_str();
          dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &text);
        }
        dbus_message_iter_close_container(&variant, &list);
        dbus_message_iter_close_container(&entry, &variant);
        dbus_message_iter_close_container(&dict, &entry);
      }
      dbus_message_iter_close_container(&it, &dict);
    }
    send(s);  // to everyone: only a subscribed caller hears it
  }

  // Reads the arguments in order: parent window, title, options. It stops at the first one of an
  // unexpected type and returns what it has, because reading a basic value is valid only after its
  // type was checked.
  static Received read_question(DBusMessage* m) {
    Received got;
    DBusMessageIter it;
    auto text = [](DBusMessageIter* i) {
      char const* s = nullptr;
      dbus_message_iter_get_basic(i, &s);
      return std::string(s);
    };
    if (!dbus_message_iter_init(m, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING) return got;
    got.parent_window = text(&it);
    dbus_message_iter_next(&it);
    if (dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING) return got;
    got.title = text(&it);
    dbus_message_iter_next(&it);
    if (dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) return got;
    DBusMessageIter dict;
    for (dbus_message_iter_recurse(&it, &dict); dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY;
         dbus_message_iter_next(&dict)) {
      DBusMessageIter entry, v;
      dbus_message_iter_recurse(&dict, &entry);
      std::string const key = text(&entry);
      dbus_message_iter_next(&entry);
      dbus_message_iter_recurse(&entry, &v);
      // libdbus allocates the signature, so it is copied into a string and released at once,
      // whichever branch follows.
      char* signature = dbus_message_iter_get_signature(&v);
      std::string const sig = signature;
      dbus_free(signature);
      auto flag = [&] {
        // libdbus writes a 32-bit dbus_bool_t through this pointer; a C++ bool would be too small
        // to receive it.
        dbus_bool_t b = FALSE;
        dbus_message_iter_get_basic(&v, &b);
        return b != 0;
      };
      if (key == "handle_token" && sig == "s")
        got.handle_token = text(&v);
      else if (key == "current_name" && sig == "s")
        got.current_name = text(&v);
      else if (key == "modal" && sig == "b")
        got.modal = flag();
      else if (key == "directory" && sig == "b")
        got.directory = flag();
      else if (key == "current_folder" && sig == "ay") {
        DBusMessageIter bytes;
        dbus_message_iter_recurse(&v, &bytes);
        char const* data = nullptr;
        int n = 0;
        dbus_message_iter_get_fixed_array(&bytes, &data, &n);
        // The array points into the message, which is released after handling, so the bytes are
        // copied. Using the length `n` keeps a trailing NUL that a plain C string copy would drop.
        got.current_folder = std::string(data, static_cast<std::size_t>(n));
      } else if (key == "filters" && sig == "a(sa(us))") {
        // The signature nests two levels: an array of filters, each a name with an array of
        // (number, pattern) pairs. Each level needs its own iterator, and the inner loop fills the
        // filter just appended.
        Filters filters;
        DBusMessageIter list, filter, patterns, pattern;
        for (dbus_message_iter_recurse(&v, &list); dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT;
             dbus_message_iter_next(&list)) {
          dbus_message_iter_recurse(&list, &filter);
          filters.emplace_back(text(&filter), std::vector<std::pair<std::uint32_t, std::string>>{});
          dbus_message_iter_next(&filter);
          for (dbus_message_iter_recurse(&filter, &patterns);
               dbus_message_iter_get_arg_type(&patterns) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&patterns)) {
            dbus_message_iter_recurse(&patterns, &pattern);
            dbus_uint32_t kind = 99;
            dbus_message_iter_get_basic(&pattern, &kind);
            dbus_message_iter_next(&pattern);
            filters.back().second.emplace_back(kind, text(&pattern));
          }
        }
        got.filters = filters;
      } else {
        got.other_keys.push_back(key + ":" + sig);
      }
    }
    return got;
  }

  void reply_error(DBusMessage* m) { send(dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_METHOD, "not served here")); }
  // Takes over the caller's reference, so `m` must not be used afterwards; libdbus holds its own
  // while the message is queued. The flush writes it out now, before the thread sleeps or goes
  // back to reading.
  void send(DBusMessage* m) {
    dbus_connection_send(conn_, m, nullptr);
    dbus_connection_flush(conn_);
    dbus_message_unref(m);
  }

  // Never changed after construction, so the serving thread reads it without the lock.
  std::uint32_t version_;
  DBusConnection* conn_ = nullptr;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  // Started in the constructor's body, when the members declared below it already exist.
  std::thread thread_;
  // Guards answer_, received_ and closed_, which the test's thread and the serving thread share.
  // It is mutable so that the const getters can lock it.
  mutable std::mutex mutex_;
  Answer answer_;
  std::vector<Received> received_;
  std::vector<std::string> closed_;
};

// Gives each test a temporary folder and a bus of its own. The portal is added only when a test
// calls serve(), so a bus without one can be tested too.
class PortalDialogs : public testing::Test {
 protected:
  void SetUp() override {
    auto const daemon = on_path("dbus-daemon");
    if (!daemon) GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus); the portal is not tested";
    // mkdtemp replaces the X characters in place, so the template has to be a writable string; it
    // holds the real folder name afterwards.
    std::string tmpl = (fs::temp_directory_path() / "orbel-portal-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    bus.emplace(*daemon, dir);
    ASSERT_FALSE(bus->address().empty()) << "dbus-daemon printed no address; it said: " << read_text(dir / "bus.log");
    settings.bus_address = bus->address();
    settings.call_timeout = 5s;
    settings.response_timeout = 10s;  // a fault fails the test instead of hanging it
  }
  void TearDown() override {
    // The portal goes first, while its bus still runs, and the daemon goes before the folder that
    // holds its socket and log.
    portal.reset();
    bus.reset();
    std::error_code ec;
    // After a skipped SetUp `dir` is still empty and nothing is removed. The error code keeps a
    // failed removal from throwing.
    if (!dir.empty()) fs::remove_all(dir, ec);
  }

  FakePortal& serve(std::uint32_t version = 4) {
    // A second call destroys the earlier portal before making the new one, so references returned
    // before are no longer valid.
    portal.emplace(bus->address(), version);
    EXPECT_TRUE(portal->ready());
    return *portal;
  }
  // A zenity that prints `path` and succeeds.
  fs::path zenity_printing(std::string const& path) const {
    fs::path const program = dir / "zenity";
    // The script ignores its arguments. The path stands in single quotes, so it must not contain
    // one itself. The stream closes with this statement, as Linux refuses to run a file still open
    // for writing.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' '" << path << "'\n";
    ::chmod(program.c_str(), 0755);
    return program;
  }

  fs::path dir;
  std::optional<PrivateBus> bus;
  std::optional<FakePortal> portal;
  PortalSettings settings;
};

TEST_F(PortalDialogs, OpenFileSendsItsOptionsAndReturnsTheDecodedPath) {
  auto& fake = serve();
  // Two files are offered and the first is expected back, with %20 decoded to a space and %C3%B6
  // to the two bytes of one UTF-8 letter.
  fake.answer_with({.uris = {"file:///home/u/My%20Graphs/k%C3%B6ln.graphml", "file:///home/u/second.graphml"}});
  PortalFileDialogs dialogs(settings);
  auto const got =
      dialogs.ask_file("Compare", fs::path("/home/u/data sets"), {{"Graphs", {"graphml", "gexf"}}, {"All files", {}}});
  // ask_file keeps two failures apart: the outer error says why the portal could not be asked, the
  // inner DialogResult is what came of asking. pick_file gives a single DialogResult.
  ASSERT_TRUE(got.has_value()) << got.error().reason;
  EXPECT_EQ(describe(*got), "path: /home/u/My Graphs/k\xc3\xb6ln.graphml");

  auto const asked = fake.received();
  ASSERT_EQ(asked.size(), 1u);
  auto const& q = asked[0];
  EXPECT_EQ(q.method, "OpenFile");
  EXPECT_EQ(q.parent_window, "");
  EXPECT_EQ(q.title, "Compare");
  EXPECT_EQ(q.modal, true);
  EXPECT_TRUE(q.handle_token.has_value());
  EXPECT_EQ(q.directory, std::nullopt);
  EXPECT_EQ(q.current_name, std::nullopt);
  // The folder has 17 characters and travels with its NUL, hence 18. The explicit length is needed
  // because a literal alone would be cut at the NUL.
  EXPECT_EQ(q.current_folder, std::string("/home/u/data sets\0", 18));
  // Each extension becomes a "*." pattern, and a filter without extensions becomes "*", which
  // matches any file.
  EXPECT_EQ(q.filters, (Filters{{"Graphs", {{0, "*.graphml"}, {0, "*.gexf"}}}, {"All files", {{0, "*"}}}}));
  EXPECT_TRUE(q.other_keys.empty());
}

TEST_F(PortalDialogs, SaveFileSendsTheDefaultName) {
  auto& fake = serve();
  fake.answer_with({.uris = {"file:///b/views/mine.json"}});
  PortalFileDialogs dialogs(settings);
  auto const got = dialogs.save_file("Save view", fs::path("/b/views"), "view.json", {{"Views", {"json"}}});
  EXPECT_EQ(describe(got), "path: /b/views/mine.json");
  auto const asked = fake.received();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].method, "SaveFile");
  EXPECT_EQ(asked[0].title, "Save view");
  EXPECT_EQ(asked[0].modal, true);
  EXPECT_EQ(asked[0].current_name, "view.json");
  EXPECT_EQ(asked[0].current_folder, std::string("/b/views\0", 9));
  EXPECT_EQ(asked[0].filters, (Filters{{"Views", {{0, "*.json"}}}}));
  EXPECT_EQ(asked[0].directory, std::nullopt);
}

TEST_F(PortalDialogs, FoldersAreAskedOnlyFromVersionThree) {
  {
    // Version 3 is the lowest that is asked for folders; the version 2 portal below is refused.
    auto& fake = serve(3);
    fake.answer_with({.uris = {"file:///home/u/bundle"}});
    PortalFileDialogs dialogs(settings);
    EXPECT_EQ(describe(dialogs.pick_folder("Open bundle")), "path: /home/u/bundle");
    auto const asked = fake.received();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].method, "OpenFile");
    EXPECT_EQ(asked[0].directory, true);
    EXPECT_EQ(asked[0].filters, std::nullopt);
    EXPECT_EQ(asked[0].current_folder, std::nullopt);
  }
  // The name must be free before the next portal asks for it, since that one does not queue for a
  // name in use.
  portal.reset();
  auto& old = serve(2);
  PortalFileDialogs dialogs(settings);
  auto const got = dialogs.ask_folder("Open bundle");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().reason, "the desktop portal's file chooser (version 2) cannot pick folders");
  // The refusal rests on the version alone: no question reached the portal.
  EXPECT_TRUE(old.received().empty());
  // Files are still asked of that portal; folders go to zenity.
  old.answer_with({.uris = {"file:///a.json"}});
  auto chooser = desktop_file_dialogs(settings, zenity_printing("/from/zenity"));
  EXPECT_EQ(describe(chooser->pick_folder("Open bundle")), "path: /from/zenity");
  EXPECT_EQ(describe(chooser->pick_file("Load view", std::nullopt, {})), "path: /a.json");
}

TEST_F(PortalDialogs, AnswersBecomePathsCancelsAndErrors) {
  struct Case {
    char const* what;
    Answer answer;
    DialogResult expected;
  };
  auto error = [](std::string text) { return DialogResult(std::unexpected(std::move(text))); };
  std::vector<Case> const cases{
      {"chosen", {.uris = {"file://localhost/tmp/100%25.csv"}}, fs::path("/tmp/100%.csv")},
      {"on a request path of the portal's own",
       {.uris = {"file:///tmp/x"}, .own_request_path = true},
       fs::path("/tmp/x")},
      {"cancelled", {.code = 1}, std::nullopt},
      {"cancelled without results", {.code = 1, .uris_entry = false}, std::nullopt},
      {"failed", {.code = 2}, error("the desktop portal's file chooser failed")},
      {"an unknown code", {.code = 7}, error("the desktop portal's file chooser gave the unknown answer 7")},
      {"no uris", {.uris_entry = false}, error("the desktop portal's file chooser returned no file")},
      {"an empty uri list", {}, error("the desktop portal's file chooser returned no file")},
      {"not a local file",
       {.uris = {"sftp://host/x.csv"}},
       error("the chosen location sftp://host/x.csv is not a local file")},
      {"an answer of the wrong shape",
       {.kind = Answer::Kind::Unreadable},
       error("the desktop portal's answer could not be read")},
  };
  auto& fake = serve();
  PortalFileDialogs dialogs(settings);
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    fake.answer_with(c.answer);
    // Both sides go through describe(), so a mismatch prints readable text. One dialogs object
    // serves all the cases, which also shows that an error leaves it usable.
    EXPECT_EQ(describe(dialogs.pick_file("Run script", std::nullopt, {})), describe(c.expected));
  }
  // One question per case: none failed before reaching the portal, and none was asked twice.
  EXPECT_EQ(fake.received().size(), cases.size());
}

TEST_F(PortalDialogs, NoOwnerFallsBackToZenity) {
  // The bus runs but serve() was not called, so nobody owns the portal's name.
  PortalFileDialogs dialogs(settings);
  auto const got = dialogs.ask_save("Save view", std::nullopt, "view.json", {});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().reason, "no desktop portal runs on the session bus");
  EXPECT_EQ(describe(dialogs.save_file("Save view", std::nullopt, "view.json", {})),
            "error: the desktop portal is not available: no desktop portal runs on the session bus");

  auto chooser = desktop_file_dialogs(settings, zenity_printing("/from/zenity.json"));
  EXPECT_EQ(describe(chooser->save_file("Save view", std::nullopt, "view.json", {})), "path: /from/zenity.json");
  // This program does not exist, so neither way to ask is left and the message names what to
  // install.
  auto without_zenity = desktop_file_dialogs(settings, dir / "no-zenity");
  EXPECT_EQ(describe(without_zenity->pick_folder("Open bundle")),
            "error: no file dialog is available (install zenity)");
}

TEST_F(PortalDialogs, AnUnansweredRequestTimesOutAndIsClosed) {
  auto& fake = serve();
  fake.answer_with({.kind = Answer::Kind::Silent});
  // Shortened from the fixture's 10 seconds before the dialogs object is made, so the test soon
  // reaches the timeout.
  settings.response_timeout = 300ms;
  PortalFileDialogs dialogs(settings);
  EXPECT_EQ(describe(dialogs.pick_file("Run script", std::nullopt, {})),
            "error: the desktop portal's file chooser did not answer");
  auto const asked = fake.received();
  ASSERT_EQ(asked.size(), 1u);
  // The Close call is sent without waiting; the portal reads it a moment later.
  auto const give_up = std::chrono::steady_clock::now() + 5s;
  while (fake.closed().empty() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(fake.closed().size(), 1u);
  // The request path ends in the question's token, which ties the Close to this request. Without a
  // token the "?" makes the check fail.
  EXPECT_TRUE(fake.closed()[0].ends_with("/" + asked[0].handle_token.value_or("?")));
}

TEST_F(PortalDialogs, TheBusGoingAwayWhileWaitingIsAnError) {
  auto& fake = serve();
  fake.answer_with({.kind = Answer::Kind::Silent});
  PortalFileDialogs dialogs(settings);
  // pick_file blocks the test's thread until an answer or an error, so the bus has to be stopped
  // from another one.
  std::thread stopper([&] {
    auto const give_up = std::chrono::steady_clock::now() + 5s;
    while (fake.received().empty() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(300ms);  // the caller has the reply and waits for the answer
    bus->stop();
  });
  auto const got = dialogs.pick_file("Run script", std::nullopt, {});
  // Joined before the result is checked, so the thread is done with `fake` and `bus` before the
  // fixture takes them down.
  stopper.join();
  EXPECT_EQ(describe(got), "error: the session bus closed the connection while the file chooser was open");
}

// Uses no fixture and no daemon, so it also runs where dbus-daemon is not installed.
TEST(PortalDialogsWithoutBus, AreUnavailable) {
  PortalSettings settings;
  settings.bus_address = "unix:path=/nonexistent/orbel-test-bus";
  PortalFileDialogs dialogs(settings);
  auto const got = dialogs.ask_file("Run script", std::nullopt, {});
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().reason.starts_with("the session bus could not be reached: ")) << got.error().reason;
  EXPECT_EQ(describe(desktop_file_dialogs(settings, "/nonexistent/zenity")->pick_file("Run script", std::nullopt, {})),
            "error: no file dialog is available (install zenity)");
  // An address that cannot be parsed has to end in an error value as well, like one that leads
  // nowhere.
  settings.bus_address = "not an address";
  EXPECT_FALSE(PortalFileDialogs(settings).ask_folder("Open bundle").has_value());
}

TEST(PortalDialogsWithoutBus, TextsThatAreNotUtf8AreNotSentToTheBus) {
  // libdbus would end the process on such a string; the portal is passed over
  // before any connection is made.
  PortalSettings settings;
  settings.bus_address = "unix:path=/nonexistent/orbel-test-bus";
  // The byte E9 opens a three-byte UTF-8 sequence, but a full stop follows it, so the name is
  // invalid.
  auto const got = PortalFileDialogs(settings).ask_save("Save view", std::nullopt, "caf\xe9.json", {});
  ASSERT_FALSE(got.has_value());
  // The address leads nowhere, so getting this reason and not a connection error shows that the
  // text is checked first.
  EXPECT_EQ(got.error().reason, "a text of the question is not valid UTF-8");
}

TEST(FileUriPath, DecodesLocalFileUris) {
  struct Case {
    std::string_view uri;
    std::expected<fs::path, std::string> expected;
  };
  // The cases expect two refusals: a location that is not local, by its scheme, host or form, and
  // a file URI that is local but cannot be decoded into a path.
  auto not_local = [](std::string_view u) {
    return std::unexpected(fmt::format("the chosen location {} is not a local file", u));
  };
  auto malformed = [](std::string_view u) {
    return std::unexpected(fmt::format("the chosen location {} is not a valid file URI", u));
  };
  // Escapes are decoded once, so %25%2F gives "%/". The scheme and the hex digits may be in either
  // case, while cut-off escapes, an encoded NUL and a fragment are refused.
  Case const cases[] = {
      {"file:///home/u/a%20b.json", fs::path("/home/u/a b.json")},
      {"file://localhost/tmp/x", fs::path("/tmp/x")},
      {"FILE:///tmp/%c3%a9t%C3%A9", fs::path("/tmp/\xc3\xa9t\xc3\xa9")},
      {"file:///tmp/%25%2F", fs::path("/tmp/%/")},
      {"file:///", fs::path("/")},
      {"https://example.org/x", not_local("https://example.org/x")},
      {"file://server/share/x", not_local("file://server/share/x")},
      {"/tmp/x", not_local("/tmp/x")},
      {"file:relative", not_local("file:relative")},
      {"file://", malformed("file://")},
      {"file:///tmp/a%2", malformed("file:///tmp/a%2")},
      {"file:///tmp/a%", malformed("file:///tmp/a%")},
      {"file:///tmp/a%zz", malformed("file:///tmp/a%zz")},
      {"file:///tmp/a%00b", malformed("file:///tmp/a%00b")},
      {"file:///tmp/a#b", malformed("file:///tmp/a#b")},
  };
  for (auto const& c : cases) EXPECT_EQ(describe(file_uri_path(c.uri)), describe(c.expected)) << c.uri;
}

TEST(PortalRequestPath, IsTheSenderWithoutColonAndDotsThenTheToken) {
  EXPECT_EQ(portal_request_path(":1.42", "orbel_7_1"), "/org/freedesktop/portal/desktop/request/1_42/orbel_7_1");
  // Three numbers show that every dot is replaced and not just the first: ":12.3.4" becomes
  // "12_3_4".
  EXPECT_EQ(portal_request_path(":12.3.4", "t"), "/org/freedesktop/portal/desktop/request/12_3_4/t");
}

}  // namespace
}  // namespace orbel::app::ui
