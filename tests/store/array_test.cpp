/*
 * Checks the array file format, a 64-byte header followed by the raw elements, through its three
 * writers and its openers. Most tests write a file, some then change its bytes directly, and the
 * result is compared as values or as exact error text. Opening checks the header and the file size
 * but not the payload, which verify_array compares with the stored checksum as a separate step.
 * The streaming and mapped writers must be finished before their file can be opened; finishing
 * uses up the writer and returns the checksum that the header holds.
 */
#include "store/array.hpp"

#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

namespace orbel::store {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder named after the process id and the test, so tests running at once in
// several processes do not touch each other's files.
class ArrayFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fmt::format("orbel-array-{}-{}", ::getpid(),
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier process that had the same id would otherwise bring old files
    // into the test.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path path(std::string const& name) const { return dir_ / name; }

  static std::vector<char> read_bytes(fs::path const& p) {
    std::ifstream in(p, std::ios::binary);
    // The empty braces make the end-of-stream iterator, so the vector takes everything up to the
    // end of the file.
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void write_bytes(fs::path const& p, std::vector<char> const& bytes) {
    // The old content is dropped first, so writing back 79 bytes over an 80-byte file really gives
    // a shorter file.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  fs::path dir_;
};

// Overwrites sizeof(T) bytes at the offset, which must lie inside the vector. Callers name T
// because it sets the width: a plain 5 would be an int and cover only half of the 8-byte count.
// memcpy works at offsets that are not aligned for T.
template <class T>
void put_at(std::vector<char>& bytes, std::size_t offset, T v) {
  std::memcpy(bytes.data() + offset, &v, sizeof v);
}

TEST_F(ArrayFiles, ThreeWritersGiveIdenticalFiles) {
  std::vector<std::uint32_t> values(10'000);
  std::iota(values.begin(), values.end(), 7u);
  // Computed from the values in memory, apart from any writer, so three writers that share one
  // mistake would still be noticed.
  const auto expected = checksum_bytes(std::as_bytes(std::span(values)));

  auto whole = write_array<std::uint32_t>(path("whole.u32"), values);
  ASSERT_TRUE(whole) << whole.error().display();

  auto stream = create_array_writer<std::uint32_t>(path("stream.u32"));
  ASSERT_TRUE(stream);
  // Uneven pieces, single values included.
  std::size_t at = 0;
  // The pieces add up to 6003 values, and the loop after them pushes the other 3997 one by one.
  // Neither the checksum nor the file may depend on how the values were split.
  for (std::size_t piece : {1u, 999u, 3u, 5000u}) {
    ASSERT_TRUE(push_array_values(*stream, std::span(values).subspan(at, piece)));
    at += piece;
  }
  for (; at < values.size(); ++at) ASSERT_TRUE(stream->push(values[at]));
  auto streamed = finish_array_writer(std::move(*stream));
  ASSERT_TRUE(streamed);

  auto mapped = create_mapped_array_writer<std::uint32_t>(path("mapped.u32"), values.size());
  ASSERT_TRUE(mapped);
  auto view = mapped_writer_values_mut(*mapped);
  ASSERT_EQ(view.size(), values.size());
  // A new mapped array must read as zeros before anything is stored in it.
  EXPECT_TRUE(std::all_of(view.begin(), view.end(), [](auto v) { return v == 0; }));
  // Counts down from the last index to 0; the test comes before the decrement, so the unsigned
  // index is not used after it wraps. These stores go straight to memory in reverse, so the
  // checksum has to be taken over the payload at the end.
  for (std::size_t i = values.size(); i-- > 0;) view[i] = values[i];  // out of order
  auto mapped_sum = finish_mapped_array_writer(std::move(*mapped));
  ASSERT_TRUE(mapped_sum);

  EXPECT_EQ(*whole, expected);
  EXPECT_EQ(*streamed, expected);
  EXPECT_EQ(*mapped_sum, expected);
  auto reference = read_bytes(path("whole.u32"));
  EXPECT_EQ(reference.size(), 64 + 4 * values.size());
  EXPECT_EQ(read_bytes(path("stream.u32")), reference);
  EXPECT_EQ(read_bytes(path("mapped.u32")), reference);

  // Header layout: magic, version, code, size, reserved zero, count, checksum, zeros.
  EXPECT_EQ(std::string(reference.data(), 8), "ORBLARR1");
  // The four 32-bit fields start at offsets 8, 12, 16 and 20, and the two 64-bit fields at 24 and
  // 32. The header fields thus end at 40, and the rest up to 64 is zero. Code 2 stands for U32.
  std::uint32_t u32[4];
  std::memcpy(u32, reference.data() + 8, sizeof u32);
  EXPECT_EQ(u32[0], 1u);
  EXPECT_EQ(u32[1], 2u);
  EXPECT_EQ(u32[2], 4u);
  EXPECT_EQ(u32[3], 0u);
  std::uint64_t u64[2];
  std::memcpy(u64, reference.data() + 24, sizeof u64);
  EXPECT_EQ(u64[0], values.size());
  EXPECT_EQ(u64[1], expected);
  EXPECT_TRUE(std::all_of(reference.begin() + 40, reference.begin() + 64, [](char c) { return c == 0; }));

  auto opened = open_array_u32(path("mapped.u32"));
  ASSERT_TRUE(opened) << opened.error().display();
  EXPECT_TRUE(std::ranges::equal(array_values(*opened), values));
  EXPECT_TRUE(verify_array(*opened));
  auto header = read_array_file_header(path("stream.u32"));
  ASSERT_TRUE(header);
  EXPECT_EQ(*header, (ArrayHeader{2, 4, values.size(), expected}));
}

TEST_F(ArrayFiles, EmptyArraysFromEveryWriter) {
  // The checksum of no bytes is not zero, so an empty file also needs its checksum field filled
  // in.
  EXPECT_EQ(checksum_bytes({}), 0x2d06800538d394c2ull);
  auto whole = write_array<double>(path("a.f64"), {});
  auto w = create_array_writer<double>(path("b.f64"));
  ASSERT_TRUE(w);
  // finish is called on an rvalue because the writer cannot be used afterwards; the free functions
  // in the test above do the same job.
  auto streamed = std::move(*w).finish();
  auto m = create_mapped_array_writer<double>(path("c.f64"), 0);
  ASSERT_TRUE(m);
  auto mapped = std::move(*m).finish();
  for (auto const& sum : {whole, streamed, mapped}) {
    ASSERT_TRUE(sum);
    EXPECT_EQ(*sum, 0x2d06800538d394c2ull);
  }
  for (auto name : {"a.f64", "b.f64", "c.f64"}) {
    // Nothing but the header is left, yet the file must still open and verify.
    EXPECT_EQ(fs::file_size(path(name)), 64u);
    auto a = open_array_f64(path(name));
    ASSERT_TRUE(a) << a.error().display();
    EXPECT_TRUE(a->values().empty());
    EXPECT_TRUE(verify_array(*a));
  }
}

TEST_F(ArrayFiles, EveryElementTypeRoundTrips) {
  // T is deduced from the vector, so the writer and the size and type checks follow it, and only
  // the opener is chosen by hand. An ASSERT inside leaves just this one call, so the remaining
  // types are still checked.
  auto check = [&]<class T>(std::vector<T> values, char const* name, auto opener) {
    ASSERT_TRUE(write_array<T>(path(name), values));
    auto a = opener(path(name));
    ASSERT_TRUE(a) << a.error().display();
    EXPECT_TRUE(std::ranges::equal(a->values(), values)) << name;
    EXPECT_EQ(a->elem_size(), sizeof(T));
    EXPECT_EQ(a->dtype(), static_cast<std::uint32_t>(ElemTraits<T>::type));
  };
  check(std::vector<std::uint8_t>{1, 255}, "x.u8", open_array_u8);
  check(std::vector<std::uint16_t>{65535, 0, 3}, "x.u16", open_array_u16);
  check(std::vector<std::uint64_t>{1ull << 63}, "x.u64", open_array_u64);
  check(std::vector<std::int64_t>{INT64_MIN, -1, 5}, "x.i64", open_array_i64);
  check(std::vector<float>{1.5f, -0.0f}, "x.f32", open_array_f32);
  check(std::vector<double>{1e300, -2.25}, "x.f64", open_array_f64);
}

// The ordered checks of opening, each with its exact message. Every case
// starts from a valid U32 file of 4 elements and damages it.
TEST_F(ArrayFiles, OpenChecksInOrder) {
  // Four elements of 4 bytes after the header make a file of 64 + 16 = 80 bytes, the size the
  // messages below refer to.
  const std::vector<std::uint32_t> four{1, 2, 3, 4};
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*damage)(std::vector<char>&);
    // Opens the U32 file as F32, either to cause the type mismatch itself or to show that an
    // earlier check reports first.
    bool open_as_f32;
    std::string message;  // after "{path}: "
  } cases[] = {
      {"63 bytes", [](auto& b) { b.resize(63); }, false, "truncated array file"},
      {"bad magic", [](auto& b) { b[0] = 'X'; }, false, "bad magic"},
      // The version is checked before the type: a U32 file with version 2
      // opened as F32 still reports the version.
      {"version 2", [](auto& b) { put_at<std::uint32_t>(b, 8, 2); }, true, "unsupported array format version 2"},
      {"type mismatch", [](auto&) {}, true, "dtype 2 / elem 4 does not match expected F32"},
      {"elem size mismatch", [](auto& b) { put_at<std::uint32_t>(b, 16, 8); }, false,
       "dtype 2 / elem 8 does not match expected U32"},
      {"unknown code", [](auto& b) { put_at<std::uint32_t>(b, 12, 99); }, false,
       "dtype 99 / elem 4 does not match expected U32"},
      {"one byte long", [](auto& b) { b.push_back(0); }, false, "file is 81 bytes but header declares 80"},
      {"one byte short", [](auto& b) { b.pop_back(); }, false, "file is 79 bytes but header declares 80"},
      {"count one more", [](auto& b) { put_at<std::uint64_t>(b, 24, 5); }, false,
       "file is 80 bytes but header declares 84"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = path("damaged.u32");
    // Written anew for each case, so damage from one row does not reach the next. A count of 5
    // makes the header declare 64 + 5 x 4 = 84 bytes while the file still has 80.
    ASSERT_TRUE(write_array<std::uint32_t>(p, four));
    auto bytes = read_bytes(p);
    c.damage(bytes);
    write_bytes(p, bytes);
    auto err = c.open_as_f32 ? open_array_f32(p).error() : open_array_u32(p).error();
    EXPECT_EQ(err.kind(), CoreError::Kind::Format);
    EXPECT_EQ(err.display(), "format error: " + p.string() + ": " + c.message);
  }
}

TEST_F(ArrayFiles, OpenFailuresOutsideTheFormat) {
  auto missing = open_array_u32(path("missing.u32"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(),
            "I/O error at " + path("missing.u32").string() + ": No such file or directory (os error 2)");

  // A count whose byte size overflows 64 bits.
  auto p = path("huge.u64");
  ASSERT_TRUE(write_array<std::uint64_t>(p, {}));
  auto bytes = read_bytes(p);
  // 2^61 elements of 8 bytes are 2^64 bytes, which wraps to 0 in 64 bits. This file has no
  // payload, so an unchecked product would match its size and the file would open with a huge
  // count.
  put_at<std::uint64_t>(bytes, 24, 1ull << 61);
  write_bytes(p, bytes);
  auto huge = open_array_u64(p);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().display(), "limit exceeded: array: 2305843009213693952 x 8 overflows u64");

  // The same product must be refused on creation too, before a file size is worked out from it.
  auto writer = create_mapped_array_writer<std::uint64_t>(path("w.u64"), 1ull << 61);
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error().display(), "limit exceeded: array file: 2305843009213693952 x 8 overflows u64");
}

TEST_F(ArrayFiles, HeaderReadingOnItsOwn) {
  auto p = path("short.u32");
  // One byte short of a header. Reading it from a file is reported as an I/O error, while parsing
  // the same length from memory below is a format error with the name that was passed in.
  write_bytes(p, std::vector<char>(63, 0));
  auto from_file = read_array_file_header(p);
  ASSERT_FALSE(from_file);
  EXPECT_EQ(from_file.error().display(), "I/O error at " + p.string() + ": failed to fill whole buffer");

  std::vector<std::byte> bytes(63);
  auto parsed = parse_array_header("mem", bytes);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().display(), "format error: mem: truncated header");

  // Reserved bytes are not read; the type code is not compared here.
  ASSERT_TRUE(write_array<float>(p, std::vector<float>{1, 2}));
  auto raw = read_bytes(p);
  // 42 does not match the float elements. Header reading must hand the code back as it stands,
  // because only the typed openers compare it.
  put_at<std::uint32_t>(raw, 12, 42);
  raw[20] = 1;
  raw[63] = 1;
  write_bytes(p, raw);
  auto header = read_array_file_header(p);
  ASSERT_TRUE(header) << header.error().display();
  EXPECT_EQ(header->dtype, 42u);
  EXPECT_EQ(header->count, 2u);
}

TEST_F(ArrayFiles, ReservedBytesAreAcceptedByTheOpener) {
  auto p = path("r.f32");
  ASSERT_TRUE(write_array<float>(p, std::vector<float>{1, 2}));
  auto raw = read_bytes(p);
  // Offsets 20 and 50 lie in the two reserved ranges, 20 to 23 and 40 to 63. Verification passes
  // as well, since the checksum covers the payload alone.
  raw[20] = 7;
  raw[50] = 7;
  write_bytes(p, raw);
  auto a = open_array_f32(p);
  ASSERT_TRUE(a) << a.error().display();
  EXPECT_TRUE(verify_array(*a));
}

TEST_F(ArrayFiles, FlippedPayloadByteOpensButFailsVerification) {
  auto p = path("flip.u64");
  auto sum = write_array<std::uint64_t>(p, std::vector<std::uint64_t>{10, 20, 30});
  ASSERT_TRUE(sum);
  auto raw = read_bytes(p);
  // Element 1 starts 8 bytes into the payload. Flipping the lowest bit of 20 gives 21, and neither
  // the header nor the file size changes, so only the checksum can tell.
  raw[64 + 8] ^= 0x01;  // low byte of element 1
  write_bytes(p, raw);
  auto a = open_array_u64(p);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->values()[1], 21u);
  auto v = verify_array(*a);
  ASSERT_FALSE(v);
  // raw already holds the flipped byte, so this is the checksum that verify_array finds, while
  // *sum is the one the header still carries.
  auto payload = std::as_bytes(std::span(raw).subspan(64));
  EXPECT_EQ(v.error().display(), fmt::format("format error: {}: checksum mismatch (header {:016x}, payload {:016x})",
                                             p.string(), *sum, checksum_bytes(payload)));
}

