// Publications a window need not draw: a real session on a pair the active
// tab shows, its last drawn snapshot changed one way at a time, and typed
// keys whose full comparison lands on the rows their provisional one drew.
#include "ui/compare_tabs/quiet_publication.h"

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <thread>

#include "ui/editing/editor_testing.h"

namespace quibra::ui {
namespace {

using core::model::AlignKind;
using core::model::Session;
using core::rich::FileContentAlignRich;
namespace qp = quiet_publication;

std::string publication_lines(int n, const std::string& word) {
  std::string out;
  for (int i = 0; i < n; ++i) out += word + " " + std::to_string(i) + "\n";
  return out;
}

// Each check pairs a snapshot the tab drew with a successor made by `next`, then puts both to
// `quiet`. Both helpers read the live tab state, so a frame must have drawn the pair first: `next`
// takes its rows and revisions from the tab's cached context.
class QuietPublications : public testing::EditorFixture {
 protected:
  // The drawn snapshot as the coordinator might publish it next: a model of
  // its own (with caches of its own, so that nothing the window drew
  // changes), the drawn rows copied into them, then `change`.
  using Change = std::function<void(SessionSnapshot&, Session&, FileContentAlignRich&)>;
  std::shared_ptr<const SessionSnapshot> next(const SessionSnapshot& shown, const Change& change) {
    SessionSnapshot out = shown;
    ++out.generation;
    const auto* ready = shown.load.ready();
    // A copy, so `change` can rewrite files, pairings and the roll while the projection basis
    // still holds the model the rows were made from.
    auto session = std::make_shared<Session>(*ready->session);
    session->rich_cache = Session::new_rich_cache();
    session->highlights = core::highlight::HighlightCache{};
    FileContentAlignRich rows = *state().context_cache.at(pair).rich;
    change(out, *session, rows);
    const auto& c = state().context_cache.at(pair).contents;
    // Inserted after `change` ran, so the altered rows are what the fresh context finds. The key
    // uses the revisions the window drew, which keeps the rows attached to the pair's current
    // contents.
    session->rich_cache->insert({pair, session->swapped, c[0].revision, c[1].revision},
                                std::make_shared<const FileContentAlignRich>(std::move(rows)));
    // The statuses are read from `out`, not from `ready`, so a `change` that replaced them is
    // kept. The session is the copy made above, so a case must edit the `Session&` it is handed;
    // one put into the load state would be overwritten here.
    out.load.value = core::coordinator::snapshot::LoadProgress::Ready{session, out.load.ready()->statuses};
    return std::make_shared<const SessionSnapshot>(std::move(out));
  }
  bool quiet(const SessionSnapshot& shown, const SessionSnapshot& now) {
    return qp::shows_nothing_new(r(), state(), shown, now);
  }
};

// The pair's region pairings made again with new ids, as a landing does;
// with `turn_one` the first takes the other kind.
void pair_again(Session& s, core::model::FileAlignId pair, bool turn_one = false) {
  // Old region id to new one. The content rows of the roll name regions by id too, so they have to
  // be renamed along with the pair's own list.
  std::unordered_map<uint32_t, uint32_t> renamed;
  std::vector<core::model::RegionAlignId> fresh;
  for (core::model::RegionAlignId id : s.file_align(pair).regions) {
    // Copied by value because the `push_back` below grows the container this entry comes from.
    core::model::RegionAlign a = s.region_aligns[id.index()];
    // `fresh` is empty only on the first pass, so one region changes kind and the number of
    // regions stays the same. That leaves the kind as the one difference for `same_file_align` to
    // find.
    if (turn_one && fresh.empty())
      a.kind = a.kind == core::model::RegionAlignKind::Same ? core::model::RegionAlignKind::Changed
                                                             : core::model::RegionAlignKind::Same;
    // An id is the entry's index, so the next free one is the current size: with 5 pairings
    // stored, the new one is 5. The old entries stay where they are, which keeps the ids held by
    // other pairs valid.
    const core::model::RegionAlignId made(static_cast<uint32_t>(s.region_aligns.size()));
    s.region_aligns.push_back(a);
    renamed[id.value] = made.value;
    fresh.push_back(made);
  }
  s.file_align(pair).regions = std::move(fresh);
  std::vector<core::model::Align> rows;
  for (auto c = s.roll.cursor(); !c.at_end(); c.next()) {
    core::model::Align a = *c.item();
    // Just the content rows are looked up, since an equal number on another kind of row need not
    // name a region. Content rows whose region is not in the map keep their id.
    if (a.kind == AlignKind::Content)
      if (auto it = renamed.find(a.id); it != renamed.end()) a.id = it->second;
    rows.push_back(a);
  }
  s.roll = core::model::AlignedRoll::from_items(std::move(rows));
}

// A table of single changes, each applied to a new copy of the drawn snapshot, followed by the
// refusals that come from the tab or the window and not from the snapshots' contents.
TEST_F(QuietPublications, OnlyALandingThatDrawsWhatWasDrawnIsQuiet) {
  begin(publication_lines(40, "same") + "left\n" + publication_lines(40, "tail"),
        publication_lines(40, "same") + "right\n" + publication_lines(40, "tail"));
  frames();
  const auto shown = state().handle->snapshot();
  // Without this every case would be refused before any comparison, and the rows expecting `false`
  // would pass for the wrong reason.
  ASSERT_EQ(state().follow.seen_sequence, shown->generation);
  ASSERT_TRUE(state().context_cache.contains(pair));
  ASSERT_FALSE(shown->load.ready()->session->file_align(pair).regions.empty());
  const core::model::FileId right = *shown->load.ready()->session->file_align(pair).sides[1];

  // The right side's highlights for its revision, as the content host
  // publishes them after a parse.
  auto arrive = [&](core::highlight::FileHighlights h) -> Change {
    // `h` is captured by copy because it is a parameter of `arrive`, gone by the time the returned
    // change runs. `right` and `pair` outlive every case.
    return [&, h](SessionSnapshot& n, Session& s, auto&) {
      const auto& c = n.contents.at({core::model::SideId{1}, right});
      s.highlights.insert({core::model::SideId{1}, right, c.revision, s.swapped},
                          std::make_shared<const core::highlight::FileHighlights>(h));
    };
  };
  struct Case {
    const char* what;
    Change change;
    bool quiet;
  };
  // Each entry should differ from the drawn snapshot in one respect only, so that a refusal can be
  // put down to the check it names.
  const Case cases[] = {
      {"nothing changed but the generation", [](auto&, auto&, auto&) {}, true},
      {"the pair's regions paired again, the same rows",
       [&](SessionSnapshot&, Session& s, FileContentAlignRich&) { pair_again(s, pair); }, true},
      {"the refinement counts moved", [](SessionSnapshot& n, auto&, auto&) { n.work.phalanx_queued += 3; }, true},
      {"other rows", [](auto&, auto&, FileContentAlignRich& rows) { ++rows.totals.changed; }, false},
      {"another operation",
       [](auto&, auto&, FileContentAlignRich& rows) {
         // The operations are compared as a list, so one more entry is enough to make them differ.
         rows.ops.push_back(core::rich::EditOp::equal(1'000'000, 1'000'000, 1));
       },
       false},
      {"rows no longer said to be provisional",
       [](auto&, auto&, FileContentAlignRich& rows) { rows.incomplete = !rows.incomplete; }, true},
      {"rows cut short by a deadline",
       [](auto&, auto&, FileContentAlignRich& rows) { rows.deadline_hit = !rows.deadline_hit; }, false},
      {"a region of another kind",
       [&](SessionSnapshot&, Session& s, FileContentAlignRich&) { pair_again(s, pair, true); }, false},
      {"a content row of another height",
       [](SessionSnapshot&, Session& s, FileContentAlignRich&) {
         std::vector<core::model::Align> rows;
         bool grown = false;
         for (auto c = s.roll.cursor(); !c.at_end(); c.next()) {
           rows.push_back(*c.item());
           // Raises the first content row and sets the flag in one step: a height of 3 becomes 4,
           // `4 > 0` holds, and later rows are copied as they are.
           if (!grown && rows.back().kind == AlignKind::Content) grown = (rows.back().rows += 1) > 0;
         }
         s.roll = core::model::AlignedRoll::from_items(std::move(rows));
       },
       false},
      {"the statuses copied unchanged",
       [](SessionSnapshot& n, auto&, auto&) {
         // A new object with equal entries gets past the address shortcut in `same_statuses` and
         // has to be found equal entry by entry.
         n.load.value = core::coordinator::snapshot::LoadProgress::Ready{
             n.load.ready()->session, std::make_shared<core::align::SessionStatuses>(*n.load.ready()->statuses)};
       },
       true},
      {"the pair's status moved",
       [&](SessionSnapshot& n, auto&, auto&) {
         auto statuses = std::make_shared<core::align::SessionStatuses>(*n.load.ready()->statuses);
         auto& status = statuses->files.mut(pair.index());
         // Picks a value other than the current one whatever that is, so the case cannot turn into
         // a change that changes nothing.
         status = status == core::model::PairStatus::Identical ? core::model::PairStatus::Different
                                                               : core::model::PairStatus::Identical;
         n.load.value = core::coordinator::snapshot::LoadProgress::Ready{n.load.ready()->session, std::move(statuses)};
       },
       false},
      {"a file's size", [&](SessionSnapshot&, Session& s, auto&) { s.sides[1].file(right).size = 1; }, false},
      {"a file's analysis",
       [&](SessionSnapshot&, Session& s, auto&) { s.sides[1].file(right).analysis.reset(); }, false},
      {"a folder counted", [](SessionSnapshot& n, auto&, auto&) { ++n.folders_listed; }, false},
      {"a warning",
       [](SessionSnapshot& n, auto&, auto&) { n.warnings = std::make_shared<const std::vector<std::string>>(1, "w"); },
       false},
      {"verification queued", [](SessionSnapshot& n, auto&, auto&) { ++n.work.rearguard_queued; }, false},
      {"the text unsaved",
       [&](SessionSnapshot& n, auto&, auto&) {
         // The revision stays as it was, so the unsaved flag alone has to make the contents
         // differ.
         auto& c = n.contents.at({core::model::SideId{1}, right});
         c.dirty = !c.dirty;
       },
       false},
      {"highlights arrived that colour nothing", arrive({}), true},
      {"a parse given up on arrived", arrive({.incomplete = true}), true},
      {"highlights arrived with a span", arrive({.spans = {{0, 4, core::highlight::HighlightKind::Keyword}}}), false},
      {"highlights arrived with a scope", arrive({.scopes = {{0, 3, 0}}}), false},
      {"highlights arrived with a warning section", arrive({.sections = {{1, 2, 2}}}), false},
      {"highlights arrived that stop short", arrive({.unscanned_from = 10}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(quiet(*shown, *next(*shown, c.change)), c.quiet);
  }

  // Lines the window drew in colours carried from an earlier revision lose
  // them to highlights that colour nothing.
  {
    // This is the tab's live context, edited in place. The carried highlights are saved first and
    // put back at the end, since the checks below use the same context.
    aligned_view::PairRenderContext& drawn = state().context_cache.at(pair);
    const auto kept = drawn.carried[1];
    aligned_view::CarriedHighlights carried;
    carried.highlights = std::make_shared<const core::highlight::FileHighlights>(
        core::highlight::FileHighlights{.spans = {{0, 4, core::highlight::HighlightKind::Keyword}}});
    carried.content = drawn.contents[1];
    drawn.carried[1] = carried;
    EXPECT_FALSE(quiet(*shown, *next(*shown, arrive({})))) << "carried colours";
    // With no highlights of its own, the drawn side is judged by what it carried: parsed colours
    // count as something drawn, token colours do not, because the line formats supply those. The
    // same arrival therefore turns from new to quiet.
    drawn.carried[1]->lexical = true;
    EXPECT_TRUE(quiet(*shown, *next(*shown, arrive({})))) << "carried token colours";
    drawn.carried[1] = kept;
  }

  // One generation above `shown`. If `shown` is 5, this is 6: going from 6 to 5 or from 5 to 5 is
  // not later, and going from 6 to 7 is refused because the tab last took 5.
  const auto same = next(*shown, [](auto&, auto&, auto&) {});
  EXPECT_FALSE(quiet(*same, *shown)) << "an older publication";
  EXPECT_FALSE(quiet(*shown, *shown)) << "a wake without a publication";
  EXPECT_FALSE(quiet(*same, *next(*same, [](auto&, auto&, auto&) {}))) << "the tab never drew the first";
  r().editor.queued_keys.push_back(key('x'));
  EXPECT_FALSE(quiet(*shown, *same)) << "a key waits for a publication";
  // Cleared so that the next refusal can come from the debug panel alone.
  r().editor.queued_keys.clear();
  r().workbench.open = true;
  r().workbench.view = PanelView::Debug;
  EXPECT_FALSE(quiet(*shown, *same)) << "the debug panel shows every publication";
}

// For each key, waits for the frame with the provisional rows, then for the full comparison, and
// checks that the second adds no frame. A pause at the end has to bring the tab up to the newest
// generation.
TEST_F(QuietPublications, TypedKeysDrawOnceAndTheWindowEndsOnTheSessionsRows) {
  // Long enough that the full comparison mostly lands after the key's frame.
  begin(publication_lines(20000, "row") + "left\n", publication_lines(20000, "row") + "right\n");
  // The start of the line after the 20000 equal ones, so the keys land in front of "right".
  edit_at(1, {20000, 0});
  frames();
  toolkit::TestWindow& w = platform_window(r());
  for (char c : std::string("abc")) {
    SCOPED_TRACE(c);
    const core::rope::FileContentRevision before = content(1).revision;
    // Copied before the key is sent, so a landing that comes early is still noticed and the wait
    // below ends at once.
    const auto regions = state().handle->snapshot()->load.ready()->session->file_align(pair).regions;
    platform_window(r()).simulate_keystroke(std::string(1, c));
    // Waits for a view built from the new revision, so the frame count taken next already includes
    // the key's own frame.
    ASSERT_TRUE(until_root([&] {
      const auto* v = stage().pair_view(pair);
      return !r().editor.awaiting_edit && v && v->inputs.revisions[1] != before;
    }));
    const int drawn = w.frame_count();
    // The landing, published with the pair's regions paired again; the
    // window does not run meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // New pairings get new ids, so the lists differ even when the regions are alike. Sleeping,
    // rather than running the platform, keeps the window from reacting before the landing is
    // there.
    while (state().handle->snapshot()->load.ready()->session->file_align(pair).regions == regions) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    platform.run_until_idle();
    EXPECT_EQ(w.frame_count(), drawn) << "the landing drew the rows the key's frame drew";
    // An unchanged frame count could also hide rows that went stale, so the landed rows are
    // compared with the cached ones as well.
    const auto now = aligned_view::pair_render_context(*state().handle->snapshot(), pair);
    ASSERT_TRUE(now && now->rich);
    EXPECT_TRUE(qp::same_drawn_rows(*state().context_cache.at(pair).rich, *now->rich));
  }
  EXPECT_EQ(text(1), publication_lines(20000, "row") + "abcright\n");

  // Once keys pause, the last landing let pass is drawn: the overview map
  // and the rows' region ids follow the landed model.
  ASSERT_LT(state().follow.seen_sequence, state().handle->snapshot()->generation);
  platform.advance_clock(std::chrono::milliseconds(150));
  platform.run_until_idle();
  EXPECT_EQ(state().follow.seen_sequence, state().handle->snapshot()->generation);
}

}  // namespace
}  // namespace quibra::ui
