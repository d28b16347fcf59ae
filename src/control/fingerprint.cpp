/*
 * Turns manifest, result and layout content into short hexadecimal identifiers, and also produces
 * random identifiers, clock readings and timestamp text. The dataset and result fingerprints feed
 * bytes into a Stream and take its digest once at the end, so the order of feeding is part of the
 * value. Layouts skip the Stream and print the checksum already stored in the array header. The
 * handle builders sit on top and pass an empty optional straight through when the fingerprint
 * beneath them has none.
 */
#include "control/fingerprint.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <span>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <xxhash.h>

#include "analysis/result_store.hpp"
#include "control_api/agent_files.hpp"
#include "core/civil_date.hpp"
#include "core/fd_io.hpp"
#include "store/array.hpp"
#include "store/dataset.hpp"
#include "store/layout/params.hpp"
#include "store/layout/slots.hpp"
#include "store/manifest.hpp"

namespace orbel::control {

namespace fs = std::filesystem;

namespace {

// The fingerprint stream; the inputs are small (a file table, a few headers
// and metadata files), so they are gathered and hashed once.
class Stream {
 public:
  void text(std::string_view bytes) { bytes_.append(bytes); }
  // Shifting out the lowest byte first fixes the order whatever the host's byte order is: 258
  // (0x0102) goes in as 02, 01 and then six zero bytes.
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  // Zero padding keeps the text at 16 characters even for a small hash. The buffer is left as it
  // was, so bytes fed later would extend the same stream.
  std::string digest() const { return fmt::format("{:016x}", XXH3_64bits(bytes_.data(), bytes_.size())); }

