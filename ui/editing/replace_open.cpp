// Replacing find matches in the files a tab has loaded: the current match,
// or every match of every loaded file at once, each file's replacements as
// one edit command of its own so that its undo takes them back; and the
// undo of a whole Replace All, file by file, of the files nobody edited
// since.
#include <algorithm>
#include <ranges>

#include "core/session/explorer.h"
#include "ui/frame/ui_root.h"
#include "view/stage.h"
#include "ui/editing/find_replace.h"
#include "ui/compare_view/aligned_view.h"
#include "app/layout.h"

namespace quibra::ui {

using core::model::AlignId;
using core::model::FileAlignId;
using core::model::SideId;
using find_replace::Refusal;
using view::search::HitRef;

namespace {

// What one typed key waits for, as the editor waits: at most this long.
constexpr std::chrono::seconds kReplacePublishLapse{1};

Notice replace_notice(std::string message, NoticeLevel level, std::optional<NoticeAction> primary = std::nullopt,
                      std::optional<NoticeAction> secondary = std::nullopt) {
  return Notice{.primary = primary,
                .secondary = secondary,
                .kind = NoticeKind::General,
                .tab = std::nullopt,
                .message = std::move(message),
                .title = std::nullopt,
                .sticky = false,
                .level = level};
}

}  // namespace

bool UiRoot::holds_replace_undo(app::TabId tab) const { return replace_undo && replace_undo->tab == tab; }

std::expected<find_replace::SideTarget, Refusal> UiRoot::replace_target(app::TabId tab, const ReadyCompare& ready,
                                                                        FileAlignId pair, uint8_t side,
                                                                        bool check_promotion) const {
  if (side > 1) return std::unexpected(Refusal::Unreplaceable);
  if (side_is_read_only(tab, side)) return std::unexpected(Refusal::ReadOnlySide);
  if (!ready.session || pair.index() >= ready.session->file_aligns.size())
    return std::unexpected(Refusal::Unreplaceable);
  const std::optional<core::model::FileId> file = ready.session->file_align(pair).sides[side];
  if (!file || !ready.snapshot) return std::unexpected(Refusal::Unreplaceable);
  std::optional<core::content::ContentSnapshot> content = ready.snapshot->content(SideId{side}, *file);
  if (!content) return std::unexpected(Refusal::Unreplaceable);
  if (check_promotion && content->promotion_refusal()) return std::unexpected(Refusal::BinaryOrNotUtf8);
  return find_replace::SideTarget{*file, std::move(*content)};
}

// --- the current match ---

void UiRoot::replace_current() {
  const app::TabId tab = state.tabs().active_tab().id;
  if (explorer_tabs.contains(tab)) return explorer_replace_current(tab);
  if (!compare_tabs.contains(tab)) return;
  // A press computed on the revision its predecessor is about to replace
  // would be refused as stale, and one before the frame that finds the
  // matches of the published text again would miss its match: it waits,
  // in order, for the first frame after the publication.
  if (replace_presses > 0 || replace_await) {
    if (replace_presses_tab != tab) replace_presses = 0;
    replace_presses_tab = tab;
    ++replace_presses;
    multi_search_wake();
    return;
  }
  replace_current_in(tab);
}

bool UiRoot::replace_awaits_publish() {
  if (!replace_await) return false;
  const ReplaceAwait& a = *replace_await;
  const std::optional<core::rope::FileContentRevision> now_revision = held_revision(a.tab, a.side, a.file);
  if (!now_revision || *now_revision != a.revision || now() - a.sent_at >= kReplacePublishLapse) {
    replace_await.reset();
    return false;
  }
  return true;
}

namespace {

// Whether the current match's side was searched again in the text the
// snapshot shows; syncs it at once when its alignment is there.
bool hits_follow_text(UiRoot& r, app::TabId tab) {
  auto it = r.compare_tabs.find(tab);
  const std::optional<ReadyCompare> ready = r.ready_compare(tab);
  if (it == r.compare_tabs.end() || !ready) return true;
  view::search::PairSearchState& search = it->second.stage.aligned.search;
  const std::optional<HitRef<FileAlignId>> current = search.current();
  if (!current || current->owner.index() >= ready->session->file_aligns.size()) return true;
  const std::optional<core::model::FileId> file = ready->session->file_align(current->owner).sides[current->side];
  const std::optional<core::content::ContentSnapshot> content =
      file ? ready->snapshot->content(SideId{current->side}, *file) : std::nullopt;
  if (!content) return true;
  const auto fresh = [&] {
    const view::search::PairSearch* e = search.entry(current->owner);
    return e && e->revisions[current->side] == content->revision &&
           std::holds_alternative<view::search::side_scan::Done>(e->progress[current->side]);
  };
  if (fresh()) return true;
  const std::optional<aligned_view::PairRenderContext> c = aligned_view::pair_render_context(*ready, current->owner);
  if (c && c->rich && c->rich->mode != core::rich::Mode::Image) {
    uint64_t budget = std::numeric_limits<uint64_t>::max();
    search.sync_pair(current->owner, c->contents, {c->contents[0].revision, c->contents[1].revision}, *c->rich,
                     budget);
  }
  return fresh();
}

}  // namespace

void UiRoot::pump_replace_presses() {
  if (replace_await) {
    const ReplaceAwait a = *replace_await;
    const std::optional<core::rope::FileContentRevision> revision = held_revision(a.tab, a.side, a.file);
    const auto waited = now() - a.sent_at;
    const bool shown = !revision || *revision != a.revision;
    // Until the edit shows and the matches are found again in its text, at
    // most a second for each; the publication wakes the window, the wake
    // covers the lapse.
    if ((!shown && waited < kReplacePublishLapse) ||
        (shown && waited < 2 * kReplacePublishLapse && !hits_follow_text(*this, a.tab))) {
      multi_search_wake();
      return;
    }
    replace_await.reset();
    // A frame that ordered the old text's matches may have moved the
    // current match off the one the replace chose; it comes back once it
    // is found in the new text.
    if (shown && a.next)
      if (auto it = compare_tabs.find(a.tab); it != compare_tabs.end()) {
        view::search::PairSearchState& search = it->second.stage.aligned.search;
        const view::search::PairSearch* e = search.entry(a.next->owner);
        const auto* m = std::get_if<core::search_query::LineMatch>(&a.next->hit);
        if (e && m && std::ranges::binary_search(e->text_hits[a.next->side], *m, [](const auto& x, const auto& y) {
              return std::tie(x.line, x.start, x.end) < std::tie(y.line, y.start, y.end);
            }))
          search.set_current(a.next);
      }
  }
  if (replace_presses == 0) return;
  const std::optional<app::TabId> tab = replace_presses_tab;
  if (!tab || !compare_tabs.contains(*tab)) {
    replace_presses = 0;
    replace_presses_tab.reset();
    return;
  }
  --replace_presses;
  if (replace_presses == 0) replace_presses_tab.reset();
  replace_current_in(*tab);
  if (replace_presses > 0) multi_search_wake();
}

void UiRoot::replace_current_in(app::TabId tab) {
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  if (!ready) return;
  const std::string replacement = replace_input.text();
  CompareTabState& s = compare_tabs.at(tab);
  view::stage::AlignedStage& stage = s.stage.aligned;
  if (!stage.roll) return;
  const std::optional<HitRef<FileAlignId>> current = stage.search.current();
  const view::aligned::IndexById& index = stage.roll_index();
  const core::model::AlignedRoll& roll = stage.projected_roll();
  const auto position = [&](FileAlignId pair) { return view::aligned::locate(roll, index, AlignId::file(pair)); };
  const std::vector<HitRef<FileAlignId>> ordered = stage.search_ordered(stage.order_generation, position);

  const std::optional<core::search_query::CompiledQuery>& query = stage.search.compiled();
  if (!query) return;
  const auto at = current ? std::ranges::find(ordered, *current) : ordered.end();
  if (at == ordered.end()) return find_navigate(tab, 1);
  std::optional<HitRef<FileAlignId>> next;
  if (ordered.size() > 1) next = at + 1 == ordered.end() ? ordered.front() : *(at + 1);

  const std::expected<find_replace::SideTarget, Refusal> target =
      replace_target(tab, *ready, current->owner, current->side);
  if (!target) {
    notify_user(replace_notice(std::string(find_replace::refusal_text(target.error())), NoticeLevel::Warning));
    return find_navigate(tab, 1);
  }
  const bool expand = stage.search.spec().query.mode == core::search_query::QueryMode::Regex;
  const bool keep_case = layout && layout->snapshot().find.keep_case;
  std::optional<find_replace::Edit> edit =
      find_replace::edit_of(*query, expand, keep_case, target->content, current->hit, replacement);
  if (!edit) {
    notify_user(replace_notice(std::string(find_replace::refusal_text(Refusal::Unreplaceable)), NoticeLevel::Warning));
    return find_navigate(tab, 1);
  }

  // The next match on the same line moves with the text before it.
  const auto* here = std::get_if<core::search_query::LineMatch>(&current->hit);
  if (next && here && next->owner == current->owner && next->side == current->side)
    if (auto* there = std::get_if<core::search_query::LineMatch>(&next->hit);
        there && there->line == here->line && there->start >= here->end) {
      const int64_t delta = int64_t(edit->text->size()) - int64_t(here->end - here->start);
      there->start = uint32_t(std::max<int64_t>(int64_t(there->start) + delta, 0));
      there->end = uint32_t(std::max<int64_t>(int64_t(there->end) + delta, 0));
    }

  // A coordinator that has gone takes nothing; that is not told.
  if (s.handle &&
      outbox->send(s.handle, SessionCmd{SessionCmd::Edit{SideId{current->side}, target->file,
                                                         target->content.revision, {std::move(*edit)}}}))
    replace_await = ReplaceAwait{tab, current->side, target->file, target->content.revision, now(), next};

  stage.search.set_current(next);
  if (next) find_reveal(tab, *next, *ready);
  refresh();
}

// --- every match of the loaded files ---

void UiRoot::replace_all_now(app::TabId tab, uint64_t files_left, std::vector<FileAlignId> collapse_after,
                             const std::set<FileAlignId>& left_out) {
  if (!start_replace_scan(tab, files_left, collapse_after, left_out)) collapse_replaced(tab, collapse_after);
}

bool UiRoot::start_replace_scan(app::TabId tab, uint64_t files_left, std::vector<FileAlignId>& collapse_after,
                                const std::set<FileAlignId>& left_out) {
  if (explorer_tabs.contains(tab)) {
    explorer_replace_all_now(tab, files_left);
    return false;
  }
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return false;
  if (replace_scans.contains(tab)) {
    notify_user(replace_notice("A Replace All is already running in this tab", NoticeLevel::Info));
    return false;
  }
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  if (!ready) return false;
  const view::search::PairSearchState& search = it->second.stage.aligned.search;
  if (!search.compiled()) return false;
  if (files_left == 0 && search.pending_bytes()) {
    notify_user(replace_notice("Still searching the open files: nothing replaced yet", NoticeLevel::Info));
    return false;
  }

  find_replace::ScanInput input{*search.compiled(),
                                search.spec().query.mode == core::search_query::QueryMode::Regex,
                                layout && layout->snapshot().find.keep_case,
                                replace_input.text(),
                                search.spec().query.mode == core::search_query::QueryMode::Hex,
                                {}};
  ReplaceScan scan;
  scan.files_left = files_left;
  scan.had_unsaved = tab_is_dirty(tab);
  scan.collapse = std::move(collapse_after);

  // A find state that reached its hit limit stopped counting in the pairs
  // after it: every loaded pair is scanned then, not only those with hits.
  std::vector<FileAlignId> pairs;
  for (const auto& [pair, entry] : search.owners())
    if ((entry.hit_count() > 0 || search.capped()) && !left_out.contains(pair)) pairs.push_back(pair);
  std::ranges::sort(pairs);
  const std::array<bool, 2> covered{!search.spec().sides || *search.spec().sides == 0,
                                    !search.spec().sides || *search.spec().sides == 1};
  for (FileAlignId pair : pairs) {
    const view::search::PairSearch& entry = search.owners().at(pair);
    for (uint8_t side = 0; side < 2; ++side) {
      if (!covered[side]) continue;
      const uint64_t hits = entry.text_hits[side].size() + entry.byte_hits[side].size();
      // The content's check for text is a whole read: the scan makes it.
      std::expected<find_replace::SideTarget, Refusal> target = replace_target(tab, *ready, pair, side, false);
      if (!target) {
        scan.skipped.add(target.error(), hits);
        continue;
      }
      std::optional<view::pair_view::KindBreaks> admitted;
      if (search.spec().differences_only && !entry.by_bytes) admitted = entry.kind_breaks[side];
      input.sides.push_back({pair, side, target->file, std::move(target->content), hits, std::move(admitted)});
    }
  }

  // The scans run over immutable snapshots, off the interface thread.
  const toolkit::WeakEntity<UiRoot> self = weak_self;
  auto shared_input = std::make_shared<const find_replace::ScanInput>(std::move(input));
  scan.task = app_->executor().background<find_replace::ScanOutcome>(
      [shared_input](const base::CancellationToken& cancel) {
        return find_replace::scan_for_replace(*shared_input, cancel);
      },
      [self, tab](find_replace::ScanOutcome outcome) {
        if (auto r = self.upgrade()) r->get().replace_all_scanned(tab, std::move(outcome));
      });
  replace_scans.insert_or_assign(tab, std::move(scan));
  return true;
}

void UiRoot::replace_all_scanned(app::TabId tab, find_replace::ScanOutcome outcome) {
  auto running = replace_scans.find(tab);
  if (running == replace_scans.end()) return;
  running->second.task.detach();
  ReplaceScan scan = std::move(running->second);
  replace_scans.erase(running);
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  if (outcome.stopped) return collapse_replaced(tab, scan.collapse);

  find_replace::Skipped skipped = scan.skipped;
  for (size_t i = 0; i < 3; ++i) skipped.counts[i] += outcome.skipped.counts[i];
  const std::shared_ptr<SessionHandle> handle = it->second.handle;
  const bool save_now = settings.snapshot().editor.save_on_focus_loss;
  find_replace::SentReplaceAll sent = find_replace::send_replace_all(
      outcome.files, skipped, scan.files_left, save_now,
      [&](find_replace::ScannedSide& f) {
        return handle && outbox->send(handle, SessionCmd{SessionCmd::Edit{SideId{f.side}, f.file, f.content.revision,
                                                                          std::move(f.command)}});
      },
      [&](const find_replace::HeldEdit& h) { save_file(tab, h.side, h.file); });
  replaced_all(tab, sent.replaced[0] + sent.replaced[1] > 0, std::move(sent.message), std::move(sent.held),
               !save_now && !scan.had_unsaved);
  // After the edits, so that a pair that took some stays open in its session.
  collapse_replaced(tab, scan.collapse);
}

void UiRoot::replaced_all(app::TabId tab, bool replaced, std::string message,
                          std::vector<find_replace::HeldEdit> held, bool offer_save_all, bool undoable) {
  // Undo is the offer; Save All, when it is made, is the main one.
  std::optional<NoticeAction> primary, secondary;
  if (!held.empty()) {
    const std::optional<NoticeAction> undo =
        undoable ? std::optional(NoticeAction::of(NoticeAction::Kind::UndoReplaceAll)) : std::nullopt;
    if (offer_save_all) {
      primary = NoticeAction::save_all(tab);
      secondary = undo;
    } else {
      primary = undo;
    }
  }
  notify_user(replace_notice(std::move(message), replaced ? NoticeLevel::Info : NoticeLevel::Warning, primary,
                             secondary));
  if (!held.empty()) {
    find_replace::UndoRecord record{{}, tab};
    find_replace::EditWatch watch{{}, now(), tab};
    for (find_replace::HeldEdit& h : held) {
      watch.entries.push_back({h.side, h.file, h.base});
      record.files.push_back({std::nullopt, h.side, h.base, h.file, std::move(h.base_content), std::move(h.edits)});
    }
    if (undoable) replace_undo = std::move(record);
    edit_watch = std::move(watch);
  }
  refresh();
}

// --- the undo of a Replace All ---

namespace {

// Whether a file waits for its held-revision check: published after its
// base and not yet decided.
std::optional<core::content::ContentSnapshot> to_check(UiRoot& root, app::TabId tab, const find_replace::UndoFile& f) {
  if (f.held || f.foreign) return std::nullopt;
  std::optional<core::content::ContentSnapshot> content = root.hosted_content(tab, f.side, f.file);
  if (!content || content->revision == f.base) return std::nullopt;
  return content;
}

// The first revision after the base may be someone else's edit, made while
// this one was refused as stale: only this one's own is held.
void decide(find_replace::UndoFile& f, core::rope::FileContentRevision revision, bool holds) {
  f.checking.reset();
  if (holds)
    f.held = revision;
  else
    f.foreign = true;
}

}  // namespace

void UiRoot::pump_replace_undo() {
  if (!replace_undo) return;
  const app::TabId tab = replace_undo->tab;
  // Each check reads every replacement back from a fresh revision: tens of
  // thousands at once after a Replace All, so they run on the pool, over
  // the immutable snapshots.
  for (find_replace::UndoFile& f : replace_undo->files) {
    std::optional<core::content::ContentSnapshot> content = to_check(*this, tab, f);
    if (!content || f.checking == content->revision) continue;
    if (!f.edits) {
      f.foreign = true;
      continue;
    }
    f.checking = content->revision;
    const toolkit::WeakEntity<UiRoot> self = weak_self;
    app_->executor()
        .background<bool>(
            [base = f.base_content, edits = f.edits, now = std::move(*content)](const base::CancellationToken&) {
              return find_replace::holds_edits(base, *edits, now);
            },
            [self, tab, side = f.side, file = f.file, base = f.base, revision = *f.checking](bool holds) {
              auto r = self.upgrade();
              if (!r) return;
              std::optional<find_replace::UndoRecord>& record = r->get().replace_undo;
              if (!record || record->tab != tab) return;
              // The record may have been replaced, or the file decided, meanwhile.
              for (find_replace::UndoFile& f : record->files)
                if (f.side == side && f.file == file && f.base == base && !f.held && !f.foreign &&
                    f.checking == revision)
                  decide(f, revision, holds);
            })
        .detach();
  }
}

void UiRoot::undo_replace_all(bool this_tab_only) {
  // Every file published by now is checked here, checks on the pool or not.
  if (replace_undo)
    for (find_replace::UndoFile& f : replace_undo->files)
      if (const auto content = to_check(*this, replace_undo->tab, f))
        decide(f, content->revision, f.edits && find_replace::holds_edits(f.base_content, *f.edits, *content));
  const app::TabId active = state.tabs().active_tab().id;
  if (!replace_undo || (this_tab_only && replace_undo->tab != active)) {
    notify_user(replace_notice("No Replace All to undo in this tab", NoticeLevel::Info));
    return;
  }
  const find_replace::UndoRecord record = std::move(*std::exchange(replace_undo, std::nullopt));
  const app::TabId tab = record.tab;
  auto it = compare_tabs.find(tab);
  auto explorer = explorer_tabs.find(tab);
  // Each file's own undo, in its session or in the explorer's coordinator.
  const auto send_undo = [&](const find_replace::UndoFile& f) {
    if (it != compare_tabs.end())
      return it->second.handle && outbox->send(it->second.handle, SessionCmd{SessionCmd::Undo{SideId{f.side}, f.file}});
    return explorer != explorer_tabs.end() && explorer->second.coordinator &&
           explorer->second.coordinator->send(core::coordinator::explorer::ExplorerCmd::Undo{f.side, f.file});
  };
  std::vector<find_replace::EditWatch::Entry> undone;
  uint64_t left = 0;
  for (const find_replace::UndoFile& f : record.files) {
    const bool same = f.held && held_revision(tab, f.side, f.file) == f.held;
    if (same && send_undo(f))
      undone.push_back({f.side, f.file, *f.held});
    else
      ++left;
  }
  // The editor's queued keys and carets were for the text the undo takes away.
  if (editor.text_focus && editor.text_focus->tab == tab &&
      std::ranges::any_of(undone, [&](const find_replace::EditWatch::Entry& e) {
        return e.side == editor.text_focus->side && e.file == editor.text_focus->file;
      })) {
    editor.queued_keys.clear();
    editor.awaiting_edit.reset();
    editor.collapse();
  }
  const bool saved = settings.snapshot().editor.save_on_focus_loss && !undone.empty();
  if (saved)
    for (const find_replace::EditWatch::Entry& e : undone) {
      if (explorer != explorer_tabs.end())
        leaf_save(EditorFocus{tab, e.side, e.file});
      else
        save_file(tab, e.side, e.file);
    }
  notify_user(replace_notice(find_replace::undo_all_message(undone.size(), left, saved),
                             undone.empty() ? NoticeLevel::Warning : NoticeLevel::Info));
  if (!undone.empty()) edit_watch = find_replace::EditWatch{std::move(undone), now(), tab};
  refresh();
}

}  // namespace quibra::ui
