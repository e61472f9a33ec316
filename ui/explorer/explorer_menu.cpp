// The explorer's context menu: its lines from a snapshot of facts, the rows
// that carry them into the popup with key hints, opening it on a right click
// or from the keyboard, and what a chosen line does. Lines run registered
// commands on the active panel, so a menu line and its key do the same.
#include "ui/explorer/explorer_menu.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>

#include "app/explorer_roots.h"
#include "core/session/explorer.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/chrome/popup_rows.h"
#include "ui/chrome/tool_button.h"
#include "ui/editing/unsaved.h"
#include "ui/explorer/listing.h"
#include "ui/frame/ui_root.h"
#include "ui/places/place_rows.h"
#include "ui/terminal_view/terminal_view.h"
#include "view/explorer.h"

namespace quibra::ui {

namespace fs = std::filesystem;
using app::external_apps::Editor;
using core::model::FileId;
using core::model::FileOrFolderId;
using core::model::FolderId;
using KeyHints = std::map<std::string_view, toolkit::Keystroke, std::less<>>;

namespace explorer_menu {

namespace {

MenuLine action(std::string label, std::string_view command, bool enabled = true, bool destructive = false) {
  return MenuLine{MenuLine::Action{MenuAct::Command, command, std::move(label), enabled, destructive}};
}

// For lines that run no registered command. The command stays empty, so the line gets no key hint
// and element_key names it by its MenuAct.
MenuLine act(MenuAct a, std::string label, bool destructive = false) {
  return MenuLine{MenuLine::Action{a, {}, std::move(label), true, destructive}};
}

MenuLine toggle(std::string label, std::string_view command, bool checked) {
  return MenuLine{MenuLine::Toggle{std::move(label), command, checked}};
}

MenuLine separator() { return MenuLine{MenuLine::Separator{}}; }

struct EditorLine {
  Editor editor;
  std::string_view label;
  std::string_view command;
};
// Ties an installed editor to its label and command. An editor absent from this table adds no menu
// line, so a new one needs a row here as well as a registered command.
constexpr std::array<EditorLine, 3> kEditorLines{{
    {Editor::VsCode, "VS Code", "explorer.open_in.vscode"},
    {Editor::Cursor, "Cursor", "explorer.open_in.cursor"},
    {Editor::Zed, "Zed", "explorer.open_in.zed"},
}};

// The lines follow the order of the facts' editor list, not the order of the table.
void editor_lines(std::vector<MenuLine>& out, const MenuFacts& f) {
  for (Editor e : f.editors)
    for (const EditorLine& line : kEditorLines)
      if (line.editor == e) out.push_back(action(std::string(line.label), line.command));
}

// "Terminal", the editors, and for a file the default application.
MenuLine open_in(const MenuFacts& f, bool file) {
  std::vector<MenuLine> lines{action("Terminal", "explorer.open_in.terminal")};
  if (!f.editors.empty()) {
    lines.push_back(separator());
    editor_lines(lines, f);
  }
  if (file) {
    lines.push_back(separator());
    lines.push_back(action("Default App", "explorer.open_in.default_app"));
  }
  return MenuLine{MenuLine::Submenu{"Open In", std::move(lines)}};
}

// The four keys and the three groupings each show at most one check, as they compare against a
// single value. "Descending" is the inverse of the stored flag: ascending == false shows it
// checked.
MenuLine sort_by(const view::sort::SortConfig& s) {
  using view::sort::SortGrouping;
  using view::sort::SortKey;
  return MenuLine{MenuLine::Submenu{
      "Sort By",
      {toggle("Name", "view.sort.by_name", s.key == SortKey::Name),
       toggle("Size", "view.sort.by_size", s.key == SortKey::Size),
       toggle("Modified", "view.sort.by_modified", s.key == SortKey::Modified),
       toggle("Extension", "view.sort.by_extension", s.key == SortKey::Extension), separator(),
       toggle("Descending", "view.sort.descending", !s.ascending),
       toggle("Natural number order", "view.sort.natural_numbers", s.natural_numbers),
       toggle("Ignore case", "view.sort.ignore_case", s.case_insensitive), separator(),
       toggle("Folders first", "view.sort.folders_first", s.grouping == SortGrouping::FoldersFirst),
       toggle("Files first", "view.sort.files_first", s.grouping == SortGrouping::FilesFirst),
       toggle("Folders and files together", "view.sort.interleaved", s.grouping == SortGrouping::Interleaved)}}};
}

std::vector<MenuLine> create_group(const MenuFacts& f) {
  // Returning no lines is enough to hide the group, since assemble drops empty groups along with
  // their separators. In a writable place Paste stays visible and is merely disabled when the
  // clipboard holds no files.
  if (f.read_only_place) return {};
  return {action("New File\u2026", "explorer.new_file"), action("New Folder\u2026", "explorer.new_folder"),
          action("Paste Files\u2026", "explorer.paste", f.can_paste)};
}

// Builds the menu for one file or folder as a list of groups. Each group may end up empty or short
// depending on the facts, and assemble puts the separators in afterwards, so no branch here has to
// care about them.
std::vector<MenuLine> entry_menu(const MenuFacts& f) {
  const bool file = f.kind == MenuKind::File;
  const bool writable = !f.read_only_place;
  std::vector<std::vector<MenuLine>> groups;

  // The same command opens and closes, so only the label changes. "Close" needs a file whose
  // content is open inline and which is not an archive; a folder reads "Open" whatever open_inline
  // says.
  std::vector<MenuLine> open{action(file && f.open_inline && !f.is_archive ? "Close" : "Open", "explorer.open_entry")};
  if (f.kind == MenuKind::Folder) open.push_back(action("Open in New Tab", "explorer.open_in_new_tab"));
  if (f.repository) open.push_back(action("Open as Repository", "explorer.open_as_repository"));
  if (f.compare_label) open.push_back(action(*f.compare_label, "explorer.compare", f.compare_enabled));
  if (f.compare_with_folder_name)
    open.push_back(
        act(MenuAct::CompareWithFolder, fmt::format("Compare with Folder \u201c{}\u201d", *f.compare_with_folder_name)));
  groups.push_back(std::move(open));
  groups.push_back(unsaved_group(f.unsaved));

  std::vector<MenuLine> copy{action("Copy\u2026", "explorer.copy")};
  // Copy stands outside this check because it leaves its source untouched, so a read-only place
  // such as the inside of an archive still offers it, while the lines that alter the place are
  // left out.
  if (writable) {
    copy.push_back(action("Move\u2026", "explorer.move"));
    copy.push_back(action("Copy Beside\u2026", "explorer.copy_beside"));
    copy.push_back(action("Rename\u2026", "explorer.rename"));
    copy.push_back(action("Delete\u2026", "explorer.delete", true, true));
  }
  groups.push_back(std::move(copy));
  groups.push_back(create_group(f));

  std::vector<MenuLine> paths{action("Copy Path", "explorer.copy_path"),
                              action("Copy Relative Path", "explorer.copy_relative_path"),
                              action("Copy Name", "explorer.copy_name")};
  // These lines hand a path to programs outside the explorer, so they need entries that exist on
  // the host. Inside an archive or a revision they are absent, and the copy lines above remain.
  if (f.local_place) {
    paths.push_back(action("Show in File Manager", "explorer.reveal"));
    paths.push_back(open_in(f, file));
    paths.push_back(action("Insert Name in Terminal", "terminal.insert_name"));
    if (f.executable) paths.push_back(action("Run in Terminal", "terminal.run_file"));
  }
  groups.push_back(std::move(paths));

  std::vector<MenuLine> details{action(f.details_shown ? "Hide Details" : "Show Details", "item.details.toggle")};
  // Built by hand because act() makes lines that are enabled, and this one has to stay visible but
  // disabled while can_treat_as is false.
  if (file && !f.is_archive)
    details.push_back(MenuLine{MenuLine::Action{MenuAct::TreatAs, {}, "Treat As\u2026", f.can_treat_as, false}});
  groups.push_back(std::move(details));
  return assemble({}, std::move(groups));
}

std::vector<MenuLine> selection_menu(const MenuFacts& f) {
  const bool writable = !f.read_only_place;
  // One folder in the selection is enough to change the noun: two files and a folder read "Copy 3
  // items…", three files read "Copy 3 files…". The count covers files and folders together.
  const char* noun = f.folders > 0 ? "items" : "files";
  const unsigned n = f.count;
  std::vector<std::vector<MenuLine>> groups;
  std::vector<MenuLine> compare;
  if (f.compare_label) compare.push_back(action(*f.compare_label, "explorer.compare", f.compare_enabled));
  groups.push_back(std::move(compare));
  groups.push_back(unsaved_group(f.unsaved));
  std::vector<MenuLine> copy{action(fmt::format("Copy {} {}\u2026", n, noun), "explorer.copy")};
  if (writable) {
    copy.push_back(action(fmt::format("Move {} {}\u2026", n, noun), "explorer.move"));
    copy.push_back(action(fmt::format("Delete {} {}\u2026", n, noun), "explorer.delete", true, true));
  }
  groups.push_back(std::move(copy));
  std::vector<MenuLine> paths{action(fmt::format("Copy {} Paths", n), "explorer.copy_path"),
                              action(fmt::format("Copy {} Relative Paths", n), "explorer.copy_relative_path"),
                              action(fmt::format("Copy {} Names", n), "explorer.copy_name")};
  if (f.local_place) {
    paths.push_back(action("Show in File Manager", "explorer.reveal"));
    // A selection gets no Terminal line, so without editors the submenu would be empty and is left
    // out.
    if (!f.editors.empty()) {
      std::vector<MenuLine> editors;
      editor_lines(editors, f);
      paths.push_back(MenuLine{MenuLine::Submenu{"Open In", std::move(editors)}});
    }
  }
  groups.push_back(std::move(paths));
  return assemble({}, std::move(groups));
}

std::vector<MenuLine> folder_menu(const MenuFacts& f) {
  std::vector<std::vector<MenuLine>> groups;
  groups.push_back(create_group(f));
  std::vector<MenuLine> paths{action("Copy Path", "explorer.copy_path"), action("Copy Name", "explorer.copy_name")};
  if (f.local_place) {
    paths.push_back(action("Show in File Manager", "explorer.reveal"));
    std::vector<MenuLine> lines{action("Terminal", "explorer.open_in.terminal")};
    if (!f.editors.empty()) {
      lines.push_back(separator());
      editor_lines(lines, f);
    }
    paths.push_back(MenuLine{MenuLine::Submenu{"Open In", std::move(lines)}});
  }
  groups.push_back(std::move(paths));
  groups.push_back({sort_by(f.sort),
                    MenuLine{MenuLine::Submenu{"Columns",
                                               {toggle("Size", "editor.size_column.toggle", f.size_column),
                                                toggle("Modified", "editor.modified_column.toggle",
                                                       f.modified_column)}}},
                    action("Refresh", "session.refresh")});
  // The folder's name comes first and the read-only note second. menu_lines therefore adds no note
  // of its own to this menu, or it would show twice.
  std::vector<std::string> notes{f.folder_name};
  if (f.read_only_place) notes.push_back(fmt::format("Read-only: inside {}", *f.read_only_place));
  return assemble(notes, std::move(groups));
}

}  // namespace

// Gives the last part of a row's element id. The registered command serves where there is one; the
// other actions need fixed words, as their command is empty and their ids would otherwise
// coincide.
std::string_view element_key(MenuAct a, std::string_view command) {
  switch (a) {
    case MenuAct::Command: return command;
    case MenuAct::TreatAs: return "treat-as";
    case MenuAct::SaveUnsaved: return "save";
    case MenuAct::DiscardUnsaved: return "discard";
    case MenuAct::CompareWithFolder: return "compare-with-folder";
  }
  // Reached only by a value outside the listed enumerators; the switch itself has no default case.
  return command;
}

std::vector<MenuLine> unsaved_group(unsigned count) {
  // An empty group rather than disabled lines: with nothing unsaved the menu shows neither save
  // nor discard.
  if (count == 0) return {};
  auto [save, discard] = unsaved::unsaved_labels(count);
  return {act(MenuAct::SaveUnsaved, std::move(save)), act(MenuAct::DiscardUnsaved, std::move(discard), true)};
}

// Joins notes and groups into one list, with separators only between groups that have lines. One
// note and groups of 2, 0 and 1 lines give a heading, two lines, a separator and one line: five in
// total.
std::vector<MenuLine> assemble(const std::vector<std::string>& notes, std::vector<std::vector<MenuLine>> groups) {
  std::vector<MenuLine> out;
  for (const std::string& note : notes) out.push_back(MenuLine{MenuLine::Heading{note}});
  bool first = true;
  for (std::vector<MenuLine>& group : groups) {
    // Skipped before `first` is touched, so leading empty groups do not use it up and the menu
    // never opens with a separator.
    if (group.empty()) continue;
    if (!std::exchange(first, false)) out.push_back(separator());
    for (MenuLine& line : group) out.push_back(std::move(line));
  }
  return out;
}

// Space is decided first, so a click on empty space gets the folder menu whatever `several` says.
// Only then does a selection of two or more take precedence over the single entry.
std::vector<MenuLine> menu_lines(const MenuFacts& f) {
  std::vector<MenuLine> lines = f.kind == MenuKind::Space ? folder_menu(f)
                                : f.several                ? selection_menu(f)
                                                           : entry_menu(f);
  // The folder menu's notes are its own; the others carry the read-only note.
  if (f.kind != MenuKind::Space && f.read_only_place)
    lines.insert(lines.begin(), MenuLine{MenuLine::Heading{fmt::format("Read-only: inside {}", *f.read_only_place)}});
  return lines;
}

}  // namespace explorer_menu

namespace explorer_menu {

// What the rows of one menu share, its submenus included.
struct Rows {
  // Held weakly, so an open menu does not keep the UI root alive through its rows' handlers.
  toolkit::WeakEntity<UiRoot> root;
  app::TabId tab;
  uint8_t side = 0;
  std::optional<uint32_t> file;  // the file the menu was opened on, for Treat As
  // Kept so that the Treat As menu can open at the point where this one did.
  toolkit::Point at;
  // Shared and read-only: the hints are collected before the rows are built, and each row looks
  // its command up here.
  std::shared_ptr<const KeyHints> hints;
  RowLook look;

