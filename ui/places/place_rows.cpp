/*
 * Carries out what a user can do with a place: copy its path or name, show it in the file manager,
 * send the terminal there, or open it in an application. UiRoot::place_act first makes the path
 * full, then serves the two copy actions for any location, and lets the others through only for an
 * absolute path on this disk. The place_rows helpers supply the name, the full path and the
 * verdict on default applications, which has to be taken before the desktop is given the file.
 */
#include "ui/places/place_rows.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "core/vfs/vfs_path.h"
#include "ui/editing/selection_elsewhere.h"
#include "ui/frame/notice.h"

namespace quibra::ui {

namespace place_rows {

// Trailing separators, colons and exclamation marks go first, then everything up to the last
// separator: "/data/app.zip!/" gives "app.zip". When nothing is left, as for "/", the whole text
// is returned, so a name is empty only for an empty path.
std::string place_name(const fs::path& path) {
  const std::string text = core::vfs::lossy_text(path.native());
  std::string_view rest = text;
  while (!rest.empty() && std::string_view("/\\:!").find(rest.back()) != std::string_view::npos) rest.remove_suffix(1);
  if (const size_t cut = rest.find_last_of("/\\"); cut != std::string_view::npos) rest.remove_prefix(cut + 1);
  return rest.empty() ? text : std::string(rest);
}

// True only for a single host segment. An empty path is answered before it is parsed and counts as
// not on this disk.
bool on_this_disk(const fs::path& path) {
  if (path.empty()) return false;
  const core::vfs::VfsPath place = core::vfs::VfsPath::from_host(path);
  return place.segments().size() == 1 && place.segments().front().as_host();
}

// Gives the path back unchanged when it is empty, not on this disk, or relative while the working
// folder cannot be read. The result can therefore still be relative, and callers have to test for
// that.
fs::path full_path(const fs::path& path) {
  if (path.empty() || !on_this_disk(path)) return path;
  fs::path absolute = path;
  if (path.is_relative()) {
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    if (ec || here.empty()) return path;
    absolute = here / path;
  }
  // By text: ".." and a trailing separator stay as written.
  const std::string& text = absolute.native();
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  for (;;) {
    const size_t slash = text.find('/', start);
    const std::string_view part = std::string_view(text).substr(start, slash == std::string::npos ? slash : slash - start);
    // A "." part goes together with the slash after it, so "/a/./b" becomes "/a/b". Empty parts
    // are written out, so a double slash stays double.
    if (part != ".") {
      out += part;
      if (slash != std::string::npos) out += '/';
    } else if (slash == std::string::npos && out.size() > 1) {
      // The slash to remove was written with the part before. The size test keeps "/." as "/"
      // instead of an empty path.
      out.pop_back();  // "a/." is "a"
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

namespace {

bool names_a_launcher(const fs::path& path) {
  std::string name = path.filename().native();
  // std::tolower is undefined for negative values, which a plain char can hold for non-ASCII
  // bytes, hence the unsigned parameter.
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return name.ends_with(".desktop");
}

}  // namespace

// Ignore covers whatever is not an absolute regular file on this disk, such as a folder or a
// missing file; Refuse covers programs and launchers. stat follows links, so the type and
// permission bits are those of the target.
DefaultAppUse default_app_use(const fs::path& full) {
  if (!full.is_absolute() || !on_this_disk(full)) return DefaultAppUse::Ignore;
  struct stat st {};
  if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return DefaultAppUse::Ignore;
  // One execute bit is enough, no matter whose: mode 0644 passes this line and 0744 does not.
  if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return DefaultAppUse::Refuse;
  // The desktop reads a link by what it points to, so both names count.
  std::error_code ec;
  // If the target cannot be resolved, ec is set and only the name as given is judged.
  const fs::path target = fs::canonical(full, ec);
  if (names_a_launcher(full) || (!ec && names_a_launcher(target))) return DefaultAppUse::Refuse;
  return DefaultAppUse::Open;
}

std::string refused_default_app(const fs::path& full) {
  return fmt::format("“{}” was not opened: it is a program or a launcher", place_name(full));
}

}  // namespace place_rows

void UiRoot::place_act(const std::filesystem::path& path, PlaceAct act) {
  namespace fs = std::filesystem;
  const fs::path full = place_rows::full_path(path);
  const auto warn = [&](std::string message) { notify_user(plain_notice(std::move(message), NoticeLevel::Warning)); };
  const auto copy = [&](std::string text) { app_->platform().write_to_clipboard(toolkit::ClipboardItem{std::move(text), {}}); };
  // Two switches look at the same kind. This one returns for the copy actions, which need no file
  // on the disk, and lets the rest fall through to the check that the second switch relies on.
  switch (act.kind()) {
    case PlaceAct::Kind::CopyPath: return copy(core::vfs::lossy_text(full.native()));
    case PlaceAct::Kind::CopyName: return copy(place_rows::place_name(full));
    default: break;
  }
  // What leaves the program takes an absolute path on this disk, so no
  // program can read it as an option.
  if (!full.is_absolute() || !place_rows::on_this_disk(full)) return;
  switch (act.kind()) {
    case PlaceAct::Kind::Reveal:
      // Without native services nothing happens. A failure goes to the log, whereas a failed
      // DefaultApp or OpenIn warns the user.
      if (native_services)
        if (auto shown = native_services->reveal_path(full); !shown)
          log_quietly(NoticeLevel::Warning, fmt::format("Couldn’t show {} in the file manager: {}",
                                                        core::vfs::lossy_text(full.native()), shown.error().message));
      return;
    case PlaceAct::Kind::Terminal: {
      std::error_code ec;
      // A folder, or a path without a parent, is used as it is; a file gives its parent folder. A
      // path that cannot be examined counts as no folder, so its parent is used too.
      const fs::path folder = fs::is_directory(full, ec) || !full.has_parent_path() ? full : full.parent_path();
      // A name that could end or redraw a line of the terminal is not sent.
      if (selection_elsewhere::has_control_bytes(folder))
        return warn("The terminal was not sent to that folder: its name holds control characters");
      return terminal_go_to(folder);
    }
    case PlaceAct::Kind::DefaultApp:
      // Only Open gets past this switch: Ignore ends without a word and Refuse with a warning.
      switch (place_rows::default_app_use(full)) {
        case place_rows::DefaultAppUse::Ignore: return;
        case place_rows::DefaultAppUse::Refuse: return warn(place_rows::refused_default_app(full));
        case place_rows::DefaultAppUse::Open: break;
      }
      if (native_services)
        if (auto opened = native_services->open_path(full); !opened)
          warn(fmt::format("Couldn’t open {}: {}", place_rows::place_name(full), opened.error().message));
      return;
    case PlaceAct::Kind::OpenIn: {
      // An OpenIn act has to carry an editor, because its value is used here directly.
      const std::string_view name = editor_name(*act.editor());
      const external_apps::Opened opened = open_external(name, {full});
      if (opened.kind == external_apps::Opened::Kind::NotInstalled) warn(fmt::format("{} is not installed.", name));
      if (opened.kind == external_apps::Opened::Kind::Failed) warn(fmt::format("Couldn’t open {}: {}", name, opened.error));
      return;
    }
    default: return;
  }
}

}  // namespace quibra::ui
