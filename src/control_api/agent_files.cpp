/*
 * Ties a running instance and its clients together through files: discovery records and socket
 * names in a runtime folder, and one key file per profile under the agent folder. Instance ids and
 * credentials both start as random bytes and end as hex, but only the id path may fall back on the
 * clock. A scan works on the opened folder and keeps a record only when its file name, its id and
 * its socket path agree. Reading and creating a credential both go through credential_path, which
 * checks the name and makes the folder private, so an exposure check must come before either to
 * see the modes as they were.
 */
#include "control_api/agent_files.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <span>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/durable.hpp"
#include "core/fd_io.hpp"
#include "core/folders.hpp"
#include "core/unicode_space.hpp"

namespace orbel::control_api {

namespace fs = std::filesystem;

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The high half of each byte comes first and small bytes keep their leading zero (0x0a gives
// "0a"), so the text is exactly twice as long as the input.
std::string hex_of(std::span<const unsigned char> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0x0F]);
  }
  return out;
}

// Reads exactly out.size() bytes from the random device file.
bool fill_from_device(std::span<unsigned char> out) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A read of 0 bytes sets no errno, so EIO stands in for it. The value is put back after
      // close, which may overwrite it, because fill_random builds its error from errno.
      int saved = n == 0 ? EIO : errno;
      ::close(fd);
      errno = saved;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return true;
}

// The kernel's random source: getrandom, restarted when interrupted and
// continued until full; the random device where the call does not exist.
core::Status fill_random(std::span<unsigned char> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ENOSYS) {
      // Only the part getrandom has not filled yet is asked of the device.
      if (fill_from_device(out.subspan(done))) return {};
      return std::unexpected(core::CoreError::io(core::SystemError::last()));
    }
    if (n < 0) return std::unexpected(core::CoreError::io(core::SystemError::last()));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// An empty variable counts as unset, so runtime_dir_location moves on to its next choice instead
// of building a relative path from "".
std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The record's endpoint is <instances>/<id12>.sock, its folder being the
// listed one (same device and inode).
bool endpoint_in_folder(const DiscoveryRecord& rec, const struct stat& folder) {
  const fs::path endpoint(rec.endpoint);
  if (!endpoint.is_absolute()) return false;
  // For the id "0123456789abcdef" the file name must be "0123456789ab.sock". The pattern is the
  // one instance_socket_path builds; if the two differ, the scan drops the records.
  if (endpoint.filename() != rec.instance_id.substr(0, kSocketStemChars) + ".sock") return false;
  struct stat parent {};
  // stat follows links, so an endpoint spelled through a link to the listed folder still matches,
  // which a comparison of path texts would refuse.
  if (::stat(endpoint.parent_path().c_str(), &parent) != 0) return false;
  return parent.st_dev == folder.st_dev && parent.st_ino == folder.st_ino;
}

}  // namespace

std::string random_hex(std::size_t n) {
  std::vector<unsigned char> bytes(n);
  if (!fill_random(bytes)) {
    // Clock fallback: nanoseconds since the epoch (0 before it) with the
    // process id XORed into bits 64..95; byte i is byte (i mod 16) of that
    // value, least significant first.
    __extension__ using u128 = unsigned __int128;
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    u128 v = nanos > 0 ? static_cast<u128>(nanos) : 0;
    v ^= static_cast<u128>(static_cast<std::uint32_t>(::getpid())) << 64;
    // The modulo keeps the shift below 128, past which shifting this type is undefined: byte 17
    // shifts by 8 and repeats byte 1. Every byte is written, so a partly filled buffer does not
    // matter.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(v >> (8 * (i % 16)));
  }
  return hex_of(bytes);
}

fs::path runtime_dir_location() {
  if (auto dir = env_value("ORBEL_AGENT_RUNTIME_DIR")) return fs::path(*dir);
  if (auto xdg = env_value("XDG_RUNTIME_DIR")) return fs::path(*xdg) / "orbel-agent";
  // /tmp is shared between users, so the user id keeps their folders apart.
  return fs::path(fmt::format("/tmp/orbel-agent-{}", ::getuid()));
}

core::Result<fs::path> runtime_dir() {
  fs::path dir = runtime_dir_location();
  if (auto st = core::ensure_private_dir(dir); !st) return std::unexpected(std::move(st).error());
  return dir;
}

core::Status write_private_file_atomic(fs::path const& target, std::string_view bytes) {
  return core::write_file_durable(target, bytes, 0600);
}

fs::path instances_dir(fs::path const& runtime) { return runtime / kInstancesDirName; }

