// Inputs that give their content once (a pipe, a FIFO, standard input) import
// as the same graph as the file they carry, whatever the format and whether
// it is compressed; what cannot work that way is refused with a message that
// says to give a file.

#include "import/streamed_input.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "import/pipeline.hpp"
#include "store/dataset.hpp"
#include "store/ids.hpp"
#include "test_paths.hpp"
#include "bundle_graph.hpp"
#include "test_util.hpp"

namespace orbel::import {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using testing::Graph;
using testing::read_graph;

std::string file_text(fs::path const& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes `bytes` into `fd` from a thread of its own, in small pieces so that
// the reader sees many reads, then closes it.
class Writer {
 public:
  Writer(int fd, std::string bytes)
      : thread_([fd, bytes = std::move(bytes)] {
          std::size_t at = 0;
          while (at < bytes.size()) {
            ssize_t put = ::write(fd, bytes.data() + at, std::min<std::size_t>(bytes.size() - at, 1000));
            if (put <= 0) break;
            at += static_cast<std::size_t>(put);
          }
          ::close(fd);
        }) {}
  ~Writer() { thread_.join(); }

 private:
  std::thread thread_;
};

// A FIFO's writer opens it (waiting for the reader) and fills it.
class FifoWriter {
 public:
  FifoWriter(fs::path fifo, std::string bytes)
      : thread_([fifo = std::move(fifo), bytes = std::move(bytes)] {
          int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
          if (fd < 0) return;
          Writer w(fd, bytes);
        }) {}
  ~FifoWriter() { thread_.join(); }

 private:
  std::thread thread_;
};

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    if (read >= 0) ::close(read);
  }
  fs::path read_path() const { return fmt::format("/dev/fd/{}", read); }
};

class StreamedInput : public ::testing::Test {
 protected:
  // A reader that stops early must fail, not end the test process.
  void SetUp() override { old_ = ::signal(SIGPIPE, SIG_IGN); }
  void TearDown() override { ::signal(SIGPIPE, old_); }

 private:
  void (*old_)(int) = SIG_DFL;
};

ImportOptions options_in(fs::path const& work) {
  ImportOptions o;
  fs::create_directories(work);
  o.work_dir = work;
  return o;
}

TEST_F(StreamedInput, EveryFormatThroughAPipeAFifoAndGzipIsTheSameGraphAsFromTheFile) {
  const fs::path data = ORBEL_TEST_DATA;
  std::string wide_edge_list;
  // Larger than a pipe's buffer and than the readers' first sample.
  for (int i = 0; i < 40000; ++i) wide_edge_list += fmt::format("n{} n{}\n", i, (i * 7 + 1) % 40000);
  struct Case {
    std::string name;
    std::string file;  // the regular file's name: its extension plays no part through a pipe
    std::string text;
  };
  Case const cases[] = {
      {"edge list", "e.txt", "a b\nb c\nc a\nc d\n"},
      {"CSV edge list with a header", "e.csv", "source,target,w\nx,y,1\ny,z,2\nz,x,3\n"},
      {"long edge list", "long.txt", wide_edge_list},
      {"GraphML", "g.graphml", file_text(data / "cli/formats/triangle.graphml")},
      {"GEXF", "g.gexf", file_text(data / "cli/formats/triangle.gexf")},
      {"GML", "g.gml", file_text(data / "cli/formats/triangle.gml")},
      {"Pajek", "p.net", file_text(data / "cli/formats/triangle.net")},
      {"node-link JSON", "n.json", file_text(data / "cli/formats/triangle.json")},
  };
  enum class Way { Pipe, GzipPipe, Fifo };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto want_report = run_import_pipeline(File{dir.write(c.file, c.text), std::nullopt}, dir.path() / "want",
                                           options_in(dir.path() / "work"));
    ASSERT_TRUE(want_report) << want_report.error().display();
    const Graph want = read_graph(dir.path() / "want");
    ASSERT_FALSE(want.edges.empty());
    for (Way way : {Way::Pipe, Way::GzipPipe, Way::Fifo}) {
      SCOPED_TRACE(way == Way::Pipe ? "pipe" : way == Way::GzipPipe ? "gzip through a pipe" : "FIFO");
      const fs::path out = dir.path() / fmt::format("got-{}", static_cast<int>(way));
      core::Result<ImportReport> got = std::unexpected(core::CoreError::message("not run"));
      fs::path shown;
      if (way == Way::Fifo) {
        const fs::path fifo = dir.path() / ("fifo-" + c.file);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        FifoWriter writer(fifo, c.text);
        got = run_import_pipeline(File{fifo, std::nullopt}, out, options_in(dir.path() / "work"));
        shown = fifo;
      } else {
        Pipe pipe;
        ASSERT_GE(pipe.read, 0);
        Writer writer(pipe.write, way == Way::GzipPipe ? testing::gzip_member(c.text) : c.text);
        got = run_import_pipeline(File{pipe.read_path(), std::nullopt}, out, options_in(dir.path() / "work"));
        shown = pipe.read_path();
      }
      ASSERT_TRUE(got) << got.error().display();
      const Graph g = read_graph(out);
      EXPECT_EQ(g.nodes, want.nodes);
      EXPECT_EQ(g.edges, want.edges);
      EXPECT_EQ(got->format, want_report->format);
      // The bundle names the input as given, never the private copy, and
      // the copy is gone.
      const std::string manifest = file_text(out / "manifest.json");
      EXPECT_NE(manifest.find(fmt::format("\"{}\"", shown.string())), std::string::npos) << manifest;
      EXPECT_EQ(manifest.find(".orbel-import"), std::string::npos) << manifest;
      for (auto const& note : got->notes) EXPECT_EQ(note.find(".orbel-import"), std::string::npos) << note;
      EXPECT_TRUE(fs::is_empty(dir.path() / "work"));
    }
  }
}