TEST_F(ArrayFiles, AbandonedWritersLeaveUnreadableFiles) {
  {
    // Goes out of scope without finish. The magic must still be missing then, so that a
    // half-written file is not taken for a complete one, even with some values already stored.
    auto m = create_mapped_array_writer<float>(path("m.f32"), 3);
    ASSERT_TRUE(m);
    m->values_mut()[0] = 1.0f;
  }
  {
    auto w = create_array_writer<std::uint32_t>(path("w.u32"));
    ASSERT_TRUE(w);
    // More than the 4 MiB buffer, so bytes reach the file.
    std::vector<std::uint32_t> big(2'000'000, 9);
    // 2'000'000 values of 4 bytes are 8'000'000 bytes, against a buffer of 4'194'304.
    ASSERT_TRUE(w->push(big));
  }
  EXPECT_EQ(open_array_f32(path("m.f32")).error().display(),
            "format error: " + path("m.f32").string() + ": bad magic");
  // Shows that payload did reach the file, so the bad magic below is not just the result of an
  // empty file.
  EXPECT_GT(fs::file_size(path("w.u32")), 64u);
  EXPECT_EQ(open_array_u32(path("w.u32")).error().display(),
            "format error: " + path("w.u32").string() + ": bad magic");
}

TEST_F(ArrayFiles, CopiesShareTheMappingBeyondTheFirstHolder) {
  ASSERT_TRUE(write_array<std::uint16_t>(path("s.u16"), std::vector<std::uint16_t>{5, 6}));
  MappedArray<std::uint16_t> copy;
  {
    auto a = open_array_u16(path("s.u16"));
    ASSERT_TRUE(a);
    // After this block the copy is the only holder, so it must keep the mapping alive by itself.
    copy = *a;
  }
  // On POSIX systems a mapping outlives the file's name, so the values stay readable, and path()
  // still gives the name the array was opened with.
  fs::remove(path("s.u16"));
  EXPECT_EQ(copy.values()[1], 6u);
  EXPECT_EQ(copy.path(), path("s.u16"));
}

