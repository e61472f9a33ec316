// Replace All over files as the frame follows it: the running job polled
// until it ends and told, the watch over edits just sent, and the dialog
// over the window while a job runs or a plan waits.
#include <utility>

#include "base/utf8.h"
#include "toolkit/components/controls.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/modal_card.h"
#include "core/session/explorer.h"
#include "ui/frame/ui_root.h"
#include "ui/editing/find_replace.h"

namespace quibra::ui {

using namespace toolkit;

// Moves Replace All over files forward by one frame and then builds its dialog from the state that
// results. A finished job or a settled edit watch ends in drop_search_in_all_files, because counts
// made on the old contents no longer hold. The watch learns what a tab shows through
// held_revision, which reads either kind of tab by way of hosted_content. The steps that can clear
// the job or the plan come before the dialog flags, so flags and dialog agree within the frame.
void UiRoot::build_replace_overlays() {
  // A plan belongs to its tab.
  if (replace_all_plan && !state.tabs().index_of(replace_all_plan->tab)) replace_all_plan.reset();
  // Must come before the flags: a job that ends here clears replace_job, and the dialog goes in
  // the same frame.
  poll_replace_job();
  pump_replace_undo();
  watch_sent_edits();
  // The modal chain answers the dialog that shows.
  dialogs.replace_job = replace_job.has_value();
  // A running job hides a waiting plan. The condition mirrors the order of cases in
  // replace_dialog; change both together, or the modal chain answers a dialog that is not drawn.
  dialogs.replace_all_question = !replace_job && replace_all_plan && !replace_all_plan->started;
  overlays[static_cast<size_t>(OverlaySlot::ReplaceDialog)] = replace_dialog();
}

void UiRoot::poll_replace_job() {
  if (!replace_job) return;
  const find_replace::ReplaceProgress progress = replace_job->job->progress();
  if (progress.state == core::replace::ReplaceState::Running) {
    // Asks for another frame, as the job's progress is only seen by polling.
    multi_search_wake();
    return;
  }
  // Failures and tab are copied out before the reset, which destroys the job they come from.
  const std::vector<find_replace::ReplaceFailure> failures = replace_job->job->failures();
  const app::TabId tab = replace_job->tab;
  replace_job.reset();
  notify_user(Notice{.primary = std::nullopt,
                     .secondary = std::nullopt,
                     .kind = NoticeKind::General,
                     .tab = std::nullopt,
                     .message = find_replace::written_message(progress, failures),
                     .title = std::nullopt,
                     .sticky = false,
                     .level = find_replace::written_is_warning(progress, failures) ? NoticeLevel::Warning
                                                                                   : NoticeLevel::Info});
  // The results no longer match the files.
  drop_search_in_all_files(tab);
  refresh();
}

// Waits until no sent file still shows the revision its edit was made on. A file no longer held
// yields no revision, which differs from the base, so a closed tab does not keep the watch going.
void UiRoot::watch_sent_edits() {
  if (!edit_watch) return;
  for (const find_replace::EditWatch::Entry& e : edit_watch->entries)
    if (held_revision(edit_watch->tab, e.side, e.file) == e.base) {
      // Not shown yet: another frame comes, until the limit.
      if (now() - edit_watch->set < find_replace::kEditWatchLimit) {
        multi_search_wake();
        return;
      }
      // Past the limit one unchanged file ends the watch for all of them, and the search is
      // dropped just as if every edit had shown.
      break;
    }
  const app::TabId tab = edit_watch->tab;
  edit_watch.reset();
  // The counts are made again on the changed files.
  drop_search_in_all_files(tab);
  refresh();
}

// Forgets the tab's search over all files, in whichever map holds the tab; an id found in neither
// changes nothing.
void UiRoot::drop_search_in_all_files(app::TabId tab) {
  if (auto it = compare_tabs.find(tab); it != compare_tabs.end()) {
    it->second.multi_search.reset();
    it->second.scan_pending.reset();
  }
  // The explorer's walk starts again once its quiet time has passed.
  if (auto it = explorer_tabs.find(tab); it != explorer_tabs.end()) {
    it->second.multi_search.reset();
    it->second.search_key.reset();
  }
}

// Looks among the explorer tabs first, then the compare tabs. Gives nullopt for an unknown tab, a
// tab without a session, a side above 1 or a file whose content is not held.
std::optional<core::content::ContentSnapshot> UiRoot::hosted_content(app::TabId tab, uint8_t side,
                                                                     core::model::FileId file) const {
  if (auto ex = explorer_tabs.find(tab); ex != explorer_tabs.end()) {
    // The side is checked before it indexes the panels below.
    if (!ex->second.coordinator || side > 1) return std::nullopt;
    const auto snapshot = ex->second.coordinator->snapshot();
    const auto& contents = snapshot->panels[side].contents;
    const auto c = contents.find(file);
    if (c == contents.end()) return std::nullopt;
    // Returned by value: the reference into contents lasts only as long as the local snapshot.
    return c->second;
  }
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.handle || side > 1) return std::nullopt;
  return it->second.handle->snapshot()->content(core::model::SideId{side}, file);
}

