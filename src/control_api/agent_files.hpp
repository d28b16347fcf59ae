#pragma once
// The files through which agents find and reach a running window: the
// per-user runtime folder with one discovery record and one socket per
// instance, and the per-profile credential files of the agent folder. Both
// the desktop application (which writes records and checks credentials) and
// the MCP adapter (which lists records and presents credentials) use these.
//
// Everything is private to the user: folders are made private with
// core::ensure_private_dir, files are written with write_private_file_atomic
// (mode 0600). None of these functions keeps state; all may run on any thread.
// No function here logs or formats a credential.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json/json.hpp"

namespace orbel::control_api {

// Framing and handshake version, and the control API's major version.
inline constexpr std::uint32_t kIpcVersion = 1;
inline constexpr std::uint32_t kApiMajor = 1;

inline constexpr std::string_view kInstancesDirName = "instances";
// An instance id is random_hex of this many bytes (16 lowercase hex digits);
// its socket file is named after the first kSocketStemChars of them.
inline constexpr std::size_t kInstanceIdBytes = 8;
inline constexpr std::size_t kSocketStemChars = 12;
inline constexpr std::size_t kCredentialBytes = 32;

// One running instance, as its <instance_id>.json file describes it.
struct DiscoveryRecord {
  std::string instance_id;
  std::uint32_t pid = 0;
  std::uint64_t process_start_unix = 0;  // whole seconds since the Unix epoch
  std::string endpoint;                  // absolute path of the instance's socket
  std::string host;
  std::string build_version;
  std::string api_version;
  std::uint32_t ipc_version = 0;
  std::vector<std::string> profiles;

  bool operator==(const DiscoveryRecord&) const = default;
};

// 2n lowercase hexadecimal digits of n bytes from the kernel's random source;
// if that fails, of bytes taken from the wall clock and the process id (a
// repetition of 16 bytes: fit for instance ids, never for secrets). Never fails.
std::string random_hex(std::size_t n);

// Where the runtime folder is, without touching it: $ORBEL_AGENT_RUNTIME_DIR,
// else $XDG_RUNTIME_DIR/orbel-agent, else /tmp/orbel-agent-<real uid>. An
// empty variable counts as unset.
std::filesystem::path runtime_dir_location();
// That folder, created and made private.
core::Result<std::filesystem::path> runtime_dir();

// The durable private write: a hidden temporary file unique per process and
// call (never following a link planted anywhere), mode 0600, synced and
// renamed over the target. On failure the target keeps its old content and no
// temporary file stays behind.
core::Status write_private_file_atomic(std::filesystem::path const& target, std::string_view bytes);

// Paths inside a runtime folder.
std::filesystem::path instances_dir(std::filesystem::path const& runtime);
std::filesystem::path discovery_record_path(std::filesystem::path const& runtime, std::string_view instance_id);
// <runtime>/instances/<first 12 characters of the id>.sock
std::filesystem::path instance_socket_path(std::filesystem::path const& runtime, std::string_view instance_id);

// 16 lowercase hexadecimal characters.
bool is_instance_id(std::string_view text);

// The record as its file holds it: pretty JSON, two-space indentation, the
// nine keys in declaration order, nothing before or after.
std::string discovery_record_text(const DiscoveryRecord& record);

// Every readable record of <runtime>/instances, sorted by instance_id in byte
// order. Kept are only regular files named <instance_id>.json whose record
// decodes, whose instance_id is that 16-hex stem, and whose endpoint is the
// absolute path <same folder>/<first 12 characters>.sock (the folder compared
// by device and inode): callers connect to, send credentials to and unlink
// what a record names, so a record pointing elsewhere is never trusted. A
// missing or unreadable folder gives an empty list; never fails.
std::vector<DiscoveryRecord> list_discovery_records(std::filesystem::path const& runtime);
// The same list, but a process out of file descriptors (or of kernel
// memory) fails with that I/O error instead of seeing no windows: a missing
// folder is still an empty list and an unreadable record is still skipped.
core::Result<std::vector<DiscoveryRecord>> scan_discovery_records(std::filesystem::path const& runtime);
// Whether an errno value says the process or the system ran out of
// descriptors or memory, rather than anything about the file asked for.
bool is_resource_exhaustion(int code);

// 1 to 32 bytes, each an ASCII letter, digit, "-" or "_".
bool is_profile_name(std::string_view name);
// The same as a validation error "a profile name is 1–32 letters, digits, `-` or `_`".
core::Status check_profile_name(std::string_view name);

// <agent folder>/credentials/<profile>.key, its folder created and made
// private. Fails on a bad name, with "no per-user data directory" when there
// is no agent folder, or with the folder's error.
core::Result<std::filesystem::path> credential_path(std::string_view profile);
// The stored credential without surrounding Unicode white space. A missing or
// unreadable file, or text that is not UTF-8, is an error.
core::Result<std::string> read_credential(std::string_view profile);
// The fault of a key file that others than its owner may read or write
// (mode & 077), as one text: "profile `{}` at {} is readable by others (mode
// 0644); run chmod 600 {}", or of a folder holding it that others may write
// (mode & 022: they could put their own key in its place), "the credentials
// of profile `{}` are in {}, which others may write (mode 0777); run chmod
// 700 {}". None when both are private or absent. The adapter refuses to
// present such a key, as ssh refuses a private key others can read; doctor
// reports the same text.
std::optional<std::string> credential_exposure(std::string_view profile, const std::filesystem::path& path);
// The same for the profile's own key file, looked at before anything (such as
// credential_path) narrows its folder. None for a bad name or no agent folder.
std::optional<std::string> credential_exposure(std::string_view profile);
// The same as told to an agent: the agent folder, which names the user's
// home, reads "<agent folder>" ("<agent folder>/credentials/desktop.key").
std::optional<std::string> credential_exposure_for_agents(std::string_view profile);
// A new credential of 32 bytes from the kernel's random source (never the
// clock), written over the profile's key file; returns its 64 hex digits.
core::Result<std::string> create_credential(std::string_view profile);
// Whether a handshake's credential equals the stored one. An unreadable or
// empty stored credential never matches, nor does one of another length;
// equal lengths are compared over every byte, whatever differs first.
bool credential_matches(const core::Result<std::string>& stored, std::string_view given);

// The text of an error without the kind's prefix, for callers that embed it in
// a message of their own ("runtime directory: {}", "IPC: {}"): the system
// error's text for the two I/O kinds, the payload text otherwise.
std::string bare_message(const core::CoreError& error);

}  // namespace orbel::control_api

namespace orbel::json {

template <>
struct Describe<control_api::DiscoveryRecord> {
  using R = control_api::DiscoveryRecord;
  static constexpr auto record = json::record<R>(
      "DiscoveryRecord", json::field("instance_id", &R::instance_id), json::field("pid", &R::pid),
      json::field("process_start_unix", &R::process_start_unix), json::field("endpoint", &R::endpoint),
      json::field("host", &R::host), json::field("build_version", &R::build_version),
      json::field("api_version", &R::api_version), json::field("ipc_version", &R::ipc_version),
      json::field("profiles", &R::profiles));
};

}  // namespace orbel::json
