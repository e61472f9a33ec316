// The selected rows handed to the world outside the comparison. Only sides
// whose root is a plain folder on the host take part: rows inside an archive
// or a git revision have no path another program could open.
#include "ui/editing/selection_elsewhere.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "core/vfs/vfs_path.h"
#include "ui/compare_tabs/open_in_tab.h"
#include "ui/frame/ui_root.h"
#include "ui/editing/selection_actions.h"
#include "ui/places/place_rows.h"

namespace quibra::ui {

namespace fs = std::filesystem;
using core::model::FileAlignId;
using core::model::FolderAlignId;
using core::model::SideId;

namespace {

// Turns the selected rows of a compare tab into absolute host paths and hands them to the
// clipboard, the file manager, the terminal, the default application or an outside editor.
// UiRoot::selection_elsewhere first gets the paths from selection_host_entries, which finds the
// plain host roots, maps each item through host_entry and lets ordered_entries sort them and drop
// repeats. The request code then picks the destination, and a code the switch does not know is
// tried as an editor's index. The default native services are shared by the whole process behind
// this mutex, while a request uses the window's own pointer.
std::mutex services_lock;
std::shared_ptr<toolkit::NativeServices> services;

// The outside editors by request code.
std::optional<Editor> editor_of(uint8_t code) {
  // The code is the editor's position in kAllEditors; a code past the end gives none, and the
  // request then does nothing.
  if (code < kAllEditors.size()) return kAllEditors[code];
  return std::nullopt;
}

// Puts line feeds between the texts and none after the last, so a single path is copied without a
// line end.
std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) {
    if (!out.empty()) out += '\n';
    out += t;
  }
  return out;
}

}  // namespace

void set_default_native_services(std::shared_ptr<toolkit::NativeServices> s) {
  std::lock_guard lock(services_lock);
  services = std::move(s);
}

// The pointer is copied under the lock, so the caller's services stay alive even if another thread
// sets new ones. It is null until something has been set.
std::shared_ptr<toolkit::NativeServices> default_native_services() {
  std::lock_guard lock(services_lock);
  return services;
}

namespace external_apps {
namespace {
// Matches the exact display name, case included: "Zed" is found, "zed" is not.
std::optional<Editor> editor_named(std::string_view app) {
  for (Editor e : kAllEditors)
    if (editor_name(e) == app) return e;
  return std::nullopt;
}
}  // namespace

// Folds three results into one kind: an unknown name is NotInstalled without anything being
// started, an error is Failed with its message, and a call that succeeds but returns false is
// NotInstalled too.
Opened open(std::string_view name, const std::vector<fs::path>& paths) {
  const std::optional<Editor> editor = editor_named(name);
  if (!editor) return Opened{Opened::Kind::NotInstalled, {}};
  auto started = app::external_apps::open(*editor, paths);
  if (!started) return Opened{Opened::Kind::Failed, started.error().message};
  return Opened{*started ? Opened::Kind::Launched : Opened::Kind::NotInstalled, {}};
}

bool is_installed(std::string_view name) {
  const std::optional<Editor> editor = editor_named(name);
  return editor && app::external_apps::is_installed(*editor);
}

std::vector<Editor> installed() {
  std::vector<Editor> out;
  for (const auto& [editor, program] : app::external_apps::installed()) out.push_back(editor);
  return out;
}
}  // namespace external_apps

namespace {
// By `Editor`: the name, then the line id.
constexpr std::array<std::pair<std::string_view, std::string_view>, kAllEditors.size()> kEditorTexts{{
    {"VS Code", "open-in-vscode"},
    {"Cursor", "open-in-cursor"},
    {"Zed", "open-in-zed"},
}};
}  // namespace

// The enum value is the index into kEditorTexts, so the table must keep the order of Editor; at()
// throws for a value past its end. The view points into constant text and does not expire.
std::string_view editor_name(Editor editor) { return kEditorTexts.at(size_t(editor)).first; }
std::string_view editor_line_id(Editor editor) { return kEditorTexts.at(size_t(editor)).second; }

