// Replace and Replace All in an explorer tab: files open inline take their
// replacements as unsaved edits through the explorer coordinator, found
// files that are not open are opened first and changed once searched, and
// past what unsaved edits hold the found files are rewritten on disk by
// the replace-in-files job, those with unsaved edits left out.
#include <fmt/format.h>

#include <algorithm>
#include <ranges>
#include <unordered_map>

#include "app/layout.h"
#include "core/compare/replace.h"
#include "core/session/explorer.h"
#include "ui/editing/find_replace.h"
#include "ui/explorer/listing.h"
#include "ui/frame/ui_root.h"
#include "view/explorer.h"
#include "view/explorer_find.h"

namespace quibra::ui {

using core::coordinator::explorer::ExplorerCmd;
using core::model::FileId;
using find_replace::Refusal;
using view::search::HitRef;
using view::search::ListedFile;

namespace {

Notice explorer_replace_notice(std::string message, NoticeLevel level) { return plain_notice(std::move(message), level); }

// A single side whose scan is in any state other than Done makes the whole entry unfinished.
bool replace_searched_through(const view::search::PairSearch& e) {
  return std::ranges::all_of(e.progress, [](const view::search::SideScan& scan) {
    return std::holds_alternative<view::search::side_scan::Done>(scan);
  });
}

// The result points into the snapshot, so the caller must keep the snapshot alive while using it.
// Null means that the panel holds no content for this file. The side is used as an index unchecked
// and must be 0 or 1.
const core::content::ContentSnapshot* explorer_held_content(const core::coordinator::explorer::ExplorerContentSnapshot& snapshot,
                                                   uint8_t side, FileId file) {
  const auto& contents = snapshot.panels[side].contents;
  const auto it = contents.find(file);
  return it == contents.end() ? nullptr : &it->second;
}

}  // namespace

// A closed panel may keep its state, so the presence of a panel is not enough: the closed side is
// ruled out separately. An unknown tab or a side above 1 gives false, which lets callers index
// panels[side] after a true answer.
bool UiRoot::explorer_panel_shown(app::TabId tab, uint8_t side) const {
  const auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end() || side > 1) return false;
  const ExplorerTabState& s = it->second;
  return s.panels[side] && s.panels[side]->panel && !(s.panel_closed && s.closed_side == side);
}

// --- what the find and replace code asks of the explorer ---

std::vector<ExplorerFound> UiRoot::explorer_found(app::TabId tab) const {
  // Files of side 0 come before those of side 1. A closed panel that still has its state is listed
  // too, so callers that must act only on visible panels check explorer_panel_shown() themselves.
  std::vector<ExplorerFound> out;
  const auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return out;
  for (uint8_t side = 0; side < 2; ++side) {
    const std::optional<ExplorerPanel>& p = it->second.panels[side];
    if (!p || !p->panel) continue;
    for (view::explorer::FoundFile& f : p->panel->found_listing()) out.push_back({side, std::move(f)});
  }
  return out;
}

bool UiRoot::explorer_leaf_open(app::TabId tab, uint8_t side, FileId file) const {
  // The order matters: at() and the two dereferences are reached only after the first check has
  // proved that the tab and its panel exist.
  return explorer_panel_shown(tab, side) && explorer_tabs.at(tab).panels[side]->panel->content_open(file);
}

std::vector<std::pair<uint8_t, FileId>> UiRoot::explorer_replace_all(app::TabId tab,
                                                                     const std::vector<ExplorerFound>& found) const {
  // Collects the found files that are listed but not open. Files without an id are left out,
  // because their folder is not listed yet and there is no row to open. A file on a panel that is
  // not shown counts as not open, so the callers that toggle content check the panel first.
  std::vector<std::pair<uint8_t, FileId>> out;
  for (const ExplorerFound& f : found)
    if (f.found.file && !explorer_leaf_open(tab, f.side, *f.found.file)) out.emplace_back(f.side, *f.found.file);
  return out;
}

