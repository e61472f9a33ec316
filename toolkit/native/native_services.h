#pragma once
// What the desktop does for us: choosing files and folders in the system's
// own dialog, opening a file or a web address with its default program, and
// showing a file in the file manager. Behind an interface so that tests can
// answer in its place.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/io_error.h"

namespace quibra::toolkit {

struct PickOptions {
  enum class Kind : uint8_t { OpenFiles, OpenFolders, SaveFile } kind = Kind::OpenFiles;
  std::string title;
  std::string accept_label;  // empty: the dialog's own
  bool multiple = false;     // more than one file or folder
  std::optional<std::filesystem::path> initial_folder;
  std::string initial_name;  // for SaveFile
};

class NativeServices {
 public:
  virtual ~NativeServices() = default;

  // Shows the picker; `done` runs on the main loop with the chosen paths, or
  // none when the user cancelled.
  virtual void pick_paths(const PickOptions& options,
                          std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) = 0;
  // Opens a file or folder with the program the desktop associates with it.
  virtual base::IoResult<void> open_path(const std::filesystem::path& path) = 0;
  // Opens a web or mail address in the default browser or mail program. Only
  // http, https and mailto addresses are opened: an address from a file or a
  // peer must not be able to start whatever handler a scheme names.
  virtual base::IoResult<void> open_url(std::string_view url) = 0;
  // Shows the file manager with the entry selected, or, where the file
  // manager cannot select, its folder open.
  virtual base::IoResult<void> reveal_path(const std::filesystem::path& path) = 0;
};

// Whether open_url will take the address (scheme check only).
bool is_openable_url(std::string_view url);

// The desktop's services through GTK and GIO; GTK must be initialised (the
// GTK platform is).
std::unique_ptr<NativeServices> create_gtk_native_services();

// Records what is asked and answers picks from a queue.
class TestNativeServices final : public NativeServices {
 public:
  void pick_paths(const PickOptions& options,
                  std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) override;
  base::IoResult<void> open_path(const std::filesystem::path& path) override;
  base::IoResult<void> open_url(std::string_view url) override;
  base::IoResult<void> reveal_path(const std::filesystem::path& path) override;

  // Answers the pick in progress (none: cancelled); a pick stays pending
  // until this is called.
  void answer_pick(std::optional<std::vector<std::filesystem::path>> paths);

  std::vector<PickOptions> picks;
  std::vector<std::filesystem::path> opened_paths;
  std::vector<std::string> opened_urls;
  std::vector<std::filesystem::path> revealed;

 private:
  std::function<void(std::optional<std::vector<std::filesystem::path>>)> pending_;
};

}  // namespace quibra::toolkit
