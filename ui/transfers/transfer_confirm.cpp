// Answering the transfer dialog: cancel drops it; confirm writes the choices
// into the plans and hands them on by the tab's kind, after saving the
// unsaved sources first when the user chose so. A save that fails copies
// nothing.
#include <fmt/format.h>

#include "ui/frame/ui_root.h"
#include "ui/transfers/transfer_dialog.h"

namespace quibra::ui {

using core::coordinator::handle::SessionCmd;
using core::coordinator::handle::TrySent;
using core::coordinator::plan::JobPlan;
using core::model::SideId;
using core::transfer::CopySpec;

namespace {

constexpr std::chrono::seconds kSaveLimit{60};
constexpr std::chrono::milliseconds kSavedCheckGap{30};
constexpr int kSavedChecks = 100;

Notice copy_notice(app::TabId tab, std::string text, NoticeLevel level) {
  Notice n = tab_notice(tab, std::move(text), level);
  n.kind = NoticeKind::FileOperation;
  return n;
}

}  // namespace

// Clears the dialog and the flag that shows it together, since the two must agree. The plans go
// with the dialog, so nothing has been started or saved at this point.
void UiRoot::transfer_dialog_cancel() {
  trace_seam("transfer cancel");
  transfer_dialog.reset();
  dialogs.transfer_confirmation = false;
  refresh();
}

void UiRoot::transfer_dialog_confirm() {
  trace_seam("transfer confirm");
  // The flag can be up with no dialog behind it. Lowering it here keeps an empty confirmation from
  // staying on screen.
  if (!transfer_dialog) {
    dialogs.transfer_confirmation = false;
    return refresh();
  }
  const TypedAnswer typed = transfer_typed_plan();
  // Confirming waits for the re-plan of what is typed now.
  if (typed.pending) return;
  const auto* result = typed.result();
  // A typed destination that could not be planned leaves the dialog open, so the answer can be
  // corrected. No result at all means the dialog's own plans stand.
  if (result && !*result) return;
  TransferDialog& d = *transfer_dialog;
  // A delete whose every plan would remove nothing has no work to start, so the dialog stays until
  // discarding unsaved edits is chosen. An empty plan list is let through, because all_of is true
  // for it.
  if (d.kind == TransferKind::Deleting && !d.discard_unsaved && !d.plans.empty() &&
      std::ranges::all_of(d.plans, [](const JobPlan& p) { return p.deletes_nothing(); }))
    return;
  // Gathered while the dialog is still in place: the destination text lives in its input field,
  // and `d` dangles once the dialog is reset below.
  std::vector<EditorFocus> to_save;
  std::optional<std::string> typed_text;
  if (d.save_first && d.kind == TransferKind::Copying) {
    to_save = transfer_unsaved(typed);
    if (d.destination_field && result) typed_text = d.destination_field->input.text();
  }
  // Taken out and closed before any work starts, so a second confirm finds no dialog and cannot
  // start the same plans twice.
  TransferDialog taken = std::move(*transfer_dialog);
  transfer_dialog.reset();
  dialogs.transfer_confirmation = false;
  // The typed destination replaces the whole plan list with its single plan, while the other
  // choices in the dialog still apply to it.
  if (result) {
    taken.plans.clear();
    taken.plans.push_back((*result)->plan);
  }
  const app::TabId tab = taken.tab;
  // These are read out first because confirmed() consumes the dialog. A later re-plan needs them
  // again.
  const bool explorer_job = taken.explorer_job.has_value();
  const SideId source_side = taken.source_side;
  std::vector<core::model::FileOrFolderId> items = taken.items;
  const core::transfer::Existing existing = taken.existing;
  const bool verify = taken.verify;
  std::vector<JobPlan> plans = std::move(taken).confirmed();

  // Also the way taken when saving first was chosen but no file turned out to be unsaved.
  if (to_save.empty()) {
    if (compare_tabs.contains(tab))
      start_transfers(tab, std::move(plans));
    else
      start_explorer_jobs(tab, std::move(plans), std::nullopt);
    return refresh();
  }

  SaveThenCopy task;
  task.plans = std::move(plans);
  task.explorer_job = explorer_job;
  task.tab = tab;
  task.typed_text = std::move(typed_text);
  task.source_side = source_side;
  task.items = std::move(items);
  task.existing = existing;
  task.verify = verify;
  // Builds two lists of different length: `unsent` gets one entry per file, `waits` one per save
  // that was queued. save_then_copy relies on both keeping the order of `to_save`.
  for (const EditorFocus& f : to_save) {
    std::string name = unsaved_file_name(f).value_or("A file");
    auto [reply, answer] = base::reply_channel<base::IoResult<void>>();
    bool sent = false;
    // Never waits on a full queue: a save that cannot go now is a failure.
    if (auto it = compare_tabs.find(f.tab); it != compare_tabs.end() && it->second.handle) {
      const TrySent got =
          it->second.handle->try_send(SessionCmd{SessionCmd::Save{SideId{f.side}, f.file, std::move(reply)}});
      sent = got.outcome == TrySent::Outcome::Queued;
    }
    if (sent) {
      task.waits.push_back(SaveWait{std::move(name), std::move(answer)});
      // An empty entry marks this file as sent, its outcome to be found in `waits`.
      task.unsent.emplace_back();
    } else {
      task.unsent.push_back(fmt::format("“{}” (it could not be sent)", name));
    }
    task.files.push_back(f);
  }
  save_then_copy(std::move(task));
  refresh();
}

// Calls `done` once, after the last reply, with outcomes in the order of `waits` whatever order
// they arrive in. The waits run side by side, so the limit of 60 seconds covers them together
// rather than adding up per file. With no waits, `done` runs at once, before this returns.
void UiRoot::await_saves_together(std::vector<SaveWait> waits, std::function<void(std::vector<SaveWaitOutcome>)> done) {
  struct Together {
    std::vector<std::optional<SaveWaitOutcome>> outcomes;
    size_t left = 0;
    std::function<void(std::vector<SaveWaitOutcome>)> done;
  };
  if (waits.empty()) return done({});
  auto all = std::make_shared<Together>(Together{std::vector<std::optional<SaveWaitOutcome>>(waits.size()), waits.size(),
                                                 std::move(done)});
  for (size_t i = 0; i < waits.size(); ++i)
    await_reply<base::IoResult<void>>(app_->executor(), std::move(waits[i].reply), kSaveLimit,
                                      [all, i, name = waits[i].name](ReplyOutcome<base::IoResult<void>> o) {
                                        // Each reply fills its own slot, so by the time `left`
                                        // reaches zero every optional holds a value and can be
                                        // dereferenced.
                                        all->outcomes[i] = SaveWaitOutcome{name, std::move(o)};
                                        if (--all->left != 0) return;
                                        std::vector<SaveWaitOutcome> out;
                                        for (auto& got : all->outcomes) out.push_back(std::move(*got));
                                        // Emptying the stored function also lets go of whatever it
                                        // captured, even while other callbacks still share `all`.
                                        std::exchange(all->done, nullptr)(std::move(out));
                                      });
}

void UiRoot::save_then_copy(SaveThenCopy task) {
  auto t = std::make_shared<SaveThenCopy>(std::move(task));
  std::vector<SaveWait> waits = std::move(t->waits);
  // Holds only a weak reference to the root, so a window closed during the saves ends the job
  // quietly instead of being kept alive by it.
  await_saves_together(std::move(waits), [self = weak_self, t](std::vector<SaveWaitOutcome> outcomes) {
    auto r = self.upgrade();
    if (!r) return;
    std::vector<std::string> failures;
    // Steps through `outcomes` only for files that were sent. With three files and the second
    // unsent, `unsent` is {empty, text, empty} and there are two outcomes: 0 belongs to the first
    // file, 1 to the third.
    size_t next = 0;
    for (const std::optional<std::string>& unsent : t->unsent) {
      if (unsent) {
        failures.push_back(*unsent);
        continue;
      }
      const SaveWaitOutcome& o = outcomes[next++];
      // Success needs all three: the wait ended with an answer, the answer is there, and it holds
      // no error. A timeout falls through and is listed by name alone, having no message to show.
      if (o.outcome.end == ReplyEnd::Answered && o.outcome.reply && *o.outcome.reply) continue;
      if (o.outcome.end == ReplyEnd::Answered && o.outcome.reply)
        failures.push_back(fmt::format("“{}” ({})", o.name, o.outcome.reply->error().message));
      else
        failures.push_back(fmt::format("“{}”", o.name));
    }
    // One failure stops the copy for all files. Saves that did succeed stay saved.
    if (!failures.empty()) {
      std::string list;
      for (const std::string& f : failures) list += (list.empty() ? "" : ", ") + f;
      r->get().notify_user(copy_notice(t->tab, fmt::format("Nothing was copied: {} could not be saved.", list),
                                       NoticeLevel::Error));
      return;
    }
    r->get().copy_after_saves(t, kSavedChecks);
  });
}

// A save can be answered before the editors stop counting the file as unsaved, so this looks again
// every 30 ms. Starting from 100 checks there are at most 99 gaps, about 3 seconds; the last check
// goes on regardless, as every save has been answered with success by then.
void UiRoot::copy_after_saves(std::shared_ptr<SaveThenCopy> task, int checks_left) {
  const bool saved = std::ranges::none_of(task->files, [&](const EditorFocus& f) { return file_is_unsaved(f); });
  if (saved || checks_left <= 1) {
    copy_saved(*task);
    return refresh();
  }
  app_->executor()
      .timer(kSavedCheckGap,
             [self = weak_self, task, checks_left] {
               if (auto r = self.upgrade()) r->get().copy_after_saves(task, checks_left - 1);
             })
      .detach();
}

// Looks the tab up afresh, because it may have closed while the saves ran. If it is in neither
// map, the plans are dropped without a notice.
void UiRoot::copy_saved(SaveThenCopy& task) {
  auto it = compare_tabs.find(task.tab);
  const bool compare = it != compare_tabs.end() && it->second.handle;
  if (!compare) {
    if (explorer_tabs.contains(task.tab)) start_explorer_jobs(task.tab, std::move(task.plans), std::nullopt);
    return;
  }
  // A comparison paste names plain paths, which read the saved bytes as
  // they are.
  if (task.explorer_job) return start_transfers(task.tab, std::move(task.plans));
  // Planned again, so that the jobs read what was just saved.
  const auto snapshot = it->second.handle->snapshot();
  // Both planners end in one result type, so the failure notice below serves either. The typed
  // text is read again against the new snapshot and can fail now even though it was accepted in
  // the dialog.
  base::IoResult<JobPlan> plan = [&]() -> base::IoResult<JobPlan> {
    if (!task.typed_text)
      return core::coordinator::plan::plan_copy(*snapshot, task.source_side, task.items, task.existing);
    auto read = core::coordinator::plan::plan_copy_to(*snapshot, task.source_side, task.items, *task.typed_text,
                                                      task.existing);
    if (!read) return std::unexpected(base::IoError{base::IoErrorKind::InvalidInput, read.error()});
    return std::move(read->plan);
  }();
  if (!plan) {
    notify_user(copy_notice(task.tab, plan.error().message, NoticeLevel::Warning));
    return;
  }
  // The fresh plan knows nothing of the dialog's verify choice, so it is set again here.
  // `existing` already went in through the planner.
  if (auto* copy = std::get_if<CopySpec>(&plan->spec)) copy->verify = task.verify;
  std::vector<JobPlan> plans;
  plans.push_back(std::move(*plan));
  start_transfers(task.tab, std::move(plans));
}

}  // namespace quibra::ui
