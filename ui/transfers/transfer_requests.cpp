// The compare view's copy, delete, update and mirror requests: refused at
// once when a side cannot take them, planned by the session's planner, and
// held in the window's one transfer dialog until the user answers; and the
// common end of every confirmed compare-tab plan.
#include <fmt/format.h>

#include "ui/chrome/log_lines.h"
#include "ui/editing/selection_actions.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"
#include "ui/transfers/transfer_dialog.h"

namespace quibra::ui {

using core::coordinator::plan::Answer;
using core::coordinator::plan::Extras;
using core::coordinator::plan::JobPlan;
using core::coordinator::plan::ReadPlan;
using core::model::FileOrFolderId;
using core::model::SideId;
using core::transfer::CopySpec;
using core::transfer::DeleteSpec;
using core::transfer::Existing;
namespace fs = std::filesystem;

namespace {

Notice transfer_notice(app::TabId tab, std::string text, NoticeLevel level) {
  Notice n = tab_notice(tab, std::move(text), level);
  n.kind = NoticeKind::FileOperation;
  return n;
}

// Sides are numbered 0 and 1. Whatever is not 0 counts as the right side and leads back to 0.
SideId other(SideId side) { return SideId{side.value == 0 ? 1u : 0u}; }

// A side without a file system counts as one without a Trash, so deletions there are planned as
// permanent.
bool has_trash(const core::coordinator::snapshot::SessionSnapshot& s, SideId side) {
  const core::vfs::SharedVfs& vfs = s.places[side.index()].vfs;
  return vfs && vfs->caps().trash;
}

}  // namespace

// The end of each request that needs an answer. A dialog that is already open is replaced along
// with the choices made in it.
void UiRoot::open_transfer_dialog(TransferDialog dialog) {
  // Permanent removal is never left to a default the card would not say.
  if (std::ranges::any_of(dialog.plans, [](const JobPlan& p) { return p.deletes_permanently(); }))
    dialog.permanently = true;
  // Each opening gets its own number. A re-plan started for an earlier dialog carries the old one,
  // and its answer is dropped instead of showing up in this dialog.
  dialog.serial = ++transfer_dialog_serial;
  transfer_dialog = std::move(dialog);
  dialogs.transfer_confirmation = true;
  refresh();
}

// Plans every group before anything is opened or started. A read-only side or a refusal by the
// planner in one group ends the whole request, so it is never carried out in part.
void UiRoot::request_transfer(app::TabId tab, uint8_t c, std::vector<selection_actions::SideItems> groups) {
  if (seam_trace) {
    std::string call = fmt::format("request_transfer {}", c);
    for (const selection_actions::SideItems& group : groups) {
      call += fmt::format(" {}:", group.side.value == 0 ? "left" : "right");
      for (const FileOrFolderId& member : group.items) call += " " + member.debug();
    }
    trace_seam(std::move(call));
  }
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.handle) return;
  // One snapshot serves all groups and is held here, so the plans agree with each other even if
  // the session moves on meanwhile.
  const std::shared_ptr<const core::coordinator::snapshot::SessionSnapshot> snapshot = it->second.handle->snapshot();
  const bool deleting = c == selection_actions::code::kDelete;
  std::vector<JobPlan> plans;
  bool trash_everywhere = true;
  for (const selection_actions::SideItems& group : groups) {
    // A delete changes the side the items are on, a copy the opposite one. For items on side 0, a
    // delete checks side 0 and a copy checks side 1.
    const SideId written = deleting ? group.side : other(group.side);
    if (side_is_read_only(tab, written.value)) {
      notify_user(transfer_notice(tab, fmt::format("The {} side is read-only", transfer_dialog::side_word_lower(written)),
                                  NoticeLevel::Warning));
      return;
    }
    base::IoResult<JobPlan> plan = [&] {
      if (!deleting) return core::coordinator::plan::plan_copy(*snapshot, group.side, group.items, Existing::ReplaceAll);
      const bool trash = has_trash(*snapshot, group.side);
      // One side without a Trash is enough to make this false for the whole dialog.
      trash_everywhere = trash_everywhere && trash;
      return core::coordinator::plan::plan_delete(*snapshot, group.side, group.items, !trash);
    }();
    if (!plan) {
      notify_user(transfer_notice(tab, plan.error().message, NoticeLevel::Warning));
      return;
    }
    plans.push_back(std::move(*plan));
  }
  // Each group that gets this far added one plan, so this also guards the front() calls on plans
  // and groups below.
  if (plans.empty()) return;
  // One new file with nothing unsaved asks nothing.
  if (!deleting && plans.size() == 1) {
    const JobPlan& p = plans.front();
    if (p.counts.folders == 0 && p.counts.files == 1 && p.counts.new_ == 1 && p.unsaved_sources.empty() &&
        p.unsaved.empty())
      return start_transfers(tab, std::move(plans));
  }
  TransferDialog d;
  // Read while the plans are still here; they are moved into the dialog further down.
  d.room = Room::of(plans.front());
  d.items = groups.front().items;
  d.kind = deleting ? TransferKind::Deleting : TransferKind::Copying;
  d.trash_everywhere = deleting && trash_everywhere;
  d.destination_side = other(groups.front().side);
  d.tab = tab;
  d.source_side = groups.front().side;
  d.permanently = settings.snapshot().file_operations.delete_default == app::settings::DeleteDefault::Permanently;
  d.plans = std::move(plans);
  open_transfer_dialog(std::move(d));
}

