// The questions a window asks before anything is lost: a tab's close or
// change of comparison, several tabs closed together, running transfers at
// quit, and discarding or dragging out unsaved files. Also the popup menus,
// which the same frame step places.
#include "fmt/format.h"
#include "toolkit/components/controls.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/chrome/visible_text.h"
#include "ui/frame/modal_card.h"
#include "ui/compare_view/text_measure.h"
#include "ui/frame/ui_root.h"
#include "ui/editing/unsaved.h"
#include "ui/transfers/texts.h"
#include "ui/shell/shell.h"
#include "ui/compare_tabs/session_model.h"
#include "ui/transfers/engine.h"
#include "view/explorer.h"

namespace quibra::ui {

using namespace toolkit;
using app::TabId;

namespace {

AnyElement question_button(Window& w, ElementId id, std::string label, ButtonVariant variant,
                           std::function<void()> act) {
  return modal_card::button(w, id, std::move(label), variant, std::move(act));
}
using modal_card::button_row;
using modal_card::CardLook;
AnyElement question_frame(const Theme& theme, const CardLook& look, std::string heading, Div body,
                          std::function<void()> outside) {
  return modal_card::frame(theme, look, std::move(heading), std::move(body), std::move(outside));
}

const Theme& theme_of_root(const UiRoot& r) { return theme::global(r.window().app()).active; }

}  // namespace

// The dialog overlays of the frame, in the order they are built: the
// theme picker, the command palette, the close question, the popup menus
// with the image diff menu, the tab overflow list, and the bulk close
// question. A pending close takes the close
// question over a pending retarget, whose question comes once that is
// answered.
void UiRoot::build_dialog_overlays() {
  // The slots have to be empty when this runs: the palette's and the close question's are written
  // just when something is asked, and the tests on close below read the slot.
  auto slot = [this](OverlaySlot s) -> AnyElement& { return overlays[static_cast<size_t>(s)]; };
  slot(OverlaySlot::ThemePicker) = theme_picker_dialog(*window_);
  if (dialogs.command_palette) slot(OverlaySlot::CommandPalette) = command_palette_dialog(*window_);
  AnyElement& close = slot(OverlaySlot::CloseQuestion);
  // close_confirm_dialog returns an empty element for a tab that is gone, so a stale request does
  // not block the next one. In order come a requested close, a pending retarget and a rebind; the
  // questions passed over keep their request.
  if (close_tab_request) close = close_confirm_dialog(*close_tab_request, false);
  if (!close && pending_retarget) close = close_confirm_dialog(pending_retarget->first, true);
  if (!close && rebind_question) close = close_confirm_dialog(*rebind_question, true);

  // The array's size is kPopupMenuSlots: a longer list does not compile, and a shorter one would
  // be padded with zero-valued pairs, which would write into the overlay slot numbered 0.
  static constexpr std::array<std::pair<PopupMenuSlot, OverlaySlot>, kPopupMenuSlots> kMenus{{
      {PopupMenuSlot::FileOperations, OverlaySlot::FileOperationsMenu},
      {PopupMenuSlot::SharedLine, OverlaySlot::SharedLineMenu},
      {PopupMenuSlot::RepositoryTreeDelete, OverlaySlot::RepositoryTreeDeleteMenu},
      {PopupMenuSlot::Explorer, OverlaySlot::ExplorerMenu},
      {PopupMenuSlot::StatusBar, OverlaySlot::StatusBarMenu},
      {PopupMenuSlot::BottomPanel, OverlaySlot::BottomPanelMenu},
      {PopupMenuSlot::TreatAs, OverlaySlot::TreatAsMenu},
  }};
  for (const auto& [menu, overlay] : kMenus) {
    slot(overlay) = popup_menu_overlay(menu, *window_);
    if (menu == PopupMenuSlot::FileOperations) slot(OverlaySlot::ImageDiffMenu) = image_diff_menu_overlay(*window_);
  }
  slot(OverlaySlot::TabOverflowList) = tab_overflow_overlay(*window_);
  slot(OverlaySlot::BulkCloseQuestion) = bulk_close_dialog();
}

// The overlays after the replace dialogs: the transfers' popover, dialog and
// quit question, the rename and new-entry dialog, one unsaved-edit question
// (the discard question first), then the profile, repository and terminal
// name prompts, and the fetch log.
void UiRoot::build_menu_and_prompt_overlays() {
  auto slot = [this](OverlaySlot s) -> AnyElement& { return overlays[static_cast<size_t>(s)]; };
  slot(OverlaySlot::TransfersPopover) = transfer_popover_overlay(*window_);
  slot(OverlaySlot::TransferConfirmation) = transfer_dialog_overlay(*window_);
  slot(OverlaySlot::QuitQuestion) = transfer_quit_dialog(*window_);
  settle_name_dialogs();
  slot(OverlaySlot::RenameDialog) = fs_rename_dialog();
  // Each question is built when the one before it gave nothing. The pending request behind a
  // question passed over is left as it is, so that question can show in a later frame.
  AnyElement unsaved = discard_dialog();
  if (!unsaved) unsaved = conflict_dialog();
  if (!unsaved) unsaved = unsaved_drag_dialog();
  slot(OverlaySlot::UnsavedEditQuestion) = std::move(unsaved);
  slot(OverlaySlot::ProfileNamePrompt) = profile_save_as_dialog();
  slot(OverlaySlot::RepositoryNamePrompt) = repo_name_dialog_element();
  slot(OverlaySlot::TerminalNamePrompt) = terminal_rename_dialog();
  // The window's clean-up, while the opener's flag says it shows.
  if (dialogs.repository_cleanup) slot(OverlaySlot::RepositoryCleanupDialog) = repo_delete_dialog_element(*window_);
  slot(OverlaySlot::FetchLogDialog) = fetch_log_dialog(*window_);
}

// --- the close question and the bulk close question ---

AnyElement UiRoot::close_confirm_dialog(TabId tab, bool retarget_mode) {
  if (!state.tabs().index_of(tab)) return {};
  Window& w = window();
  auto answer = [&](ElementId id, const char* label, ButtonVariant variant, std::function<void(UiRoot&)> act) {
    return question_button(w, id, label, variant, [this, act = std::move(act)] { act(*this); });
  };
  const char* message = retarget_mode ? "This tab has unsaved edits. Save them before changing the comparison?"
                                      : "This tab has unsaved edits. Save them before closing?";
  // A new session waiting for the tab goes again on Cancel; on Discard the
  // tab moves to it with its edits dropped.
  const bool rebinding = retarget_mode && rebind_question == tab && !(pending_retarget && pending_retarget->first == tab);
  // An answer settles this tab's requests only: another tab's retarget is
  // asked about next.
  auto cancel = [tab, rebinding](UiRoot& r) {
    if (r.pending_retarget && r.pending_retarget->first == tab) r.pending_retarget.reset();
    r.close_tab_request.reset();
    // rebinding holds when the tab is asked about a new session and has no retarget of its own
    // pending. If tab 3 has both, the retarget is answered first and the rebind request stays for
    // the next question.
    if (!rebinding) return;
    r.rebind_question.reset();
    if (auto it = r.compare_tabs.find(tab); it != r.compare_tabs.end() && it->second.model) {
      CompareTabState& s = it->second;
      s.model->drop_new_spawn(s.handle);
      // generation_seen is taken after the drop, so it holds the model's generation as
      // drop_new_spawn left it.
      s.generation_seen = s.model->generation();
    }
  };
  std::vector<AnyElement> buttons;
  buttons.push_back(answer("close-cancel", "Cancel", ButtonVariant::Secondary, cancel));
  buttons.push_back(answer("close-discard", retarget_mode ? "Discard and Change" : "Discard and Close",
                           ButtonVariant::Danger, [tab, rebinding](UiRoot& r) {
                             r.close_tab_request.reset();
                             // A rebind is not carried out here: the flag is left on the tab's
                             // follow state, and the handler returns before the close and the
                             // retarget below.
                             if (rebinding) {
                               r.rebind_question.reset();
                               if (auto it = r.compare_tabs.find(tab); it != r.compare_tabs.end())
                                 it->second.follow.rebind_discards = true;
                               return;
                             }
                             if (!r.pending_retarget || r.pending_retarget->first != tab) return (void)r.state.close_tab(tab);
                             // The request is taken out before retarget_by_user runs, so that call
                             // starts with no retarget pending and the link lives on in a local.
                             app::QuibraURI link = std::exchange(r.pending_retarget, std::nullopt)->second;
                             r.retarget_by_user(tab, link);
                           }));
  buttons.push_back(answer("close-save", retarget_mode ? "Save and Change" : "Save and Close", ButtonVariant::Primary,
                           [tab, rebinding](UiRoot& r) {
                             // rebind_saving is set before the saves start, so it is already up if
                             // they end within save_all_in_tab.
                             if (rebinding) {
                               r.rebind_question.reset();
                               if (auto it = r.compare_tabs.find(tab); it != r.compare_tabs.end())
                                 it->second.follow.rebind_saving = true;
                             }
                             r.save_all_in_tab(tab, true);
                           }));

  const Theme& theme = theme_of_root(*this);
  Div body = div().flex_col().gap(px(12));
  body.child(text(message));
  body.child(button_row("close-buttons", std::move(buttons), px(8)));
  // A press beside the card drops nothing: it cancels.
  WeakEntity<UiRoot> self = weak_self;
  // The width follows the zoom: 380 at a zoom of 1.5 makes the card 570 px wide. The press outside
  // runs the same cancel as the button, but reaches the root through a weak reference and does
  // nothing if it is gone.
  return question_frame(theme, {"close-question", 380 * effective_zoom(), px(8), px(12)}, "Unsaved changes",
                        std::move(body), [self, cancel] {
                          if (auto r = self.upgrade()) cancel(r->get());
                        });
}

AnyElement UiRoot::bulk_close_dialog() {
  if (!bulk_close || bulk_close->empty()) return {};
  Div titles = div().id("bulk-close-tabs").flex_col().gap(rems(0.25f))
                   .text_color(theme_of_root(*this).colors.muted_foreground);
  // The heading counts the tabs that still exist: three asked about with one closed since gives "2
  // tabs have unsaved changes".
  size_t live = 0;
  // Tabs closed meanwhile are left out.
  for (TabId tab : *bulk_close)
    if (auto i = state.tabs().index_of(tab)) {
      titles.child(text("\u2022 " + visible_text::for_display(state.tabs().tabs()[*i].title(), true)));
      ++live;
    }
  std::string heading =
      live == 1 ? std::string("1 tab has unsaved changes") : fmt::format("{} tabs have unsaved changes", live);
  Window& w = window();
  std::vector<AnyElement> buttons;
  buttons.push_back(question_button(w, "bulk-close-cancel", "Cancel", ButtonVariant::Secondary,
                                    [this] { answer_bulk_close(BulkCloseAnswer::Cancel); }));
  buttons.push_back(question_button(w, "bulk-close-discard", "Discard and Close", ButtonVariant::Danger,
                                    [this] { answer_bulk_close(BulkCloseAnswer::Discard); }));
  buttons.push_back(question_button(w, "bulk-close-save", "Save All and Close", ButtonVariant::Primary,
                                    [this] { answer_bulk_close(BulkCloseAnswer::SaveAll); }));
  Div body = div().flex_col().gap(rems(0.75f));
  body.child(std::move(titles));
  body.child(button_row("bulk-close-buttons", std::move(buttons), rems(0.5f)));
  WeakEntity<UiRoot> self = weak_self;
  return question_frame(theme_of_root(*this), {"bulk-close-question", 420 * effective_zoom(), rems(1), rems(0.75f)},
                        std::move(heading), std::move(body), [self] {
                          if (auto r = self.upgrade()) r->get().answer_bulk_close(BulkCloseAnswer::Cancel);
                        });
}

void UiRoot::answer_bulk_close(BulkCloseAnswer answer) {
  // The request and both flags are taken out before anything is closed or saved, so the card is
  // gone at the next frame and a later question does not inherit the follow-up of this one.
  std::vector<TabId> tabs = bulk_close.value_or(std::vector<TabId>{});
  bulk_close.reset();
  const bool closes_window = std::exchange(bulk_close_closes_window, false);
  const bool continues_quit = std::exchange(bulk_close_continues_quit, false);
  refresh();
  // Cancel withdraws the close or the quit that asked.
  if (answer == BulkCloseAnswer::Cancel) return;
  // go_on keeps the application pointer and the window id instead of this, because it may run from
  // a save callback after the root has gone.
  Application* app = app_;
  const WindowId id = window_id_;
  // At most one follow-up runs, and a quit goes before closing the window. Both are handed to the
  // platform's post, and the window is looked up again by its id when the task runs. A bulk close
  // with neither flag ends without a follow-up.
  auto go_on = [app, id, continues_quit, closes_window] {
    if (continues_quit)
      app->platform().post([app] {
        if (auto sh = AppShell::of(app->app())) sh->get().request_quit();
      });
    else if (closes_window)
      app->platform().post([app, id] {
        if (app->window(id)) app->request_close(id);
      });
  };
  if (answer == BulkCloseAnswer::Discard) {
    // A tab closed while the question was up is skipped. The others are closed directly, with no
    // save before it.
    for (TabId tab : tabs)
      if (state.tabs().index_of(tab)) state.close_tab(tab);
    return go_on();
  }
  // A plain bulk close has no quit or window waiting on it, so the tabs are saved and closed
  // without waiting for one another.
  if (!continues_quit && !closes_window) {
    for (TabId tab : tabs)
      if (state.tabs().index_of(tab)) save_all_in_tab(tab, true);
    return;
  }
  // The question held every unsaved tab of the window: the quit or the close
  // goes on once all of them are saved, not while saves still run (the window
  // would ask again). A failed save drops it and keeps its tab, with its
  // notice; the tabs that were saved close. Without a way to hear the end of
  // the saves the tabs are saved and closed one by one, and the follow-up is
  // dropped rather than run early.
  if (!editing.auto_save_all) {
    for (TabId tab : tabs)
      if (state.tabs().index_of(tab)) save_all_in_tab(tab, true);
    return;
  }
  WeakEntity<UiRoot> self = weak_self;
  editing.auto_save_all([self, tabs, go_on](bool saved) {
    // A full save goes on even if the root is gone, as go_on does not need it. After a failure the
    // root is needed to tell which tabs have no unsaved files left: with A saved and B failed, A
    // closes and B stays open.
    if (saved) return go_on();
    auto r = self.upgrade();
    if (!r) return;
    for (TabId tab : tabs)
      if (r->get().state.tabs().index_of(tab) && r->get().tab_unsaved_files(tab).empty()) r->get().state.close_tab(tab);
    r->get().refresh();
  });
}

// --- running transfers at quit ---

AnyElement UiRoot::transfer_quit_dialog(Window& window) {
  if (!transfer_quit_asked) return {};
  // One snapshot for the whole card.
  const core::transfer::TransferSnapshot snapshot = shell->transfer_engine.snapshot();
  std::vector<const core::transfer::JobSnapshot*> running;
  // Jobs that had already ended when the card was built. The set goes with the answer to
  // quit_when_done, and it is gathered anew whenever the card is rebuilt.
  std::set<core::transfer::JobId> ended;
  for (const core::transfer::JobSnapshot& job : snapshot.jobs)
    if (transfers::has_not_ended(job))
      running.push_back(&job);
    else
      ended.insert(job.id);
  // The flag stays for an answer; the card goes once nothing runs.
  if (running.empty()) return {};
  // The windows redraw as the jobs move on and end.
  shell->watch_transfers();

  const Theme& theme = theme::global(window.app()).active;
  std::string heading =
      running.size() == 1 ? std::string("A job is still running") : fmt::format("{} jobs are still running", running.size());
  Div body = div().flex_col().gap(rems(0.75f));
  Div rows = div().id("transfer-quit-jobs").flex_col().gap(px(4)).text_color(theme.colors.muted_foreground);
  for (const core::transfer::JobSnapshot* job : running) {
    // Joins the parts with a separator between them and none in front: "a" and "b" give "a · b".
    std::string parts;
    for (const std::string& part : transfers::progress_parts(*job, false, 0))
      parts += (parts.empty() ? "" : " · ") + part;
    rows.child(text(fmt::format("{} — {}", job->label, parts)));
  }
  body.child(std::move(rows));
  body.child(text("Stopping keeps every file already copied and leaves nothing half written.")
                 .text_color(theme.colors.muted_foreground));
  // Makes one handler per answer, each with its own copy of ended, since the set is local to this
  // call. WhenDone is the answer that reads it.
  auto answer = [this, ended](TransferQuitAnswer a) { return [this, ended, a] { answer_transfer_quit(a, ended); }; };
  std::vector<AnyElement> buttons;
  buttons.push_back(question_button(window, "transfer-quit-stop", "Stop and Quit", ButtonVariant::Danger,
                                    answer(TransferQuitAnswer::Stop)));
  buttons.push_back(question_button(window, "transfer-quit-when-done", "Quit When Done", ButtonVariant::Secondary,
                                    answer(TransferQuitAnswer::WhenDone)));
  buttons.push_back(question_button(window, "transfer-quit-keep", "Keep Running", ButtonVariant::Primary,
                                    answer(TransferQuitAnswer::Keep)));
  body.child(button_row("transfer-quit-buttons", std::move(buttons), rems(0.5f)));
  WeakEntity<UiRoot> self = weak_self;
  return question_frame(theme, {"transfer-quit-card", 420 * effective_zoom(), rems(1), rems(0.75f)},
                        std::move(heading), std::move(body), [self] {
                          // A press outside counts as Keep, the answer that withdraws the quit.
                          // Keep ignores the set, so an empty one will do.
                          if (auto r = self.upgrade()) r->get().answer_transfer_quit(TransferQuitAnswer::Keep, {});
                        });
}

void UiRoot::answer_transfer_quit(TransferQuitAnswer answer, std::set<core::transfer::JobId> ended) {
  transfer_quit_asked = false;
  refresh();
  AppShell& sh = shell.get();
  switch (answer) {
    case TransferQuitAnswer::Keep:
      sh.withdraw_quit();
      return;
    case TransferQuitAnswer::WhenDone: {
      sh.quit_when_done(std::move(ended));
      // The windows step aside while the jobs finish.
      Application* app = app_;
      // The minimizing is deferred, and the work looks up the shell and each window again when it
      // runs, skipping windows that have gone. It captures app alone, so it does not depend on
      // this root.
      window_->defer([app] {
        if (auto s = AppShell::of(app->app()))
          for (const WindowEntry& e : s->get().windows)
            if (Window* w = app->window(e.window)) w->platform_window().minimize();
      });
      return;
    }
    case TransferQuitAnswer::Stop:
      sh.stop_and_quit();
      return;
  }
}

// --- unsaved edits ---

AnyElement UiRoot::unsaved_question(std::string heading, std::string line, std::vector<AnyElement> buttons,
                                    std::function<void()> cancel) {
  // Shared by the discard, conflict and drag questions. They use the same element ids, which works
  // because build_menu_and_prompt_overlays puts at most one of them in its slot. cancel answers a
  // press outside; a Cancel button has to be among the buttons given.
  const Theme& theme = theme_of_root(*this);
  Div body = div().flex_col().gap(rems(0.75f));
  body.child(text(std::move(line)).text_color(theme.colors.muted_foreground));
  body.child(button_row("unsaved-buttons", std::move(buttons), rems(0.5f)));
  return question_frame(theme, {"unsaved-question", 400 * effective_zoom(), rems(1), rems(0.75f)}, std::move(heading),
                        std::move(body), std::move(cancel));
}

// Gives the file's name for a heading, or nullopt when it cannot be found, in which case the
// discard and conflict questions use wording without a name. A tab in explorer_tabs is answered
// from its panel alone; other tabs go through their ready comparison.
std::optional<std::string> UiRoot::unsaved_file_name(const EditorFocus& file) const {
  if (auto ex = explorer_tabs.find(file.tab); ex != explorer_tabs.end()) {
    // The side serves as an index into panels, so it is checked before the access; 0 and 1 pass.
    if (file.side > 1) return std::nullopt;
    const std::optional<ExplorerPanel>& p = ex->second.panels[file.side];
    if (!p || !p->panel || file.file.index() >= p->panel->file_paths.size()) return std::nullopt;
    std::string name = core::vfs::lossy_text(p->panel->file_paths[file.file.index()].filename().native());
    if (name.empty()) return std::nullopt;
    return name;
  }
  std::optional<ReadyCompare> ready = ready_compare(file.tab);
  if (!ready || !ready->session || file.side > 1) return std::nullopt;
  const core::model::SessionSide& side = ready->session->side(core::model::SideId{file.side});
  if (file.file.value >= side.files.size()) return std::nullopt;
  const std::string& name = side.file(file.file).name;
  if (name.empty()) return std::nullopt;
  return name;
}

AnyElement UiRoot::discard_dialog() {
  if (!pending_discard) return {};
  const UnsavedFiles& asked = *pending_discard;
  std::string heading, line;
  // count decides the wording, and files is looked at just for a name. With count 1 and no files,
  // or a file whose name is not found, the heading is plain "Discard changes?".
  if (asked.count == 1) {
    std::optional<std::string> name;
    if (!asked.files.empty()) name = unsaved_file_name(asked.files.front());
    heading = name ? fmt::format("Discard changes to “{}”?", truncate_middle(*name, 40)) : "Discard changes?";
    line = "The file goes back to what is on disk. The unsaved edits cannot be recovered.";
  } else {
    heading = fmt::format("Discard changes in {} files?", asked.count);
    line = "The files go back to what is on disk. The unsaved edits cannot be recovered.";
  }
  WeakEntity<UiRoot> self = weak_self;
  // Used twice, by the Cancel button and by a press outside. It drops the request, which takes the
  // card away at the next frame.
  auto cancel = [self] {
    auto r = self.upgrade();
    if (!r) return;
    r->get().pending_discard.reset();
    r->get().refresh();
  };
  Window& w = window();
  std::vector<AnyElement> buttons;
  buttons.push_back(question_button(w, "discard-cancel", "Cancel", ButtonVariant::Secondary, cancel));
  // Unlike Cancel, this leaves pending_discard set when it calls confirm_discard, as the drag
  // question's discard does as well.
  buttons.push_back(question_button(w, "discard-confirm", "Discard", ButtonVariant::Danger, [self] {
    if (auto r = self.upgrade()) r->get().confirm_discard();
  }));
  return unsaved_question(std::move(heading), std::move(line), std::move(buttons), cancel);
}

AnyElement UiRoot::conflict_dialog() {
  if (!pending_conflict) return {};
  const std::vector<EditorFocus>& files = pending_conflict->files;
  std::string heading, line;
  if (files.size() == 1) {
    const std::optional<std::string> name = unsaved_file_name(files.front());
    heading = name ? fmt::format("“{}” changed on disk", truncate_middle(*name, 40)) : "The file changed on disk";
    line = "It changed on disk while it had unsaved edits. Overwrite replaces the file on disk with your version; "
           "Discard drops your edits and loads the file from disk.";
  } else {
    heading = fmt::format("{} files changed on disk", files.size());
    line = "They changed on disk while they had unsaved edits. Overwrite replaces the files on disk with your "
           "versions; Discard drops your edits and loads the files from disk.";
  }
  WeakEntity<UiRoot> self = weak_self;
  // Turns a member function into a handler that holds the root weakly, so the three buttons and
  // the press outside share one path. The handler itself does not touch pending_conflict.
  auto act = [self](void (UiRoot::*what)()) {
    return [self, what] {
      if (auto r = self.upgrade()) (r->get().*what)();
    };
  };
  Window& w = window();
  std::vector<AnyElement> buttons;
  buttons.push_back(question_button(w, "conflict-cancel", "Cancel", ButtonVariant::Secondary, act(&UiRoot::conflict_cancel)));
  buttons.push_back(
      question_button(w, "conflict-discard", "Discard My Edits", ButtonVariant::Danger, act(&UiRoot::conflict_discard)));
  buttons.push_back(
      question_button(w, "conflict-overwrite", "Overwrite", ButtonVariant::Primary, act(&UiRoot::conflict_overwrite)));
  return unsaved_question(std::move(heading), std::move(line), std::move(buttons), act(&UiRoot::conflict_cancel));
}

AnyElement UiRoot::unsaved_drag_dialog() {
  if (!pending_unsaved_drag) return {};
  const UnsavedFiles& asked = *pending_unsaved_drag;
  std::string name;
  // The name stays empty for several files and for one whose name is not found; unsaved_drag_asks
  // gets it with the count and returns both texts.
  if (asked.count == 1 && !asked.files.empty()) name = unsaved_file_name(asked.files.front()).value_or("");
  auto [heading, line] = unsaved::unsaved_drag_asks(name, asked.count);
  WeakEntity<UiRoot> self = weak_self;
  auto cancel = [self] {
    auto r = self.upgrade();
    if (!r) return;
    r->get().pending_unsaved_drag.reset();
    r->get().refresh();
  };
  Window& w = window();
  std::vector<AnyElement> buttons;
  buttons.push_back(question_button(w, "unsaved-drag-cancel", "Cancel", ButtonVariant::Secondary, cancel));
  buttons.push_back(question_button(w, "unsaved-drag-discard", "Discard Changes", ButtonVariant::Danger, [self] {
    auto r = self.upgrade();
    if (!r) return;
    UiRoot& root = r->get();
    // Taking the request out makes a second press find nothing and return.
    std::optional<UnsavedFiles> dragged = std::exchange(root.pending_unsaved_drag, std::nullopt);
    if (!dragged) return;
    // The files are handed to the discard path and confirmed in the same handler, so no frame in
    // between can ask a second question. The drag's proceed is not passed on, so the discard does
    // not continue the drag.
    root.pending_discard = UnsavedFiles{dragged->files, dragged->count, nullptr};
    root.confirm_discard();
  }));
  buttons.push_back(question_button(w, "unsaved-drag-save", "Save", ButtonVariant::Primary, [self] {
    if (auto r = self.upgrade()) r->get().unsaved_drag_save();
  }));
  return unsaved_question(std::move(heading), std::move(line), std::move(buttons), cancel);
}

void UiRoot::unsaved_drag_save() {
  dialogs.unsaved_drag_question = false;
  // Taken out before the saving starts, so the question goes away while the saves run and another
  // press finds nothing.
  std::optional<UnsavedFiles> dragged = std::exchange(pending_unsaved_drag, std::nullopt);
  trace_seam("unsaved drag save");
  refresh();
  if (!dragged) return;
  // The drag goes on only once its files are on disk.
  if (!editing.save_files) return save_files(dragged->files);
  // proceed moves into the callback, because dragged ends with this function and the saves may end
  // later. A failed save does not call proceed, and the drag ends there.
  editing.save_files(dragged->files, [proceed = std::move(dragged->proceed)](bool saved) {
    if (saved && proceed) proceed();
  });
}

// --- popup menus and the tab overflow list ---

void UiRoot::show_popup_menu(PopupMenuSlot slot, PopupMenu menu) {
  WeakEntity<UiRoot> self = weak_self;
  const size_t index = static_cast<size_t>(slot);
  // The model's address tells this menu from a later one. If menu B has replaced A in the slot,
  // A's dismissal compares its address with B's, finds them different and leaves B open. This
  // needs the model to keep its address when the menu is moved into the slot below.
  menu.on_dismissed([self, index, model = &menu.model()](MenuDismissReason) {
    auto r = self.upgrade();
    if (!r) return;
    // A menu opened meanwhile in the same slot stays.
    std::optional<PopupMenu>& held = r->get().popup_menus[index];
    if (held && &held->model() == model) held.reset();
    r->get().refresh();
  });
  // The move comes after on_dismissed is hooked up, since menu is not to be used once moved from.
  // A menu already in the slot is replaced.
  popup_menus[index] = std::move(menu);
  refresh();
}

AnyElement UiRoot::popup_menu_overlay(PopupMenuSlot slot, Window& window) {
  // An empty slot gives an empty element, which build_dialog_overlays stores as it stands, so a
  // dismissed menu's overlay clears at the next build.
  std::optional<PopupMenu>& menu = popup_menus[static_cast<size_t>(slot)];
  if (!menu) return {};
  // The menu keeps itself 8 px inside the window and draws in the deferred
  // layer, above the content.
  return menu->render(window);
}

}  // namespace quibra::ui
