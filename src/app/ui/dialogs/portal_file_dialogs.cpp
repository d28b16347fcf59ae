/*
 * Asks the desktop portal's file chooser over D-Bus and turns its answer into a local path. The
 * three `ask_` methods fill a `Question` and hand it to `ask`, which opens a private bus
 * connection, checks that a portal is there, sends the question and blocks until the Response
 * signal, a disconnection or the time limit. Results have two layers: `PortalUnavailable` means
 * that the portal did not take the question, so the caller may try another chooser, while an error
 * inside the `DialogResult` ends the question.
 */
#include "app/ui/dialogs/portal_file_dialogs.hpp"

#include <dbus/dbus.h>
#include <dlfcn.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <memory>

#include "core/unicode_space.hpp"

namespace orbel::app::ui {

namespace fs = std::filesystem;

// The three dialogs in one form for `ask`. With neither flag set a file is opened; `folder` adds
// the "directory" option to the same OpenFile method, and `save` switches to SaveFile.
struct PortalFileDialogs::Question {
  bool save = false;
  bool folder = false;
  std::string title;
  std::optional<fs::path> start_folder;
  std::string default_name;
  std::vector<FileFilter> filters;
};

namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kChooser[] = "org.freedesktop.portal.FileChooser";
constexpr char kRequest[] = "org.freedesktop.portal.Request";

// The functions of libdbus-1 used here. The headers give their types; the
// library itself is opened at run time, so nothing links against it.
#define ORBEL_DBUS_FUNCTIONS(X)                \
  X(dbus_error_init)                           \
  X(dbus_error_free)                           \
  X(dbus_error_is_set)                         \
  X(dbus_connection_open_private)              \
  X(dbus_connection_close)                     \
  X(dbus_connection_unref)                     \
  X(dbus_connection_set_exit_on_disconnect)    \
  X(dbus_connection_send_with_reply_and_block) \
  X(dbus_connection_send)                      \
  X(dbus_connection_flush)                     \
  X(dbus_connection_read_write)                \
  X(dbus_connection_pop_message)               \
  X(dbus_bus_register)                         \
  X(dbus_bus_get_unique_name)                  \
  X(dbus_bus_name_has_owner)                   \
  X(dbus_bus_add_match)                        \
  X(dbus_message_new_method_call)              \
  X(dbus_message_unref)                        \
  X(dbus_message_is_signal)                    \
  X(dbus_message_get_path)                     \
  X(dbus_message_iter_init)                    \
  X(dbus_message_iter_init_append)             \
  X(dbus_message_iter_get_arg_type)            \
  X(dbus_message_iter_get_element_type)        \
  X(dbus_message_iter_get_basic)               \
  X(dbus_message_iter_recurse)                 \
  X(dbus_message_iter_next)                    \
  X(dbus_message_iter_append_basic)            \
  X(dbus_message_iter_append_fixed_array)      \
  X(dbus_message_iter_open_container)          \
  X(dbus_message_iter_close_container)         \
  X(dbus_message_iter_abandon_container_if_open)

// One pointer per listed function, typed from the header's declaration, so a mismatch between a
// call and the header still fails to compile.
struct DBus {
#define ORBEL_DBUS_MEMBER(name) decltype(&::name) name = nullptr;
  ORBEL_DBUS_FUNCTIONS(ORBEL_DBUS_MEMBER)
#undef ORBEL_DBUS_MEMBER
};

// libdbus-1 opened once per process and kept open; null when the library or
// one of its functions is missing.
DBus const* load_dbus() {
  // A local static is initialised once even when several threads arrive together. A failed load is
  // remembered too: later questions get null without another try.
  static DBus const* const loaded = []() -> DBus const* {
    void* lib = ::dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return nullptr;
    static DBus d;
    bool complete = true;
#define ORBEL_DBUS_SYMBOL(name)                                     \
  d.name = reinterpret_cast<decltype(d.name)>(::dlsym(lib, #name)); \
  complete = complete && d.name != nullptr;
    ORBEL_DBUS_FUNCTIONS(ORBEL_DBUS_SYMBOL)
#undef ORBEL_DBUS_SYMBOL
    if (!complete) {
      ::dlclose(lib);
      return nullptr;
    }
    return &d;
  }();
  return loaded;
}

// Owns a DBusError for one scope. libdbus expects an initialised error that is not yet set, so
// each call here gets a fresh one.
class BusError {
 public:
  explicit BusError(DBus const& d) : d_(d) { d_.dbus_error_init(&e_); }
  ~BusError() { d_.dbus_error_free(&e_); }
  BusError(BusError const&) = delete;
  BusError& operator=(BusError const&) = delete;
  DBusError* get() { return &e_; }
  std::string text() const {
    // The library's message is preferred, then the error's bare name; an error that was never set
    // reads "no answer".
    if (!d_.dbus_error_is_set(&e_)) return "no answer";
    if (e_.message != nullptr) return e_.message;
    return e_.name != nullptr ? e_.name : "unknown error";
  }

 private:
  DBus const& d_;
  DBusError e_;
};

// Carries the function table because the unref function is known only at run time. `unique_ptr`
// skips the deleter for null, so `method_call` may wrap a null message.
struct MessageUnref {
  DBus const* d;
  void operator()(DBusMessage* m) const { d->dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// A private connection: closed and released with its owner.
class Connection {
 public:
  // Takes over the caller's reference; `c` must not be null, since the destructor uses it
  // unchecked.
  Connection(DBus const& d, DBusConnection* c) : d_(d), c_(c) {}
  ~Connection() {
    // libdbus requires a private connection to be closed before its last reference is dropped, so
    // this order matters.
    d_.dbus_connection_close(c_);
    d_.dbus_connection_unref(c_);
  }
  Connection(Connection const&) = delete;
  Connection& operator=(Connection const&) = delete;
  DBusConnection* get() const { return c_; }

 private:
  DBus const& d_;
  DBusConnection* c_;
};

// The outer error: `DesktopFileDialogs` reacts to it by trying zenity.
PortalAnswer unavailable(std::string reason) { return std::unexpected(PortalUnavailable{std::move(reason)}); }
// A value that holds an error: the portal had the question, so no second dialog is opened and the
// text goes to the asker.
PortalAnswer failed(std::string text) { return DialogResult(std::unexpected(std::move(text))); }

// D-Bus address values escape every byte outside [-0-9A-Za-z_/.\*] as %XX.
std::string escaped_address_value(std::string_view value) {
  std::string out;
  // Unsigned, so that a byte above 0x7f formats as two hex digits and not as a negative number.
  // "/run/a b" becomes "/run/a%20b"; a comma or semicolon would otherwise end the value or the
  // address.
  for (unsigned char c : value) {
    bool const plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                       c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
    if (plain)
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02x}", c);
  }
  return out;
}

// Takes the first of the configured address, the session variable and the "bus" socket in the
// runtime directory. Empty variables count as unset. The socket is only looked at, not connected
// to, so an address returned here may still fail to open.
std::optional<std::string> bus_address(std::string const& configured) {
  if (!configured.empty()) return configured;
  if (char const* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env != nullptr && *env != '\0') return env;
  if (char const* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run != '\0') {
    fs::path const socket = fs::path(run) / "bus";
    struct stat st {};
    if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
      return "unix:path=" + escaped_address_value(socket.native());
  }
  return std::nullopt;
}

// Keeps a timeout within 1 to INT_MAX: 0 and negative values become 1, because libdbus gives
// negative timeouts a meaning of their own.
int milliseconds_of(std::chrono::milliseconds ms) {
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(ms.count(), 1, INT_MAX));
}

// libdbus aborts the process on a string that is not UTF-8, so every text is
// checked before it is put in a message.
bool texts_are_utf8(PortalFileDialogs::Question const& q) {
  // `start_folder` is left out on purpose: it travels as an array of bytes, which may hold a name
  // in any encoding.
  if (!core::is_valid_utf8(q.title) || !core::is_valid_utf8(q.default_name)) return false;
  for (auto const& f : q.filters) {
    if (!core::is_valid_utf8(f.name)) return false;
    for (auto const& ext : f.extensions)
      if (!core::is_valid_utf8(ext)) return false;
  }
  return true;
}

// ---- writing messages ----

bool append_string(DBus const& d, DBusMessageIter* it, std::string const& text) {
  // libdbus takes the address of the value, which for a string is the address of a char pointer.
  // The text ends at its first NUL.
  char const* p = text.c_str();
  return d.dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p) != 0;
}

bool append_bool(DBus const& d, DBusMessageIter* it, bool value) {
  // D-Bus booleans are read as a 32-bit `dbus_bool_t`, so the address of a C++ `bool` must not be
  // passed.
  dbus_bool_t v = value ? TRUE : FALSE;
  return d.dbus_message_iter_append_basic(it, DBUS_TYPE_BOOLEAN, &v) != 0;
}

// Opens a container, fills it and closes it; on any failure the container is
// abandoned, which leaves the message safe to release.
template <class Fill>
bool in_container(DBus const& d, DBusMessageIter* parent, int type, char const* signature, Fill&& fill) {
  // Starting out closed lets the abandon call below run even when opening failed.
  DBusMessageIter sub = DBUS_MESSAGE_ITER_INIT_CLOSED;
  // The order of the operands matters: nothing is filled unless the container opened, and nothing
  // is closed unless it was filled completely.
  bool const ok = d.dbus_message_iter_open_container(parent, type, signature, &sub) != 0 && fill(&sub) &&
                  d.dbus_message_iter_close_container(parent, &sub) != 0;
  if (!ok) d.dbus_message_iter_abandon_container_if_open(parent, &sub);
  return ok;
}

// One entry of an a{sv} dictionary whose variant has `signature`.
template <class Fill>
bool option(DBus const& d, DBusMessageIter* dict, std::string const& key, char const* signature, Fill&& fill) {
  // libdbus takes no signature for dictionary entries and structs; variants and arrays must name
  // their contents.
  return in_container(d, dict, DBUS_TYPE_DICT_ENTRY, nullptr, [&](DBusMessageIter* entry) {
    return append_string(d, entry, key) && in_container(d, entry, DBUS_TYPE_VARIANT, signature, fill);
  });
}

// The filters as a(sa(us)): each a name and its glob patterns (kind 0).
bool append_filters(DBus const& d, DBusMessageIter* it, std::vector<FileFilter> const& filters) {
  return in_container(d, it, DBUS_TYPE_ARRAY, "(sa(us))", [&](DBusMessageIter* list) {
    // A filter "Images" with the extensions png and jpg becomes ("Images", [(0, "*.png"), (0,
    // "*.jpg")]).
    for (auto const& f : filters) {
      bool const ok = in_container(d, list, DBUS_TYPE_STRUCT, nullptr, [&](DBusMessageIter* filter) {
        return append_string(d, filter, f.name) &&
               in_container(d, filter, DBUS_TYPE_ARRAY, "(us)", [&](DBusMessageIter* patterns) {
                 auto pattern = [&](std::string const& glob) {
                   return in_container(d, patterns, DBUS_TYPE_STRUCT, nullptr, [&](DBusMessageIter* p) {
                     dbus_uint32_t const kind = 0;
                     return d.dbus_message_iter_append_basic(p, DBUS_TYPE_UINT32, &kind) != 0 &&
                            append_string(d, p, glob);
                   });
                 };
                 // A filter without extensions matches every file; an empty pattern list would
                 // give it nothing to match.
                 if (f.extensions.empty()) return pattern("*");
                 for (auto const& ext : f.extensions)
                   if (!pattern("*." + ext)) return false;
                 return true;
               });
      });
      if (!ok) return false;
    }
    return true;
  });
}

// Writes the options dictionary, leaving out those that the question does not set. `token` must be
// the one given to `portal_request_path`, since the portal builds the request's path from it.
// After the first failure `ok` keeps the rest from being appended.
bool append_options(DBus const& d, DBusMessageIter* it, PortalFileDialogs::Question const& q,
                    std::string const& token) {
  return in_container(d, it, DBUS_TYPE_ARRAY, "{sv}", [&](DBusMessageIter* dict) {
    bool ok = option(d, dict, "handle_token", "s", [&](DBusMessageIter* v) { return append_string(d, v, token); }) &&
              option(d, dict, "modal", "b", [&](DBusMessageIter* v) { return append_bool(d, v, true); });
    if (ok && q.folder)
      ok = option(d, dict, "directory", "b", [&](DBusMessageIter* v) { return append_bool(d, v, true); });
    if (ok && !q.filters.empty())
      ok = option(d, dict, "filters", "a(sa(us))", [&](DBusMessageIter* v) { return append_filters(d, v, q.filters); });
    if (ok && q.start_folder) {
      // A byte string with its terminating NUL, as the portal expects.
      std::string const& native = q.start_folder->native();
      ok = option(d, dict, "current_folder", "ay", [&](DBusMessageIter* v) {
        return in_container(d, v, DBUS_TYPE_ARRAY, "y", [&](DBusMessageIter* bytes) {
          char const* data = native.c_str();
          // The count includes the NUL: "/tmp" is sent as 5 bytes.
          return d.dbus_message_iter_append_fixed_array(bytes, DBUS_TYPE_BYTE, &data,
                                                        static_cast<int>(native.size() + 1)) != 0;
        });
      });
    }
    if (ok && q.save && !q.default_name.empty())
      ok =
          option(d, dict, "current_name", "s", [&](DBusMessageIter* v) { return append_string(d, v, q.default_name); });
    return ok;
  });
}

// ---- reading messages ----

std::optional<std::string> read_string(DBus const& d, DBusMessageIter* it) {
  // Strings and object paths are both read as a char pointer, so one reader serves both. The type
  // is checked first because `get_basic` writes whatever type is there. The text is copied since
  // the pointer belongs to the message.
  int const type = d.dbus_message_iter_get_arg_type(it);
  if (type != DBUS_TYPE_STRING && type != DBUS_TYPE_OBJECT_PATH) return std::nullopt;
  char const* text = nullptr;
  d.dbus_message_iter_get_basic(it, &text);
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

// The "version" property from the Get reply: a variant holding a u.
std::optional<std::uint32_t> read_version(DBus const& d, DBusMessage* reply) {
  DBusMessageIter it;
  if (!d.dbus_message_iter_init(reply, &it) || d.dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_VARIANT)
    return std::nullopt;
  DBusMessageIter value;
  d.dbus_message_iter_recurse(&it, &value);
  if (d.dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_UINT32) return std::nullopt;
  dbus_uint32_t version = 0;
  d.dbus_message_iter_get_basic(&value, &version);
  return version;
}

// The first string of the "uris" entry of the results dictionary; none when
// the dictionary has no such entry or it holds no string.
std::optional<std::string> first_uri(DBus const& d, DBusMessageIter* results) {
  if (d.dbus_message_iter_get_arg_type(results) != DBUS_TYPE_ARRAY ||
      d.dbus_message_iter_get_element_type(results) != DBUS_TYPE_DICT_ENTRY)
    return std::nullopt;
  DBusMessageIter entries;
  d.dbus_message_iter_recurse(results, &entries);
  // Past the last entry the type is no longer a dictionary entry, which ends the loop; an empty
  // dictionary ends it at once.
  for (; d.dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY; d.dbus_message_iter_next(&entries)) {
    DBusMessageIter entry;
    d.dbus_message_iter_recurse(&entries, &entry);
    auto const key = read_string(d, &entry);
    // The `next` call moves from the key to its value, so it must run only after the key has been
    // compared.
    if (!key || *key != "uris" || !d.dbus_message_iter_next(&entry)) continue;
    if (d.dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT) return std::nullopt;
    DBusMessageIter value;
    d.dbus_message_iter_recurse(&entry, &value);
    if (d.dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_ARRAY ||
        d.dbus_message_iter_get_element_type(&value) != DBUS_TYPE_STRING)
      return std::nullopt;
    DBusMessageIter uris;
    d.dbus_message_iter_recurse(&value, &uris);
    // For an empty list the iterator has no string to give, so `read_string` returns none. Further
    // URIs are ignored, as the question never asks for several files.
    return read_string(d, &uris);
  }
  return std::nullopt;
}

// The Response signal's arguments: (u code, a{sv} results).
DialogResult read_response(DBus const& d, DBusMessage* signal) {
  DBusMessageIter it;
  if (!d.dbus_message_iter_init(signal, &it) || d.dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32)
    return std::unexpected(std::string("the desktop portal's answer could not be read"));
  dbus_uint32_t code = 0;
  d.dbus_message_iter_get_basic(&it, &code);
  // A success without a path, which is how `DialogResult` says that the user cancelled.
  if (code == 1) return std::nullopt;
  if (code == 2) return std::unexpected(std::string("the desktop portal's file chooser failed"));
  if (code != 0)
    return std::unexpected(fmt::format("the desktop portal's file chooser gave the unknown answer {}", code));
  if (!d.dbus_message_iter_next(&it))
    return std::unexpected(std::string("the desktop portal's answer could not be read"));
  auto const uri = first_uri(d, &it);
  if (!uri) return std::unexpected(std::string("the desktop portal's file chooser returned no file"));
  auto path = file_uri_path(*uri);
  if (!path) return std::unexpected(path.error());
  return *path;
}

// The message is null when libdbus is out of memory, so callers check it before use.
Message method_call(DBus const& d, char const* destination, char const* path, char const* interface,
                    char const* member) {
  return Message(d.dbus_message_new_method_call(destination, path, interface, member), MessageUnref{&d});
}

std::expected<Message, std::string> call(DBus const& d, DBusConnection* c, DBusMessage* message, int timeout_ms) {
  BusError err(d);
  // Blocks until the reply or the timeout. Other messages that arrive meanwhile stay queued on the
  // connection, so an early Response is still there for the loop in `ask`. An error reply comes
  // back as null with `err` set.
  DBusMessage* reply = d.dbus_connection_send_with_reply_and_block(c, message, timeout_ms, err.get());
  if (reply == nullptr) return std::unexpected(err.text());
  return Message(reply, MessageUnref{&d});
}

bool add_response_match(DBus const& d, DBusConnection* c, std::string const& request_path, std::string& why) {
  BusError err(d);
  std::string const rule = fmt::format("type='signal',sender='{}',interface='{}',member='Response',path='{}'",
                                       kPortalName, kRequest, request_path);
  // Passing an error makes this wait for the bus to answer, so the rule is in force once it
  // returns; with a null error it would only be queued.
  d.dbus_bus_add_match(c, rule.c_str(), err.get());
  if (d.dbus_error_is_set(err.get())) {
    why = err.text();
    return false;
  }
  return true;
}

// Asks the portal to close a request nobody waits for any more; no reply is
// awaited.
void close_request(DBus const& d, DBusConnection* c, std::string const& request_path) {
  Message m = method_call(d, kPortalName, request_path.c_str(), kRequest, "Close");
  if (!m) return;
  d.dbus_connection_send(c, m.get(), nullptr);
  d.dbus_connection_flush(c);
}

// Compares without regard to case for ASCII letters only, whatever the locale; texts of different
// lengths are unequal.
bool ascii_iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
    return lower(x) == lower(y);
  });
}

