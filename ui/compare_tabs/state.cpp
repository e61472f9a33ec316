/*
 * Builds, moves and winds down the state a compare tab keeps, sets the bottom panel up from the
 * saved layout, and queues session commands that did not fit. A tab state shares its session with
 * other tabs through the handle and the model, so the clean-up counts references before it closes
 * files. Its close commands go through the window's `Outbox` when that still exists, which keeps
 * them behind earlier commands for the same session. Hint ids and projection revisions come from
 * process-wide counters, so two tabs never get the same one.
 */
#include "ui/compare_tabs/state.h"

#include <algorithm>
#include <atomic>
#include <set>

#include "app/layout.h"
#include "ui/compare_tabs/session_model.h"
#include "ui/frame/pending_records.h"

namespace quibra::ui {

using core::coordinator::handle::TrySent;

WorkbenchState WorkbenchState::from_layout(const app::settings::Layout& layout) {
  WorkbenchState out;
  switch (layout.panel_view) {
    case app::settings::PanelView::Log: out.view = PanelView::Log; break;
    case app::settings::PanelView::Debug: out.view = PanelView::Debug; break;
    case app::settings::PanelView::Terminal: out.view = PanelView::Terminal; break;
  }
  // A fraction missing from the layout stays unset and is not replaced by a default. A stored 0.95
  // becomes 0.8, and a pixel height of 80 becomes 120.
  if (layout.panel_fraction) out.panel_fraction = std::clamp(*layout.panel_fraction, 0.0f, 0.8f);
  if (layout.repository_detail_fraction)
    out.repository_detail_fraction = std::clamp(*layout.repository_detail_fraction, 0.0f, 0.6f);
  out.panel_height = std::max(layout.panel_height, 120.0f);
  out.tab_sidebar_width = std::max(layout.tab_sidebar_width, 160.0f);
  out.repository_tree_width = std::max(layout.repository_tree_width, 160.0f);
  out.repository_detail_height = std::max(layout.repository_detail_height, 60.0f);
  out.repository_detail_files_width = std::max(layout.repository_detail_files_width, 160.0f);
  return out;
}

ViewHintId next_view_hint_id() {
  // Counting starts at 1, so the 0 in a blank state is no issued id. Relaxed order is enough
  // because the number alone matters and guards no other data.
  static std::atomic<ViewHintId> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// True means sent or held. While something is held for the session the queue is not tried, so a
// stopped session is not noticed here; `flush` finds that out and drops the command.
bool Outbox::send(const std::shared_ptr<SessionHandle>& handle, SessionCmd cmd) {
  // Behind what is already held for the session, so that order holds.
  for (const auto& [h, _] : held)
    if (h == handle) return held.emplace_back(handle, std::move(cmd)), true;
  TrySent sent = handle->try_send(std::move(cmd));
  if (sent.outcome == TrySent::Outcome::Full) held.emplace_back(handle, std::move(*sent.returned));
  return sent.outcome != TrySent::Outcome::Stopped;
}

void Outbox::flush() {
  // Sessions found full during this pass. With A1, B1, A2 held and A full, A1 stays, B1 is still
  // sent, and A2 is passed over untried; otherwise it could slip in ahead of A1 if room appeared
  // meanwhile.
  std::set<const SessionHandle*> full;
  for (auto it = held.begin(); it != held.end();) {
    if (full.contains(it->first.get())) {
      ++it;
      continue;
    }
    TrySent sent = it->first->try_send(std::move(it->second));
    if (sent.outcome == TrySent::Outcome::Full) {
      // The command was moved into the call, so a full queue's refusal has to put it back or the
      // held entry would be left hollow.
      it->second = std::move(*sent.returned);
      full.insert(it->first.get());
      ++it;
    } else {
      it = held.erase(it);  // queued, or the session has stopped
    }
  }
}

CompareTabState CompareTabState::create(std::shared_ptr<SessionModel> model, Stage stage, std::string link_text,
                                        std::optional<StageRestore> restore, bool size_column, bool modified_column) {
  CompareTabState s;
  s.stage = std::move(stage);
  s.stage_restore = std::move(restore);
  s.handle = model->handle();
  s.generation_seen = model->generation();
  s.reseed_seen = model->reseed_count();
  // Moved last of the model's uses: the handle and both counters above are read through `model`,
  // which is null after this.
  s.model = std::move(model);
  s.link_text = std::move(link_text);
  s.hint_id = next_view_hint_id();
  if (s.handle) s.swap_seen = s.handle->snapshot()->swap_generation;
  s.show_size_column = size_column;
  s.show_modified_column = modified_column;
  return s;
}

uint64_t ProjectionBasis::revision_for(const std::shared_ptr<const core::model::Session>& new_session,
                                       const std::shared_ptr<const core::align::SessionStatuses>& new_statuses,
                                       const std::set<core::model::FileAlignId>& new_dirty) {
  static std::atomic<uint64_t> next{1};
  if (revision != 0 && session == new_session && statuses == new_statuses && dirty == new_dirty) return revision;
  // Decided before the members are overwritten, since it compares the old facts with the new.
  // Starting from revision 1 and shape 1, a new session object with equal statuses and shape gives
  // revision 2 and keeps shape 1; a changed dirty set then gives 3 for both. The null checks come
  // before the pointers are followed.
  const bool facts_only = shape != 0 && dirty == new_dirty && session && new_session && statuses && new_statuses &&
                          view::aligned::same_statuses(*statuses, *new_statuses) &&
                          view::aligned::same_shape(*session, *new_session);
  session = new_session;
  statuses = new_statuses;
  dirty = new_dirty;
  revision = next.fetch_add(1, std::memory_order_relaxed);
  if (!facts_only) shape = revision;
  return revision;
}

CompareTabState& CompareTabState::operator=(CompareTabState&& other) noexcept {
  if (this == &other) return *this;
  // Runs while the old handle, hint id, stage and outbox are still in place, because it reads them
  // all. Self-assignment has to return earlier, or this would give up the tab's own session.
  clean_up();
  parked_editor = std::move(other.parked_editor);
  end_row_mark = other.end_row_mark;
  find_bar_open = other.find_bar_open;
  find_toggles_seeded = other.find_toggles_seeded;
  pending_jump = other.pending_jump;
  stage = std::move(other.stage);
  view_root = std::move(other.view_root);
  link_text = std::move(other.link_text);
  stage_restore = std::move(other.stage_restore);
  handle = std::move(other.handle);
  model = std::move(other.model);
  body_probe = std::move(other.body_probe);
  generation_seen = other.generation_seen;
  projection_basis = std::move(other.projection_basis);
  reseed_seen = other.reseed_seen;
  hint_id = other.hint_id;
  side_widths = other.side_widths;
  swap_seen = other.swap_seen;
  viewport_height = other.viewport_height;
  show_size_column = other.show_size_column;
  show_modified_column = other.show_modified_column;
  view_value_marks = other.view_value_marks;
  auto_expand = other.auto_expand;
  scroll_shown = other.scroll_shown;
  scroll_target = other.scroll_target;
  scroll_animating = other.scroll_animating;
  roll_generation = other.roll_generation;
  last_hint = std::move(other.last_hint);
  outbox = std::move(other.outbox);
  follow = std::move(other.follow);
  max_scroll_x = other.max_scroll_x;
  context_cache = std::move(other.context_cache);
  follow_jobs = std::move(other.follow_jobs);
  difference_focus = other.difference_focus;
  buckets = std::move(other.buckets);
  scroll_map = std::move(other.scroll_map);
  multi_search = std::move(other.multi_search);
  scan_pending = std::move(other.scan_pending);
  scans_started = other.scans_started;
  unsaved_tables = std::move(other.unsaved_tables);
  return *this;
}

CompareTabState::~CompareTabState() { clean_up(); }

void CompareTabState::clean_up() {
  // Taking the handle out makes a second run do nothing, as for a moved-from state, and `h` keeps
  // the session alive to the end of this function.
  std::shared_ptr<SessionHandle> h = std::move(handle);
  if (!h) return;
  // Goes before the pair check below, so that this tab's own hint cannot make its pairs look
  // wanted by another tab.
  h->clear_view_hint(hint_id);
  // The last state of a session lets it go with its handle: nothing to close.
  long others = h.use_count() - 1;
  // A model held by this state alone goes away with it, so its reference is no other user. With
  // just `h` and that model the count is 2, then 1, then 0, and nothing is closed. A second tab's
  // handle leaves it above 0.
  if (model && model.use_count() == 1 && model->holds(h)) --others;
  if (others <= 0) return;
  auto snapshot = h->snapshot();
  const auto* ready = snapshot->load.ready();
  if (!ready || !ready->session) return;
  const auto& session = *ready->session;
  // Unsaved edits stay open in the session, never dropped.
  std::set<core::model::FileAlignId> dirty = snapshot->dirty_pairs(session);
  auto box = outbox.lock();
  for (core::model::FileAlignId pair : stage.aligned.expanded()) {
    // The stage may name pairs beyond the current session's list, so the index is checked before
    // `file_align` uses it.
    if (pair.index() >= session.file_aligns.size() || dirty.contains(pair) || h->is_pair_hinted(pair)) continue;
    const auto& align = session.file_align(pair);
    for (uint32_t side = 0; side < 2; ++side) {
      // A pair present on one side has no file to close on the other.
      if (!align.sides[side]) continue;
      SessionCmd cmd{SessionCmd::CloseFile{core::model::SideId(side), *align.sides[side]}};
      if (box)
        box->send(h, std::move(cmd));
      else
        (void)h->try_send(std::move(cmd));
    }
  }
}

}  // namespace quibra::ui
