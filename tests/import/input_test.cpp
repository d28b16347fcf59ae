/*
 * Tests that content comes out the same whether a file is stored plain or as gzip, and that
 * failures carry the right kind and wording. Bytes written into a TempDir are read back by one or
 * both of two routes: open_input with read_all, which shows the bare InputError text, and
 * read_input_head, whose errors also carry the path and a category. Looping over request sizes
 * moves refills, member ends and multi-byte marks to different places within a read. The byte
 * counter handed to open_input is compared with the size of the stored file.
 */
#include "import/input.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "import/paths.hpp"
#include "import/test_util.hpp"

namespace orbel::import {
namespace {

using testing::gzip_member;
using testing::TempDir;

// Reads everything with small requests, so buffer refills and member
// boundaries fall inside reads.
std::expected<std::string, InputError> read_all(InputReader& in, std::size_t step) {
  std::string out;
  std::string buf(step, '\0');
  for (;;) {
    auto got = in.read(buf);
    // The error is tested before the zero that marks the end, and text gathered so far is dropped,
    // so a caller gets either the whole content or the error alone.
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return out;
    out.append(buf.data(), *got);
  }
}

TEST(InputTest, GzipIsRecognisedByContentNotName) {
  TempDir dir;
  auto gz_as_txt = dir.write("edges.txt", gzip_member("1 2\n2 3\n"));
  auto plain_as_gz = dir.write("edges.gz", "1 2\n");
  // Only the first of the two gzip magic bytes, so the file ends before the magic can be complete.
  // Like the missing file below, it has to give false.
  auto one_byte = dir.write("one", "\x1f");

  EXPECT_TRUE(is_gzip_file(gz_as_txt));
  EXPECT_FALSE(is_gzip_file(plain_as_gz));
  EXPECT_FALSE(is_gzip_file(one_byte));
  EXPECT_FALSE(is_gzip_file(dir.path() / "missing"));

  // Reading goes by content too: the .txt file is decompressed and the .gz file passes through
  // unchanged.
  EXPECT_EQ(read_input_head(gz_as_txt, 1 << 20).value(), "1 2\n2 3\n");
  EXPECT_EQ(read_input_head(plain_as_gz, 1 << 20).value(), "1 2\n");
}

TEST(InputTest, ConcatenatedMembersAreReadToTheEnd) {
  TempDir dir;
  std::string big(3 << 20, 'x');  // crosses the decoder's buffers
  for (std::size_t i = 0; i < big.size(); i += 97) big[i] = '\n';
  std::string expected = "first\n" + big + "second\n";
  // An empty member in between, as BGZF ends with one.
  std::string bytes = gzip_member("first\n") + gzip_member(big) + gzip_member("") + gzip_member("second\n");
  auto p = dir.write("multi.gz", bytes);

  // The steps are a few bytes, a middling block, and one request just larger than
  // kGzipOutputBuffer, so that a single read asks for more than that size.
  for (std::size_t step : {std::size_t{7}, std::size_t{64 << 10}, kGzipOutputBuffer + 3}) {
    auto counter = make_byte_counter();
    auto in = open_input(p, counter).value();
    EXPECT_TRUE(in.compressed());
    auto got = read_all(in, step);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->size(), expected.size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, about 3 MiB each, on
    // a mismatch.
    EXPECT_TRUE(*got == expected) << "step " << step;
    // The counter follows the compressed bytes, not the content.
    EXPECT_EQ(counter->load(), bytes.size());
  }
}

TEST(InputTest, DamagedGzipStreamsFailWithTheirCause) {
  std::string member = gzip_member("a b\nc d\n");
  struct Case {
    const char* name;
    std::string bytes;
    const char* detail;
  };
  std::string corrupt = member;
  // A gzip header without optional fields is 10 bytes, so index 10 is right only while gzip_member
  // adds none, such as a file name. The low three bits of 0xFF are the final-block flag and block
  // type 3, which deflate reserves.
  corrupt[10] = static_cast<char>(0xFF);  // first byte of the deflate data: an invalid block type
  // Cutting 4 bytes removes just the length field that ends the 8-byte gzip trailer: all the
  // content can be decoded, yet the read must still fail. The single trailing 0x1F could begin
  // another member, but counts as trailing data. A null detail leaves the exact text open.
  Case cases[] = {
      {"truncated", member.substr(0, member.size() - 4), "unexpected end of file"},
      {"magic only", "\x1f\x8b", "unexpected end of file"},
      {"trailing garbage", member + "garbage", "trailing data after the compressed stream"},
      {"one trailing byte", member + "\x1f", "trailing data after the compressed stream"},
      {"corrupt", corrupt, nullptr},
  };
  for (auto const& c : cases) {
    TempDir dir;
    auto p = dir.write("bad.gz", c.bytes);
    auto in = open_input(p, make_byte_counter()).value();
    auto got = read_all(in, 5);
    ASSERT_FALSE(got) << c.name;
    if (c.detail) {
      EXPECT_EQ(got.error().text(), c.detail) << c.name;
    }

    auto head = read_input_head(p, 1 << 20);
    ASSERT_FALSE(head) << c.name;
    EXPECT_EQ(head.error().kind(), core::CoreError::Kind::Format) << c.name;
    // The expected text is built from the error of read_all, so both routes must report the same
    // cause, also for the case without a fixed detail.
    EXPECT_EQ(head.error().display(),
              "format error: " + core::path_text(p) + ": gzip stream: " + got.error().text())
        << c.name;
  }
}

// A UTF-8 byte-order mark at the start of the content is skipped, plain or
// compressed and read in any request size; the same bytes anywhere else, or
// the start of a mark alone, stay.
TEST(InputTest, LeadingByteOrderMarkIsSkipped) {
  TempDir dir;
  struct Case {
    std::string bytes;
    std::string content;
  };
  // Literals are split after a hex escape because \x takes in every hex digit that follows:
  // "\xBFa" would be one escape, not two characters. The two-byte case ends in the middle of a
  // possible mark, so bytes held back for the comparison must still come out at the end of input.
  Case const cases[] = {
      {"\xEF\xBB\xBF" "a b\n", "a b\n"},
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB", "\xEF\xBB"},
      {"\xEF\xBB\xBE" "x", "\xEF\xBB\xBE" "x"},
      {"x\xEF\xBB\xBF", "x\xEF\xBB\xBF"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" "y", "\xEF\xBB\xBF" "y"},  // only the first is a mark
      {"ab", "ab"},
  };
  for (auto const& c : cases) {
    for (bool gz : {false, true}) {
      auto path = dir.write(gz ? "t.gz" : "t.txt", gz ? gzip_member(c.bytes) : c.bytes);
      EXPECT_EQ(read_input_head(path, 1 << 20).value(), c.content) << c.bytes << (gz ? " gzip" : "");
      // With a step of 1 the mark is longer than the request. Since read_all takes 0 for the end,
      // a read that skips the mark must not return 0 while content follows.
      for (std::size_t step : {1u, 2u, 4096u}) {
        auto in = open_input(path, make_byte_counter()).value();
        EXPECT_EQ(read_all(in, step).value(), c.content) << c.bytes << " step " << step;
      }
    }
  }
}

// Fields between ASCII unit and record separators (sqlite3's .mode ascii)
// come out as tab-separated lines, plain or compressed, in any request
// size; a field holding a line break or a tab fails naming its record; a
// record separator after a line feed, or one without a unit separator
// before it, is a byte like others.
TEST(InputTest, AsciiSeparatorsBecomeLines) {
  TempDir dir;
  struct Case {
    std::string bytes;
    std::optional<std::string> content;  // none: the read fails
    std::string error;
  };
  // Records count from 1 and include the first, so the line break after one good record is
  // reported in record 2. The last record may lack its separator, and then its line gets no line
  // feed ("c\td"). In the last case the record separator comes before any unit separator, so the
  // later 0x1F stays unchanged as well.
  Case const cases[] = {
      {"s\x1Ft\x1Fw\x1E" "a\x1F" "b\x1F" "1.5\x1E", "s\tt\tw\na\tb\t1.5\n", ""},
      {"\xEF\xBB\xBF" "a\x1F" "b\x1E" "c\x1F" "d", "a\tb\nc\td", ""},
      {"a\x1F" "b\x1E" "c x\x1F" "d\ne\x1E", std::nullopt,
       "record 2: a field holds a line break, which fields between ASCII unit and record separators (as sqlite3's "
       ".mode ascii writes them) cannot pass on as lines; export with .mode csv"},
      {"a\x1F" "b\x1E" "c\x1F" "d\x1E" "e\tf\x1F" "g\x1E", std::nullopt,
       "record 3: a field holds a tab, which fields between ASCII unit and record separators (as sqlite3's .mode "
       "ascii writes them) cannot pass on as lines; export with .mode csv"},
      {"a b\n\x1F\x1E\n", "a b\n\x1F\x1E\n", ""},
      {"ab\x1E" "c\x1F" "d\n", "ab\x1E" "c\x1F" "d\n", ""},
  };
  for (auto const& c : cases) {
    for (bool gz : {false, true}) {
      auto path = dir.write(gz ? "t.gz" : "t.txt", gz ? gzip_member(c.bytes) : c.bytes);
      for (std::size_t step : {1u, 3u, 4096u}) {
        SCOPED_TRACE(::testing::Message() << c.bytes << (gz ? " gzip" : "") << " step " << step);
        auto in = open_input(path, make_byte_counter()).value();
        auto got = read_all(in, step);
        if (c.content) {
          ASSERT_TRUE(got) << got.error().text();
          EXPECT_EQ(*got, *c.content);
        } else {
          ASSERT_FALSE(got);
          EXPECT_EQ(got.error().text(), c.error);
        }
      }
      auto head = read_input_head(path, 1 << 20);
      if (c.content) {
        EXPECT_EQ(head.value(), *c.content);
      } else {
        ASSERT_FALSE(head);
        // A field that cannot be passed on is a validation error with no "gzip stream" prefix,
        // even when the file is compressed; damaged gzip data gives a format error instead.
        EXPECT_EQ(head.error().display(), "validation error: " + core::path_text(path) + ": " + c.error);
      }
    }
  }
}

TEST(InputTest, HeadStopsAtLimitOrEnd) {
  TempDir dir;
  std::string hundred(100, 'a');
  auto small = dir.write("small.txt", hundred);
  EXPECT_EQ(read_input_head(small, 4 << 20).value(), hundred);
  // The limit cuts the content at exactly that many bytes, and a limit of 0 gives an empty string,
  // not an error.
  EXPECT_EQ(read_input_head(small, 10).value(), hundred.substr(0, 10));
  EXPECT_EQ(read_input_head(small, 0).value(), "");

  std::string big(5 << 20, 'b');
  auto gz = dir.write("big.gz", gzip_member(big));
  // The limit counts decompressed bytes: 5 MiB of content is cut at 4 MiB, although the run of
  // equal letters takes far less space on disk.
  EXPECT_EQ(read_input_head(gz, 4 << 20).value().size(), std::size_t{4} << 20);
  auto plain = dir.write("big.txt", big);
  auto counter = make_byte_counter();
  auto in = open_input(plain, counter).value();
  EXPECT_EQ(read_all(in, 1000).value().size(), big.size());
  EXPECT_EQ(counter->load(), big.size());
}

TEST(InputTest, OpenFailuresNameThePath) {
  TempDir dir;
  auto missing = dir.path() / "missing.txt";
  auto r = open_input(missing, make_byte_counter());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::CoreError::Kind::IoAt);
  EXPECT_EQ(r.error().display(), "I/O error at " + core::path_text(missing) + ": No such file or directory (os error 2)");

  // GTEST_SKIP returns from the test here, so the missing-file checks above still run for root.
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  auto locked = dir.write("locked.txt", "1 2\n");
  ::chmod(locked.c_str(), 0);
  auto l = read_input_head(locked, 10);
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().display(), "I/O error at " + core::path_text(locked) + ": Permission denied (os error 13)");
}

TEST(InputTest, ReadErrorsOfPlainFilesStayIoErrors) {
  TempDir dir;
  auto plain = dir.write("plain.txt", "1 2\n");
  auto gz = dir.write("g.gz", gzip_member("1 2\n"));
  // The error is built by hand from errno 5 (EIO), which a test can hardly provoke on a real disk.
  // The same value goes into both calls, so the different wording comes from the file at the path.
  InputError eio{core::SystemError{5}, {}};
  auto a = wrap_input_read_error(plain, eio);
  EXPECT_EQ(a.kind(), core::CoreError::Kind::IoAt);
  EXPECT_EQ(a.display(), "I/O error at " + core::path_text(plain) + ": Input/output error (os error 5)");
  auto b = wrap_input_read_error(gz, eio);
  EXPECT_EQ(b.display(), "format error: " + core::path_text(gz) + ": gzip stream: Input/output error (os error 5)");
}

// A folder opens but cannot be read: the failure comes from the read.
TEST(InputTest, FolderFailsOnRead) {
  TempDir dir;
  auto r = read_input_head(dir.path(), 10);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::CoreError::Kind::IoAt);
}

}  // namespace
}  // namespace orbel::import
