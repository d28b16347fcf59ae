#pragma once
// The file chooser of the XDG Desktop Portal (org.freedesktop.portal.FileChooser)
// over the session bus. libdbus-1 is opened at run time, so the program starts
// on systems without it; every question opens its own private connection,
// asks, and waits (modal, on the calling thread) for the request's Response.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/ui/dialogs/file_dialogs.hpp"

namespace orbel::app::ui {

// Why the portal could not put the question (no library, no bus, no portal,
// a portal that cannot pick folders, …): nothing was shown, so the caller may
// ask another chooser.
struct PortalUnavailable {
  std::string reason;
};

using PortalAnswer = core::Expected<DialogResult, PortalUnavailable>;

struct PortalSettings {
  // The bus to talk to; empty: DBUS_SESSION_BUS_ADDRESS, else the socket
  // "bus" in XDG_RUNTIME_DIR.
  std::string bus_address;
  // Limit of each method call on the bus.
  std::chrono::milliseconds call_timeout{10000};
  // How long to wait for the user's answer; none: as long as the user takes.
  std::optional<std::chrono::milliseconds> response_timeout;
};

class PortalFileDialogs final : public FileDialogs {
 public:
  explicit PortalFileDialogs(PortalSettings settings = {});

  // OpenFile with directory=true; a portal whose FileChooser version is below
  // 3 cannot pick folders and is unavailable for this question.
  PortalAnswer ask_folder(std::string const& title);
  PortalAnswer ask_file(std::string const& title, std::optional<std::filesystem::path> const& start_folder,
                        std::vector<FileFilter> const& filters);
  PortalAnswer ask_save(std::string const& title, std::optional<std::filesystem::path> const& start_folder,
                        std::string const& default_name, std::vector<FileFilter> const& filters);

  // The ask_ answers, with an unavailable portal reported as an error.
  DialogResult pick_folder(std::string const& title) override;
  DialogResult pick_file(std::string const& title, std::optional<std::filesystem::path> const& start_folder,
                         std::vector<FileFilter> const& filters) override;
  DialogResult save_file(std::string const& title, std::optional<std::filesystem::path> const& start_folder,
                         std::string const& default_name, std::vector<FileFilter> const& filters) override;

  struct Question;

 private:
  PortalAnswer ask(Question const& question);
  PortalSettings settings_;
};

// The local path of a "file://" URI (host empty or "localhost"), its %XX
// escapes decoded; an error for other schemes, remote hosts, broken escapes
// and NUL bytes.
std::expected<std::filesystem::path, std::string> file_uri_path(std::string_view uri);

// The object path the portal gives a request of the connection `unique_name`
// (":1.42") made with `token`:
// /org/freedesktop/portal/desktop/request/1_42/<token>.
std::string portal_request_path(std::string_view unique_name, std::string_view token);

}  // namespace orbel::app::ui
