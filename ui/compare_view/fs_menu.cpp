// Opening the file-operation menus on right clicks, turning their lines
// into popup rows with key hints, and doing what a chosen row says; the
// file section of an inline file's content menu.
#include <fmt/format.h>

#include <map>
#include <memory>

#include "toolkit/window.h"
#include "ui/chrome/tool_button.h"
#include "ui/compare_view/fs_ops.h"
#include "ui/editing/selection_actions.h"
#include "ui/editing/selection_elsewhere.h"
#include "ui/frame/ui_root.h"
#include "ui/repository/staging_menu.h"

namespace quibra::ui {

using app::TabId;
using core::model::FileId;
using core::model::SideId;
namespace code = selection_actions::code;
namespace fs = std::filesystem;

namespace {

using KeyHints = std::map<std::string_view, toolkit::Keystroke, std::less<>>;

// What the rows of one menu share, its submenus included.
struct FsRows {
  // Held weakly because a row's closure may run after the root is gone. The closure upgrades it on
  // the click and does nothing when that fails.
  toolkit::WeakEntity<UiRoot> root;
  TabId tab;
  // Filled before the rows are built and only read afterwards. The keys are views, so the command
  // texts of the lines must outlive the map. In open_fs_lines they do, since the lines are its own
  // parameter.
  std::shared_ptr<const KeyHints> hints;

  // Appends one popup row per line, in order, to the rows passed in. A submenu calls this again
  // with an empty list, so nested lines get the same ids, hints and closures as the top level.
  std::vector<toolkit::MenuItem> fill(std::vector<toolkit::MenuItem> rows, const std::vector<FsLine>& lines) const {
    for (const FsLine& line : lines) {
      std::visit(
          [&](const auto& l) {
            using T = std::decay_t<decltype(l)>;
            if constexpr (std::is_same_v<T, FsLine::Heading>) {
              rows.push_back(toolkit::MenuItem::label_row("fs-menu/heading", l.text));
            } else if constexpr (std::is_same_v<T, FsLine::Separator>) {
              rows.push_back(toolkit::MenuItem::separator());
            } else if constexpr (std::is_same_v<T, FsLine::Action>) {
              toolkit::MenuItem item = toolkit::MenuItem::row(fmt::format("fs-menu/{}", l.id), l.label,
                                                              chosen(FsAct(l.act)));
              if (l.command) hint(item, *l.command);
              // A line that isn't enabled still gets its row, greyed out, so the menu keeps its
              // shape.
              item.disabled = !l.enabled;
              rows.push_back(std::move(item));
            } else if constexpr (std::is_same_v<T, FsLine::Toggle>) {
              // A toggle carries no act of its own. Its command is wrapped in one, so a click
              // takes the same path through fs_menu_act as an action row. The check mark shows the
              // state at the time the lines were built.
              toolkit::MenuItem item = toolkit::MenuItem::row(
                  fmt::format("fs-menu/{}", l.id), std::string(l.label),
                  chosen(FsAct{FsAct::Command{std::string(l.command)}}));
              hint(item, l.command);
              item.checked = l.checked;
              rows.push_back(std::move(item));
            } else {
              rows.push_back(toolkit::MenuItem::sub(fmt::format("fs-menu/{}", l.title), std::string(l.title),
                                                    fill({}, l.lines)));
            }
          },
          line.value);
    }
    return rows;
  }