std::vector<std::pair<uint8_t, FileId>> UiRoot::explorer_pump_replace_all(
    app::TabId tab, const std::vector<ExplorerFound>& found) const {
  return explorer_replace_all(tab, found);
}

std::expected<core::content::ContentSnapshot, Refusal> UiRoot::explorer_replace_target(app::TabId tab, uint8_t side,
                                                                                     FileId file) const {
  if (!explorer_panel_shown(tab, side)) return std::unexpected(Refusal::Unreplaceable);
  const ExplorerTabState& s = explorer_tabs.at(tab);
  const ExplorerPanel& p = *s.panels[side];
  // Checked before the content is looked up, so a read-only side is refused for that reason even
  // when the file was never loaded.
  if (!p.vfs || p.vfs->caps().read_only) return std::unexpected(Refusal::ReadOnlySide);
  if (!s.coordinator) return std::unexpected(Refusal::Unreplaceable);
  const auto snapshot = s.coordinator->snapshot();
  const core::content::ContentSnapshot* content = explorer_held_content(*snapshot, side, file);
  if (!content) return std::unexpected(Refusal::Unreplaceable);
  if (content->promotion_refusal()) return std::unexpected(Refusal::BinaryOrNotUtf8);
  // Returned as a copy, since the pointer leads into a snapshot held only by this function. The
  // copy keeps its revision, which the edit commands send along.
  return *content;
}

std::vector<core::replace::ReplaceTarget> UiRoot::explorer_replace_in_files(app::TabId tab,
                                                                            std::vector<ExplorerFound> found) const {
  // Turns the found files into targets for the job on disk. Files without an id are kept, as the
  // job needs only a path. Left out are files on panels not shown, on sides without a file system
  // or with a read-only one, and those with unsaved edits.
  std::vector<core::replace::ReplaceTarget> out;
  const auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return out;
  const ExplorerTabState& s = it->second;
  std::shared_ptr<const core::coordinator::explorer::ExplorerContentSnapshot> snapshot;
  if (s.coordinator) snapshot = s.coordinator->snapshot();
  // What each file was when the walk read it: a file changed since is the
  // job's to refuse.
  std::unordered_map<std::string, core::content::DiskIdentity> searched[2];
  // Maps each walked file to its side through the root it was found under; a root without a valid
  // side is passed over. Paths are normalized here and in the lookup below, so "a/./b" and "a/b"
  // meet. If two roots of one side reach the same path, the later entry wins.
  if (s.multi_search)
    for (const core::search_scan::WalkedHits& h : s.multi_search->scan.walked_from(0))
      if (h.identity && h.root < s.multi_search->root_sides.size() && s.multi_search->root_sides[h.root] < 2)
        searched[s.multi_search->root_sides[h.root]].insert_or_assign(h.path.lexically_normal().native(), *h.identity);
  for (ExplorerFound& f : found) {
    if (!explorer_panel_shown(tab, f.side)) continue;
    const ExplorerPanel& p = *s.panels[f.side];
    if (!p.vfs || p.vfs->caps().read_only) continue;
    // Its unsaved edits are never written over.
    if (f.found.file && snapshot)
      if (const core::content::ContentSnapshot* c = explorer_held_content(*snapshot, f.side, *f.found.file); c && c->dirty)
        continue;
    core::replace::ReplaceTarget t;
    const auto metadata = p.vfs->entry_metadata(f.found.path);
    // A file whose metadata cannot be read still becomes a target, with size 0.
    t.size = metadata ? metadata->size : 0;
    t.vfs = p.vfs;
    t.side = f.side;
    // Without a recorded identity, expected keeps its default value.
    if (const auto known = searched[f.side].find(f.found.path.lexically_normal().native());
        known != searched[f.side].end())
      t.expected = known->second;
    // Moved last, because the metadata and identity lookups above still read the path.
    t.path = std::move(f.found.path);
    out.push_back(std::move(t));
  }
  return out;
}

// --- Replace All over the open files ---

