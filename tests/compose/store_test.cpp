// The composition files of a bundle.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "compose/store.hpp"
#include "compose_fixture.hpp"

namespace orbel::compose {
namespace {

namespace fs = std::filesystem;
using testing::Bundle;

// Sorted because directory iteration has no fixed order. Hidden files are kept, so comparing the
// result with an exact list also proves that no temporary was left.
std::vector<std::string> folder_files(fs::path const& dir) {
  std::vector<std::string> out;
  for (auto const& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::ranges::sort(out);
  return out;
}

// The document carries the bundle's own dataset ID, since loading refuses any other. The name is
// set after parsing, so a test can hand an invalid one straight to save_composition.
Composition sample(Bundle const& b, std::string name) {
  auto c = read_composition_text(testing::minimal_doc({}, b.id()), "x");
  EXPECT_TRUE(c) << c.error();
  c->name = std::move(name);
  return *c;
}

TEST(CompositionNames, CheckTable) {
  std::string ascii120(120, 'a');
  std::string three40, three41;
  // The limit counts UTF-8 bytes, not characters. This character takes three, so 40 of them make
  // 120 bytes and pass, while 41 make 123 and are refused, just as 121 ASCII letters are.
  for (int i = 0; i < 40; ++i) three40 += "漢";
  three41 = three40 + "漢";
  struct Case {
    std::string name;
    bool valid;
  };
  // Blanks around a name are allowed, but a name of blanks alone is not, and U+3000, the
  // ideographic space, counts as blank. A dot is refused only at the start; slash, backslash and
  // colon are refused inside a name.
  const Case cases[] = {
      {"", false},       {"   ", false},         {" a ", true},    {".hidden", false}, {"a.b", true},
      {"a/b", false},    {"a:b", false},         {"a\\b", false},  {ascii120, true},   {ascii120 + "a", false},
      {three40, true},   {three41, false},       {"\u3000", false}, {"Trip", true},     {"\t\n", false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = check_composition_name(c.name);
    EXPECT_EQ(st.has_value(), c.valid);
    if (!c.valid) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().kind(), ComposeError::Kind::Format);
      EXPECT_EQ(st.error().display(), "`" + c.name + "` is not a valid name");
    }
  }
}

TEST(CompositionStore, ListingReadsStemsOfJsonFilesInByteOrder) {
  Bundle b;
  EXPECT_TRUE(list_compositions(*b.dataset).empty());
  fs::create_directories(b.renders());
  // An entry is listed when its extension is exactly .json, in lower case. The bare `.json` is all
  // stem and has no extension, so it is left out. `.x.json` is listed as `.x`, although the name
  // check would not accept a leading dot.
  for (const char* f : {"b.json", "a.json", "Composition 10.json", "Composition 2.json", ".x.json", "notes.txt",
                        ".json", ".a.json.tmp", "x.JSON", ".a.json.tmp-12-0-0", "y.json.bak"})
    std::ofstream(b.renders() / f) << "{}";
  // The listing goes by name and not by file type, so a folder with the right extension appears as
  // well.
  fs::create_directories(b.renders() / "folder.json");
  // The byte 0xff cannot occur in UTF-8, so the listed name shows U+FFFD in its place and no
  // longer spells the file's real name.
  std::ofstream(b.renders() / "bad\xff.json") << "{}";
  // Byte order puts the dot before capitals and capitals before small letters. `Composition 10`
  // comes before `Composition 2` because '1' is less than '2'; numbers are not compared by value.
  EXPECT_EQ(list_compositions(*b.dataset),
            (std::vector<std::string>{".x", "Composition 10", "Composition 2", "a", "b", "bad\uFFFD", "folder"}));
}

TEST(CompositionStore, FreeNames) {
  Bundle b;
  EXPECT_EQ(unique_composition_name(*b.dataset, "Composition"), "Composition");
  fs::create_directories(b.renders());
  std::ofstream(b.renders() / "Composition 2.json") << "{}";
  // The bare name is tried first, so a taken `Composition 2` does not matter while `Composition`
  // is free.
  EXPECT_EQ(unique_composition_name(*b.dataset, "Composition"), "Composition");
  std::ofstream(b.renders() / "Composition.json") << "{}";
  // Now the bare name and number 2 are both taken. Numbering starts at 2, so 3 is the first free
  // one.
  EXPECT_EQ(unique_composition_name(*b.dataset, "Composition"), "Composition 3");
  EXPECT_EQ(unique_composition_name(*b.dataset, "Trip"), "Trip");
}

TEST(CompositionStore, SaveLoadReplaceDelete) {
  Bundle b;
  Composition c = sample(b, "Trip");
  auto path = save_composition(*b.dataset, c);
  ASSERT_TRUE(path) << path.error().display();
  EXPECT_EQ(*path, b.renders() / "Trip.json");
  // An exact list of the folder, so a temporary left beside the document would fail the test.
  EXPECT_EQ(folder_files(b.renders()), std::vector<std::string>{"Trip.json"});
  const std::string text = testing::slurp(*path);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(text, composition_to_json(c).value());
  EXPECT_EQ(load_composition(*b.dataset, "Trip").value(), c);

  c.time = 4.5;
  c.look.bloom = 2.0f;
  // Saving under an existing name replaces the file without an error; the checks below expect one
  // file with the new values.
  ASSERT_TRUE(save_composition(*b.dataset, c));
  EXPECT_EQ(folder_files(b.renders()), std::vector<std::string>{"Trip.json"});
  EXPECT_EQ(load_composition(*b.dataset, "Trip").value(), c);
  EXPECT_EQ(list_compositions(*b.dataset), std::vector<std::string>{"Trip"});

  Composition spaced = sample(b, " a ");
  ASSERT_TRUE(save_composition(*b.dataset, spaced));
  // The blanks belong to the name and are kept in the file's name, not trimmed.
  EXPECT_TRUE(fs::exists(b.renders() / " a .json"));

  ASSERT_TRUE(delete_composition(*b.dataset, "Trip"));
  EXPECT_FALSE(fs::exists(b.renders() / "Trip.json"));
  // Deleting a composition that does not exist is an error, not a silent success, and it carries
  // the system's ENOENT.
  auto again = delete_composition(*b.dataset, "Trip");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), ComposeError::Kind::Io);
  EXPECT_EQ(again.error().display(),
            core::path_text(b.renders() / "Trip.json") + ": " + core::SystemError::from_code(ENOENT).text());
}