namespace selection_elsewhere {

// One segment, and that an absolute path on the host, so no program can
// read it as an option.
std::array<std::optional<fs::path>, 2> host_roots(const std::array<fs::path, 2>& roots) {
  std::array<std::optional<fs::path>, 2> out;
  for (size_t side = 0; side < 2; ++side) {
    const core::vfs::VfsPath place = core::vfs::VfsPath::from_host(roots[side]);
    // The tests build on each other: front() needs a segment, and as_host() is tested before its
    // path is read. A root that fails one of them leaves its side empty, and host_entry then skips
    // that side's items.
    if (place.segments().size() == 1 && place.segments().front().as_host() &&
        place.segments().front().as_host()->path.is_absolute())
      out[side] = place.segments().front().as_host()->path;
  }
  return out;
}

// Walks both paths in step. /data/xy/f against /data/x agrees on "/" and "data", then xy differs
// from x, so the result is none. A path equal to the root gives an empty path, not none.
std::optional<fs::path> strip_root(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r) {
    // A trailing separator of the root is an empty last component.
    if (r->empty() && std::next(r) == root.end()) break;
    if (p == path.end() || *p != *r) return std::nullopt;
    ++p;
  }
  fs::path rest;
  // Empty components are left out, so /data/x/d/ below /data/x gives "d" without its trailing
  // separator.
  for (; p != path.end(); ++p)
    if (!p->empty()) rest /= *p;
  return rest;
}

std::string display_text(const fs::path& path) { return core::vfs::lossy_text(path.native()); }

// Gives none for a side above 1, a side without a host root, an id outside the tables, an empty
// half, and an item that is neither file nor folder.
std::optional<std::pair<uint8_t, HostEntry>> host_entry(const view::selection::SelectionItem& item,
                                                        const std::array<std::optional<fs::path>, 2>& roots,
                                                        const core::model::Session& session) {
  const uint32_t side = item.side.value;
  if (side > 1 || !roots[side]) return std::nullopt;
  // The path builders take two plain paths, so a missing root goes in as an empty one. The root of
  // the item's own side is present, as checked above.
  const std::array<fs::path, 2> both{roots[0].value_or(fs::path()), roots[1].value_or(fs::path())};
  HostEntry entry;
  if (const auto* f = std::get_if<FileAlignId>(&item.align.value)) {
    // The range is checked before the session is asked, so a selection holding an id outside the
    // tables loses that item and nothing else.
    if (f->index() >= session.file_aligns.size()) return std::nullopt;
    const std::optional<core::model::FileId> file = session.file_align(*f).sides[side];
    if (!file) return std::nullopt;
    entry.path = open_in_tab::file_path(session, both, uint8_t(side), *file);
  } else if (const auto* d = std::get_if<FolderAlignId>(&item.align.value)) {
    if (d->index() >= session.folder_aligns.size()) return std::nullopt;
    const std::optional<core::model::FolderId> folder = session.folder_align(*d).sides[side];
    if (!folder) return std::nullopt;
    entry.path = open_in_tab::folder_path(session, both, uint8_t(side), *folder);
    entry.folder = true;
  } else {
    return std::nullopt;
  }
  entry.relative = strip_root(entry.path, *roots[side]).value_or(entry.path);
  return std::pair{uint8_t(side), std::move(entry)};
}

std::vector<HostEntry> ordered_entries(std::vector<std::pair<uint8_t, HostEntry>> entries) {
  // A path compares component by component: a/b before a-b.
  std::ranges::stable_sort(entries, [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    // As plain text a-b would sort before a/b, because '-' is 0x2D and '/' is 0x2F. By component,
    // "a" is a prefix of "a-b" and comes first, which keeps a folder's contents right after the
    // folder.
    return a.second.path.compare(b.second.path) < 0;
  });
  // unique drops only neighbouring repeats, so it has to follow the sort. It compares the side and
  // every field of the entry, so the two halves of one row both stay.
  entries.erase(std::ranges::unique(entries).begin(), entries.end());
  std::vector<HostEntry> out;
  out.reserve(entries.size());
  for (auto& [side, entry] : entries) out.push_back(std::move(entry));
  return out;
}

std::vector<fs::path> absolute_paths(std::span<const HostEntry> entries) {
  std::vector<fs::path> out;
  for (const HostEntry& e : entries) out.push_back(e.path);
  return out;
}

// These texts are for reading and pasting: bytes that are not UTF-8 are replaced, so such a text
// may no longer name the file. Programs get the unchanged paths from absolute_paths.
std::vector<std::string> path_texts(std::span<const HostEntry> entries, Projection projection) {
  std::vector<std::string> out;
  for (const HostEntry& e : entries) out.push_back(display_text(projection == Projection::Path ? e.path : e.relative));
  return out;
}

bool has_control_bytes(const fs::path& path) {
  return std::ranges::any_of(path.native(), [](char c) {
    // char may be signed, and then a UTF-8 byte such as 0xC3 would be negative and pass for a
    // control character below 0x20.
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f;
  });
}

}  // namespace selection_elsewhere

FileTexts FileTexts::of(const fs::path& path, const fs::path& root) {
  const std::optional<fs::path> below = selection_elsewhere::strip_root(path, root);
  return FileTexts{selection_elsewhere::display_text(path), selection_elsewhere::display_text(below.value_or(path)),
                   place_rows::place_name(path)};
}

