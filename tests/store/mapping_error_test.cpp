// A mapping of a bundle's file that the system refuses for want of memory is
// told as memory, not as a fault of the file or a missing path, and names
// the limit that left too little.
#include "store/mapping_error.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "store/array.hpp"

namespace orbel::store {
namespace {

namespace fs = std::filesystem;

std::uint64_t mapped_bytes() {
  unsigned long long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGE_SIZE));
}

// An array file of 1 GiB (sparse) opened in a child whose address-space
// limit leaves 64 MiB: the refusal is an admission in words naming the file,
// its size and the limit, with no system error number; a file staged for a
// bundle is told as that bundle, by the name the user gave.
TEST(MappingError, AMappingRefusedUnderAnAddressSpaceLimitIsToldAsThatLimit) {
  std::string tmpl = (fs::temp_directory_path() / "orbel-mapping-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  fs::path const dir = tmpl;
  // Staged for a bundle at out.orbel, as a writer stages it.
  fs::path const staged = dir / ".out.orbel.staging-1-2";
  fs::create_directories(staged);
  fs::path const file = staged / "big.dat.u32";
  int const fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 1ll << 30), 0);
  ::close(fd);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t const child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    std::uint64_t const room = mapped_bytes() + (64ull << 20);
    struct rlimit const limit{room, room};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
    auto opened = detail::open_array(file, ElemType::U32);
    if (opened) ::_exit(3);
    // Then as said of the bundle the staged file belongs to.
    std::string const text =
        opened.error().display() + "\n" +
        (is_staged_mapping_refusal(opened.error(), staged) ? bundle_mapping_refused(dir / "out.orbel").display()
                                                           : std::string("not told as staged"));
    if (::write(pipe_fds[1], text.data(), text.size()) < 0) ::_exit(4);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string said;
  char buf[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  fs::remove_all(dir);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "2: no limit set, 3: the mapping was made, 4: no answer";
  EXPECT_NE(said.find("admission refused"), std::string::npos) << said;
  EXPECT_NE(said.find(core::path_text(file) + " (1.00 GiB) could not be mapped into memory"), std::string::npos) << said;
  EXPECT_NE(said.find("address-space limit (ulimit -v"), std::string::npos) << said;
  EXPECT_EQ(said.find("os error"), std::string::npos) << said;
  std::string const of_bundle = said.substr(said.find('\n') + 1);
  EXPECT_TRUE(of_bundle.starts_with("admission refused: the bundle for " + core::path_text(dir / "out.orbel") +
                                    " could not be built: mapping one of its files was refused, since this "
                                    "process's address-space limit (ulimit -v"))
      << of_bundle;
  EXPECT_EQ(of_bundle.find(".staging-"), std::string::npos) << of_bundle;
}

}  // namespace
}  // namespace orbel::store