void UiRoot::explorer_replace_all_now(app::TabId tab, uint64_t files_left) {
  const std::string replacement = replace_input.text();
  const bool keep_case = layout && layout->snapshot().find.keep_case;
  // Read before any edit is sent, since the edits themselves make the tab dirty. The answer is
  // needed at the end of this function.
  const bool had_unsaved = tab_is_dirty(tab);
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end() || !it->second.search.compiled()) return;
  ExplorerTabState& s = it->second;
  const view::search::FileSearchState& search = s.search;
  // Unfinished scans stop the replacement only when no file was left behind. With files_left above
  // 0 the pump has already waited its full time, so the replacement goes ahead with what is there.
  if (files_left == 0 && search.pending_bytes()) {
    notify_user(explorer_replace_notice("Still searching the open files: nothing replaced yet", NoticeLevel::Info));
    return;
  }

  std::vector<ListedFile> keys;
  for (const auto& [key, entry] : search.owners()) keys.push_back(key);
  // Sorted by panel and then by file index, so the files are handled in a fixed order that does
  // not depend on how owners() iterates.
  std::ranges::sort(keys, [](const ListedFile& a, const ListedFile& b) {
    return std::pair(a.panel, a.file.index()) < std::pair(b.panel, b.file.index());
  });
  const core::search_query::QueryMode mode = search.spec().query.mode;
  find_replace::ScanInput input{*search.compiled(), mode == core::search_query::QueryMode::Regex, keep_case,
                                replacement,         mode == core::search_query::QueryMode::Hex,   {}};
  find_replace::Skipped skipped;
  for (const ListedFile& key : keys) {
    // Tested before the narrowing below, where a panel number such as 256 would turn into side 0.
    if (key.panel > 1) continue;
    const uint8_t side = uint8_t(key.panel);
    const view::search::PairSearch& entry = search.owners().at(key);
    // Adds up text and byte matches of both slots. For a refused file this is the number reported
    // as skipped; with no matches the file is passed over without a count.
    uint64_t hits = 0;
    for (size_t slot = 0; slot < 2; ++slot) hits += entry.text_hits[slot].size() + entry.byte_hits[slot].size();
    std::expected<core::content::ContentSnapshot, Refusal> target = explorer_replace_target(tab, side, key.file);
    if (!target) {
      if (hits > 0) skipped.add(target.error(), hits);
      continue;
    }
    // Every match is found afresh in the content the edits apply to.
    input.sides.push_back({core::model::FileAlignId{0}, side, key.file, std::move(*target), hits, std::nullopt});
  }
  // The token is new and nothing else holds it, so the scan is not cancelled from outside.
  find_replace::ScanOutcome outcome = find_replace::scan_for_replace(input, base::CancellationToken{});
  // Adds the scan's refusals to those collected above, reason by reason: 2 already counted and 1
  // from the scan give 3.
  for (size_t i = 0; i < 3; ++i) skipped.counts[i] += outcome.skipped.counts[i];

  const bool save_now = settings.snapshot().editor.save_on_focus_loss;
  // The coordinator takes the saves after the edits, in order.
  find_replace::SentReplaceAll sent = find_replace::send_replace_all(
      outcome.files, skipped, files_left, save_now,
      [&](find_replace::ScannedSide& f) {
        // The edit names the revision of the content that was scanned, since the positions in the
        // command hold only for that text. Without a coordinator the result is false and nothing
        // is sent.
        return s.coordinator &&
               s.coordinator->send(ExplorerCmd::Edit{f.side, f.file, f.content.revision, std::move(f.command)});
      },
      [&](const find_replace::HeldEdit& h) { leaf_save(EditorFocus{tab, h.side, h.file}); });
  // The last argument is true only when the edits stay unsaved and the tab had no unsaved edits
  // before them.
  replaced_all(tab, sent.replaced[0] + sent.replaced[1] > 0, std::move(sent.message), std::move(sent.held),
               !save_now, !save_now && !had_unsaved);
}

// --- the find bar's Replace All, its wait and the direct write ---