std::optional<core::rope::FileContentRevision> UiRoot::held_revision(app::TabId tab, uint8_t side,
                                                                     core::model::FileId file) const {
  const std::optional<core::content::ContentSnapshot> content = hosted_content(tab, side, file);
  if (!content) return std::nullopt;
  return content->revision;
}

// Gives the progress card while a job runs, else the question for a plan not yet started, else an
// empty element that clears the slot.
AnyElement UiRoot::replace_dialog() {
  const Theme& theme = theme::global(window().app()).active;
  Window& w = window();
  // Neither dialog closes on a press beside it; only its buttons act.
  const modal_card::CardLook look{"replace-dialog", 460, rems(1), rems(0.75f)};
  if (replace_job) {
    const find_replace::ReplaceProgress progress = replace_job->job->progress();
    Div body = div().flex_col().gap(rems(0.75f));
    body.child(div().id("replace-job-progress").text_color(theme.colors.muted_foreground)
                   .child(find_replace::progress_line(progress)));
    std::string current;
    // Only the last part of the path is shown, made valid UTF-8 first because a file name may hold
    // other bytes.
    if (progress.current) current = base::to_valid_utf8(progress.current->filename().native());
    body.child(div().id("replace-job-file").text_color(theme.colors.muted_foreground).truncate().child(current));
    std::vector<AnyElement> buttons;
    buttons.push_back(modal_card::button(w, "replace-job-stop", "Stop", ButtonVariant::Secondary,
                                         [this] { replace_job_stop(); }));
    body.child(modal_card::button_row("replace-job-buttons", std::move(buttons), rems(0.5f)));
    return modal_card::frame(theme, look, "Replacing in files…", std::move(body), nullptr);
  }
  if (!replace_all_plan || replace_all_plan->started) return {};
  const find_replace::Question q = find_replace::question_for(*replace_all_plan, find_input.text(),
                                                             replace_input.text(),
                                                             settings.snapshot().editor.save_on_focus_loss);
  Div lines = div().id("replace-all-lines").flex_col().gap(rems(0.25f)).text_color(theme.colors.muted_foreground);
  // Starts at 1 because the first line becomes the card's title below; with no lines the loop does
  // nothing and the title is empty.
  for (size_t i = 1; i < q.lines.size(); ++i) lines.child(div().child(q.lines[i]));
  Div body = div().flex_col().gap(rems(0.75f));
  body.child(std::move(lines));
  std::vector<AnyElement> buttons;
  // Dropping the plan is all a cancel needs, since the question shows only before the plan has
  // started.
  buttons.push_back(modal_card::button(w, "replace-all-cancel", "Cancel", ButtonVariant::Secondary, [this] {
    replace_all_plan.reset();
    refresh();
  }));
  buttons.push_back(
      modal_card::button(w, "replace-all-go", q.title, ButtonVariant::Primary, [this] { replace_all_confirmed(); }));
  body.child(modal_card::button_row("replace-all-buttons", std::move(buttons), rems(0.5f)));
  return modal_card::frame(theme, look, q.lines.empty() ? std::string() : q.lines.front(), std::move(body), nullptr);
}

// Stopping asks the job to cancel; its end is told by the polling step.
void UiRoot::replace_job_stop() {
  trace_seam("replace job stop");
  if (replace_job) {
    replace_job->job->cancel();
    multi_search_wake();
  }
  // Takes the dialog out of the modal chain at once. The job itself stays, so the next build sets
  // the flag again if the job has not ended by then.
  dialogs.replace_job = false;
  refresh();
}

}  // namespace quibra::ui
