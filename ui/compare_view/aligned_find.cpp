// The compare view's side of the find bar, every frame the bar is open:
// the input's pending text and focus, the search query kept in step with the input,
// a pending jump into another pair's matches, and the bar itself.
#include <algorithm>
#include <ranges>
#include <variant>

#include "base/invariant.h"
#include "ui/frame/ui_root.h"
#include "ui/editing/find_bar.h"
#include "ui/editing/multi_search.h"

namespace quibra::ui {

using core::model::AlignId;
using core::model::FileAlignId;
using view::search::HitRef;
using view::search::PairSearch;

namespace {

// Nothing of the pair is left to scan: its first and last matches are final.
bool scanned(const PairSearch& p) {
  return std::ranges::all_of(p.progress, [](const view::search::SideScan& s) {
    return std::holds_alternative<view::search::side_scan::Done>(s);
  });
}

}  // namespace

toolkit::AnyElement UiRoot::aligned_find_bar(app::TabId tab, toolkit::Window& window) {
  auto it = compare_tabs.find(tab);
  QUIBRA_INVARIANT(it != compare_tabs.end(), "aligned view renders only for ensured tabs");
  CompareTabState& s = it->second;
  view::stage::AlignedStage& stage = s.stage.aligned;

  const std::string& text = find_bar::take_input_requests(*this, window);
  // The tab's own find text, and the window's, follow what the bar holds.
  if (s.find_text != text) s.find_text = text;
  if (find_text != text) find_text = text;
  pump_replace_all(tab);

  // A new query makes any jump aimed at the old one's matches meaningless.
  if (text != stage.search.spec().query.text) s.pending_jump.reset();
  view::search::SearchSpec spec = stage.search.spec();
  spec.query.text = text;
  const uint64_t generation = stage.search.spec_generation();
  stage.search.set_spec(std::move(spec));  // recompiles only on a change
  // This frame's scan ran before the new search: the next one starts it.
  if (stage.search.spec_generation() != generation) window.refresh();
  // A projection may reorder pairs, so it keys the order; unchanged, it is kept.
  const view::aligned::IndexById& index = stage.roll_index();
  const core::model::AlignedRoll& roll = stage.projected_roll();
  const std::vector<HitRef<FileAlignId>>& ordered = stage.search_ordered(
      stage.order_generation, [&](FileAlignId pair) { return view::aligned::locate(roll, index, AlignId::file(pair)); });

  // The jump waits for the pair's whole scan: a last match found so far is
  // not yet the last one.
  if (s.pending_jump) {
    const PendingJump jump = *s.pending_jump;
    const PairSearch* entry = stage.search.entry(jump.pair);

    if (entry && scanned(*entry)) {
      const auto of_pair = [&](const HitRef<FileAlignId>& h) { return h.owner == jump.pair; };
      const HitRef<FileAlignId>* found = nullptr;
      if (jump.forward) {
        if (auto f = std::ranges::find_if(ordered, of_pair); f != ordered.end()) found = &*f;
      } else if (auto b = std::ranges::find_if(ordered | std::views::reverse, of_pair); b != ordered.rend()) {
        found = &*b;
      }
      if (found) {
        const HitRef<FileAlignId> hit = *found;
        stage.search.set_current(hit);
        s.pending_jump.reset();
        find_reveal(tab, hit);  // the pending reveal resolves
      }
    }
  }

  find_bar::Status status = find_bar::find_status(stage.search);
  const bool loaded_hits = stage.search.total_hits() > 0;
  find_bar::Options options;
  if (s.multi_search)
    options.scan_view = multi_search::scan_view(s.multi_search->scan, s.multi_search->hits->size());
  find_bar::settle_status(status, options.scan_view, loaded_hits);
  options.show_hex = options.show_differences_only = options.show_narrow = true;
  options.replace_row = find_replace_row;
  options.navigation = loaded_hits || (stage.hits && !stage.hits->empty());
  if (const auto& current = stage.search.current())
    if (const auto* m = std::get_if<core::search_query::LineMatch>(&current->hit))
      options.current = find_bar::Options::Place{current->side, m->line, m->start};
  return find_bar_element(window, status, stage.search.spec(), options);
}

}  // namespace quibra::ui