 private:
  void hint(toolkit::MenuItem& item, std::string_view command) const {
    // A command without a keystroke was never put in the map, so its row simply goes without a
    // hint.
    if (auto it = hints->find(command); it != hints->end()) item.key_hint = it->second;
  }
  std::function<void()> chosen(FsAct act) const {
    // Takes copies of the root handle, tab and act, because this struct is a local of
    // open_fs_lines and is gone by the time a row is clicked.
    return [root = root, tab = tab, act = std::move(act)] {
      auto r = root.upgrade();
      if (!r) return;
      r->get().fs_menu_act(tab, act);
      r->get().refresh();
    };
  }
};

constexpr size_t kFsSlot = static_cast<size_t>(PopupMenuSlot::FileOperations);

}  // namespace

void UiRoot::open_fs_menu(TabId tab, toolkit::Point at) { open_fs_lines(tab, fs_selection_lines(tab), at); }

void UiRoot::open_fs_lines(TabId tab, std::vector<FsLine> lines, toolkit::Point at) {
  // Comes before any state is touched, so a request with nothing to show leaves the other menus as
  // they were. fs_selection_lines returns no lines for an unknown tab.
  if (lines.empty()) return;
  // The editor's menu and a pending content menu request give way, so that two menus don't compete
  // for the same click.
  editor.menu_open = false;
  content_menu_request.reset();
  auto hints = std::make_shared<KeyHints>();
  // Looks up keystrokes only for the commands these lines use, those in submenus included. A
  // command with no tooltip or no keystroke is left out, and a repeated one keeps its first entry.
  for (std::string_view id : fs_ops::commands(lines))
    if (std::optional<ToolbarTooltipSpec> spec = toolbar_command_tooltip(id); spec && spec->keystroke)
      hints->emplace(id, *spec->keystroke);
  const FsRows rows{weak_self, tab, std::move(hints)};
  toolkit::PopupMenuLook look;
  // The menu follows both the font setting and the zoom: a font scale of 1.25 at a zoom of 2 gives
  // 2.5.
  look.scale = static_cast<float>(settings.snapshot().font.scale) * effective_zoom();
  toolkit::PopupMenu menu(toolkit::ElementId("fs-menu"), rows.fill({}, lines), at, look);
  if (window_) menu.focus(*window_);
  show_popup_menu(PopupMenuSlot::FileOperations, std::move(menu));
  // The slot's dismissal empties the menu; the place stays with it.
  fs_menu = FsMenuOpened{tab, at.x, at.y};
}

// The popup slot decides this, not fs_menu, which keeps the place even after the slot has been
// dismissed.
bool UiRoot::fs_menu_open() const { return popup_menus[kFsSlot].has_value(); }

// Clears the slot and the remembered place together, unlike a dismissal, which leaves the place
// behind.
void UiRoot::close_fs_menu() {
  popup_menus[kFsSlot].reset();
  fs_menu.reset();
}

// Works out which side's empty space was clicked, drops the row selection and opens that side's
// menu. It needs the body's measured geometry and does nothing without it.
void UiRoot::aligned_space_right_clicked(TabId tab, toolkit::Point at) {
  // A menu already open at this exact point is kept, so a second call for the same click doesn't
  // replace it. The coordinates are stored unchanged, so comparing floats for equality works here.
  if (fs_menu_open() && fs_menu && fs_menu->x == at.x && fs_menu->y == at.y) return;
  if (editor.menu_open || content_menu_request || image_diff_menu_anchor || compare_tabs.empty()) return;
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.body_probe || !*it->second.body_probe) return;
  const BodyProbe& probe = **it->second.body_probe;
  const float width = probe.body.size.width;
  if (width <= 0) return;
  const float dx = at.x - probe.body.origin.x;
  if (dx < 0 || dx > width) return;
  // The gap is taken off before halving. With a width of 1000 and a gap of 40 each column is 480
  // wide, so 480 still counts as left, while 481 and the gap itself count as right.
  const uint8_t side = dx <= (width - probe.gap) / 2 ? 0 : 1;
  // The space menu is about the side's top folder, so rows that stay selected would suggest the
  // wrong target.
  it->second.stage.aligned.clear_selection();
  refresh();
  open_fs_lines(tab, fs_space_lines(tab, side), at);
}

