#include "app/ui/dialogs/file_dialogs.hpp"

#include "app/ui/dialogs/portal_file_dialogs.hpp"
#include "app/ui/dialogs/zenity_file_dialogs.hpp"
#include "core/log.hpp"

namespace orbel::app::ui {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "orbel_app::support";

DialogResult none_available() { return std::unexpected(std::string("no file dialog is available (install zenity)")); }

// Whether the portal and zenity are there is looked at again for every
// question: either may start or stop while the program runs.
class DesktopFileDialogs final : public FileDialogs {
 public:
  DesktopFileDialogs(PortalSettings const& portal, fs::path zenity) : portal_(portal), zenity_(std::move(zenity)) {}

  DialogResult pick_folder(std::string const& title) override {
    return first_of([&] { return portal_.ask_folder(title); }, [&] { return zenity_.pick_folder(title); });
  }
  DialogResult pick_file(std::string const& title, std::optional<fs::path> const& start_folder,
                         std::vector<FileFilter> const& filters) override {
    return first_of([&] { return portal_.ask_file(title, start_folder, filters); },
                    [&] { return zenity_.pick_file(title, start_folder, filters); });
  }
  DialogResult save_file(std::string const& title, std::optional<fs::path> const& start_folder,
                         std::string const& default_name, std::vector<FileFilter> const& filters) override {
    return first_of([&] { return portal_.ask_save(title, start_folder, default_name, filters); },
                    [&] { return zenity_.save_file(title, start_folder, default_name, filters); });
  }
  // The portal's dialog belongs to the desktop's portal service; its request
  // is left to end with the private connection that asked, which closes with
  // the program.
  void close_dialog() override { zenity_.close_dialog(); }
  void cancel_dialog() override { zenity_.cancel_dialog(); }
  void set_parent_window(std::uint64_t x11_window) override { zenity_.set_parent_window(x11_window); }
  // Only zenity's dialog is a window of this display that can be raised.
  void raise_dialog(std::string const& title) override { zenity_.raise_dialog(title); }

 private:
  template <class Portal, class Zenity>
  DialogResult first_of(Portal&& portal, Zenity&& zenity) {
    auto answer = portal();
    if (answer) return std::move(*answer);
    core::log_info(kTarget, "file chooser: not asking the desktop portal: {}", answer.error().reason);
    if (zenity_.available()) return zenity();
    return none_available();
  }

  PortalFileDialogs portal_;
  ZenityFileDialogs zenity_;
};

}  // namespace

std::shared_ptr<FileDialogs> desktop_file_dialogs() { return desktop_file_dialogs(PortalSettings{}, "zenity"); }

std::shared_ptr<FileDialogs> desktop_file_dialogs(PortalSettings const& portal, fs::path zenity) {
  return std::make_shared<DesktopFileDialogs>(portal, std::move(zenity));
}

}  // namespace orbel::app::ui