TEST(CompositionStore, SavingRefusesInvalidNamesAndWritesNothing) {
  Bundle b;
  for (const char* name : {"", ".hidden", "a/b", "../escape"}) {
    auto r = save_composition(*b.dataset, sample(b, name));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), std::string("`") + name + "` is not a valid name");
  }
  // The name is checked before the renders folder is created, so a refused save does not even
  // leave an empty folder.
  EXPECT_FALSE(fs::exists(b.renders()));
}

// Saving writes a number that is not finite as null, which no reader takes
// back; such a composition is refused and nothing is written, so what is
// saved always loads.
TEST(CompositionStore, SavingRefusesWhatWouldNotReadBack) {
  Bundle b;
  struct Case {
    const char* what;
    // A plain function pointer is enough, because the lambdas below capture nothing.
    void (*spoil)(Composition&);
    std::string message;
  };
  // The expected type in each message follows the field: bloom is a float and reports f32, while
  // zoom and duration are doubles and report f64. Both infinity and NaN are covered, as each is
  // written as null.
  const Case cases[] = {
      {"bloom", [](Composition& c) { c.look.bloom = std::numeric_limits<float>::infinity(); },
       "composition `c` holds a value that would not read back (invalid type: null, expected f32); it was not saved"},
      {"zoom", [](Composition& c) { c.camera.zoom = std::numeric_limits<double>::infinity(); },
       "composition `c` holds a value that would not read back (invalid type: null, expected f64); it was not saved"},
      {"duration", [](Composition& c) { c.animation.duration = std::numeric_limits<double>::quiet_NaN(); },
       "composition `c` holds a value that would not read back (invalid type: null, expected f64); it was not saved"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    Composition spoilt = sample(b, "c");
    c.spoil(spoilt);
    auto r = save_composition(*b.dataset, spoilt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ComposeError::Kind::Format);
    EXPECT_EQ(r.error().display(), c.message);
    EXPECT_FALSE(fs::exists(b.renders() / "c.json"));
  }
  // The same sample without a spoilt field saves and loads, so the refusals above come from the
  // one value that was changed.
  ASSERT_TRUE(save_composition(*b.dataset, sample(b, "c")));
  EXPECT_TRUE(load_composition(*b.dataset, "c"));
}

TEST(CompositionStore, LoadFailures) {
  Bundle b;
  fs::create_directories(b.renders());
  // Another dataset's composition reads as a file but does not load.
  std::ofstream(b.renders() / "other.json") << testing::minimal_doc({}, "another-id");
  auto other = load_composition(*b.dataset, "other");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().kind(), ComposeError::Kind::Format);
  EXPECT_EQ(other.error().display(), "composition `other` belongs to another dataset");
  // Reading a file by path involves no dataset, so the foreign ID that load_composition refuses is
  // no obstacle here.
  EXPECT_TRUE(read_composition_file(b.renders() / "other.json"));

  // The document holds nothing but a schema and a name. The error must still speak of the newer
  // schema, so that number has to be judged before missing keys are complained about.
  std::ofstream(b.renders() / "newer.json") << R"({"schema": 2, "name": "newer"})";
  auto newer = load_composition(*b.dataset, "newer");
  ASSERT_FALSE(newer);
  EXPECT_EQ(newer.error().display(),
            core::path_text(b.renders() / "newer.json") + " was saved by a newer Orbel (schema 2)");

  std::ofstream(b.renders() / "broken.json") << "{";
  auto broken = load_composition(*b.dataset, "broken");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), ComposeError::Kind::Format);

  auto missing = load_composition(*b.dataset, "nothing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ComposeError::Kind::Io);
  EXPECT_EQ(missing.error().text(), core::path_text(b.renders() / "nothing.json"));
  // The io error already names its path and system error, so it offers no separate cause.
  EXPECT_FALSE(missing.error().cause());

  // The file's name decides where it is found, its `name` key where it is saved.
  Composition y = sample(b, "y");
  std::ofstream(b.renders() / "x.json") << composition_to_json(y).value();
  auto x = load_composition(*b.dataset, "x");
  ASSERT_TRUE(x) << x.error().display();
  EXPECT_EQ(x->name, "y");
  ASSERT_TRUE(save_composition(*b.dataset, *x));
  EXPECT_TRUE(fs::exists(b.renders() / "y.json"));
}

