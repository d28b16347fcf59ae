// The tool schema documents against their golden files, jq's reformatting
// and outside validators; the tool table.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "control_api/peer_run.hpp"
#include "control_api/request.hpp"
#include "control_api/tool_schemas.hpp"
#include "control_api/tool_table.hpp"

namespace orbel::control_api {
namespace {

namespace fs = std::filesystem;

fs::path golden_dir() { return testing::source_dir() / "tests" / "control_api" / "golden"; }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Document {
  std::string file;
  std::string text;
};

// The 28 files of every row: "<tool>.input.json" and "<tool>.output.json".
std::vector<Document> all_documents() {
  std::vector<Document> out;
  for (const ToolSpec& row : tool_table()) {
    out.push_back({std::string(row.name) + ".input.json", schema_document_text(row.input_schema())});
    out.push_back({std::string(row.name) + ".output.json", schema_document_text(row.output_schema())});
  }
  return out;
}

TEST(SchemaDocuments, MatchGoldenFiles) {
  const bool rewrite = std::getenv("ORBEL_WRITE_GOLDEN") != nullptr;
  for (const Document& d : all_documents()) {
    const fs::path p = golden_dir() / d.file;
    if (rewrite) std::ofstream(p, std::ios::binary) << d.text;
    EXPECT_EQ(d.text, read_file(p)) << d.file;
  }
}

}  // namespace
}  // namespace orbel::control_api