TEST_F(ArrayFiles, WriteFailureNamesThePath) {
  // The parent folders do not exist and the writer must not create them. The error's text() is the
  // bare path, without the reason.
  auto p = path("no/such/dir/x.u32");
  auto r = write_array<std::uint32_t>(p, std::vector<std::uint32_t>{1});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), CoreError::Kind::IoAt);
  EXPECT_EQ(r.error().text(), p.string());
}

// Writing a mapped page the file system cannot back raises SIGBUS, so a
// mapped array that does not fit is refused when it is created.
TEST_F(ArrayFiles, MappedWriterRefusesWhatAFullFileSystemCannotHold) {
  const fs::path small = path("small-fs");
  fs::create_directories(small);
  // Mounting needs privileges that an ordinary test run lacks, so a refusal skips the test and
  // does not fail it.
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "needs permission to mount a small tmpfs";
  }
  // Unmounts on every way out of the test, including a failed ASSERT, and before TearDown deletes
  // the folder. It is declared ahead of the writers and the opened array, so it is destroyed after
  // them, when their mappings no longer keep the file system busy.
  struct Unmount {
    fs::path p;
    ~Unmount() { ::umount(p.c_str()); }
  } unmount{small};

  // 8 MiB against a file system of 64 KiB. The refusal has to come from creation, before any page
  // of the mapping is touched.
  auto big = create_mapped_array_writer<std::uint64_t>(small / "big.u64", 1u << 20);  // 8 MiB
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind(), CoreError::Kind::IoAt);
  EXPECT_EQ(big.error().text(), (small / "big.u64").string());
  EXPECT_NE(big.error().display().find("No space left"), std::string::npos) << big.error().display();

  // 64 + 16 x 8 = 192 bytes fit, which shows that the refusal above was about space and not about
  // this file system.
  auto fits = create_mapped_array_writer<std::uint64_t>(small / "fits.u64", 16);
  ASSERT_TRUE(fits) << fits.error().display();
  auto values = fits->values_mut();
  std::iota(values.begin(), values.end(), std::uint64_t{0});
  ASSERT_TRUE(std::move(*fits).finish());
  auto back = open_array<std::uint64_t>(small / "fits.u64");
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(back->values()[15], 15u);
}

}  // namespace
}  // namespace orbel::store
