// The control service's own records as it reads them back from its files:
// a line of the idempotency journal, a kept artifact's metadata and a query
// cursor's body. The input's first byte picks the reader. A record that is
// accepted is written and reads back to the same text, and a journal line written is one
// line: the journal is read line by line, so a line feed inside a written
// record would split it into two that do not decode.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "control_api/journal.hpp"
#include "targets/scratch.hpp"

using namespace orbel;

namespace {

void write_seeds(std::filesystem::path const& to) {
  control_api::Receipt receipt;
  receipt.t = 1767052800;
  receipt.operation_id = "op-1";
  receipt.tool = "orbel_query";
  receipt.args_hash = "9f2c";
  receipt.session_id = "ses_ab_1";
  receipt.dataset_fingerprint = "fp-1";
  receipt.response = json::Value(json::Object{});
  receipt.actor = "agent";
  std::ofstream(to / "receipt.bin") << '\0' << control_api::receipt_line(receipt);
  control_api::Receipt bare = receipt;
  bare.session_id.reset();
  bare.dataset_fingerprint.reset();
  std::ofstream(to / "receipt-bare.bin") << '\0' << control_api::receipt_line(bare);
  control_api::StoredArtifact artifact;
  artifact.session_id = "ses_ab_1";
  artifact.created_unix = 1767052800;
  artifact.made_from = std::vector<std::string>{"prop:kind", "role:weight"};
  std::ofstream(to / "artifact.bin") << '\1' << control_api::stored_artifact_text(artifact);
  std::ofstream(to / "cursor.bin") << '\2' << control_api::cursor_body_text({42, "h-1"});
}

template <class Record, class Read, class Write>
void round_trip(std::string_view text, Read read, Write write, char const* what) {
  auto record = read(text);
  if (!record) return;
  std::string const written = write(*record);
  auto back = read(written);
  if (!back) fuzz::fuzz_fault(std::string("a written ") + what + " does not read back: " + back.error().display());
  // By the written text: a number of the response past the double range
  // reads as an infinity and is written as null, so the first reading is
  // not always the one kept; the written record is.
  if (write(*back) != written) fuzz::fuzz_fault(std::string("a written ") + what + " reads back different");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // ORBEL_FUZZ_SEEDS_TO=<folder> writes records as the service writes them.
  static bool const seeded = [] {
    if (char const* to = std::getenv("ORBEL_FUZZ_SEEDS_TO")) write_seeds(to);
    return true;
  }();
  (void)seeded;
  if (size == 0) return 0;
  std::string_view const text(reinterpret_cast<char const*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: {
      if (auto receipt = control_api::read_receipt(text)) {
        std::string const line = control_api::receipt_line(*receipt);
        if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1)
          fuzz::fuzz_fault("a written journal line is not one line");
      }
      round_trip<control_api::Receipt>(text, control_api::read_receipt, control_api::receipt_line, "journal line");
      break;
    }
    case 1:
      round_trip<control_api::StoredArtifact>(text, control_api::read_stored_artifact,
                                              control_api::stored_artifact_text, "artifact record");
      break;
    default:
      round_trip<control_api::CursorBody>(text, control_api::read_cursor_body, control_api::cursor_body_text,
                                          "cursor body");
      break;
  }
  return 0;
}