  // For side 0 and key "explorer.copy" this gives "explorer/0/menu/explorer.copy". The side in the
  // id keeps the rows of the two panels apart.
  std::string id(std::string_view key) const { return fmt::format("explorer/{}/menu/{}", side, key); }

  std::vector<toolkit::MenuItem> fill(const std::vector<MenuLine>& lines) const {
    std::vector<toolkit::MenuItem> rows;
    for (const MenuLine& line : lines) {
      // Each kind of line is handled at compile time, and the last branch is the submenu, which
      // calls fill again for its own lines. A new kind of line would land in that branch and has
      // to get its own before it.
      std::visit(
          [&](const auto& l) {
            using T = std::decay_t<decltype(l)>;
            if constexpr (std::is_same_v<T, MenuLine::Heading>) {
              toolkit::MenuItem item = look.heading(l.text);
              item.id = id("heading");
              rows.push_back(std::move(item));
            } else if constexpr (std::is_same_v<T, MenuLine::Separator>) {
              rows.push_back(toolkit::MenuItem::separator());
            } else if constexpr (std::is_same_v<T, MenuLine::Action>) {
              rows.push_back(row(line, l.label, l.enabled, l.destructive, RowCheck::None));
            } else if constexpr (std::is_same_v<T, MenuLine::Toggle>) {
              rows.push_back(row(line, l.label, true, false, l.checked ? RowCheck::Checked : RowCheck::Unchecked));
            } else {
              // The id is made from the title, lowercased and with spaces turned into dashes, so
              // "Open In" becomes "open-in". Renaming a submenu therefore changes its element id
              // too.
              std::string key = l.title;
              std::ranges::transform(key, key.begin(), [](char c) { return c == ' ' ? '-' : char(std::tolower(c)); });
              toolkit::MenuItem sub = toolkit::MenuItem::sub(id(key), l.title, fill(l.lines));
              // Its title drawn as the other rows' labels are, without a check column.
              sub.custom = look.row(l.title, std::nullopt, RowCheck::None, true, false, root, nullptr).custom;
              rows.push_back(std::move(sub));
            }
          },
          line.value);
    }
    return rows;
  }