// scan_discovery_records accepts a record only under this name, with the whole id as the stem,
// unlike the socket, which takes a shortened one.
fs::path discovery_record_path(fs::path const& runtime, std::string_view instance_id) {
  return instances_dir(runtime) / fmt::format("{}.json", instance_id);
}

fs::path instance_socket_path(fs::path const& runtime, std::string_view instance_id) {
  return instances_dir(runtime) / fmt::format("{}.sock", instance_id.substr(0, kSocketStemChars));
}

bool is_instance_id(std::string_view text) {
  return text.size() == 2 * kInstanceIdBytes && std::ranges::all_of(text, is_lower_hex);
}

std::string discovery_record_text(const DiscoveryRecord& record) {
  // Only a path that is not UTF-8 can fail a writer; the record holds texts.
  auto text = json::write_pretty(record);
  return text ? std::move(*text) : std::string();
}

bool is_resource_exhaustion(int code) { return code == EMFILE || code == ENFILE || code == ENOMEM || code == ENOBUFS; }

// Faults of a single entry skip that entry, while running out of descriptors or memory when
// opening the folder or reading a record ends the scan with an error, so that a caller does not
// take a shortage for an absence of instances.
core::Result<std::vector<DiscoveryRecord>> scan_discovery_records(fs::path const& runtime) {
  std::vector<DiscoveryRecord> out;
  const fs::path folder = instances_dir(runtime);
  auto exhausted = [&](int code) -> core::Result<std::vector<DiscoveryRecord>> {
    return std::unexpected(core::CoreError::io_at(folder, core::SystemError::from_code(code)));
  };
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    if (is_resource_exhaustion(errno)) return exhausted(errno);
    return out;
  }
  struct stat folder_stat {};
  // Taken from the open handle, so endpoints are compared with the folder being listed even if its
  // path is renamed or replaced meanwhile.
  if (::fstat(::dirfd(dir), &folder_stat) != 0) {
    ::closedir(dir);
    return out;
  }
  std::string text;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) break;  // the end, or a listing error: keep what was read
    const std::string_view name = entry->d_name;
    const auto dot = name.rfind('.');
    // A name without a dot, or with its only dot in front (".json"), has no stem to check.
    // "0123456789abcdef.json" splits at position 16 and passes on.
    if (dot == std::string_view::npos || dot == 0 || name.substr(dot + 1) != "json") continue;
    const std::string_view stem = name.substr(0, dot);
    if (!is_instance_id(stem)) continue;
    if (!core::read_regular_file_at(::dirfd(dir), entry->d_name, text)) {
      // errno is copied at once, since closedir may change it before the error is built.
      if (const int code = errno; is_resource_exhaustion(code)) {
        ::closedir(dir);
        return exhausted(code);
      }
      continue;
    }
    auto rec = json::read<DiscoveryRecord>(text);
    // The order matters: once the id equals the stem it is known to be 16 hex digits, and only
    // then is the endpoint checked against it, at the cost of a stat.
    if (!rec || rec->instance_id != stem || !endpoint_in_folder(*rec, folder_stat)) continue;
    out.push_back(std::move(*rec));
  }
  ::closedir(dir);
  // readdir gives entries in no defined order; sorting makes the result repeatable.
  std::ranges::sort(out, {}, &DiscoveryRecord::instance_id);
  return out;
}

std::vector<DiscoveryRecord> list_discovery_records(fs::path const& runtime) {
  auto records = scan_discovery_records(runtime);
  return records ? std::move(*records) : std::vector<DiscoveryRecord>();
}