// The digit's value, or -1 for a character that is not hexadecimal.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::expected<fs::path, std::string> file_uri_path(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  auto const not_local = [&] {
    return std::unexpected(fmt::format("the chosen location {} is not a local file", uri));
  };
  auto const malformed = [&] {
    return std::unexpected(fmt::format("the chosen location {} is not a valid file URI", uri));
  };
  if (uri.size() < kScheme.size() || !ascii_iequals(uri.substr(0, kScheme.size()), kScheme)) return not_local();
  std::string_view rest = uri.substr(kScheme.size());
  auto const slash = rest.find('/');
  if (slash == std::string_view::npos) return malformed();
  if (auto const host = rest.substr(0, slash); !host.empty() && !ascii_iequals(host, "localhost")) return not_local();
  // Only the host is cut off; the slash stays, which makes the path absolute.
  rest.remove_prefix(slash);
  std::string path;
  path.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char const c = rest[i];
    // Unescaped, these start a fragment or a query; in a file's name they arrive as %23 and %3F.
    if (c == '#' || c == '?') return malformed();
    if (c != '%') {
      path += c;
      continue;
    }
    // Both digits must be there: "%4" at the end is refused, while "%41" passes.
    if (i + 2 >= rest.size()) return malformed();
    int const hi = hex_value(rest[i + 1]), lo = hex_value(rest[i + 2]);
    // %00 is refused because a NUL would cut the path short in system calls.
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return malformed();
    path += static_cast<char>(hi * 16 + lo);
    // Skips the two digits; the loop's own step skips the percent sign.
    i += 2;
  }
  return fs::path(std::move(path));
}