  toolkit::MenuItem row(const MenuLine& line, const std::string& label, bool enabled, bool destructive,
                        RowCheck check) const {
    MenuAct a = MenuAct::Command;
    std::string_view command;
    if (const auto* action = std::get_if<MenuLine::Action>(&line.value)) {
      a = action->act;
      command = action->command;
    } else if (const auto* t = std::get_if<MenuLine::Toggle>(&line.value)) {
      command = t->command;
    }
    std::optional<toolkit::Keystroke> hint;
    // Only registered commands have keys. For the other actions the command is empty and the hint
    // stays unset.
    if (a == MenuAct::Command)
      if (auto it = hints->find(command); it != hints->end()) hint = it->second;
    toolkit::MenuItem item =
        look.row(label, hint, check, enabled, destructive, root,
                 [tab = tab, side = side, file = file, at = at, a, command](UiRoot& r) {
                   switch (a) {
                     case MenuAct::Command:
                       // A refused or unknown command shows nothing here.
                       (void)r.execute_command(ActionTriggerSource::Menu, command);
                       break;
                     case MenuAct::TreatAs:
                       // Set only when the menu was opened on a file, so the index is checked
                       // before it is dereferenced.
                       if (file) r.open_explorer_treat_as_menu(tab, side, *file, at);
                       break;
                     // The unsaved files are gathered again when the line is chosen, not when the
                     // menu opened, so the set can differ from the count in the label if the
                     // selection or the edits changed meanwhile.
                     case MenuAct::SaveUnsaved: r.save_files(r.explorer_selection_unsaved(tab, side)); break;
                     case MenuAct::DiscardUnsaved: r.ask_discard(r.explorer_selection_unsaved(tab, side)); break;
                     case MenuAct::CompareWithFolder: r.explorer_compare_with_folder(tab, side); break;
                   }
                   r.refresh();
                 });
    item.id = id(explorer_menu::element_key(a, command));
    return item;
  }
};

}  // namespace explorer_menu

namespace {

// Stricter than having a tree: the side must not be the closed one and the panel must be marked as
// shown. Callers may then dereference both the optional and its tree.
const ExplorerPanel* shown_panel(const ExplorerTabState& s, uint8_t side) {
  if (side > 1 || (s.panel_closed && s.closed_side == side)) return nullptr;
  const std::optional<ExplorerPanel>& p = s.panels[side];
  return p && p->panel && p->shown ? &*p : nullptr;
}

std::string panel_place_name(const ExplorerPanel& panel) {
  const fs::path root = panel.place.value_or(panel.panel->root_path);
  std::string name = place_rows::place_name(root);
  return name.empty() ? root.string() : name;
}

}  // namespace

// Takes one snapshot of what the menu depends on, so the line builders need no access to the UI.
// None means that the tab is unknown or the side shows no panel, and then no menu opens. `id` is
// an index into the side's files or folders according to `kind`, and Space does not use it.
std::optional<MenuFacts> UiRoot::explorer_menu_facts(app::TabId tab, uint8_t side, MenuKind kind, uint32_t id) {
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return std::nullopt;
  const ExplorerTabState& s = it->second;
  const ExplorerPanel* here = shown_panel(s, side);
  if (!here) return std::nullopt;
  const view::explorer::ExplorerPanel& p = *here->panel;
  MenuFacts f;
  f.kind = kind;
  f.can_paste = !clipboard_files().empty();
  if (kind != MenuKind::Space) f.unsaved = unsigned(explorer_selection_unsaved(tab, side).size());

  const std::optional<CompareOffer> offer = explorer_compare_offer(tab);
  // Null both without an offer and when the two entries lie in one panel, so the folder branch
  // below can test this pointer alone.
  const CompareOffer::AcrossPanels* across = offer ? std::get_if<CompareOffer::AcrossPanels>(&offer->value) : nullptr;
  const ExplorerPanel* there = shown_panel(s, uint8_t(1 - side));
  if (offer) {
    if (const auto* within = std::get_if<CompareOffer::WithinPanel>(&offer->value)) {
      // A compare inside one panel may belong to the side that was not clicked, so the names are
      // read from the panel the offer names and not from `here`.
      const view::explorer::ExplorerPanel& w = *s.panels[within->side]->panel;
      f.compare_label = fmt::format("Compare \u201c{}\u201d with \u201c{}\u201d", w.entry_name(within->first.entry),
                                    w.entry_name(within->second.entry));
    } else if (there) {
      // The label names the entry across from the clicked side: a menu on side 0 names the right
      // entry, one on side 1 the left.
      const CompareEntry& other = side == 0 ? across->right : across->left;
      f.compare_label = fmt::format("Compare with \u201c{}\u201d", there->panel->entry_name(other.entry));
    }
    // The line stays visible when a folder faces a file and is only disabled.
    f.compare_enabled = offer->left().is_folder() == offer->right().is_folder();
  }

  // A panel without a file system counts as read-only, so the lines that change files stay away
  // until one is there.
  const core::vfs::VfsCaps caps = here->vfs ? here->vfs->caps() : core::vfs::VfsCaps{.read_only = true};
  if (caps.read_only) f.read_only_place = panel_place_name(*here);

  if (kind != MenuKind::Space) {
    const std::vector<FileOrFolderId> selected = p.selected();
    f.count = unsigned(selected.size());
    f.folders = unsigned(std::ranges::count_if(
        selected, [](const FileOrFolderId& e) { return std::holds_alternative<FolderId>(e.value); }));
  }
  f.several = f.count >= 2;

  // The index is checked against the current listing. One past its end skips the branch and leaves
  // the facts about the file at their defaults.
  if (kind == MenuKind::File && id < p.side.files.size()) {
    const FileId file{id};
    const core::model::FileStat& stat = p.file(file);
    f.is_archive = app::explorer_roots::is_archive_name(stat.name);
    f.open_inline = p.content_open(file);
    f.details_shown = p.details.shows(FileOrFolderId{file});
    if (s.coordinator)
      if (const auto snapshot = s.coordinator->snapshot())
        f.can_treat_as = snapshot->panels[side].analyses.contains(file);
    f.executable = stat.executable;
  } else if (kind == MenuKind::Folder && id < p.side.folders.size()) {
    const FolderId folder{id};
    f.details_shown = p.details.shows(FileOrFolderId{folder});
    // The extra line compares the single selected folder with the folder open on the other side.
    // It is dropped when the offer already points at that folder, as the ordinary compare line
    // then says the same.
    if (f.count == 1 && across && there) {
      const CompareEntry& other = side == 0 ? across->right : across->left;
      const FileOrFolderId other_cwd{there->panel->cwd};
      if (other.entry != other_cwd) f.compare_with_folder_name = there->panel->entry_name(other_cwd);
    }
    // Repositories are looked up by absolute host path, so a folder in an archive or a revision is
    // never asked about.
    if (here->host_root) {
      const fs::path host = terminal_view::absolute_host_path(p.entry_path(FileOrFolderId{folder}));
      f.repository = repository_heads.of(host, std::chrono::steady_clock::now()).has_value();
    }
  }

  const ViewColumns columns = view_columns(tab);
  f.size_column = columns.size;
  f.modified_column = columns.modified;
  f.local_place = here->host_root;
  for (const auto& [editor, program] : app::external_apps::installed()) f.editors.push_back(editor);
  f.sort = here->sort;
  f.folder_name = p.entry_name(FileOrFolderId{p.cwd});
  return f;
}

// Walks the lines and their submenus and fills one flat map from command to key. Commands without
// a key get no entry, which is what row() takes as no hint.
void UiRoot::explorer_menu_keys(const std::vector<MenuLine>& lines, KeyHints& map) {
  for (const MenuLine& line : lines) {
    std::string_view command;
    if (const auto* a = std::get_if<MenuLine::Action>(&line.value); a && a->act == MenuAct::Command)
      command = a->command;
    else if (const auto* t = std::get_if<MenuLine::Toggle>(&line.value))
      command = t->command;
    else if (const auto* sub = std::get_if<MenuLine::Submenu>(&line.value))
      explorer_menu_keys(sub->lines, map);
    // Separators, headings, submenus and the actions without a command leave this empty. A command
    // already in the map is not looked up a second time.
    if (command.empty() || map.contains(command)) continue;
    if (std::optional<ToolbarTooltipSpec> spec = toolbar_command_tooltip(command); spec && spec->keystroke)
      map.emplace(command, *spec->keystroke);
  }
}

void UiRoot::open_explorer_menu(app::TabId tab, uint8_t side, MenuKind kind, uint32_t id, toolkit::Point at) {
  const std::optional<MenuFacts> facts = explorer_menu_facts(tab, side, kind, id);
  if (!facts) return;
  const std::vector<MenuLine> lines = explorer_menu::menu_lines(*facts);
  auto hints = std::make_shared<KeyHints>();
  // The hints must be complete before they are moved into Rows below, where they can only be read.
  explorer_menu_keys(lines, *hints);
  const float scale = static_cast<float>(settings.snapshot().font.scale) * effective_zoom();
  // Without a window there is no theme to read, so the rows fall back to a default look that still
  // gets the scale.
  const toolkit::Theme* theme = window_ ? &toolkit::theme::global(window_->app()).active : nullptr;
  RowLook look = theme ? RowLook::of(*theme, scale) : RowLook{};
  look.scale = scale;
  // Only a file menu passes its index on. A folder's index would name an unrelated file if Treat
  // As read it.
  const explorer_menu::Rows rows{weak_self, tab, side,
                  kind == MenuKind::File ? std::optional<uint32_t>(id) : std::nullopt,
                  at, std::move(hints), look};
  toolkit::PopupMenuLook menu_look;
  menu_look.scale = scale;
  // The inline file's own menu gives way: one explorer menu at a time.
  explorer_content_menu.reset();
  editor.menu_open = false;
  toolkit::PopupMenu menu(toolkit::ElementId(fmt::format("explorer/{}/menu", side)), rows.fill(lines), at, menu_look);
  // Focus is given while the menu is still a local, since the next call moves it into its slot.
  if (window_) menu.focus(*window_);
  show_popup_menu(PopupMenuSlot::Explorer, std::move(menu));
  explorer_menu_at = at;
  refresh();
}

void UiRoot::explorer_row_right_clicked(app::TabId tab, uint8_t side, uint32_t kind, uint32_t index,
                                        toolkit::Point at) {
  if (side > 1) return;
  if (window_) blur_typing_target(*window_);
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return;
  if (it->second.active_panel != side) {
    it->second.active_panel = side;
    refresh();
  }
  const FileOrFolderId entry = kind == 1 ? FileOrFolderId{FolderId{index}} : FileOrFolderId{FileId{index}};
  // A right click inside the selection keeps it, so the menu can act on several entries; one
  // outside selects just the clicked entry. This has to come before the menu opens, because its
  // facts and later its commands read the selection.
  if (ExplorerPanel* p = explorer_panel_mut(*this, tab, side); p && p->panel && !p->panel->is_selected(entry))
    p->panel->select(entry);
  open_explorer_menu(tab, side, kind == 1 ? MenuKind::Folder : MenuKind::File, index, at);
}

void UiRoot::explorer_space_right_clicked(app::TabId tab, uint8_t side, toolkit::Point at) {
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return;
  if (!shown_panel(it->second, side)) return;
  ExplorerPanel& panel = *it->second.panels[side];
  view::explorer::ExplorerPanel& p = *panel.panel;
  if (!panel.body_bounds || !p.rows) return;
  // Turns the click into a height within the whole listing and leaves when it falls on a row. With
  // the body at y 100, no scroll and 300 of rows, a click at 350 maps to 250 and is ignored, while
  // one at 450 maps to 350 and opens the menu.
  if (p.scroll_y + double(at.y - panel.body_bounds->origin.y) < p.rows->total()) return;
  if (window_) blur_typing_target(*window_);
  if (it->second.active_panel != side) it->second.active_panel = side;
  p.leave_content_focus();
  // Cleared before the menu opens, so that its commands do not act on entries selected earlier
  // while the menu speaks of the folder.
  p.clear_selection();
  refresh();
  open_explorer_menu(tab, side, MenuKind::Space, p.cwd.value, at);
}

// The keyboard's way to the same menu: it opens below the focused row, or below the last row for
// the folder itself when nothing has focus. While the content of an inline file has the focus it
// does nothing.
void UiRoot::explorer_show_menu() {
  const app::TabId tab = state.tabs().active_tab().id;
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return;
  const uint8_t side = it->second.active_panel == 1 ? 1 : 0;
  const ExplorerPanel* panel = shown_panel(it->second, side);
  if (!panel) return;
  const view::explorer::ExplorerPanel& p = *panel->panel;
  if (p.content_focus || !panel->body_bounds || !p.rows) return;
  const toolkit::Bounds& body = *panel->body_bounds;
  // Turns a height in the listing into a window position and clamps it to the body, so a row
  // scrolled out of view still gets a visible menu. With the body at y 100, 400 high and scrolled
  // by 200, a bottom of 260 gives 160 and one of 900 gives 500.
  const auto below = [&](double bottom) {
    return body.origin.y + float(std::clamp(bottom - p.scroll_y, 0.0, double(body.size.height)));
  };
  const float x = body.origin.x + 32;
  if (!p.focus) {
    // An empty listing puts the menu at the top of the body.
    const double last = p.rows->size() == 0 ? 0 : p.rows->total();
    open_explorer_menu(tab, side, MenuKind::Space, p.cwd.value, {x, below(last) + 4});
    return;
  }
  // The pair is the row's top and its height, so their sum below is its lower edge. A focused
  // entry with no row in the current listing opens no menu.
  const std::optional<std::pair<double, double>> row = p.rows->locate(*p.focus);
  if (!row) return;
  const bool folder = std::holds_alternative<FolderId>(p.focus->value);
  const uint32_t id = folder ? std::get<FolderId>(p.focus->value).value : std::get<FileId>(p.focus->value).value;
  open_explorer_menu(tab, side, folder ? MenuKind::Folder : MenuKind::File, id,
                     {x, below(row->first + row->second)});
}

}  // namespace quibra::ui