// The direction is the number of the source side: 0 writes the right side, 1 writes the left.
void UiRoot::request_sync(app::TabId tab, uint8_t direction, bool mirror) {
  trace_seam(fmt::format("request_sync {} {}", direction, mirror ? "mirror" : "update"));
  auto it = compare_tabs.find(tab);
  // A direction above 1 names no side and would index past the two places of the snapshot.
  if (it == compare_tabs.end() || !it->second.handle || direction > 1) return;
  const std::shared_ptr<const core::coordinator::snapshot::SessionSnapshot> snapshot = it->second.handle->snapshot();
  const SideId source{direction};
  const SideId destination = other(source);
  if (side_is_read_only(tab, destination.value)) {
    notify_user(transfer_notice(
        tab, fmt::format("The {} side is read-only", transfer_dialog::side_word_lower(destination)), NoticeLevel::Warning));
    return;
  }
  const bool trash = has_trash(*snapshot, destination);
  // Without mirroring, what exists only at the destination stays. With it, those items go to the
  // Trash, or are deleted where there is none.
  const Extras fate = !mirror ? Extras::Keep : trash ? Extras::Trash : Extras::Delete;
  base::IoResult<JobPlan> plan = core::coordinator::plan::plan_sync(*snapshot, source, fate, Existing::ReplaceAll);
  if (!plan) {
    notify_user(transfer_notice(tab, plan.error().message, NoticeLevel::Warning));
    return;
  }
  TransferDialog d;
  d.room = Room::of(*plan);
  d.kind = TransferKind::Syncing;
  d.mirror = mirror;
  d.destination_has_trash = trash;
  d.destination_side = destination;
  d.tab = tab;
  d.source_side = source;
  // Only the starting value: open_transfer_dialog may still turn it on for a plan that deletes
  // permanently, but does not turn it off.
  d.permanently = settings.snapshot().file_operations.delete_default == app::settings::DeleteDefault::Permanently;
  d.plans.push_back(std::move(*plan));
  open_transfer_dialog(std::move(d));
}

