// Saved view documents, their safe file names, the check for non-finite
// floats, and the update manifest record.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "viewmodel/cases.hpp"
#include "render/style.hpp"
#include "viewmodel/saved_view.hpp"

namespace orbel::viewmodel {
namespace {

using testing::Case;
using testing::expect_cases;

// Checks saved view and release records against exact JSON texts and error messages, along with
// the non-finite check and the building of file paths from view names. Most view tests start from
// this sample and change single members, so a new value here also changes the texts expected
// below. Records are read in two forms, as an object with keys and as an array in declaration
// order, and both must give equal records. Errors are compared with their column, so editing an
// input text can move the expected number.
SavedView sample_view() {
  SavedView v;
  v.dataset_id = "ds-1";
  v.camera = render::Camera{{0.0, 0.0}, 1.0};
  v.style = render::default_style();
  v.orbel_version = "1.4.0";
  // This makes the record present but empty, which is written as {} and differs from an absent
  // one.
  v.made_from.emplace();
  return v;
}

TEST(SavedViewJson, PrettyDocumentOpeningAndEmptyParts) {
  const std::string text = json::write_pretty(sample_view()).value();
  EXPECT_TRUE(text.starts_with("{\n  \"dataset_id\": \"ds-1\",\n  \"camera\": {\n    \"center\": [\n      0.0,\n      0.0\n"
                               "    ],\n    \"zoom\": 1.0\n  },\n  \"style\": {\n"))
      << text;
  // The two searched pieces leave out the edges member, which is written between layout and
  // fingerprints.
  EXPECT_NE(text.find("\n  \"filters\": [],\n  \"selected_node\": null,\n  \"layout\": null,\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"fingerprints\": {},\n  \"orbel_version\": \"1.4.0\",\n  \"made_from\": {}\n}"),
            std::string::npos);
  // The piece found above ends with the closing brace; this line makes sure that no newline
  // follows the document.
  EXPECT_FALSE(text.ends_with("\n"));
  auto back = json::read<SavedView>(text);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, sample_view());
}

TEST(SavedViewJson, MissingKeysAndArrayForm) {
  const std::string style = json::write_compact(render::default_style()).value();
  // Only the dataset, the style and the filters are given; the unknown key x is ignored and the
  // rest take their defaults.
  auto minimal = json::read<SavedView>(R"({"dataset_id":"d","style":)" + style + R"(,"filters":[],"x":1})");
  ASSERT_TRUE(minimal) << minimal.error().display();
  EXPECT_FALSE(minimal->camera);
  EXPECT_FALSE(minimal->selected_node);
  EXPECT_FALSE(minimal->layout);
  EXPECT_EQ(minimal->edges, render::EdgeView{});
  EXPECT_TRUE(minimal->fingerprints.empty());
  EXPECT_EQ(minimal->orbel_version, "");
  EXPECT_FALSE(minimal->made_from);  // no record, which is not an empty one

  // The array form needs its first five elements, so selected_node must be there as null although
  // an object may leave it out. The four-element case below fails for that reason.
  const std::string five = R"(["d",null,)" + style + R"(,[],null])";
  EXPECT_EQ(json::read<SavedView>(five).value(), *minimal);
  SavedView full = sample_view();
  full.selected_node = "n7";
  full.layout = "main";
  full.fingerprints = {{"layout:main", "ab"}, {"analysis:pr", "cd"}};
  full.filters.push_back({{render::Field::Kind::Prop, "age"}, render::PredicateOp::Gt, "3"});
  full.made_from.reset();  // nine members: written before the record was kept
  // Whole numbers are accepted for the camera's floats, and the empty object in seventh place
  // reads as a default edge view.
  const std::string nine = R"(["ds-1",{"center":[0,0],"zoom":1},)" + style +
                           R"(,[{"field":{"Prop":"age"},"op":"Gt","value":"3"}],"n7","main",{},)"
                           R"({"layout:main":"ab","analysis:pr":"cd"},"1.4.0"])";
  EXPECT_EQ(json::read<SavedView>(nine).value(), full);
  // Fingerprints come back in ascending key order.
  const std::string written = json::write_compact(full).value();
  EXPECT_NE(written.find(R"("fingerprints":{"analysis:pr":"cd","layout:main":"ab"})"), std::string::npos);

  const std::string four = R"(["d",null,)" + style + R"(,[]])";
  const std::string no_style = R"({"filters":[],"dataset_id":"d"})";
  // A missing field is reported at the closing brace, and the first one in declaration order is
  // named. The length in an array error is the position of the first element that cannot be left
  // out: ["d"] holds one element, the camera may be absent, and so the missing style gives length
  // 2.
  const Case cases[] = {
      {no_style, "missing field `style` at line 1 column 31"},
      {R"({"x":[]})", "missing field `dataset_id` at line 1 column 8"},
      {four, "invalid length 4, expected struct SavedView with 10 elements at line 1 column " +
                 std::to_string(four.size())},
      {R"(["d"])", "invalid length 2, expected struct SavedView with 10 elements at line 1 column 5"},
      {R"({"dataset_id":"a","dataset_id":"b"})", "duplicate field `dataset_id` at line 1 column 30"},
      {R"({"dataset_id" "a"})", "expected `:` at line 1 column 15"},
      {R"(true)", "invalid type: boolean `true`, expected struct SavedView at line 1 column 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = json::read<SavedView>(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.message);
  }
  // The space is skipped and the x is reported, two characters past the end of the document.
  EXPECT_EQ(json::read<SavedView>(written + " x").error().display(),
            "trailing characters at line 1 column " + std::to_string(written.size() + 2));
}

TEST(SavedViewJson, NonFiniteFloatsAreNamed) {
  SavedView v = sample_view();
  EXPECT_EQ(first_non_finite(v), std::nullopt);
  v.camera->zoom = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(first_non_finite(v), "camera.zoom");
  // The writer keeps writing null; the text then does not load.
  const std::string text = json::write_pretty(v).value();
  EXPECT_NE(text.find("\"zoom\": null"), std::string::npos);
  EXPECT_FALSE(json::read<SavedView>(text));

  SavedView m = sample_view();
  m.style.marks.push_back(render::Mark{.name = "a"});
  m.style.marks.push_back(render::Mark{.name = "b", .size = std::numeric_limits<float>::infinity()});
  // Marks are numbered from 0, so the second mark is named with index 1.
  EXPECT_EQ(first_non_finite(m), "style.marks[1].size");
  // The infinite mark size is still there, but edge_alpha is checked before the marks and is
  // therefore the one named.
  m.style.edge_alpha = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(first_non_finite(m), "style.edge_alpha");
}

TEST(SavedViewPath, RefusesNamesThatCouldSteerThePath) {
  const std::filesystem::path root = "/bundle";
  EXPECT_EQ(saved_view_path(root, "overview").value(), std::filesystem::path("/bundle/views/overview.json"));
  EXPECT_EQ(saved_view_path(root, "a.b c-d").value(), std::filesystem::path("/bundle/views/a.b c-d.json"));
  // The limit of 255 applies to the bare name, before .json is added; 256 is refused below.
  EXPECT_TRUE(saved_view_path(root, std::string(255, 'x')));
  // The explicit length 3 keeps the NUL byte and the b after it; without it the string would end
  // at "a" and be a valid name.
  const std::string refused[] = {"", ".", "..", "a/b", "../x", "a\\b", std::string("a\0b", 3), "tab\there",
                                 "line\nbreak", "del\x7f", std::string(256, 'x')};
  for (const auto& name : refused) {
    SCOPED_TRACE(name);
    auto p = saved_view_path(root, name);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().kind(), core::CoreError::Kind::Validation);
    EXPECT_EQ(p.error().text(), "`" + name + "` is not a valid view name");
  }
}

// The third member may be left out in both forms and is then empty, and unknown keys such as date
// are ignored. A fourth array element is reported at its first character: in the case below, it
// starts at column 14.
TEST(ReleaseJson, Forms) {
  EXPECT_EQ(json::read<Release>(R"({"version":"1.5.0","url":"https://x","date":"2026-01-01"})").value(),
            (Release{"1.5.0", "https://x", ""}));
  EXPECT_EQ(json::read<Release>(R"(["1.5.0","https://x"])").value(), (Release{"1.5.0", "https://x", ""}));
  EXPECT_EQ(json::read<Release>(R"(["1","u","n"])").value(), (Release{"1", "u", "n"}));
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"version":1.5,"url":"u"})", "invalid type: floating point `1.5`, expected a string at line 1 column 14"},
      {R"({"version":2,"url":"u"})", "invalid type: integer `2`, expected a string at line 1 column 12"},
      {R"({"url":"u"})", "missing field `version` at line 1 column 11"},
      {R"({"version":"1"})", "missing field `url` at line 1 column 15"},
      {R"(["1"])", "invalid length 1, expected struct Release with 3 elements at line 1 column 5"},
      {R"(["1","u","n","x"])", "trailing characters at line 1 column 14"},
      {R"({"version":"1","version":"2","url":"u"})", "duplicate field `version` at line 1 column 24"},
      {R"("1.5")", "invalid type: string \"1.5\", expected struct Release at line 1 column 5"},
  };
  expect_cases<Release>(cases);
}

}  // namespace
}  // namespace orbel::viewmodel