// Carries out the act of a clicked row, one branch per kind of act. The row's closure refreshes
// the root afterwards, so the branches don't.
void UiRoot::fs_menu_act(TabId tab, const FsAct& act) {
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, FsAct::SelectionAction>) {
          // Only the code travels with the row. What it applies to is settled at the click, not
          // when the menu was built.
          apply_selection_action_request(a.code);
        } else if constexpr (std::is_same_v<T, FsAct::Command>) {
          // A refusal or failure of a menu's command shows nothing.
          (void)execute_command(ActionTriggerSource::Menu, a.id);
        } else if constexpr (std::is_same_v<T, FsAct::Rename>) {
          begin_inline_rename(tab, a.this_side_only);
        } else if constexpr (std::is_same_v<T, FsAct::NewInFolder>) {
          open_name_dialog(tab, static_cast<uint8_t>(a.side.value),
                           a.folder ? FsNameKind::NewFolder : FsNameKind::NewFile,
                           a.parent.value, "");
        } else if constexpr (std::is_same_v<T, FsAct::Git>) {
          run_git_in_app(a.repository, a.args);
        } else if constexpr (std::is_same_v<T, FsAct::Paste>) {
          comparison_paste(tab, true, std::pair{a.side, a.folder});
        } else if constexpr (std::is_same_v<T, FsAct::CopyText>) {
          app_->platform().write_to_clipboard(toolkit::ClipboardItem{a.text, {}});
        } else if constexpr (std::is_same_v<T, FsAct::Reveal>) {
          // Without native services the click has no effect. A failed reveal goes to the log as a
          // warning and raises no notice.
          if (native_services)
            if (auto shown = native_services->reveal_path(a.path); !shown)
              log_quietly(NoticeLevel::Warning,
                          fmt::format("Couldn\u2019t show {} in the file manager: {}",
                                      selection_elsewhere::display_text(a.path), shown.error().message));
        } else if constexpr (std::is_same_v<T, FsAct::OpenIn>) {
          // An act without an editor name stands for the terminal row.
          if (!a.editor) return terminal_go_to(a.folder);
          const external_apps::Opened opened = open_external(*a.editor, {a.folder});
          // Prepared before the outcome is known but sent only in the two failure cases, so a
          // successful launch stays silent.
          Notice n = tab_notice(tab, "", NoticeLevel::Warning);
          n.kind = NoticeKind::OutsideApp;
          if (opened.kind == external_apps::Opened::Kind::NotInstalled) {
            n.message = fmt::format("{} is not installed.", *a.editor);
            notify_user(std::move(n));
          } else if (opened.kind == external_apps::Opened::Kind::Failed) {
            n.message = fmt::format("Couldn\u2019t open {}: {}", *a.editor, opened.error);
            notify_user(std::move(n));
          }
        } else if constexpr (std::is_same_v<T, FsAct::SaveUnsaved>) {
          // The unsaved files are gathered again here, so the set can differ from the count in the
          // row's label.
          save_files(selection_unsaved(tab));
        } else {
          // The last branch takes whatever kind is left, which is the discard row. A new kind of
          // act needs its own branch above, or it would end up asking to discard.
          ask_discard(selection_unsaved(tab));
        }
      },
      act.value);
}

