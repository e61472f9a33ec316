#pragma once
// The selected rows as paths on the host file system, for what leaves the
// comparison: copied paths and names, the file manager, the terminal,
// outside editors and the default application.
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/compare/model.h"
#include "toolkit/native/native_services.h"
#include "view/selection.h"
#include "ui/editing/state.h"

namespace quibra::ui {

// One selected row as a host path.
struct HostEntry {
  std::filesystem::path path;      // absolute
  std::filesystem::path relative;  // below its side's root; the whole path when not under it
  bool folder = false;
  auto operator<=>(const HostEntry&) const = default;
};

// What copy path, copy relative path and copy name offer for one path.
struct FileTexts {
  std::string path;
  std::string relative;
  std::string name;
  static FileTexts of(const std::filesystem::path& path, const std::filesystem::path& root);
  bool operator==(const FileTexts&) const = default;
};

namespace selection_elsewhere {

// `path` below `root`, compared by whole components; none when it is not
// under it (a root /data/x holds nothing of /data/xy).
std::optional<std::filesystem::path> strip_root(const std::filesystem::path& path, const std::filesystem::path& root);

// A path's text with bytes that are not UTF-8 replaced.
std::string display_text(const std::filesystem::path& path);

// Both roots, each only when it is a plain host folder.
std::array<std::optional<std::filesystem::path>, 2> host_roots(const std::array<std::filesystem::path, 2>& roots);

// The host entry of one selected item, with its side; `roots` holds a side's
// root only when that root is a plain host folder.
std::optional<std::pair<uint8_t, HostEntry>> host_entry(const view::selection::SelectionItem& item,
                                                        const std::array<std::optional<std::filesystem::path>, 2>& roots,
                                                        const core::model::Session& session);

// Sorted by side, then by path component by component; exact repeats gone.
std::vector<HostEntry> ordered_entries(std::vector<std::pair<uint8_t, HostEntry>> entries);

std::vector<std::filesystem::path> absolute_paths(std::span<const HostEntry> entries);
enum class Projection : uint8_t { Path, Relative };
std::vector<std::string> path_texts(std::span<const HostEntry> entries, Projection projection);

// Whether a path holds a byte below 0x20 or 0x7F.
bool has_control_bytes(const std::filesystem::path& path);

}  // namespace selection_elsewhere

// The program's desktop services, set once at start; each window takes
// them when it is made. None in a program without a desktop.
void set_default_native_services(std::shared_ptr<toolkit::NativeServices> services);
std::shared_ptr<toolkit::NativeServices> default_native_services();

}  // namespace quibra::ui