void UiRoot::explorer_replace_all_asked(app::TabId tab) {
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return;
  const std::vector<ExplorerFound> found = explorer_found(tab);
  // A match in a folder not listed yet has no file id, so explorer_replace_all() cannot report it.
  // Without this check such files would be passed over and only the open ones replaced at once.
  const bool unlisted = std::ranges::any_of(found, [&](const ExplorerFound& f) {
    return !f.found.file && f.found.hits.count > 0 && explorer_panel_shown(tab, f.side);
  });
  if (explorer_replace_all(tab, found).empty() && !unlisted) return explorer_replace_all_now(tab, 0);
  ExplorerTabState& s = it->second;
  // A plan needs the complete list of found files, so a search that is absent or still in state 0
  // ends here with a notice and leaves any earlier plan as it was.
  if (!s.multi_search || s.multi_search->scan.progress().state == 0) {
    notify_user(explorer_replace_notice("Still searching the tab's files: nothing replaced yet", NoticeLevel::Info));
    return;
  }
  std::array<bool, 2> read_only{};
  for (uint8_t side = 0; side < 2; ++side)
    read_only[side] = explorer_panel_shown(tab, side) && s.panels[side]->vfs && s.panels[side]->vfs->caps().read_only;
  std::shared_ptr<const core::coordinator::explorer::ExplorerContentSnapshot> snapshot;
  if (s.coordinator) snapshot = s.coordinator->snapshot();
  std::vector<find_replace::FoundFile> files;
  // Runs in step with files: of[i] is the found entry that files[i] was made from. The two must be
  // filled together, and found must not change while these pointers are in use.
  std::vector<const ExplorerFound*> of;
  for (const ExplorerFound& f : found) {
    if (!explorer_panel_shown(tab, f.side)) continue;
    find_replace::FoundFile ff{f.side, f.found.file, f.found.hits.count, false, false};
    if (f.found.file) {
      ff.open = explorer_leaf_open(tab, f.side, *f.found.file);
      const core::content::ContentSnapshot* c = snapshot ? explorer_held_content(*snapshot, f.side, *f.found.file) : nullptr;
      ff.dirty = c && c->dirty;
    }
    files.push_back(ff);
    of.push_back(&f);
  }
  find_replace::ReplaceAllPlan plan = find_replace::explorer_plan(
      tab, files, read_only, [&](const find_replace::FoundFile& f) -> std::optional<uint64_t> {
        // Gets the index from the address: for files[2] the difference to files.data() is 2, so
        // of[2] is its entry. This holds only if the plan hands back the element itself and not a
        // copy of it.
        const ExplorerFound& e = *of[size_t(&f - files.data())];
        const auto metadata = s.panels[e.side]->vfs->entry_metadata(e.found.path);
        if (!metadata) return std::nullopt;
        return metadata->size;
      });
  // Asked after planning, because only the plan tells whether files are written on disk. A hex
  // query that stays with files opened inline passes.
  if (plan.writes_files && s.search.spec().query.mode == core::search_query::QueryMode::Hex) {
    notify_user(explorer_replace_notice("A hex query is not replaced in files that are not open", NoticeLevel::Warning));
    return;
  }
  // Nothing is opened or replaced yet. The pump leaves the plan alone until its start time is set.
  replace_all_plan = std::move(plan);
  refresh();
}

void UiRoot::explorer_replace_all_confirmed(app::TabId tab) {
  // Does nothing without a plan; the plan is kept here, since the pump still has to finish it.
  if (!explorer_tabs.contains(tab) || !replace_all_plan) return;
  // Folders not listed here open down to their found files, which open
  // inline as the pump meets them listed.
  for (const ExplorerFound& f : explorer_found(tab))
    if (!f.found.file && explorer_panel_shown(tab, f.side))
      explorer_tabs.at(tab).panels[f.side]->panel->open_way_to(f.found.path);
  // A copy, so the loop does not depend on the plan staying in place while contents are toggled.
  const std::vector<std::pair<uint8_t, FileId>> pending = replace_all_plan->pending;
  // The call below toggles, so a file that is already open would be closed by it; that is why the
  // check is made for each file just before.
  for (const auto& [side, file] : pending)
    if (explorer_panel_shown(tab, side) && !explorer_leaf_open(tab, side, file))
      explorer_toggle_content(tab, side, file.index());
}

