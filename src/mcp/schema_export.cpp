/*
 * Walks the tool table and writes two files for each row, so 14 tools give 28 files. The first
 * error ends the run, and files written before it stay in the directory.
 */
#include "mcp/schema_export.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <system_error>

#include "control_api/tool_schemas.hpp"
#include "control_api/tool_table.hpp"

namespace orbel::mcp {

namespace {

core::CoreError system_failure(int code) {
  return core::CoreError::message(core::SystemError::from_code(code).text());
}

core::Result<void> write_whole(const std::filesystem::path& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return std::unexpected(system_failure(errno));
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Saved at once, because the fclose below may change errno.
  const int write_errno = errno;
  // The file is closed whether or not the write succeeded. Buffered bytes may reach the disk only
  // now, so a full disk can show up here first; after a failed write, the write's own error is
  // reported instead.
  if (std::fclose(f) != 0 && written) return std::unexpected(system_failure(errno));
  if (!written) return std::unexpected(system_failure(write_errno));
  return {};
}

}  // namespace

core::Result<std::size_t> export_schemas(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(system_failure(ec.value()));
  // create_directories reports success when the path exists as a file.
  if (!fs::is_directory(dir, ec)) return std::unexpected(system_failure(ENOTDIR));
  std::size_t written = 0;
  for (const control_api::ToolSpec& row : control_api::tool_table()) {
    const json::Value documents[] = {row.input_schema(), row.output_schema()};
    const char* kinds[] = {"input", "output"};
    for (std::size_t k = 0; k < 2; ++k) {
      // Tested before the file is opened, so a document that could not be built leaves no empty
      // file behind.
      if (documents[k].is_null())
        return std::unexpected(core::CoreError::message(fmt::format("schema document of {} could not be built", row.name)));
      const fs::path path = fs::path(dir) / fmt::format("{}.{}.json", row.name, kinds[k]);
      if (auto ok = write_whole(path, control_api::schema_document_text(documents[k])); !ok)
        return std::unexpected(ok.error());
      ++written;
    }
  }
  return written;
}

}  // namespace orbel::mcp
