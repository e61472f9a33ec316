/*
 * Builds the menu for one side of a location bar and carries out the line that is picked. A press
 * first waits for the clipboard; the tab is then looked up by id, the facts about it and the root
 * are gathered into Items, and lines turns them into grouped menu lines. A picked line comes back
 * as an Act to a single switch, which works from its own copy of the request. The first clipboard
 * read only decides whether Paste and Go is enabled, and the pick reads it again for the path.
 */
#include "ui/places/location_menu.h"

#include <algorithm>

#include "base/ascii.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/places/place_rows.h"
#include "view/explorer.h"

namespace quibra::ui {

namespace fs = std::filesystem;

namespace location_menu {

namespace {

// The parts that name a folder: "." and the empty part a trailing
// separator leaves say nothing.
std::vector<fs::path> parts_of(const fs::path& path) {
  // "/srv/x/" and "/srv/./x" both come out as "/", "srv", "x". A ".." stays, since folding it into
  // the part before could name another folder when that part is a symbolic link.
  std::vector<fs::path> out;
  for (const fs::path& part : path)
    if (!part.empty() && part != ".") out.push_back(part);
  return out;
}

}  // namespace

// Each inner vector is one group between separators. A group that stays empty adds no separator,
// so the last one may be left without lines.
std::vector<LocationLine> lines(const Items& items) {
  using L = LocationLine;
  std::vector<std::vector<L>> groups(1);
  groups[0].push_back(L::row("edit", "Edit Path", Act::Kind::Edit));
  groups[0].push_back(L::row("choose", items.is_file ? "Choose File…" : "Choose Folder…", Act::Kind::Choose));
  L paste = L::row("paste-and-go", "Paste and Go", Act::Kind::PasteAndGo);
  paste.as_row()->enabled = items.clipboard_has_path;
  groups[0].push_back(std::move(paste));
  if (!items.has_path) return line_menu::grouped(std::move(groups));

  // Wraps a place act in this menu's Act, so the shared Open In builder yields the same line type
  // as the rows made here.
  const place_rows::ActOf<Act> place = [](PlaceAct act) { return Act::place(act); };
  std::vector<L>& places = groups.emplace_back();
  places.push_back(L::row("copy-path", "Copy Path", place(PlaceAct::Kind::CopyPath)));
  places.push_back(L::row("copy-name", "Copy Name", place(PlaceAct::Kind::CopyName)));
  // Inside an archive or at a revision there is no file another program could be given, so only
  // the copy lines remain.
  if (items.on_this_disk) {
    places.push_back(L::row("reveal", "Show in File Manager", place(PlaceAct::Kind::Reveal)));
    std::vector<L> open_in = place_rows::open_in_lines<Act>(
        "", items.editors, [](std::string_view name) { return std::string(name); }, place);
    if (items.is_file) {
      open_in.push_back(L::separator());
      open_in.push_back(L::row("open-in-default-app", "Default App", place(PlaceAct::Kind::DefaultApp)));
    }
    places.push_back(L::submenu("Open In", std::move(open_in)));
  }

  // Growing groups may move its elements, so the places reference must not be used from here on.
  std::vector<L>& open = groups.emplace_back();
  if (items.tab == TabKind::Explorer) open.push_back(L::row("open-in-new-tab", "Open in New Tab", Act::Kind::OpenInNewTab));
  if (items.tab != TabKind::Repository && items.work_tree_top)
    open.push_back(L::row("open-as-repository", "Open as Repository", Act::Kind::OpenAsRepository));
  return line_menu::grouped(std::move(groups));
}

std::optional<std::string> pasted_path(std::string_view text) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // Without a newline, end is npos and substr takes the whole rest. The next line has to test
    // for npos, because npos + 1 wraps to 0 and the loop would read the same text forever.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = base::trim_ascii_space(line);
    if (line.empty()) continue;
    // The length test keeps a lone quote from matching itself as both ends, where size() - 2 would
    // wrap around.
    if (line.size() >= 2 && (line.front() == '\'' || line.front() == '"') && line.back() == line.front())
      line = base::trim_ascii_space(line.substr(1, line.size() - 2));
    // An empty pair of quotes ends the search: "''\nsecond" gives no path, not "second".
    if (line.empty()) return std::nullopt;
    return std::string(line);
  }
  return std::nullopt;
}

bool is_work_tree_top(const fs::path& path) {
  const auto target = UiRoot::repository_target_of_side(path.native());
  // A side that names a revision is not the work tree itself, even when its root is.
  if (!target || target->revision) return false;
  return parts_of(target->root) == parts_of(path);
}

}  // namespace location_menu