// The name becomes part of a file name in credential_path. With neither "/" nor "." allowed, it
// cannot lead out of the credentials folder.
bool is_profile_name(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

core::Status check_profile_name(std::string_view name) {
  if (is_profile_name(name)) return {};
  return std::unexpected(core::CoreError::validation("a profile name is 1–32 letters, digits, `-` or `_`"));
}

core::Result<fs::path> credential_path(std::string_view profile) {
  // Checked before anything touches the disk, so a bad name creates no folder.
  if (auto st = check_profile_name(profile); !st) return std::unexpected(std::move(st).error());
  auto agent = core::agent_dir();
  if (!agent) return std::unexpected(core::CoreError::message("no per-user data directory"));
  const fs::path folder = *agent / "credentials";
  // This runs for reads as well, so even looking up a missing key creates the folder or narrows
  // its mode.
  if (auto st = core::ensure_private_dir(folder); !st) return std::unexpected(std::move(st).error());
  return folder / fmt::format("{}.key", profile);
}

core::Result<std::string> read_credential(std::string_view profile) {
  auto path = credential_path(profile);
  if (!path) return std::unexpected(std::move(path).error());
  std::string text;
  if (!core::read_file_text(path->c_str(), text)) return std::unexpected(core::last_io_error_at(*path));
  if (!core::is_valid_utf8(text))
    return std::unexpected(
        core::CoreError::io_at(*path, core::SystemError::with_text(EILSEQ, "stream did not contain valid UTF-8")));
  // A key file saved with a final newline still matches, since credential_matches compares lengths
  // exactly. A file of white space alone gives an empty text, which that function refuses.
  return std::string(core::trim_unicode_white_space(text));
}

// Looks at the key file, its folder and the agent folder in that order and reports the first fault
// only. A path that cannot be examined counts as no fault.
std::optional<std::string> credential_exposure(std::string_view profile, const std::filesystem::path& path) {
  struct stat st {};
  // Any bit for group or others counts: 0640 & 077 leaves 040 and is reported, 0600 leaves 0. The
  // message masks with 07777 to drop the file type bits.
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
    return fmt::format("profile `{}` at {} is readable by others (mode {:04o}); run chmod 600 {}", profile,
                       path.string(), st.st_mode & 07777, path.string());
  // Whoever may write the folder may put a key of their own in place; whoever
  // may write the agent folder above it may put a folder of their own there.
  const std::filesystem::path folder = path.parent_path();
  // Folders are tested for writing only: 0755 & 022 is 0 and passes, 0775 leaves 020 and is
  // reported.
  if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & 022) != 0)
    return fmt::format("the credentials of profile `{}` are in {}, which others may write (mode {:04o}); run chmod 700 {}",
                       profile, folder.string(), st.st_mode & 07777, folder.string());
  const std::filesystem::path agent = folder.parent_path();
  if (!agent.empty() && ::stat(agent.c_str(), &st) == 0 && (st.st_mode & 022) != 0)
    return fmt::format("the credentials of profile `{}` are under {}, which others may write (mode {:04o}); run chmod "
                       "700 {}",
                       profile, agent.string(), st.st_mode & 07777, agent.string());
  return std::nullopt;
}

std::optional<std::string> credential_exposure(std::string_view profile) {
  // Formed by hand: credential_path would narrow the folder first and so hide
  // that it was open while a key could be put in it.
  if (!check_profile_name(profile)) return std::nullopt;
  auto agent = core::agent_dir();
  if (!agent) return std::nullopt;
  return credential_exposure(profile, *agent / "credentials" / fmt::format("{}.key", profile));
}

std::optional<std::string> credential_exposure_for_agents(std::string_view profile) {
  auto exposed = credential_exposure(profile);
  auto agent = core::agent_dir();
  if (!exposed || !agent) return exposed;
  const std::string absolute = agent->string();
  constexpr std::string_view kShown = "<agent folder>";
  // An empty search text is found at every position, so the loop below would never end.
  if (absolute.empty()) return exposed;
  // The messages name a path twice, in the description and in the chmod advice, hence a loop. The
  // search resumes behind the inserted text, so that text is never searched again.
  for (auto at = exposed->find(absolute); at != std::string::npos; at = exposed->find(absolute, at + kShown.size()))
    exposed->replace(at, absolute.size(), kShown);
  return exposed;
}

core::Result<std::string> create_credential(std::string_view profile) {
  std::array<unsigned char, kCredentialBytes> bytes{};
  // Drawn before the path is formed, so a failure here leaves the folder and any earlier key as
  // they were.
  if (auto st = fill_random(bytes); !st) return std::unexpected(std::move(st).error());
  std::string credential = hex_of(bytes);
  auto path = credential_path(profile);
  if (!path) return std::unexpected(std::move(path).error());
  if (auto st = write_private_file_atomic(*path, credential); !st) return std::unexpected(std::move(st).error());
  return credential;
}

bool credential_matches(const core::Result<std::string>& stored, std::string_view given) {
  // An emptied key file must not admit an empty credential.
  if (!stored || stored->empty() || stored->size() != given.size()) return false;
  // Every byte is looked at, so the time taken does not tell where the first
  // difference lies.
  volatile unsigned char diff = 0;
  // Equal bytes XOR to 0 and the OR keeps any bit once set: "a" against "b" leaves 0x03 to the
  // end.
  for (std::size_t i = 0; i < given.size(); ++i)
    diff = diff | static_cast<unsigned char>((*stored)[i] ^ given[i]);
  return diff == 0;
}

std::string bare_message(const core::CoreError& error) {
  using K = core::CoreError::Kind;
  // An I/O error that carries no system error gives an empty text, so a caller's "IPC: {}" then
  // ends after the prefix.
  if (error.is(K::IoAt) || error.is(K::Io)) return error.system_error() ? error.system_error()->text() : std::string();
  if (error.is(K::Cancelled)) return error.display();
  return error.text();
}

}  // namespace orbel::control_api