// Predicts the object path on which the portal will answer: ":1.42" with the token "orbel_7_1"
// ends in "request/1_42/orbel_7_1". The result must match the portal's own rule exactly, or the
// early subscription hears nothing.
std::string portal_request_path(std::string_view unique_name, std::string_view token) {
  std::string sender(unique_name.starts_with(':') ? unique_name.substr(1) : unique_name);
  std::ranges::replace(sender, '.', '_');
  return fmt::format("/org/freedesktop/portal/desktop/request/{}/{}", sender, token);
}

PortalFileDialogs::PortalFileDialogs(PortalSettings settings) : settings_(std::move(settings)) {}

PortalAnswer PortalFileDialogs::ask_folder(std::string const& title) {
  Question q;
  q.folder = true;
  q.title = title;
  return ask(q);
}

PortalAnswer PortalFileDialogs::ask_file(std::string const& title, std::optional<fs::path> const& start_folder,
                                         std::vector<FileFilter> const& filters) {
  Question q;
  q.title = title;
  q.start_folder = start_folder;
  q.filters = filters;
  return ask(q);
}

PortalAnswer PortalFileDialogs::ask_save(std::string const& title, std::optional<fs::path> const& start_folder,
                                         std::string const& default_name, std::vector<FileFilter> const& filters) {
  Question q;
  q.save = true;
  q.title = title;
  q.start_folder = start_folder;
  q.default_name = default_name;
  q.filters = filters;
  return ask(q);
}