void UiRoot::clipboard_path(std::function<void(std::optional<std::string>)> then) {
  // A read that fails counts as an empty clipboard.
  app_->platform().read_from_clipboard([then = std::move(then)](std::optional<toolkit::ClipboardItem> item) {
    if (!item) return then(std::nullopt);
    then(location_menu::pasted_path(item->text));
  });
}

void UiRoot::open_location_menu(location_menu::Request request, toolkit::Point point) {
  // The clipboard answers later; the menu opens then, at the press's point.
  clipboard_path([self = weak_self, request = std::move(request), point](std::optional<std::string> pasted) {
    // The window may be gone by the time the clipboard answers, so the root is held weakly until
    // then.
    auto r = self.upgrade();
    if (!r) return;
    r->get().show_location_menu(request, point, pasted.has_value());
  });
}

void UiRoot::show_location_menu(const location_menu::Request& request, toolkit::Point point, bool clipboard_has_path) {
  using location_menu::Act;
  using location_menu::TabKind;
  const auto& tabs = state.tabs().tabs();
  const auto tab = std::ranges::find(tabs, request.tab, &app::Tab::id);
  // The tab may have closed during the clipboard read.
  if (tab == tabs.end()) return;
  TabKind kind;
  if (tab->context.get<app::CompareSessionContext>()) kind = TabKind::Compare;
  else if (tab->context.get<app::ExplorerContext>()) kind = TabKind::Explorer;
  else if (tab->context.get<app::RepositoryContext>()) kind = TabKind::Repository;
  else return;

  // Items keeps only a span over this vector, so it has to live until lines has returned.
  const std::vector<Editor> editors = external_apps::installed();
  location_menu::Items items{.editors = editors,
                             .is_file = request.kind == RootKind::File,
                             .has_path = request.path.has_value(),
                             .clipboard_has_path = clipboard_has_path,
                             .tab = kind};
  items.on_this_disk = request.path && place_rows::on_this_disk(*request.path);
  // on_this_disk is true only with a path, which makes the dereference valid and spares other
  // roots the disk read.
  items.work_tree_top = items.on_this_disk && location_menu::is_work_tree_top(*request.path);

  open_line_menu<Act>(
      location_menu::lines(items),
      [request](UiRoot& root, const Act& act, toolkit::Window&) {
        // A fresh edit of the side, dropping any other; the next frame fills
        // the field and commits a pending text.
        const auto fresh = [&](std::optional<std::string> pending) {
          root.location_edit = LocationEdit{.side = request.side, .tab = request.tab, .pending_text = std::move(pending)};
          root.refresh();
        };
        switch (act.kind()) {
          case Act::Kind::Edit: fresh(std::nullopt); break;
          case Act::Kind::Choose: root.location_change(request.tab, request.side, request.kind); break;
          case Act::Kind::PasteAndGo:
            // The clipboard may have changed since the menu opened.
            root.clipboard_path([self = root.weak_self, request](std::optional<std::string> pasted) {
              auto r = self.upgrade();
              // With no path an edit already in progress is left as it was.
              if (!r || !pasted) return;
              r->get().location_edit = LocationEdit{.side = request.side, .tab = request.tab, .pending_text = *pasted};
              r->get().refresh();
            });
            break;
          case Act::Kind::Place:
            if (request.path) root.place_act(fs::path(*request.path), *act.place_act());
            break;
          case Act::Kind::OpenInNewTab:
            // The explorer or its panel may have gone while the menu was open, and side is checked
            // before it indexes panels.
            if (auto it = root.explorer_tabs.find(request.tab);
                it != root.explorer_tabs.end() && request.side < 2 && it->second.panels[request.side])
              root.explorer_open_in_new_tab(request.tab, request.side);
            break;
          case Act::Kind::OpenAsRepository:
            if (request.path) root.open_repository_at(fs::path(*request.path), std::nullopt);
            break;
        }
      },
      point, line_menu::pattern("location-menu/{}"));
}

// The panel's current folder, in a tab of its own.
void UiRoot::explorer_open_in_new_tab(app::TabId tab, size_t side) {
  auto it = explorer_tabs.find(tab);
  // The checks run from the outside in, each making the next dereference valid.
  if (side > 1 || it == explorer_tabs.end() || !it->second.panels[side] || !it->second.panels[side]->panel) return;
  explorer_open_in_new_tab(tab, side, it->second.panels[side]->panel->cwd);
}

}  // namespace quibra::ui
