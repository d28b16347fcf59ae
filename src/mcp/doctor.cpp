/*
 * Builds a plain-text health report for one profile, one line per check, and an overall pass flag.
 * Local checks come first: the credential file, the runtime directory and the profile file. Then
 * each running window that serves the profile gets a real `orbel_sessions` call through the same
 * client code that agents use, so connection, handshake and credential are exercised together. A
 * failed check does not stop the later ones; the verdict gathers in a flag that, once false, stays
 * false.
 */
#include "mcp/doctor.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fmt/format.h>
#include <system_error>

#include "control_api/agent_files.hpp"
#include "control_api/profile.hpp"
#include "core/json/json.hpp"
#include "mcp/command_line.hpp"
#include "mcp/control_client.hpp"

namespace orbel::mcp {

namespace {

// Only prints: a false `ok` does not fail the report, so the caller must clear its own flag too.
// "ok" is padded to the four characters of "FAIL" so that the names line up.
void check_line(std::string& out, bool ok, std::string_view name, std::string_view detail) {
  out += fmt::format("{} {}: {}\n", ok ? "ok  " : "FAIL", name, detail);
}

// Something the user should mend that does not stop an agent.
void warn_line(std::string& out, std::string_view name, std::string_view detail) {
  out += fmt::format("warn {}: {}\n", name, detail);
}

// Accepts a null pointer, so the result of a `find` can be passed straight in; a missing or
// non-string value becomes "?".
std::string text_or_unknown(const json::Value* v) {
  const std::string* s = v ? v->as_string() : nullptr;
  return s ? *s : std::string("?");
}

// The writer is printed as JSON rather than text, so it may have any shape. A session holding only
// dataset_name "sales" starts "sales (? access, writer: ".
std::string session_summary(const json::Value& session) {
  const json::Value* writer = session.find("writer");
  json::Writer w(json::Layout::Compact);
  w.value(writer ? *writer : json::Value());
  return fmt::format("{} ({} access, writer: {})", text_or_unknown(session.find("dataset_name")),
                     text_or_unknown(session.find("access")), std::move(w.finish()).value_or("null"));
}

}  // namespace

// On failure the system's error text comes back in place of a path, so the result is for display,
// not for opening.
std::string executable_path() {
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return core::SystemError::from_code(ec.value()).text();
  return path.string();
}

DoctorReport run_doctor(const std::string& profile, const std::string& executable) {
  DoctorReport report;
  std::string& out = report.text;
  check_line(out, true, "adapter", fmt::format("orbel-mcp {}, control API {}", kAdapterVersion, kControlApiVersion));
  check_line(out, true, "executable", executable);

  bool credential_ok = false;
  // Looked at before credential_path would narrow the folder, which would
  // hide the fault from this report and from the adapter's own check.
  if (auto exposed = control_api::credential_exposure(profile)) {
    check_line(out, false, "credential", *exposed);
  } else if (auto path = control_api::credential_path(profile); !path) {
    check_line(out, false, "credential", path.error().display());
  } else {
    // Only the file's existence is tested here. Its content is first read when a window is called
    // below, so an unreadable key shows up as a failed "orbel" line.
    struct stat st{};
    if (::stat(path->c_str(), &st) != 0) {
      check_line(out, false, "credential",
                 fmt::format("profile `{}` has none yet; enable it in Orbel (File \u25b8 Agent Access)", profile));
    } else {
      credential_ok = true;
      check_line(out, true, "credential", fmt::format("profile `{}` at {}", profile, path->string()));
    }
  }
  bool runtime_ok = false;
  if (auto dir = control_api::runtime_dir(); !dir) {
    check_line(out, false, "runtime directory", dir.error().display());
  } else {
    runtime_ok = true;
    check_line(out, true, "runtime directory", dir->string());
  }
  // From here on the flag is only ever cleared. Having no window is kept apart in `none` and joins
  // the verdict at the end.
  bool outcome = credential_ok && runtime_ok;
  if (auto problem = control_api::profile_file_problem(profile)) {
    check_line(out, false, "profile",
               fmt::format("{}; Orbel keeps agent access off until the file is fixed or saved again in File \u25b8 "
                           "Agent Access",
                           *problem));
    outcome = false;
  }

  const AdapterConfig config{profile, std::string(kDoctorClient)};
  // A listing that fails counts as no record.
  auto records = discover_instances(config);
  const bool none = !records || records->empty();
  if (none) {
    check_line(out, false, "orbel", "no running Orbel serves this profile (open Orbel and enable agent access)");
  } else {
    for (const control_api::DiscoveryRecord& record : *records) {
      // Windows are asked one after another with the default time-outs, so the waits for several
      // hung ones add up.
      auto answer = connect_instance(config, record, "orbel_sessions", json::Value(json::Object{}));
      if (!answer) {
        check_line(out, false, "orbel", fmt::format("instance {}: {}", record.instance_id, answer.error().message));
        outcome = false;
        continue;
      }
      // An answer that arrived may still be a failure envelope. A missing or non-boolean `ok`
      // counts as a refusal, like false.
      const json::Value* ok = answer->find("ok");
      if (!ok || !ok->as_bool() || !*ok->as_bool()) {
        const json::Value* error = answer->find("error");
        const json::Value* message = error ? error->find("message") : nullptr;
        const std::string* text = message ? message->as_string() : nullptr;
        check_line(out, false, "orbel", fmt::format("instance {}: {}", record.instance_id, text ? *text : "refused"));
        outcome = false;
        continue;
      }
      const json::Value* data = answer->find("data");
      const json::Value* sessions = data ? data->find("sessions") : nullptr;
      const json::Value::Array* list = sessions ? sessions->as_array() : nullptr;
      std::string suffix;
      // A hidden field the open dataset lacks hides nothing: said after the window's line.
      std::vector<std::string> unmatched;
      if (const json::Value* warnings = answer->find("warnings"); warnings && warnings->as_array())
        for (const json::Value& w : *warnings->as_array()) {
          const std::string* text = w.as_string();
          if (text && *text == control_api::kDatasetNotCoveredWarning)
            suffix = " (Orbel has a dataset open that this profile's `datasets` list does not include)";
          else if (text && text->starts_with("hidden field `"))
            unmatched.push_back(*text);
        }
      // Listed sessions replace a suffix set by the warnings above; the uncovered-dataset text
      // therefore shows only when the list is empty or absent.
      if (list && !list->empty()) {
        suffix = ": ";
        for (std::size_t i = 0; i < list->size(); ++i) {
          if (i > 0) suffix += ", ";
          suffix += session_summary((*list)[i]);
        }
      }
      check_line(out, true, "orbel",
                 fmt::format("instance {} (build {}) authenticated; {} session(s){}", record.instance_id,
                             record.build_version, list ? list->size() : 0, suffix));
      // A near name withholds the field it resembles, and its warning names both.
      for (auto const& text : unmatched)
        warn_line(out, "profile",
                  text.ends_with(control_api::kNoSuchFieldWarning)
                      ? fmt::format("{}, so it hides nothing; write the name as the dataset has it", text)
                      : fmt::format("{}; write the name as the dataset has it", text));
      // Compared as whole strings, so any difference fails the report, though the window's own
      // line above stays ok.
      if (record.build_version != kAdapterVersion) {
        check_line(out, false, "versions",
                   fmt::format("Orbel build {} differs from adapter {}; use the adapter shipped with it",
                               record.build_version, kAdapterVersion));
        outcome = false;
      }
    }
  }
  out += "note: GPU previews are rendered by Orbel itself; orbel_view_preview reports GPU_UNAVAILABLE when it cannot.\n";
  // With no window reached the report fails even if every local check passed, since the credential
  // was never tried.
  report.passed = outcome && !none;
  return report;
}

}  // namespace orbel::mcp
