// The explorer's copies, moves and deletions as jobs of the application's
// engine: submitted with their start lines, followed until every one has
// ended, recorded for undo, and their results selected where they landed.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <variant>

#include "toolkit/application.h"
#include "ui/chrome/log_lines.h"
#include "ui/explorer/landing.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"
#include "ui/transfers/file_undo.h"
#include "ui/transfers/texts.h"

namespace quibra::ui {

namespace fs = std::filesystem;
namespace transfer = core::transfer;
using core::coordinator::plan::JobPlan;
using core::file_undo::FileUndo;
using core::file_undo::UndoStep;

namespace {

constexpr std::chrono::milliseconds kJobPoll{300};

// One submitted job as the wait follows it.
struct Followed {
  transfer::JobWatch watch;
  file_undo::Judgement judgement;
  std::string title;
};

// One call's jobs, from their submission to the landing selection.
struct ExplorerJobs {
  toolkit::WeakEntity<UiRoot> root;
  app::TabId tab;
  std::vector<Landing> landings;
  std::vector<fs::path> landed;
  std::vector<Followed> followed;
};

struct Judged {
  std::vector<file_undo::Judgement> judgements;
  std::vector<transfer::JobSpec> specs;
  std::vector<fs::path> landed;
};

std::string title_of(const transfer::JobSpec& spec) {
  return std::visit([](const auto& s) { return s.label; }, spec);
}

// The undo outcomes go on the list in the jobs' order, then the landed
// entries are selected and both panels listed again.
void finish_jobs(const std::shared_ptr<ExplorerJobs>& jobs, std::vector<UndoStep> steps) {
  auto root = jobs->root.upgrade();
  if (!root) return;
  UiRoot& r = root->get();
  for (UndoStep& step : steps) {
    if (auto* barrier = std::get_if<UndoStep::NotUndoable>(&step.value))
      r.file_undo_push_not_undoable(std::move(barrier->reason));
    else
      r.file_undo_push(std::get<FileUndo>(std::move(step.value)));
  }
  r.explorer_landing_select(jobs->landings, jobs->landed);
  r.explorer_refresh(jobs->tab, 0);
  r.explorer_refresh(jobs->tab, 1);
  r.refresh();
}

void poll_jobs(std::shared_ptr<ExplorerJobs> jobs) {
  auto root = jobs->root.upgrade();
  if (!root) return;
  toolkit::Executor& executor = root->get().shell->application().executor();
  const bool running = std::ranges::any_of(
      jobs->followed, [](const Followed& f) { return transfers::has_not_ended(f.watch.snapshot()); });
  if (running) {
    executor.timer(kJobPoll, [jobs] { poll_jobs(jobs); }).detach();
    return;
  }
  // Recording reads the disk and the Trash; the root view's handle stays
  // on the interface thread.
  auto followed = std::make_shared<std::vector<Followed>>(std::move(jobs->followed));
  executor
      .background<std::vector<UndoStep>>(
          [followed](const base::CancellationToken&) {
            std::vector<UndoStep> steps;
            for (Followed& f : *followed)
              if (auto step = file_undo::outcome(std::move(f.judgement), f.watch, f.title)) steps.push_back(std::move(*step));
            return steps;
          },
          [jobs](std::vector<UndoStep> steps) { finish_jobs(jobs, std::move(steps)); })
      .detach();
}

}  // namespace

void UiRoot::start_explorer_jobs(app::TabId tab, std::vector<JobPlan> plans, std::optional<uint8_t> preferred) {
  trace_seam(fmt::format("start_explorer_jobs {}", plans.size()));
  std::optional<transfer::TransferEngine> engine = shell->transfer_engine.engine;
  std::vector<transfer::JobSpec> specs;
  specs.reserve(plans.size());
  for (JobPlan& plan : plans) specs.push_back(std::move(plan.spec));
  plans.clear();

  auto jobs = std::make_shared<ExplorerJobs>();
  jobs->root = weak_self;
  jobs->tab = tab;
  // The way down to where the results land opens now, so their rows show as
  // soon as they are listed.
  jobs->landings = explorer_landing_open(tab, specs, preferred);

  app_->executor()
      .background<Judged>(
          [specs = std::move(specs)](const base::CancellationToken&) mutable {
            Judged out;
            for (transfer::JobSpec& spec : specs) {
              // Kept-both copies get their names before the job runs, so that
              // the step records and the selection finds the very names.
              if (auto* copy = std::get_if<transfer::CopySpec>(&spec)) (void)copy->name_kept_both();
              out.judgements.push_back(file_undo::Recordable::of(spec));
            }
            out.landed = explorer_landing::landed_paths(specs);
            out.specs = std::move(specs);
            return out;
          },
          [jobs, engine](Judged judged) mutable {
            auto root = jobs->root.upgrade();
            if (!root) return;
            UiRoot& r = root->get();
            jobs->landed = std::move(judged.landed);
            std::vector<std::string> lines, failures;
            for (size_t i = 0; i < judged.specs.size(); ++i) {
              transfer::JobSpec& spec = judged.specs[i];
              std::string line = log_lines::job_started(spec);
              std::string title = title_of(spec);
              const base::IoResult<transfer::JobId> id =
                  engine ? engine->submit(std::move(spec))
                         : std::unexpected(base::IoError{base::IoErrorKind::Unsupported,
                                                         "the transfer engine is not running"});
              if (!id) {
                failures.push_back(id.error().message);
                continue;
              }
              lines.push_back(std::move(line));
              // Taken now: a job that ends at once is still followed to its record.
              if (std::optional<transfer::JobWatch> watch = engine->watch(*id))
                jobs->followed.push_back(Followed{std::move(*watch), std::move(judged.judgements[i]), std::move(title)});
            }
            for (std::string& line : lines) r.log_quietly(NoticeLevel::Info, std::move(line));
            for (std::string& failure : failures) r.explorer_warn(std::move(failure));
            r.shell->watch_transfers();
            r.refresh();
            if (jobs->followed.empty()) return;
            r.shell->application().executor().timer(kJobPoll, [jobs] { poll_jobs(jobs); }).detach();
          })
      .detach();
}

}  // namespace quibra::ui