namespace {

// Folds both layers into one for callers of the plain `FileDialogs` interface, which cannot tell
// an absent portal from a failed dialog. `DesktopFileDialogs` uses the `ask_` methods instead to
// keep the difference.
DialogResult or_error(PortalAnswer answer) {
  if (answer) return std::move(*answer);
  return std::unexpected("the desktop portal is not available: " + answer.error().reason);
}

}  // namespace

DialogResult PortalFileDialogs::pick_folder(std::string const& title) { return or_error(ask_folder(title)); }

DialogResult PortalFileDialogs::pick_file(std::string const& title, std::optional<fs::path> const& start_folder,
                                          std::vector<FileFilter> const& filters) {
  return or_error(ask_file(title, start_folder, filters));
}

DialogResult PortalFileDialogs::save_file(std::string const& title, std::optional<fs::path> const& start_folder,
                                          std::string const& default_name, std::vector<FileFilter> const& filters) {
  return or_error(ask_save(title, start_folder, default_name, filters));
}

// Carries one question from start to end on the calling thread. Each return up to the portal's
// acceptance is `unavailable`, so that another chooser can still be tried without two dialogs
// appearing; later problems are `failed`. The connection lives only as long as this call.
PortalAnswer PortalFileDialogs::ask(Question const& q) {
  DBus const* lib = load_dbus();
  if (lib == nullptr) return unavailable("libdbus-1.so.3 could not be loaded");
  DBus const& d = *lib;
  if (!texts_are_utf8(q)) return unavailable("a text of the question is not valid UTF-8");
  auto const address = bus_address(settings_.bus_address);
  if (!address) return unavailable("there is no session bus");
  int const call_ms = milliseconds_of(settings_.call_timeout);

  DBusConnection* raw = nullptr;
  {
    BusError err(d);
    raw = d.dbus_connection_open_private(address->c_str(), err.get());
    if (raw == nullptr) return unavailable(fmt::format("the session bus could not be reached: {}", err.text()));
  }
  Connection const bus(d, raw);
  DBusConnection* const c = bus.get();
  // Losing the bus must not end the program; it shows up as a Disconnected signal, which the loop
  // below looks for.
  d.dbus_connection_set_exit_on_disconnect(c, FALSE);
  {
    BusError err(d);
    // Registering gives the connection its unique name, which the request's path needs further
    // down.
    if (!d.dbus_bus_register(c, err.get()))
      return unavailable(fmt::format("the session bus refused the connection: {}", err.text()));
  }
  {
    BusError err(d);
    // False stands for both "no owner" and "the call failed", so the error has to be looked at
    // before `owned`. This asks about a running portal and does not start one.
    bool const owned = d.dbus_bus_name_has_owner(c, kPortalName, err.get()) != 0;
    if (d.dbus_error_is_set(err.get()))
      return unavailable(fmt::format("the session bus did not answer: {}", err.text()));
    if (!owned) return unavailable("no desktop portal runs on the session bus");
  }

  std::uint32_t version = 0;
  {
    Message get = method_call(d, kPortalName, kPortalPath, DBUS_INTERFACE_PROPERTIES, "Get");
    DBusMessageIter it;
    if (get) d.dbus_message_iter_init_append(get.get(), &it);
    // `it` is set up only when the message exists; testing `!get` first keeps the appends from
    // using it otherwise.
    if (!get || !append_string(d, &it, kChooser) || !append_string(d, &it, "version"))
      return unavailable("out of memory");
    auto reply = call(d, c, get.get(), call_ms);
    if (!reply) return unavailable(fmt::format("the desktop portal has no file chooser: {}", reply.error()));
    auto const v = read_version(d, reply->get());
    if (!v) return unavailable("the desktop portal's file chooser reports no version");
    version = *v;
  }
  // The "directory" option came with version 3 of the interface; an older portal would show a
  // dialog for files instead.
  if (q.folder && version < 3)
    return unavailable(fmt::format("the desktop portal's file chooser (version {}) cannot pick folders", version));

  char const* unique = d.dbus_bus_get_unique_name(c);
  if (unique == nullptr) return unavailable("the session bus gave no connection name");
  // Shared by all instances and threads: with the process id it gives each question its own token,
  // such as orbel_4321_1 and then orbel_4321_2.
  static std::atomic<unsigned> counter{0};
  std::string const token = fmt::format("orbel_{}_{}", ::getpid(), ++counter);
  std::vector<std::string> request_paths{portal_request_path(unique, token)};
  // Subscribed before the call, so that an answer sent at once is not missed.
  if (std::string why; !add_response_match(d, c, request_paths[0], why))
    return unavailable(fmt::format("the session bus refused the subscription: {}", why));

  {
    Message question = method_call(d, kPortalName, kPortalPath, kChooser, q.save ? "SaveFile" : "OpenFile");
    DBusMessageIter it;
    if (question) d.dbus_message_iter_init_append(question.get(), &it);
    if (!question || !append_string(d, &it, "") || !append_string(d, &it, q.title) || !append_options(d, &it, q, token))
      return unavailable("out of memory");
    // The reply only hands back the request's path, so the short call timeout fits here; the
    // user's choice comes later as a signal.
    auto reply = call(d, c, question.get(), call_ms);
    if (!reply) return unavailable(fmt::format("the desktop portal refused the question: {}", reply.error()));
    // Portals older than the predicted paths answer on the path they return.
    DBusMessageIter r;
    if (d.dbus_message_iter_init(reply->get(), &r)) {
      auto const handle = read_string(d, &r);
      if (handle && *handle != request_paths[0]) {
        if (std::string why; !add_response_match(d, c, *handle, why)) {
          // The dialog may already be up but its answer could not be heard, so it is closed rather
          // than left for the user to answer in vain.
          close_request(d, c, *handle);
          return failed(fmt::format("the session bus refused the subscription: {}", why));
        }
        request_paths.push_back(*handle);
      }
    }
  }

  // Accepts a Response only on one of this question's paths, the predicted one or the one
  // returned.
  auto const ours = [&](DBusMessage* m) {
    if (!d.dbus_message_is_signal(m, kRequest, "Response")) return false;
    char const* path = d.dbus_message_get_path(m);
    return path != nullptr && std::find(request_paths.begin(), request_paths.end(), path) != request_paths.end();
  };
  using Clock = std::chrono::steady_clock;
  bool const limited = settings_.response_timeout.has_value();
  Clock::time_point const deadline = limited ? Clock::now() + *settings_.response_timeout : Clock::time_point::max();
  bool connected = true;
  for (;;) {
    // Messages that arrived before a disconnection are still read.
    while (DBusMessage* raw_message = d.dbus_connection_pop_message(c)) {
      Message const m(raw_message, MessageUnref{&d});
      if (ours(m.get())) return read_response(d, m.get());
      if (d.dbus_message_is_signal(m.get(), DBUS_INTERFACE_LOCAL, "Disconnected")) connected = false;
    }
    if (!connected) return failed("the session bus closed the connection while the file chooser was open");
    // Without a limit the wait is endless: -1 blocks until the connection has something to do.
    int wait_ms = -1;
    if (limited) {
      auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // The cast drops fractions, so less than one millisecond left already counts as expired.
      if (left.count() <= 0) {
        // The last path is the one the portal returned when it differed, else the predicted one.
        close_request(d, c, request_paths.back());
        return failed("the desktop portal's file chooser did not answer");
      }
      wait_ms = milliseconds_of(left);
    }
    // False once the connection is lost. The loop still goes round again, so an answer read just
    // before that is returned instead of the failure.
    connected = d.dbus_connection_read_write(c, wait_ms) != 0;
  }
}

}  // namespace orbel::app::ui