TEST(CompositionStore, NamesWithSlashOrNulTouchNothing) {
  Bundle b;
  fs::create_directories(b.renders());
  const fs::path outside = b.root() / "victim.json";
  // The file is a valid document of this very dataset, so a load that reached it would succeed and
  // fail the assertion below.
  std::ofstream(outside) << testing::minimal_doc({}, b.id());
  for (const char* name : {"../victim", "/etc/passwd", "a/b"}) {
    auto l = load_composition(*b.dataset, name);
    ASSERT_FALSE(l);
    EXPECT_EQ(l.error().display(), std::string("`") + name + "` is not a valid name");
    auto d = delete_composition(*b.dataset, name);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().display(), std::string("`") + name + "` is not a valid name");
  }
  EXPECT_TRUE(fs::exists(outside));

  // A NUL would end the path early in the system's calls.
  std::ofstream(b.renders() / "a.json") << testing::minimal_doc({}, b.id());
  // The length is given because a constructor from a C string would stop at the NUL and yield just
  // `a`. The file a.json is in place so that a path cut short at the NUL would have something to
  // hit.
  const std::string nul_name("a\0x", 3);
  for (auto const& r : {delete_composition(*b.dataset, nul_name).error(), load_composition(*b.dataset, nul_name).error()}) {
    // The error comes back as Io with EINVAL and not as the invalid-name message, so a NUL is
    // caught separately from the name check, in loading, deleting and saving alike.
    EXPECT_EQ(r.kind(), ComposeError::Kind::Io);
    EXPECT_EQ(r.system_error(), core::SystemError::from_code(EINVAL));
  }
  EXPECT_TRUE(fs::exists(b.renders() / "a.json"));
  auto saved = save_composition(*b.dataset, sample(b, nul_name));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().system_error(), core::SystemError::from_code(EINVAL));
  EXPECT_EQ(folder_files(b.renders()), std::vector<std::string>{"a.json"});
}

