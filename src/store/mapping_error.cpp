/*
 * Words the errors of a refused memory mapping. Only ENOMEM becomes an admission refusal, with
 * advice that depends on whether the process has an address-space limit; other codes stay I/O
 * errors at the path. A caller building a bundle can recognise such a refusal of a staged file and
 * replace it with one that names the destination.
 */
#include "store/mapping_error.hpp"

#include <sys/resource.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/budget.hpp"

namespace orbel::store {

namespace {

std::string gib(std::uint64_t bytes) {
  return fmt::format("{:.2f} GiB", static_cast<double>(bytes) / static_cast<double>(core::kGiB));
}

}  // namespace

core::CoreError mapping_error(std::filesystem::path const& path, std::uint64_t length) {
  // Read before anything else, since the formatting and system calls below may change errno.
  int const code = errno;
  if (code != ENOMEM) return core::CoreError::io_at(path, core::SystemError::from_code(code));
  std::string const what = fmt::format("{} ({}) could not be mapped into memory", core::path_text(path), gib(length));
  struct rlimit limit {};
  // The soft limit is the one the system enforces. If it is unlimited or cannot be read, the
  // shortage is put down to the system as a whole.
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    return core::CoreError::admission(fmt::format(
        "{}: this process's address-space limit (ulimit -v, {}) leaves too little room. Raise that limit, or run "
        "without it",
        what, gib(static_cast<std::uint64_t>(limit.rlim_cur))));
  return core::CoreError::admission(fmt::format(
      "{}: the system has no memory left for the mapping. Close some programs or datasets and try again", what));
}

bool is_staged_mapping_refusal(core::CoreError const& error, std::filesystem::path const& staged_root) {
  // The kind alone is too wide, so the text decides: the phrase must stay word for word the one
  // mapping_error writes. The message of bundle_mapping_refused lacks it, so a replaced error does
  // not match again.
  if (!error.is(core::CoreError::Kind::AdmissionRefused)) return false;
  std::string const text = error.display();
  return text.find("could not be mapped into memory") != std::string::npos &&
         text.find(staged_root.filename().string()) != std::string::npos;
}

core::CoreError bundle_mapping_refused(std::filesystem::path const& destination) {
  std::string const what =
      fmt::format("the bundle for {} could not be built: mapping one of its files was refused", core::path_text(destination));
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    return core::CoreError::admission(fmt::format(
        "{}, since this process's address-space limit (ulimit -v, {}) leaves too little room; nothing was "
        "committed. Raise that limit, or run without it",
        what, gib(static_cast<std::uint64_t>(limit.rlim_cur))));
  return core::CoreError::admission(fmt::format(
      "{}, since the system has no memory left for it; nothing was committed. Close some programs or datasets and "
      "try again",
      what));
}

}  // namespace orbel::store
