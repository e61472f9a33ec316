// Undo of file operations: the application's one list, what ended jobs
// leave on it, and the command and key that take the newest step back.
#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <variant>

#include "toolkit/application.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"
#include "ui/transfers/file_undo.h"
#include "ui/transfers/texts.h"

namespace quibra::ui {

namespace fs = std::filesystem;
namespace transfer = core::transfer;
using core::file_undo::FileUndo;
using core::file_undo::UndoKind;
using core::file_undo::UndoStep;

namespace {

constexpr std::chrono::milliseconds kUndoJobPoll{100};

Notice undo_notice(std::string message, NoticeLevel level) {
  Notice n = plain_notice(std::move(message), level);
  n.kind = NoticeKind::Explorer;
  return n;
}

// One undo under way: its look once checked, the renames that failed and
// the job that takes the rest back.
struct UndoRun {
  core::file_undo::UndoLook look;
  core::file_undo::Failures failed;
  // Set only once the engine has taken a job; poll_undo_job reads it without a check.
  std::optional<transfer::JobWatch> watch;
  // Held weakly: each step on the interface thread upgrades it and ends quietly when the window is
  // gone.
  toolkit::WeakEntity<UiRoot> root;
};

// The explorers list again, then the notices of what went back and what did not.
void finish_undo(const UndoRun& run, bool job_unfinished) {
  auto root = run.root.upgrade();
  if (!root) return;
  UiRoot& r = root->get();
  // The list is the application's: an undo moves what every window shows.
  for (auto& window : r.shell->window_roots()) {
    // The ids are copied first, so that the loop does not depend on explorer_tabs staying
    // unchanged during a refresh.
    std::vector<app::TabId> tabs;
    for (const auto& [tab, state] : window->explorer_tabs) tabs.push_back(tab);
    for (app::TabId tab : tabs)
      for (size_t side = 0; side < 2; ++side) window->explorer_refresh(tab, side);
  }
  const size_t accepted = run.look.entries.size();
  // Renames and trash are counted item by item: 5 accepted with 2 failures give 3 done. The min
  // keeps the unsigned difference from wrapping should there be more failures than entries. The
  // other kinds are all or nothing, so an unfinished job leaves 0.
  size_t done = 0;
  if (run.look.kind == UndoKind::Rename || run.look.kind == UndoKind::Trash)
    done = accepted - std::min(accepted, run.failed.size());
  else if (!job_unfinished)
    done = accepted;
  // The two texts are independent, so a partial undo can give both notices: one for what went
  // back, one for what did not.
  if (auto text = file_undo::said_done(run.look, done)) r.notify_user(undo_notice(std::move(*text), NoticeLevel::Info));
  if (auto text = file_undo::not_undone(run.look, run.failed, job_unfinished))
    r.notify_user(undo_notice(std::move(*text), NoticeLevel::Warning));
}

// Each look that finds the job still going sets a timer for the next one. The timer's closure
// holds the run, which keeps the look and the failures until finish_undo reads them.
void poll_undo_job(std::shared_ptr<UndoRun> run) {
  auto root = run->root.upgrade();
  if (!root) return;
  const transfer::JobSnapshot s = run->watch->snapshot();
  // A job that is Done with failed items counts as unfinished, just as a cancelled one does.
  if (s.state == transfer::JobState::Done || s.state == transfer::JobState::Cancelled)
    return finish_undo(*run, s.state == transfer::JobState::Cancelled || s.failed > 0);
  root->get().shell->application().executor().timer(kUndoJobPoll, [run] { poll_undo_job(run); }).detach();
}

// Back on the interface thread after the check and the renames.
void undo_checked(std::shared_ptr<UndoRun> run, std::optional<transfer::TransferEngine> engine) {
  auto root = run->root.upgrade();
  if (!root) return;
  // The renames are already made by now. Without a job there is nothing left for the engine, and
  // the undo ends here with the rename failures alone.
  std::optional<transfer::JobSpec> job = run->look.job(file_undo::job_title(run->look));
  if (!job) return finish_undo(*run, false);
  // A missing engine is turned into an error result, so that it takes the same way out as a
  // refused job. The engine is therefore present whenever the id is.
  const base::IoResult<transfer::JobId> id =
      engine ? engine->submit(std::move(*job))
             : std::unexpected(base::IoError{base::IoErrorKind::Unsupported, "the transfer engine is not running"});
  if (id) run->watch = engine->watch(*id);
  // A refused job is one that did not finish.
  if (!run->watch) return finish_undo(*run, true);
  root->get().shell->watch_transfers();
  poll_undo_job(std::move(run));
}

}  // namespace

void UiRoot::file_undo_push(FileUndo undo) { shell->undo_list.push(std::move(undo)); }

void UiRoot::file_undo_push_not_undoable(std::string text) { shell->undo_list.push_not_undoable(std::move(text)); }

// The step is popped before anything is checked and is not put back here if its undo fails. The
// result tells whether a step was taken, not whether it succeeded: the check and the renames run
// in the background after the return.
bool UiRoot::undo_file_operation(bool from_keystroke) {
  std::optional<UndoStep> step = shell->undo_list.pop();
  if (!step) {
    // From the key, an empty list stays silent, and the keystroke is reported as not taken.
    if (!from_keystroke) notify_user(undo_notice("No file operation to undo", NoticeLevel::Info));
    return false;
  }
  // A barrier gives its reason once and is then used up, so the next undo reaches the step beneath
  // it.
  if (auto* barrier = std::get_if<UndoStep::NotUndoable>(&step->value)) {
    notify_user(undo_notice(std::move(barrier->reason), NoticeLevel::Warning));
    return true;
  }
  auto undo = std::make_shared<const FileUndo>(std::get<FileUndo>(std::move(step->value)));
  // A set, because a file with unsaved edits in several windows or tabs is reported once for each.
  // It is gathered here, on the interface thread, since it reads the windows' tabs.
  auto unsaved = std::make_shared<std::set<fs::path>>();
  for (auto& [file, path] : unsaved_under_anywhere(fs::path())) unsaved->insert(std::move(path));
  std::optional<transfer::TransferEngine> engine = shell->transfer_engine.engine;
  auto run = std::make_shared<UndoRun>();
  run->root = weak_self;
  struct Checked {
    core::file_undo::UndoLook look;
    core::file_undo::Failures failed;
  };
  app_->executor()
      .background<Checked>(
          [undo, unsaved](const base::CancellationToken&) {
            // The look must come first: rename_back works on its result, and only then are the
            // failures known.
            Checked c{undo->look(*unsaved), {}};
            c.failed = c.look.rename_back();
            return c;
          },
          [run, engine](Checked c) mutable {
            run->look = std::move(c.look);
            run->failed = std::move(c.failed);
            undo_checked(std::move(run), std::move(engine));
          })
      .detach();
  return true;
}

bool UiRoot::handle_file_undo_keystroke(const toolkit::Keystroke& k) {
  if (stand_in_takes("file_undo", k)) return true;
  const toolkit::Modifiers& m = k.modifiers;
  if (k.key != "z" && k.key != "Z") return false;
  // Control or the platform key, with neither Alt nor Shift: Ctrl+Z is taken, Ctrl+Shift+Z is
  // passed on.
  if (!(m.control || m.platform) || m.alt || m.shift) return false;
  return undo_file_operation(true);
}

// --- what ended jobs leave on the list ---

void AppShell::follow_for_undo(transfer::JobWatch watch, file_undo::Judgement judgement, std::string title) {
  undo_followed.push_back(UndoFollow{std::move(watch), std::move(judgement), std::move(title)});
  watch_transfers();
}

// Jobs that end while a batch is in the background stay in undo_followed; the batch's completion
// calls this again to pick them up. Within a batch, steps keep the order in which the jobs were
// followed.
void AppShell::record_ended_for_undo() {
  if (undo_recording) return;
  std::vector<UndoFollow> ended;
  for (auto it = undo_followed.begin(); it != undo_followed.end();) {
    if (transfers::has_not_ended(it->watch.snapshot())) {
      ++it;
      continue;
    }
    ended.push_back(std::move(*it));
    it = undo_followed.erase(it);
  }
  if (ended.empty()) return;
  auto* handle = application_->app().global<ShellHandle>();
  if (!handle) return;
  // One batch at a time, so that steps go on the list in the order the jobs ended.
  undo_recording = true;
  auto batch = std::make_shared<std::vector<UndoFollow>>(std::move(ended));
  application_->executor()
      .background<std::vector<UndoStep>>(
          [batch](const base::CancellationToken&) {
            // A job whose outcome gives no step adds nothing to the list.
            std::vector<UndoStep> steps;
            for (UndoFollow& f : *batch)
              if (auto step = file_undo::outcome(std::move(f.judgement), f.watch, f.title)) steps.push_back(std::move(*step));
            return steps;
          },
          [weak = handle->shell](std::vector<UndoStep> steps) {
            auto sh = weak.upgrade();
            if (!sh) return;
            AppShell& shell = sh->get();
            for (UndoStep& step : steps) {
              if (auto* barrier = std::get_if<UndoStep::NotUndoable>(&step.value))
                shell.undo_list.push_not_undoable(std::move(barrier->reason));
              else
                shell.undo_list.push(std::get<FileUndo>(std::move(step.value)));
            }
            // The flag must drop before the call, which would otherwise return at once. The calls
            // end when no followed job has ended.
            shell.undo_recording = false;
            shell.record_ended_for_undo();
          })
      .detach();
}

}  // namespace quibra::ui