void UiRoot::explorer_pump_replace_all_plan(app::TabId tab) {
  // Only a started plan of this very tab is driven on; for any other tab the call has no effect.
  if (!replace_all_plan || replace_all_plan->tab != tab || !replace_all_plan->started) return;
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return;
  // The listing is read anew on each call, so files whose folders have been listed since the last
  // call now have an id and can be opened in the next step.
  const std::vector<ExplorerFound> found = explorer_found(tab);
  for (const auto& [side, file] : explorer_pump_replace_all(tab, found))
    if (explorer_panel_shown(tab, side)) explorer_toggle_content(tab, side, file.index());
  ExplorerTabState& s = it->second;
  std::shared_ptr<const core::coordinator::explorer::ExplorerContentSnapshot> snapshot;
  if (s.coordinator) snapshot = s.coordinator->snapshot();
  // Waiting: not listed, not open, without its content, or not searched through.
  uint64_t waiting = 0;
  for (const ExplorerFound& f : found) {
    if (f.found.hits.count == 0 || !explorer_panel_shown(tab, f.side)) continue;
    // The parts build on each other: the file needs an id before it can be open, content is looked
    // up only in an existing snapshot, and the scan is asked last. Of 5 files with matches, 3 of
    // them ready, waiting ends at 2.
    const bool ready = f.found.file && explorer_leaf_open(tab, f.side, *f.found.file) && snapshot &&
                       explorer_held_content(*snapshot, f.side, *f.found.file) && [&] {
                         const view::search::PairSearch* e = s.search.entry({f.side, *f.found.file});
                         return e && replace_searched_through(*e);
                       }();
    waiting += !ready;
  }
  // The time runs from the start of the plan and not from the last progress, so a file that never
  // becomes ready cannot hold the replacement back beyond kOpenWait.
  if (waiting > 0 && now() - *replace_all_plan->started < find_replace::kOpenWait) {
    multi_search_wake();
    return;
  }
  // Cleared before replacing, so a later pump stops at its first check and the replacement runs
  // once for each plan.
  replace_all_plan.reset();
  // The files still waiting are passed on as left behind. A count above 0 also lets the
  // replacement run while scans are pending.
  explorer_replace_all_now(tab, waiting);
}

void UiRoot::explorer_write_files(app::TabId tab) {
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return;
  const view::search::SearchSpec& spec = it->second.search.spec();
  if (spec.query.mode == core::search_query::QueryMode::Hex) {
    notify_user(explorer_replace_notice("Not replaced: a hex query is not replaced", NoticeLevel::Warning));
    return;
  }
  // Compiled only to report a bad query before any target is gathered; the result is dropped and
  // the request carries the query itself.
  if (auto compiled = spec.query.compile(); !compiled) {
    notify_user(explorer_replace_notice(fmt::format("Not replaced: {}", compiled.error()), NoticeLevel::Warning));
    return;
  }
  core::replace::ReplaceRequest request;
  request.query = spec.query;
  request.replacement = replace_input.text();
  request.threads = find_replace::kWriteWorkers;
  request.keep_case = layout && layout->snapshot().find.keep_case;
  // Gathered from the current listing, so files that gained unsaved edits in the meantime are left
  // out.
  request.targets = explorer_replace_in_files(tab, explorer_found(tab));
  std::expected<core::replace::ReplaceJob, std::string> job = core::replace::ReplaceJob::start(std::move(request));
  if (!job) {
    notify_user(explorer_replace_notice(fmt::format("Not replaced: {}", job.error()), NoticeLevel::Warning));
    return;
  }
  // The started job moves into replace_job, which keeps it beyond this call together with the tab
  // it belongs to.
  replace_job = find_replace::RunningReplace{find_replace::work_of(std::move(*job)), tab};
  multi_search_wake();
}