// What a one-pass input cannot carry is refused with what to do instead,
// and nothing is left behind: no bundle, no copy.
TEST_F(StreamedInput, RefusalsNameTheInputAndSayWhatToGive) {
  const fs::path data = ORBEL_TEST_DATA;
  struct Case {
    std::string name;
    std::string through_pipe;  // empty: the table set's edges table is the pipe
    std::string message;       // expected in the error text
  };
  Case const cases[] = {
      {"empty pipe", "", "is empty: no byte came through it"},
      {"table-set manifest", file_text(data / "gen/ten-csv/graph.json"),
       "a table-set manifest names its tables relative to its own folder; give the manifest as a file"},
      {"a table set's table", "s,t\na,b\n", "a table of a table set must be a file"},
      {"not a graph", "oneword\nanother\n", "not a graph file Orbel recognises"},
      {"not a graph, and how to name one", "oneword\nanother\n",
       "; a stream has no file name to tell its format by, so name it with --format"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Pipe pipe;
    ASSERT_GE(pipe.read, 0);
    ImportOptions opt = options_in(dir.path() / "work");
    core::Result<ImportReport> got = std::unexpected(core::CoreError::message("not run"));
    if (c.name == "a table set's table") {
      const fs::path fifo = dir.path() / "set/edges.csv";
      dir.write("set/graph.json", R"({"format": "property-graph-table-set", "format_version": 1, "directed": true,)"
                                  R"( "edges": {"path": "edges.csv", "format": "csv", "source": "s", "target": "t"}})");
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      ::close(pipe.write);
      got = run_import_pipeline(TableSetManifest{dir.path() / "set/graph.json"}, dir.path() / "out", opt);
      ASSERT_FALSE(got);
      EXPECT_NE(got.error().text().find(fifo.string()), std::string::npos) << got.error().text();
    } else {
      Writer writer(pipe.write, c.through_pipe);
      got = run_import_pipeline(File{pipe.read_path(), std::nullopt}, dir.path() / "out", opt);
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().text().starts_with(pipe.read_path().string())) << got.error().text();
    }
    EXPECT_NE(got.error().text().find(c.message), std::string::npos) << got.error().text();
    EXPECT_EQ(got.error().text().find(".orbel-import"), std::string::npos) << got.error().text();
    EXPECT_FALSE(fs::exists(dir.path() / "out"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "work"));
  }
}

// The copy of a one-pass input counts its bytes on the job's progress as
// it goes, so a long copy shows how far it has come.
TEST_F(StreamedInput, TheCopyCountsItsBytesOnTheProgress) {
  TempDir dir;
  Pipe pipe;
  ASSERT_GE(pipe.read, 0);
  std::string const bytes(3u << 20, 'x');
  auto cell = core::new_progress_cell("import");
  core::set_progress_stage(cell, "read the input", std::nullopt, "bytes");
  {
    Writer w(pipe.write, bytes);
    auto copied = spool_one_pass_input(pipe.read_path(), dir.path() / "copy", nullptr, &cell);
    ASSERT_TRUE(copied) << copied.error().display();
    EXPECT_EQ(*copied, bytes.size());
  }
  auto const seen = core::progress_snapshot(cell);
  EXPECT_EQ(seen.done, bytes.size());
  EXPECT_EQ(seen.unit, "bytes");
}

TEST(StreamedInputNames, WhatIsReadOnceAndHowItIsNamed) {
  TempDir dir;
  auto file = dir.write("g.graphml", "<graphml/>");
  const fs::path fifo = dir.path() / "f.net";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    fs::path path;
    bool one_pass;
    std::string shown;
    std::string copy;
  };
  Case const cases[] = {
      {"-", true, "standard input", "standard-input"},
      {"/dev/null", true, "/dev/null", "null"},
      {fifo, true, fifo.string(), "f.net"},
      {file, false, file.string(), "g.graphml"},
      {dir.path(), false, dir.path().string(), dir.path().filename().string()},
      {dir.path() / "missing", false, (dir.path() / "missing").string(), "missing"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(is_one_pass_input(c.path), c.one_pass);
    EXPECT_EQ(shown_input_name(c.path), c.shown);
    EXPECT_EQ(copy_file_name(c.path), c.copy);
  }
  // Every mention of the copy in a message names the input.
  SpooledSource s{"/w/.orbel-import-1-2/standard-input", "standard input"};
  EXPECT_EQ(name_input_in_text("/w/.orbel-import-1-2/standard-input:3: bad; /w/.orbel-import-1-2/standard-input", s),
            "standard input:3: bad; standard input");
  auto io = name_input_in_error(core::CoreError::io_at(s.copy, core::SystemError{5}), s);
  EXPECT_EQ(io.kind(), core::CoreError::Kind::IoAt);
  EXPECT_EQ(io.text(), "standard input");
  auto format = name_input_in_error(core::CoreError::format(s.copy.string() + ": no root"), s);
  EXPECT_EQ(format.kind(), core::CoreError::Kind::Format);
  EXPECT_EQ(format.text(), "standard input: no root");
}

}  // namespace
}  // namespace orbel::import
