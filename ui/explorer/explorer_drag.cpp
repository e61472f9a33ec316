// What a drag carries: rows of a panel, or files from another program. The
// volumes of the dragged files and of both panels' folders are looked up in
// the background, so that a plain drop can move on one volume and copy
// across; an answer is matched to its drag by ticket.
#include "ui/explorer/explorer_drag.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "core/vfs/local_fs.h"
#include "toolkit/window.h"
#include "ui/compare_view/text_measure.h"
#include "ui/explorer/explorer_drop.h"
#include "ui/explorer/explorer_ops.h"
#include "ui/explorer/listing.h"
#include "ui/frame/ui_root.h"
#include "ui/terminal_view/terminal_view.h"
#include "view/explorer.h"
#include "view/explorer_paths.h"

namespace quibra::ui {

namespace fs = std::filesystem;
using core::model::FileId;
using core::model::FileOrFolderId;
using core::model::FolderId;
using toolkit::px;

// Keeps the order of entries, so the first path is also the one whose volume is looked up. Drop
// planning and the repeat check for outside files both work on these host paths.
std::vector<fs::path> ExplorerDrag::hosts() const {
  std::vector<fs::path> out;
  out.reserve(entries.size());
  for (const DragEntry& e : entries) out.push_back(e.host);
  return out;
}

// Compares every entry with the whole list, so a folder covers its contents even when it is listed
// after them. From /a/f.txt, /a, /a/s/g.txt the first and third are both found to start with /a,
// and only /a is left.
std::vector<DragEntry> covering_entries(std::vector<DragEntry> entries) {
  // Later entries are compared with earlier ones: nothing is moved out.
  std::vector<DragEntry> out;
  for (size_t i = 0; i < entries.size(); ++i) {
    const fs::path& host = entries[i].host;
    bool covered = false;
    for (size_t j = 0; j < entries.size() && !covered; ++j) {
      if (j == i) continue;
      const bool same = view::explorer::paths::same(entries[j].host, host);
      // An equal entry keeps the first of them; a different one covers it
      // when it is a leading part by whole components.
      covered = same ? j < i : view::explorer::paths::starts_with(host, entries[j].host);
    }
    if (!covered) out.push_back(entries[i]);
  }
  return out;
}

// The same paths as a paste from the clipboard takes.
bool explorer_drag_takes(const fs::path& path) { return explorer_ops::pasteable(path); }

namespace {

toolkit::BoxShadow ghost_shadow() { return {toolkit::Rgba::hex(0x00000033), {0, 4}, 12, 0}; }

}  // namespace

// Draws the chip from the facts alone. Without facts the image is an empty div, which is what a
// grab that explorer_drag_begin gave up on leaves behind.
toolkit::AnyElement ExplorerDragGhost::render(const toolkit::Theme& theme) const {
  if (!facts) return toolkit::into_any(toolkit::div());
  const toolkit::ThemeColors& c = theme.colors;
  toolkit::Div chip = toolkit::div()
                          .id("explorer-drag-ghost")
                          .flex_row()
                          .items_center()
                          .gap(px(6))
                          .pad_x(px(8))
                          .pad_y(px(3))
                          .rounded(4)
                          .border(1)
                          .border_color(c.border)
                          .bg(c.popover_background)
                          .text_color(c.popover_foreground)
                          .text_size(px(text_size))
                          .shadow(ghost_shadow())
                          .whitespace_nowrap();
  chip.child(toolkit::svg_asset(facts->icon).size(px(text_size)).color(c.muted_foreground).flex_none());
  chip.child(toolkit::text(facts->name ? *facts->name : std::string()));
  // The badge starts at two. The count is of covering entries, not of selected rows, so a folder
  // selected together with its own files shows none.
  if (facts->count > 1)
    chip.child(toolkit::div()
                   .id("explorer-drag-count")
                   .flex_none()
                   .rounded(8)
                   .pad_x(px(6))
                   .bg(c.primary_background)
                   .text_color(c.primary_foreground)
                   .child(toolkit::text(std::to_string(facts->count))));
  // The image's origin is the grab point's distance above and left of the
  // pointer: the chip sits that far in, plus its own offset.
  return toolkit::into_any(toolkit::div().relative().child(
      std::move(chip).absolute().left(px(grab_x + kGhostRight)).top(px(grab_y + kGhostBelow))));
}

// Starts the drag and returns a copy of its image. explorer_drag_begin has to run first because it
// resets explorer_ghost, and grab offsets set before it would be lost.
ExplorerDragGhost UiRoot::explorer_drag_ghost(const ExplorerRowDrag& row, float grab_x, float grab_y) {
  explorer_drag_begin(row);
  explorer_ghost.grab_x = grab_x;
  explorer_ghost.grab_y = grab_y;
  // Without a window the ghost keeps the default text size from its declaration.
  if (window_) explorer_ghost.text_size = header_name_measure(*window_)->size();
  return explorer_ghost;
}

// Records a drag of panel rows. The former press, drag, target and image are cleared before
// anything can fail, so every early return leaves no drag recorded and an empty image.
void UiRoot::explorer_drag_begin(const ExplorerRowDrag& row) {
  explorer_press = {};
  explorer_drag.reset();
  explorer_drop_target.reset();
  explorer_ghost = {};
  ExplorerPanel* p = explorer_panel_mut(*this, row.tab, row.side);
  if (!p || !p->panel || !p->host_root) return refresh();
  const view::explorer::ExplorerPanel& m = *p->panel;
  // Kind 1 is a folder and anything else a file. Files and folders are indexed separately, so the
  // index alone does not identify a row.
  const FileOrFolderId grabbed = row.kind == 1 ? FileOrFolderId{FolderId{row.index}} : FileOrFolderId{FileId{row.index}};
  std::vector<FileOrFolderId> ids;
  // Grabbing a selected row takes the whole selection. Grabbing one outside it takes that row
  // alone and leaves the selection as it is.
  if (m.is_selected(grabbed))
    ids = m.selected();
  else
    ids.push_back(grabbed);

  std::vector<DragEntry> entries;
  for (const FileOrFolderId& id : ids) {
    const fs::path& path = m.entry_path(id);
    entries.push_back({terminal_view::absolute_host_path(path), path, std::holds_alternative<FolderId>(id.value)});
  }
  // Done before the count is taken and the first entry is chosen, as both speak of what will
  // really be carried.
  entries = covering_entries(std::move(entries));

  GhostFacts facts;
  facts.icon = row.kind == 1 ? "icons/folder.svg" : "icons/file.svg";
  // The name is the grabbed row's even when covering_entries dropped that row: with sub,
  // sub/in.txt and a.txt selected and in.txt grabbed, the image says in.txt with a count of 2.
  facts.name = std::make_shared<const std::string>(m.entry_name(grabbed));
  facts.count = unsigned(entries.size());

  // A set, because a selected file is found once for itself and again under its selected folder.
  std::set<FileId> unsaved;
  for (const FileOrFolderId& id : ids)
    for (const auto& [file, path] : explorer_unsaved_under(row.tab, row.side, m.entry_path(id))) unsaved.insert(file);
  if (!unsaved.empty()) {
    std::vector<EditorFocus> files;
    for (FileId f : unsaved) files.push_back(EditorFocus{row.tab, row.side, f});
    // With save on focus loss the files are handed to auto_save and the drag goes on. Otherwise
    // the drag stops here and the files wait in pending_unsaved_drag.
    if (settings.snapshot().editor.save_on_focus_loss) {
      auto_save(std::move(files), false);
    } else {
      // Read before the braces below: their initializers run left to right, so files would already
      // be moved from when the count is needed.
      const size_t count = files.size();
      pending_unsaved_drag = UnsavedFiles{std::move(files), count, nullptr};
      if (window_) {
        toolkit::Window* w = window_;
        // The cancel is deferred so that it runs after the event that is still starting the drag.
        // The raw window pointer is used only while the root can still be upgraded.
        w->defer([self = weak_self, w] {
          if (self.upgrade()) w->cancel_drag();
        });
      }
      return refresh();
    }
  }

  std::optional<fs::path> source;
  // The first entry's volume stands for the whole drag. It is copied here because entries is moved
  // into the record below.
  if (!entries.empty()) source = entries.front().host;
  const std::array<std::optional<fs::path>, 2> folders = explorer_host_folders(row.tab);
  // Each recorded drag gets a higher ticket, and the look-up carries it along so that a late
  // answer can be told apart.
  const uint64_t ticket = ++drag_tickets;
  explorer_drag = ExplorerDrag{.origin = DragOrigin::FromPanel,
                               .source_side = row.side,
                               .volumes = std::nullopt,
                               .entries = std::move(entries),
                               .tab = row.tab,
                               .ticket = ticket,
                               .external = false};
  explorer_ghost.facts = std::move(facts);
  explorer_drag_look_up(ticket, std::move(source), folders);
  refresh();
}

// Records files dragged in from another program. Such a path serves as both host and provider
// path, and the folder flag stays false since it is not looked up here.
void UiRoot::explorer_drag_from_outside(app::TabId tab, std::vector<fs::path> paths) {
  if (paths.empty()) return;
  std::vector<DragEntry> entries;
  for (fs::path& p : paths)
    if (explorer_drag_takes(p)) entries.push_back({p, p, false});
  // When no path is worth taking, the drag recorded before stays untouched.
  if (entries.empty()) return;
  entries = covering_entries(std::move(entries));
  // The same files in the same tab keep their ticket and any volumes already found, so a repeated
  // call starts no new look-up. The order counts: a, b after b, a is a new drag.
  if (explorer_drag && explorer_drag->origin == DragOrigin::FromOutside && explorer_drag->tab == tab &&
      explorer_drag->entries.size() == entries.size() &&
      std::ranges::equal(explorer_drag->entries, entries,
                         [](const DragEntry& a, const DragEntry& b) { return a.host == b.host; }))
    return;
  std::optional<fs::path> source = entries.front().host;
  const std::array<std::optional<fs::path>, 2> folders = explorer_host_folders(tab);
  const uint64_t ticket = ++drag_tickets;
  // A target left from the former drag was judged for other files.
  explorer_drop_target.reset();
  explorer_ghost = {};
  explorer_drag = ExplorerDrag{.origin = DragOrigin::FromOutside,
                               .source_side = 0,
                               .volumes = std::nullopt,
                               .entries = std::move(entries),
                               .tab = tab,
                               .ticket = ticket,
                               .external = true};
  explorer_drag_look_up(ticket, std::move(source), folders);
}

// The result is indexed by side. A side without a listed panel or a host root stays empty, and its
// volume then counts as unknown.
std::array<std::optional<fs::path>, 2> UiRoot::explorer_host_folders(app::TabId tab) {
  std::array<std::optional<fs::path>, 2> out;
  for (uint8_t side = 0; side < 2; ++side) {
    const ExplorerPanel* p = explorer_panel_mut(*this, tab, side);
    if (!p || !p->panel || !p->host_root) continue;
    out[side] = terminal_view::absolute_host_path(p->panel->entry_path(FileOrFolderId{p->panel->cwd}));
  }
  return out;
}

// Asks for the three volumes in the background. The first lambda works on its own copies and
// touches nothing of the root; the second stores the answer, if its drag is still the recorded
// one.
void UiRoot::explorer_drag_look_up(uint64_t ticket, std::optional<fs::path> source,
                                   std::array<std::optional<fs::path>, 2> folders) {
  // When set, the probe answers in place of the local file system.
  auto probe = drag_volume_probe;
  app_->executor()
      .background<DragVolumes>(
          [source = std::move(source), folders = std::move(folders), probe](const base::CancellationToken&) {
            const auto volume = [&](const std::optional<fs::path>& p) -> std::optional<core::vfs::VolumeId> {
              if (!p) return std::nullopt;
              if (probe) return probe(*p);
              return core::vfs::LocalFs::arc()->volume(*p);
            };
            return DragVolumes{volume(source), {volume(folders[0]), volume(folders[1])}};
          },
          [self = weak_self, ticket](DragVolumes volumes) {
            // The window's root may be gone by the time the answer comes.
            auto root = self.upgrade();
            if (!root) return;
            UiRoot& r = root->get();
            // A newer drag began meanwhile: this answer is not its.
            if (!r.explorer_drag || r.explorer_drag->ticket != ticket) return;
            r.explorer_drag->volumes = volumes;
            if (!r.explorer_drag_active() || !r.explorer_drop_target) return;
            // The target under the pointer was judged with unknown volumes, so it is set again
            // with the same folder and mode. A plain drag of rows shown as a copy turns into a
            // move here if both volumes are equal.
            const ExplorerDropTarget t = *r.explorer_drop_target;
            r.explorer_drop_set(t.tab, t.side, t.folder, t.mode);
          })
      .detach();
}

// Hands out the host paths, each with its folder flag, for a drag leaving the window. Marking it
// external is a lasting change to the record: from then on Ctrl and Shift are ignored for it.
std::optional<std::vector<std::pair<fs::path, bool>>> UiRoot::explorer_drag_going_out() {
  if (!explorer_drag || explorer_drag->entries.empty()) return std::nullopt;
  explorer_drag->external = true;
  std::vector<std::pair<fs::path, bool>> out;
  for (const DragEntry& e : explorer_drag->entries) out.emplace_back(e.host, e.folder);
  return out;
}

}  // namespace quibra::ui