// Returns an empty list when the tab has no selection context or no roots, or when neither root is
// a plain host folder. With one host side, the items of the other side drop out one by one in
// host_entry.
std::vector<HostEntry> UiRoot::selection_host_entries(app::TabId tab) const {
  const std::optional<SelectionContext> cx = selection_context(tab);
  const std::optional<std::array<fs::path, 2>> roots = compare_tab_roots(tab);
  if (!cx || !roots) return {};
  const std::array<std::optional<fs::path>, 2> hosts = selection_elsewhere::host_roots(*roots);
  if (!hosts[0] && !hosts[1]) return {};
  std::vector<std::pair<uint8_t, HostEntry>> entries;
  for (const view::selection::SelectionItem& item : cx->items)
    if (auto entry = selection_elsewhere::host_entry(item, hosts, *cx->session)) entries.push_back(std::move(*entry));
  return selection_elsewhere::ordered_entries(std::move(entries));
}

void UiRoot::selection_elsewhere(app::TabId tab, uint8_t code) {
  namespace se = selection_elsewhere;
  const std::vector<HostEntry> entries = selection_host_entries(tab);
  // Nothing on the host is selected, so the request ends without a notice and the clipboard keeps
  // its content.
  if (entries.empty()) return;
  const auto warn = [&](std::string message) {
    notify_user(tab_notice(tab, std::move(message), NoticeLevel::Warning));
  };
  const auto copy = [&](std::vector<std::string> texts) {
    app_->platform().write_to_clipboard(toolkit::ClipboardItem{joined(texts), {}});
  };
  switch (code) {
    case selection_actions::code::kCopyPath: return copy(se::path_texts(entries, se::Projection::Path));
    case selection_actions::code::kCopyRelativePath: return copy(se::path_texts(entries, se::Projection::Relative));
    // A row selected on both sides gives its name twice, since the two entries differ in side and
    // path.
    case selection_actions::code::kCopyName: {
      std::vector<std::string> names;
      for (const HostEntry& e : entries) names.push_back(place_rows::place_name(e.path));
      return copy(std::move(names));
    }
    // Reveals just the first entry in path order, left side first. A failure goes to the log and
    // not to a notice, and without native services nothing happens.
    case selection_actions::code::kReveal:
      if (native_services)
        if (auto shown = native_services->reveal_path(entries.front().path); !shown)
          log_quietly(NoticeLevel::Warning, fmt::format("Couldn’t show {} in the file manager: {}",
                                                        se::display_text(entries.front().path), shown.error().message));
      return;
    case selection_actions::code::kOpenInTerminal: {
      const HostEntry& first = entries.front();
      // A folder is its own target and a file gives its parent; a path without a parent is used as
      // it stands.
      const fs::path folder = first.folder || !first.path.has_parent_path() ? first.path : first.path.parent_path();
      // The folder goes to the terminal as a value; a name that could end
      // or redraw a line of the terminal is not sent at all.
      if (se::has_control_bytes(folder))
        return warn("The terminal was not sent to that folder: its name holds control characters");
      terminal_go_to(folder);
      return;
    }
    case selection_actions::code::kOpenInDefaultApp: {
      // Needs exactly one entry, and that a file; several entries or a folder are passed over
      // without a notice.
      if (entries.size() != 1 || entries.front().folder || !native_services) return;
      // A program or a launcher would run, not open.
      const fs::path& file = entries.front().path;
      // The kind of file is settled before open_path is called. Refuse tells the user why, Ignore
      // stays silent.
      switch (place_rows::default_app_use(file)) {
        case place_rows::DefaultAppUse::Ignore: return;
        case place_rows::DefaultAppUse::Refuse: return warn(place_rows::refused_default_app(file));
        case place_rows::DefaultAppUse::Open: break;
      }
      if (auto opened = native_services->open_path(file); !opened)
        warn(fmt::format("Couldn’t open {}: {}", place_rows::place_name(file), opened.error().message));
      return;
    }
    // What is left goes on to the editors below. An editor's index must not equal an action code
    // handled above, or the action would be taken instead.
    default: break;
  }
  const std::optional<Editor> editor = editor_of(code);
  if (!editor) return;
  const std::string_view name = editor_name(*editor);
  // One call carries all the paths. A launch gives no notice; the other two outcomes each give a
  // warning.
  const external_apps::Opened opened = open_external(name, se::absolute_paths(entries));
  if (opened.kind == external_apps::Opened::Kind::NotInstalled) warn(fmt::format("{} is not installed.", name));
  if (opened.kind == external_apps::Opened::Kind::Failed) warn(fmt::format("Couldn’t open {}: {}", name, opened.error));
}

}  // namespace quibra::ui