// Submits the plans one by one. A refusal does not hold back the plans after it, and if several
// are refused only the last message is shown.
void UiRoot::start_transfers(app::TabId tab, std::vector<JobPlan> plans) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.handle) return;
  AppShell& app_shell = shell.get();
  std::vector<TabTransfer> kept;
  std::vector<std::string> lines;
  std::optional<std::string> failure;
  for (JobPlan& plan : plans) {
    TabTransfer t;
    t.tab = tab;
    // The paths are taken from the plan now, because submitting it uses it up.
    if (const auto* copy = std::get_if<CopySpec>(&plan.spec)) {
      t.copy_sides = std::pair{plan.from, plan.to};
      for (const auto& [from, to] : copy->items) t.paths.push_back(core::vfs::VfsPath::local(from));
    } else {
      t.delete_side = plan.from;
      for (const fs::path& p : std::get<DeleteSpec>(plan.spec).paths) t.paths.push_back(core::vfs::VfsPath::local(p));
    }
    // Also made before the submission for the same reason, and logged only if the engine accepts
    // the job.
    std::string line = log_lines::job_started(plan.spec);
    // An engine that is not running is turned into an ordinary error, so it takes the same path as
    // a refused submission.
    base::IoResult<core::transfer::JobId> id =
        app_shell.transfer_engine.engine
            ? std::move(plan).submit(*app_shell.transfer_engine.engine, *it->second.handle)
            : std::unexpected(base::IoError{base::IoErrorKind::Unsupported, "the transfer engine is not running"});
    if (!id) {
      failure = id.error().message;
      continue;
    }
    t.job = *id;
    kept.push_back(std::move(t));
    lines.push_back(std::move(line));
  }
  // Only accepted jobs get here, each with the id it was given. They are registered before
  // watch_transfers is called.
  for (TabTransfer& t : kept) app_shell.transfer_watch.register_transfer(std::move(t));
  for (std::string& line : lines) log_quietly(NoticeLevel::Info, std::move(line));
  if (failure) notify_user(transfer_notice(tab, *failure, NoticeLevel::Warning));
  app_shell.watch_transfers();
  refresh();
}


// --- the destination field and its re-plan ---

void UiRoot::transfer_edit_to() {
  // Asking a second time leaves the field and the text typed so far alone.
  if (!transfer_dialog || transfer_dialog->destination_field) return;
  const std::optional<std::string> seed = transfer_dialog->to_seed();
  if (!seed) return;
  DestinationField& field = transfer_dialog->destination_field.emplace();
  // The text is set before the change handler is attached, so filling in the seed does not call
  // it.
  field.input.set_text(*seed);
  // The handlers live in the field, which belongs to the dialog and so to this object. A strong
  // handle in them would form a cycle and keep the window's root alive.
  const toolkit::WeakEntity<UiRoot> self = weak_self;
  // The card re-plans for a new text on its next frame.
  field.subscriptions.push_back(field.input.on_change([self](const std::string&, toolkit::Window&) {
    if (auto r = self.upgrade()) r->get().refresh();
  }));
  field.subscriptions.push_back(field.input.on_submit([self](toolkit::Window&) {
    if (auto r = self.upgrade(); r && r->get().transfer_dialog) r->get().transfer_dialog_confirm();
  }));
  prompt_focus_request = field.input;
  refresh();
}

namespace {

// How many answers one dialog keeps. When 64 are held, the next one empties the map first; an
// earlier text is then simply planned again.
constexpr size_t kKeptReplans = 64;

// All that a re-plan reads, gathered beforehand so that the background task does not touch the
// dialog while the interface changes it.
struct ReplanInput {
  std::string text;
  std::optional<std::string> seed;
  Existing existing = Existing::ReplaceAll;
  std::shared_ptr<const core::coordinator::snapshot::SessionSnapshot> snapshot;  // a compare tab's
  std::optional<ExplorerJob> job;
  SideId source_side{0};
  std::vector<FileOrFolderId> items;
  std::vector<fs::path> destinations;
};

// Runs in the background. The sentence about the dialog's own destinations is always filled in,
// and the result only when a planner was asked.
TypedOutcome replan(const ReplanInput& in) {
  TypedOutcome out;
  out.untouched = transfer_dialog::untouched_says(in.destinations);
  // The seed typed back, such as /r/d/ for items already going there, leaves the result empty, and
  // the dialog's own plans stay in force.
  if (in.seed && in.text == *in.seed) return out;
  namespace plan = core::coordinator::plan;
  // A paste into a compare tab has both a snapshot and a job, so it must be tested before the
  // cases that have only one of them.
  if (in.snapshot && in.job)
    out.result = plan::plan_paste(*in.snapshot, in.job->paths, in.text, in.existing);
  else if (in.snapshot)
    out.result = plan::plan_copy_to(*in.snapshot, in.source_side, in.items, in.text, in.existing);
  else if (in.job)
    out.result = plan::plan_paths_copy(in.job->provider, in.job->paths, in.text, in.existing, in.job->moves);
  // The first test asks whether a planner ran, the second whether it succeeded; only then are
  // there pairs to look up.
  if (in.job && !in.snapshot && out.result && *out.result)
    out.names_free = transfer_dialog::names_free((*out.result)->reading.pairs);
  return out;
}

}  // namespace