 private:
  std::string bytes_;
};

// The checksum of a typed array header at the start of `head`, if it parses.
std::optional<std::uint64_t> header_checksum(std::string_view head) {
  // The span below covers a full header's length, so a shorter text has to be turned away before
  // it is formed.
  if (head.size() < store::kArrayHeaderBytes) return std::nullopt;
  auto header = store::parse_array_header({}, std::as_bytes(std::span(head.data(), store::kArrayHeaderBytes)));
  if (!header) return std::nullopt;
  return header->checksum;
}

// The name must be longer than the extension, so a file called just ".json" does not count.
bool is_json_name(std::string_view name) {
  constexpr std::string_view kExt = ".json";
  return name.size() > kExt.size() && name.ends_with(kExt);
}

// What one entry of a result folder adds to the stream; false when nothing.
bool feed_entry(int dirfd, std::string const& name, Stream& stream) {
  int fd = core::open_regular_file_at(dirfd, name.c_str());
  if (fd < 0) return false;
  std::string bytes;
  bool fed = false;
  if (core::read_fd_text(fd, bytes, store::kArrayHeaderBytes)) {
    // The header test comes before the name test, so a file that parses as a typed array adds 8
    // bytes of checksum whatever it is called, and its payload is never hashed here.
    if (auto checksum = header_checksum(bytes)) {
      stream.u64(*checksum);
      fed = true;
    } else if (is_json_name(name) && core::read_fd_text(fd, bytes)) {
      stream.text(bytes);
      fed = true;
    }
  }
  ::close(fd);
  return fed;
}

// The entry names of a folder other than "." and "..", or none when it cannot
// be listed to the end.
std::optional<std::vector<std::string>> list_names(int dirfd) {
  // On success the directory stream owns dirfd and closedir releases it; on failure it is closed
  // by hand. The caller's descriptor is therefore gone on every return.
  DIR* dir = ::fdopendir(dirfd);
  if (!dir) {
    ::close(dirfd);
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error, and leaves errno alone at the end.
    // Clearing it before each call lets the test after the loop tell the two apart.
    errno = 0;
    dirent const* entry = ::readdir(dir);
    if (!entry) break;
    std::string_view const name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // Saved before closedir, which may change errno itself.
  bool const complete = errno == 0;
  ::closedir(dir);
  if (!complete) return std::nullopt;
  return names;
}

}  // namespace

std::string dataset_fingerprint(store::Manifest const& manifest) {
  Stream stream;
  stream.text(manifest.dataset_id);
  for (auto const& [path, entry] : manifest.files) {
    stream.text(path);
    stream.u64(entry.checksum);
    stream.u64(entry.bytes);
  }
  return "fp_" + stream.digest();
}

std::string dataset_fingerprint(store::Dataset const& dataset) { return dataset_fingerprint(dataset.manifest()); }

std::optional<std::string> result_fingerprint(store::Dataset const& dataset, std::string_view name) {
  if (!analysis::validate_result_name(name)) return std::nullopt;
  fs::path const folder = analysis::results_folder(dataset.root()) / std::string(name);
  int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) return std::nullopt;
  int const keep = ::dup(dirfd);  // fdopendir takes one; the other opens the entries
  auto names = list_names(dirfd);
  // Tested only after list_names has run, because that call is what closes dirfd; returning
  // earlier would leak it.
  if (keep < 0) return std::nullopt;
  if (!names) {
    ::close(keep);
    return std::nullopt;
  }
  // readdir promises no order, so without the sort the same folder could give different digests.
  std::ranges::sort(*names);
  Stream stream;
  bool fed = false;
  // feed_entry stands on the left of the || so that it runs for each entry; the other way round,
  // the first success would short-circuit the rest out of the digest.
  for (auto const& entry : *names) fed = feed_entry(keep, entry, stream) || fed;
  ::close(keep);
  if (!fed) return std::nullopt;
  return stream.digest();
}

std::optional<std::string> published_result_id(store::Dataset const& dataset, std::string_view name) {
  auto fingerprint = result_fingerprint(dataset, name);
  if (!fingerprint) return std::nullopt;
  // The fingerprint has a fixed width, so the name always begins at offset 21 (4 + 16 + 1), even
  // if it contains underscores.
  return fmt::format("res_{}_{}", *fingerprint, name);
}

std::optional<std::string> layout_fingerprint(store::Dataset const& dataset, std::string_view slot) {
  if (!store::is_valid_slot_name(slot)) return std::nullopt;
  fs::path const path = store::layout_dir(store::bundle_ref(dataset)) / std::string(slot) / "positions.f32";
  int fd = core::open_regular_file_at(AT_FDCWD, path.c_str());
  if (fd < 0) return std::nullopt;
  std::string head;
  bool const read = core::read_fd_text(fd, head, store::kArrayHeaderBytes);
  ::close(fd);
  // A failed read counts as no checksum, whatever it may have left in head.
  auto checksum = read ? header_checksum(head) : std::nullopt;
  if (!checksum) return std::nullopt;
  return fmt::format("lay_{:016x}_{}", *checksum, slot);
}

std::optional<control_api::LayoutRef> layout_ref(store::Dataset const& dataset, std::string_view slot) {
  auto layout_id = layout_fingerprint(dataset, slot);
  if (!layout_id) return std::nullopt;
  auto meta = store::read_layout_meta(dataset, slot);
  if (!meta) return std::nullopt;
  return control_api::LayoutRef{std::move(*layout_id), std::string(slot),
                                std::string(store::algorithm_id_name(meta->algorithm_id))};
}

std::string random_id(std::string_view prefix) { return fmt::format("{}_{}", prefix, control_api::random_hex(6)); }

std::optional<std::uint64_t> unix_now_seconds() {
  auto const since = std::chrono::system_clock::now().time_since_epoch();
  auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // Must precede the cast, which would wrap a negative count into a huge unsigned value.
  if (seconds < 0) return std::nullopt;
  return static_cast<std::uint64_t>(seconds);
}

std::string timestamp_text(std::uint64_t seconds) {
  constexpr std::uint64_t kSecondsPerDay = 86'400;
  // 10000-01-01T00:00:00: the first instant RFC 3339's four-digit year cannot write.
  constexpr auto kEnd = static_cast<std::uint64_t>(core::days_from_civil(10'000, 1, 1)) * kSecondsPerDay;
  if (seconds >= kEnd) return fmt::format("{}", seconds);
  // Whole days give the date and the remainder gives the time. For 90061, day 1 is 1970-01-02 and
  // 3661 seconds remain: 3661 / 3600 = 1, 61 % 60 = 1 and 3661 % 60 = 1, so the time is 01:01:01.
  auto const date = core::civil_from_days(static_cast<std::int64_t>(seconds / kSecondsPerDay));
  std::uint64_t const in_day = seconds % kSecondsPerDay;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}+00:00", date.year, date.month, date.day, in_day / 3600,
                     in_day / 60 % 60, in_day % 60);
}

}  // namespace orbel::control
