#include "cli/save_report.hpp"

#include "core/durable_stream.hpp"
#include "core/try.hpp"

namespace orbel::cli {

core::Status save_report(std::string_view text, std::filesystem::path const& path) {
  ORBEL_TRY(auto out, core::DurableStream::open_output(path));
  ORBEL_TRY_VOID(out.write(text));
  return out.commit();
}

}  // namespace orbel::cli