TEST(CompositionStore, SaveErrorsNameTheFinalPathAndLeaveNoTemporary) {
  Bundle b;
  // A folder where the document belongs: the rename into place fails.
  fs::create_directories(b.renders() / "Trip.json" / "inside");
  auto r = save_composition(*b.dataset, sample(b, "Trip"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ComposeError::Kind::Io);
  // The caller sees the final path, though the step that failed was moving a temporary onto it.
  EXPECT_EQ(r.error().text(), core::path_text(b.renders() / "Trip.json"));
  EXPECT_EQ(r.error().system_error(), core::SystemError::from_code(EISDIR));
  // The list includes hidden entries, so the temporary must be gone after the failed rename.
  EXPECT_EQ(folder_files(b.renders()), std::vector<std::string>{"Trip.json"});
  EXPECT_TRUE(fs::is_directory(b.renders() / "Trip.json" / "inside"));

  // A file where the renders folder belongs.
  Bundle c;
  std::ofstream(c.renders()) << "not a folder";
  auto f = save_composition(*c.dataset, sample(c, "Trip"));
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().kind(), ComposeError::Kind::Io);
  // Here the folder itself cannot be made, so the error names the folder and not the document that
  // would have gone into it.
  EXPECT_EQ(f.error().text(), core::path_text(c.renders()));
}

// Two processes saving one name at once: each save has its own temporary
// file, so the survivor is one whole document of either writer.
TEST(CompositionStore, ConcurrentSavesFromTwoProcessesLeaveOneWholeDocument) {
  Bundle b;
  fs::create_directories(b.renders());
  Composition first = sample(b, "Race");
  Composition second = sample(b, "Race");
  // The two scripts differ in letter and in length, so a file mixed from both writers, or a
  // shorter text written over a longer one, would equal neither document.
  first.animation.script = std::string(200000, 'a');
  second.animation.script = std::string(150000, 'b');
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::vector<pid_t> children;
  for (Composition const* c : {&first, &second}) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      char go = 0;
      ::close(fds[1]);
      // The read blocks until the parent writes, which holds both children back until each has
      // been forked. A closed pipe ends the read without a byte, so a child whose parent is gone
      // exits with 3 instead of waiting on.
      if (::read(fds[0], &go, 1) != 1) ::_exit(3);
      // Forty saves per child make it likely that the two overlap. The children leave through
      // _exit, so they do not go on with the remaining tests or flush output buffers copied from
      // the parent.
      for (int i = 0; i < 40; ++i)
        if (!save_composition(*b.dataset, *c)) ::_exit(2);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  ::close(fds[0]);
  const char go[2] = {1, 1};
  // One byte for each child; the write comes after the loop, when both exist.
  ASSERT_EQ(::write(fds[1], go, 2), 2);
  ::close(fds[1]);
  for (pid_t pid : children) {
    int status = 0;
    // Both children must have ended before the folder is listed, or a temporary still in use would
    // be counted as left behind.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Exit code 0 means that all forty saves succeeded; a child killed by a signal fails
    // WIFEXITED.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(folder_files(b.renders()), std::vector<std::string>{"Race.json"});
  auto back = load_composition(*b.dataset, "Race");
  ASSERT_TRUE(back) << back.error().display();
  // Either document is right, since the last rename decides which one stays.
  EXPECT_TRUE(*back == first || *back == second);
}

TEST(ComposeError, DisplayAndCause) {
  const auto io = core::CoreError::io_at("/x/y", core::SystemError::from_code(ENOENT));
  // A wrapped core error passes on the system error beneath it as its cause, while its text is the
  // core error's own. The format error below has no system error, so its cause is empty.
  EXPECT_EQ(ComposeError::orbel(io).cause(), core::SystemError::from_code(ENOENT));
  EXPECT_EQ(ComposeError::orbel(io).display(), io.display());
  EXPECT_FALSE(ComposeError::orbel(core::CoreError::format("bad")).cause());
  EXPECT_EQ(ComposeError::cancelled().display(), "cancelled");
  EXPECT_EQ(ComposeError::gpu("too big").display(), "too big");
  EXPECT_EQ(ComposeError::dependency("inputs changed").display(), "inputs changed");
  const auto e = ComposeError::io(fs::path("/r/\xff.json"), core::SystemError::from_code(EACCES));
  // The raw byte 0xff in the path is shown as U+FFFD, so the text stays valid UTF-8. The system
  // error is part of this text, and cause() is empty, unlike for the wrapped error above.
  EXPECT_EQ(e.display(), "/r/\uFFFD.json: " + core::SystemError::from_code(EACCES).text());
  EXPECT_FALSE(e.cause());
}

}  // namespace
}  // namespace orbel::compose