// Builds the list in stages and returns what it has as soon as something needed is unavailable:
// first the three file requests, then staging rows for a worktree comparison, then the copy rows
// for a side with a host path.
std::vector<toolkit::MenuItem> UiRoot::fs_menu_items(TabId tab, uint8_t side, FileId file) {
  std::vector<toolkit::MenuItem> out;
  if (side > 1) return out;
  toolkit::WeakEntity<UiRoot> self = weak_self;
  // Every row closes the menus first, then acts.
  const auto row = [self](std::function<void(UiRoot&)> act) {
    return [self, act = std::move(act)] {
      auto r = self.upgrade();
      if (!r) return;
      UiRoot& root = r->get();
      // Closing has to come before the act, because a menu the act opens would otherwise be closed
      // again at once.
      root.close_fs_menu();
      root.editor.menu_open = false;
      root.content_menu_request.reset();
      act(root);
      root.refresh();
    };
  };
  const auto choice = [row, tab, side, file](FileMenuChoice c) {
    return row([tab, side, file, c](UiRoot& root) { root.request_file_menu_choice(tab, side, file, c); });
  };
  out.push_back(toolkit::MenuItem::row("fs-file-copy", side == 0 ? "Copy File to Right\u2026" : "Copy File to Left\u2026",
                                       choice(FileMenuChoice::Copy)));
  out.push_back(toolkit::MenuItem::row("fs-file-rename", "Rename File\u2026", choice(FileMenuChoice::Rename)));
  out.push_back(toolkit::MenuItem::row("fs-file-delete", "Delete File\u2026", choice(FileMenuChoice::Delete)));
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  // The id may not fit the current session, so it is checked before use. The three rows above
  // stay, as request_file_menu_choice looks the file up itself when it needs its name.
  if (!ready || file.index() >= ready->session->side(SideId{side}).files.size()) return out;
  const core::model::FileStat& stat = ready->session->side(SideId{side}).file(file);
  // A file without a parent lies directly in the side's root, so the path below it is just the
  // name. With a parent "src/a" and a name "b.txt" it becomes "src/a/b.txt".
  const fs::path below = stat.parent ? ready->session->folder_relative_path(SideId{side}, *stat.parent) : fs::path();
  if (const std::optional<WorktreeComparison> w = tab_worktree_comparison(tab)) {
    const std::vector<std::string> path{w->file_path(side, below / stat.name_bytes()).native()};
    for (const staging_menu::StagingWords* words : staging_menu::offered(*w))
      out.push_back(toolkit::MenuItem::row(
          fmt::format("staging-{}", words->id), std::string(words->entry),
          row([repository = w->root, args = staging_menu::argv(words->words, path)](UiRoot& root) {
            root.run_git_in_app(repository, args);
          })));
  }
  const std::optional<std::array<fs::path, 2>> roots = compare_tab_roots(tab);
  if (!roots) return out;
  // A side without a host path has nothing useful to copy, so the separator and copy rows are left
  // out together.
  const std::optional<fs::path> host = selection_elsewhere::host_roots(*roots)[side];
  if (!host) return out;
  const FileTexts texts = FileTexts::of(*host / below / stat.name_bytes(), *host);
  const auto copy = [row](std::string text) {
    return row([text = std::move(text)](UiRoot& root) {
      root.app_->platform().write_to_clipboard(toolkit::ClipboardItem{text, {}});
    });
  };
  out.push_back(toolkit::MenuItem::separator());
  out.push_back(toolkit::MenuItem::row("fs-file-copy-path", "Copy Path", copy(texts.path)));
  out.push_back(toolkit::MenuItem::row("fs-file-copy-relative-path", "Copy Relative Path", copy(texts.relative)));
  out.push_back(toolkit::MenuItem::row("fs-file-copy-name", "Copy Name", copy(texts.name)));
  return out;
}

void UiRoot::request_file_menu_choice(TabId tab, uint8_t side, FileId file, FileMenuChoice choice) {
  // Any side above 1 is treated as 1, the right one, which keeps the later lookups within the two
  // sides.
  const SideId s{side > 1 ? 1u : side};
  switch (choice) {
    case FileMenuChoice::Copy:
      // The items name the side the file is on, while the code names the side it goes to: a file
      // on side 0 is copied to the right.
      request_transfer(tab, s.value == 0 ? code::kCopyToRight : code::kCopyToLeft,
                       {selection_actions::SideItems{s, {core::model::FileOrFolderId{file}}}});
      return;
    case FileMenuChoice::Delete:
      request_transfer(tab, code::kDelete, {selection_actions::SideItems{s, {core::model::FileOrFolderId{file}}}});
      return;
    case FileMenuChoice::Rename: {
      // Renaming needs the current name to fill the dialog, so it needs a ready session that still
      // has this file. Otherwise no dialog opens.
      const std::optional<ReadyCompare> ready = ready_compare(tab);
      if (!ready || file.index() >= ready->session->side(s).files.size()) return;
      open_name_dialog(tab, static_cast<uint8_t>(s.value), FsNameKind::RenameFile, file.value,
                       ready->session->side(s).file(file).name);
      return;
    }
  }
}

}  // namespace quibra::ui
