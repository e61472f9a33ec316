#pragma once
// Place lines: the lines of a line menu that act on a place shown as a path
// text (a side of a tab, of a history entry, a location bar's root): copy
// its path or name, show it in the file manager, open a terminal or an
// outside editor there. Whatever they start gets the path as one argument
// value, never through a shell.
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "ui/places/line_menu.h"
#include "ui/places/state.h"

namespace quibra::ui::place_rows {

namespace fs = std::filesystem;

template <class Act>
using ActOf = std::function<Act(PlaceAct)>;

// The short name: the last part after trailing "/", "\", ":" and "!" are
// cut; the whole text when nothing is left ("/").
std::string place_name(const fs::path& path);
// One plain host segment: not inside an archive, a git revision or the
// staged index. Looks at the disk.
bool on_this_disk(const fs::path& path);
// The path to act on: on this disk, absolute against the current folder
// with "." components dropped (nothing resolved); otherwise unchanged.
fs::path full_path(const fs::path& path);

// What the default application may be given of a place.
enum class DefaultAppUse : uint8_t {
  Open,    // a plain file on this disk
  Refuse,  // a program or a launcher: opening it would run it
  Ignore,  // a folder, a missing file, a place not on this disk
};
DefaultAppUse default_app_use(const fs::path& full);
// The warning of a refused file, with its name.
std::string refused_default_app(const fs::path& full);

// "Open in Terminal", then one line per editor, ids behind `prefix`.
template <class Act>
std::vector<Line<Act>> open_in_lines(std::string_view prefix, std::span<const Editor> editors,
                                     const std::function<std::string(std::string_view)>& label_of,
                                     const ActOf<Act>& act_of) {
  const std::string head(prefix);
  std::vector<Line<Act>> lines;
  lines.push_back(Line<Act>::row(head + "open-in-terminal", label_of("Terminal"), act_of(PlaceAct::Kind::Terminal)));
  for (Editor editor : editors)
    lines.push_back(Line<Act>::row(head + std::string(editor_line_id(editor)), label_of(editor_name(editor)),
                                   act_of(PlaceAct::open_in(editor))));
  return lines;
}

// Copy Path and Copy Name; on this disk also the file manager and the
// programs that open it.
template <class Act>
std::vector<Line<Act>> place_lines(std::string_view prefix, const fs::path& path, std::span<const Editor> editors,
                                   const ActOf<Act>& act_of) {
  const std::string head(prefix);
  std::vector<Line<Act>> lines;
  lines.push_back(Line<Act>::row(head + "copy-path", "Copy Path", act_of(PlaceAct::Kind::CopyPath)));
  lines.push_back(Line<Act>::row(head + "copy-name", "Copy Name", act_of(PlaceAct::Kind::CopyName)));
  if (!on_this_disk(path)) return lines;
  lines.push_back(Line<Act>::row(head + "reveal", "Show in File Manager", act_of(PlaceAct::Kind::Reveal)));
  lines.push_back(Line<Act>::separator());
  for (Line<Act>& line : open_in_lines<Act>(
           prefix, editors, [](std::string_view name) { return fmt::format("Open in {}", name); }, act_of))
    lines.push_back(std::move(line));
  return lines;
}

// A named place: without a path a disabled line; with one a submenu
// "{label}: {name}" of its place lines, their ids behind "{id}/".
template <class Act>
Line<Act> named_line(std::string_view label, std::string_view id, const std::optional<fs::path>& path,
                     std::span<const Editor> editors, const ActOf<Act>& act_of) {
  if (!path) return Line<Act>::inert(id, label);
  return Line<Act>::submenu(fmt::format("{}: {}", label, place_name(*path)),
                            place_lines<Act>(std::string(id) + "/", *path, editors, act_of));
}

}  // namespace quibra::ui::place_rows