// --- Replace of the current match ---

void UiRoot::explorer_replace_current(app::TabId tab) {
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return;
  ExplorerTabState& s = it->second;
  std::array<const view::explorer::ExplorerPanel*, 2> shown{};
  for (size_t side = 0; side < 2; ++side)
    if (s.panels[side] && s.panels[side]->panel) shown[side] = s.panels[side]->panel.get();
  const std::vector<HitRef<ListedFile>> ordered =
      view::explorer::explorer_search_ordered(s.search, s.find_order, shown);
  const std::optional<core::search_query::CompiledQuery>& query = s.search.compiled();
  if (!query) return;
  const std::optional<size_t> at = s.search.current_index();
  // Without a current match, or with an index past the end of the list, nothing is replaced: the
  // call only moves to the next match, and a further Replace can then act on it.
  if (!at || *at >= ordered.size()) return explorer_find_navigate(tab, 1);
  const HitRef<ListedFile> current = ordered[*at];
  std::optional<HitRef<ListedFile>> next;
  // Wraps around at the end: of 3 matches, index 2 is followed by (2 + 1) % 3 = 0. A lone match
  // has no next one, so it is not chosen again after being replaced.
  if (ordered.size() > 1) next = ordered[(*at + 1) % ordered.size()];

  const uint8_t side = uint8_t(current.owner.panel);
  std::expected<core::content::ContentSnapshot, Refusal> target = explorer_replace_target(tab, side, current.owner.file);
  // A refused match is reported and then left behind, so repeated use of Replace does not stay
  // stuck on it.
  if (!target) {
    notify_user(explorer_replace_notice(std::string(find_replace::refusal_text(target.error())), NoticeLevel::Warning));
    return explorer_find_navigate(tab, 1);
  }
  const core::search_query::QueryMode mode = s.search.spec().query.mode;
  const bool keep_case = layout && layout->snapshot().find.keep_case;
  std::optional<find_replace::Edit> edit = find_replace::edit_of(
      *query, mode == core::search_query::QueryMode::Regex, keep_case, *target, current.hit, replace_input.text());
  // The match may yield no edit even though its file can be changed; it is then reported and
  // passed over in the same way.
  if (!edit) {
    notify_user(explorer_replace_notice(std::string(find_replace::refusal_text(Refusal::Unreplaceable)), NoticeLevel::Warning));
    return explorer_find_navigate(tab, 1);
  }
  // The next match on the same line moves with the text before it.
  const auto* here = std::get_if<core::search_query::LineMatch>(&current.hit);
  // Only a later match on the same line of the same file has to shift. One reached by wrapping
  // around lies before the replaced text and keeps its place.
  if (next && here && next->owner == current.owner)
    if (auto* there = std::get_if<core::search_query::LineMatch>(&next->hit);
        there && there->line == here->line && there->start >= here->end) {
      // With 4 to 7 replaced by five bytes, delta is 5 - 3 = 2, and a next match at 10 to 13 moves
      // to 12 to 15. The arithmetic is signed because a shorter replacement gives a negative
      // delta. It has to come before the edit is moved into the command below.
      const int64_t delta = int64_t(edit->text->size()) - int64_t(here->end - here->start);
      there->start = uint32_t(std::max<int64_t>(int64_t(there->start) + delta, 0));
      there->end = uint32_t(std::max<int64_t>(int64_t(there->end) + delta, 0));
    }
  // A coordinator that has gone takes nothing; that is not told.
  if (s.coordinator)
    (void)s.coordinator->send(ExplorerCmd::Edit{side, current.owner.file, target->revision, {std::move(*edit)}});
  // An empty next clears the current match, so the following Replace starts by navigating.
  s.search.set_current(next);
  if (next) explorer_find_reveal(tab, *next);
  refresh();
}

}  // namespace quibra::ui