// Gives the answer for the present text if it is known. Otherwise it starts one background plan
// and returns the last answer marked as pending, so it can be called on every frame.
TypedAnswer UiRoot::transfer_typed_plan() {
  if (!transfer_dialog || !transfer_dialog->destination_field) return {};
  TransferDialog& d = *transfer_dialog;
  ReplanInput in;
  in.text = d.destination_field->input.text();
  if (auto it = compare_tabs.find(d.tab); it != compare_tabs.end() && it->second.handle)
    in.snapshot = it->second.handle->snapshot();
  // A new text, another choice for existing files or a newer snapshot each ask for a new plan.
  // Without a compare tab the generation is 0.
  const TypedPlans::Key key{in.text, d.existing, in.snapshot ? in.snapshot->generation : 0};
  if (auto f = d.typed.done.find(key); f != d.typed.done.end()) {
    d.typed.last = f->second;
    return {f->second, false};
  }
  // The same plan is already under way; without this each frame would start it again.
  if (d.typed.pending == key) return {d.typed.last, true};
  // The planner and the disk are read in the background; the card shows the
  // last answer meanwhile.
  in.seed = d.to_seed();
  in.existing = d.existing;
  in.job = d.explorer_job;
  in.source_side = d.source_side;
  in.items = d.items;
  in.destinations = d.paths().second;
  d.typed.pending = key;
  d.typed.task = app_->executor().background<std::shared_ptr<const TypedOutcome>>(
      [in = std::move(in)](const base::CancellationToken&) { return std::make_shared<const TypedOutcome>(replan(in)); },
      [self = weak_self, serial = d.serial, key](std::shared_ptr<const TypedOutcome> out) {
        auto r = self.upgrade();
        // By the time the answer comes the window may be gone, or the dialog closed or replaced by
        // another.
        if (!r || !r->get().transfer_dialog || r->get().transfer_dialog->serial != serial) return;
        TypedPlans& typed = r->get().transfer_dialog->typed;
        if (typed.done.size() >= kKeptReplans) typed.done.clear();
        typed.done[key] = out;
        typed.last = out;
        // The text may have changed meanwhile. The mark of a newer plan must stay, or that plan
        // would be started a second time.
        if (typed.pending == key) typed.pending.reset();
        r->get().refresh();
      });
  return {d.typed.last, true};
}

// The unsaved files the transfer would read. A typed destination that was planned successfully
// decides; after a refusal, or with the seed unchanged, the dialog's own plans do.
std::vector<EditorFocus> UiRoot::transfer_unsaved(const TypedAnswer& typed) const {
  if (!transfer_dialog) return {};
  const TransferDialog& d = *transfer_dialog;
  const bool compare = compare_tabs.contains(d.tab);
  // Without a compare tab there is no session to ask, so the explorer job brings its own list.
  if (d.explorer_job && !compare) return d.explorer_job->unsaved;
  std::vector<EditorFocus> out;
  const auto gather = [&](const JobPlan& p) {
    for (const core::coordinator::plan::Unsaved& u : p.unsaved_sources)
      out.push_back(EditorFocus{d.tab, static_cast<uint8_t>(u.side.value), u.file});
  };
  if (const Answer<ReadPlan>* result = typed.result(); result && *result)
    gather((*result)->plan);
  else
    for (const JobPlan& p : d.plans) gather(p);
  return out;
}

}  // namespace quibra::ui
