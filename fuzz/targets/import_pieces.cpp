// The parallel readers against themselves: each input is imported twice in
// one process, once with the default block and piece sizes and once cut into
// pieces of a few bytes (blocks of a few pieces), as a file of the kind its
// content says (edge lists plain and quoted, GraphML, GEXF, GML, Pajek,
// node-link JSON) and as the CSV edge table of a table set. The two bundles
// (their creation time aside), reports and messages must be the same: the
// cut, check and re-parse code of the block and piece readers, which inputs
// of a few KB never reach at the default sizes, may change only the pace.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "import/pipeline.hpp"
#include "targets/scratch.hpp"

using namespace orbel;

namespace {

namespace fs = std::filesystem;

std::string file_bytes(fs::path const& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every file of a bundle by its path inside it, the manifest's creation time
// blanked (the one part two imports of the same input may differ in).
std::map<std::string, std::string> bundle_files(fs::path const& bundle) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(bundle, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string bytes = file_bytes(it->path());
    const std::string name = fs::relative(it->path(), bundle).generic_string();
    if (name == "manifest.json") {
      static constexpr std::string_view kCreated = "\"created_unix\":";
      if (auto at = bytes.find(kCreated); at != std::string::npos) {
        auto end = at + kCreated.size();
        while (end < bytes.size() && (bytes[end] == ' ' || (bytes[end] >= '0' && bytes[end] <= '9'))) ++end;
        bytes.erase(at, end - at);
      }
    }
    files.emplace(name, std::move(bytes));
  }
  return files;
}

// What an import shows its caller: the message of a refusal, or the report
// without its timing and its destination, and the bundle.
struct Outcome {
  std::string text;
  std::map<std::string, std::string> files;
  bool operator==(Outcome const&) const = default;
};

// The two runs' destinations, in one scratch folder.
constexpr char const* kBundles[] = {"bundle-default-sizes", "bundle-small-pieces"};

Outcome import_once(import::ImportSource const& source, fs::path const& bundle, import::TableReadSizes sizes,
                    std::uint64_t graph_file_piece_bytes) {
  import::ImportOptions options;
  options.work_dir = fuzz::scratch_dir();
  options.replace = true;
  options.budget = core::MemoryBudget{32ull << 20};
  options.hash_limit = 64ull << 20;
  options.sort_buffer = 4ull << 20;
  options.table_read = sizes;
  options.graph_file_piece_bytes = graph_file_piece_bytes;
  std::error_code ec;
  fs::remove_all(bundle, ec);
  auto report = import::run_import_pipeline(source, bundle, options);
  Outcome out;
  if (!report) {
    // The destination's name is the one part a message may differ in. Both
    // runs' names go, whichever run this is: the input may quote one of them
    // (the fuzzer learns them from earlier messages).
    out.text = report.error().display();
    for (fs::path const& b : {bundle.parent_path() / kBundles[0], bundle.parent_path() / kBundles[1]})
      for (std::string const& name : {b.string(), b.filename().string()})
        for (auto at = out.text.find(name); at != std::string::npos; at = out.text.find(name, at + 6))
          out.text.replace(at, name.size(), "BUNDLE");
    return out;
  }
  report->seconds = 0;
  report->dataset.clear();
  out.text = import::import_report_json(*report);
  out.files = bundle_files(bundle);
  return out;
}

void compare(import::ImportSource const& source, char const* what) {
  const auto dir = fuzz::scratch_dir();
  const Outcome whole = import_once(source, dir / kBundles[0], import::TableReadSizes{}, import::ImportOptions{}.graph_file_piece_bytes);
  const Outcome cut = import_once(source, dir / kBundles[1], import::TableReadSizes{.block_bytes = 40, .piece_bytes = 5}, 5);
  if (whole.text != cut.text)
    fuzz::fuzz_fault(std::string(what) + ": the import differs with small pieces:\n" + whole.text + "\n---\n" + cut.text);
  if (whole.files != cut.files) fuzz::fuzz_fault(std::string(what) + ": the bundles differ with small pieces");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without an extension, so that the content alone says the kind.
  const auto path = fuzz::write_scratch("input", data, size);
  compare(import::File{path, std::nullopt}, "the file");
  // The same bytes as the edge table of a table set.
  static const fs::path manifest = [] {
    const auto p = fuzz::scratch_dir() / "graph.json";
    std::ofstream(p) << R"({"format": "property-graph-table-set", "format_version": 1, "directed": true,
 "edges": {"path": "edges.csv", "format": "csv", "source": "source", "target": "target",
           "properties": {"weight": {"field": "weight", "type": "float64", "nullable": true}},
           "undeclared_fields": "ignore"}})";
    return p;
  }();
  fuzz::write_scratch("edges.csv", data, size);
  compare(import::TableSetManifest{manifest}, "the CSV edge table");
  return 0;
}
