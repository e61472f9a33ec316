// Random panels against plain walks and against rows built whole: whatever
// sequence of listings, merged slices, relistings, collapses, inline files
// and details a panel went through, the rows its syncs spliced equal the rows
// one flattening builds from the same state (entries, tops, tables and child
// lists), and the row tables, the listing requests, the loading test and the
// selection agree with walks over the rows.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "view/explorer.h"
#include "view/measure.h"
#include "view/test_explorer.h"

namespace rows_property {
namespace {

using namespace quibra::view::explorer;
using namespace quibra::view::testing;
using quibra::view::measure::MonospaceMeasure;
using quibra::view::roll::NaturalRollEntry;
using Kind = ListState::Kind;

NaturalRowMetrics metrics(float width) {
  NaturalRowMetrics m;
  m.width = width;
  m.measure = std::make_shared<MonospaceMeasure>(1, 4);
  m.measure_budget = uint64_t(1) << 40;  // every name measured: a whole build lays out the same
  m.line_height = 10;
  m.left_inset = 8;
  m.indent = 4;
  m.char_width = 1;
  return m;
}

// Draws one of 7 stems and, half the time, a digit from 0 to 3 behind it, such as `b` or `b3`. `B`
// and `b` differ in case alone, and `c9` and `c10` order differently as text and as numbers.
std::string random_name(std::mt19937& rng) {
  // Few names, so that equal names (and equal sort keys) meet.
  const char* stems[] = {"a", "B", "b", "c10", "c9", "d", "e2"};
  return std::string(stems[rng() % 7]) + (rng() % 2 ? std::to_string(rng() % 4) : "");
}

Disk random_disk(std::mt19937& rng) {
  Disk d;
  std::vector<std::string> folders{""};
  const int n = 5 + int(rng() % 30);
  for (int i = 0; i < n; ++i) {
    // A reference into `folders`, which the push_back below may reallocate, so `name` has to be
    // built as a copy before that and `parent` not read afterwards. Folders made earlier in the
    // loop can be drawn as parents, which is how the tree gets deeper.
    const std::string& parent = folders[rng() % folders.size()];
    const std::string name = parent + (parent.empty() ? "" : "/") + random_name(rng) + "x" + std::to_string(i % 5);
    if (d.items.contains(name)) continue;
    if (rng() % 3 == 0) {
      d.add(name + "/");
      folders.push_back(name);
    } else {
      d.add(name);
    }
  }
  return d;
}

// A few fresh entries, with names that meet those already there.
void random_slice(ExplorerPanel& p, FolderId f, std::mt19937& rng) {
  std::vector<std::pair<std::string, bool>> entries;
  for (size_t n = 1 + rng() % 4; n > 0; --n) entries.emplace_back(random_name(rng), rng() % 3 == 0);
  const size_t before = p.side.folders.size();
  // Some arrive listed (and empty) already.
  merge_slice(p, f, entries, rng() % 2);
  for (size_t c = before; c < p.side.folders.size(); ++c)
    if (rng() % 2) p.list_states[c] = ListState::listed();
}

// (entry, depth) of every row, by recursion over the tree.
void walk(const ExplorerPanel& p, FolderId f, uint16_t depth, std::vector<std::pair<FileOrFolderId, uint16_t>>& out) {
  // sort_children reports its count through this argument; the walk has no use for it. The child
  // order comes from sort_children too, so the walk checks nesting, depth and which folders are
  // open, and leaves the order of siblings to that function.
  uint64_t comparisons = 0;
  const auto& s = p.folder(f);
  for (const FileOrFolderId& c : p.sort.sort_children(p.side, s.folders, s.files, comparisons)) {
    out.emplace_back(c, depth);
    const FolderId* d = std::get_if<FolderId>(&c.value);
    if (d && p.expandable(*d) && !p.collapsed.contains(*d)) walk(p, *d, uint16_t(depth + 1), out);
  }
}

// The panel's rows against those a whole build makes of the same state.
void expect_as_built_whole(const ExplorerPanel& p, const NaturalRowMetrics& m) {
  // The copy leaves the tested panel alone. With both the rows and their key dropped, sync finds
  // nothing to reuse or splice and has to build from the entries.
  ExplorerPanel whole = p;
  whole.rows.reset();
  whole.rows_key.reset();
  whole.sync(m);
  const NaturalRoll& got = *p.rows;
  const NaturalRoll& want = *whole.rows;
  ASSERT_TRUE(got.tree.well_formed());
  // Equal sizes are asserted before the loop because `w` advances in step with `got` and is not
  // checked against the end.
  ASSERT_EQ(got.size(), want.size());
  auto w = want.tree.begin();
  double y = 0;
  uint32_t index = 0;
  uint64_t order = 0;
  for (const NaturalRollEntry& e : got.tree) {
    ASSERT_TRUE(e.same_row(*w)) << "row " << index << ": " << p.rel_path(e.entry) << " where a whole build has "
                                << p.rel_path(w->entry) << " h " << e.height << "/" << w->height << " w " << e.width
                                << "/" << w->width << " x " << e.expandable << "/" << w->expandable << " d " << e.depth
                                << "/" << w->depth;
    // Keys must rise strictly and start above 0. Gaps between them pass.
    ASSERT_GT(e.order, order);
    order = e.order;
    ASSERT_EQ(got.row_of(e.entry), index);
    // `y` is the sum of the heights above, so the top is checked without tolerance. The probe on
    // the next line goes to the middle of the row, away from the border it shares with a
    // neighbour.
    ASSERT_EQ(got.locate(e.entry), (std::pair{y, e.height}));
    ASSERT_EQ(got.entry_at(y + e.height / 2)->first, e.entry);
    y += e.height;
    ++index;
    ++w;
  }
  ASSERT_EQ(got.total(), want.total());
  // Goes through every record, not just the rows: a splice that removed a row but left its entry
  // in the lookup table would pass the loop above and fail here.
  for (uint32_t f = 0; f < p.side.files.size(); ++f)
    ASSERT_EQ(got.has_row(FileOrFolderId{FileId(f)}), want.has_row(FileOrFolderId{FileId(f)})) << "file " << f;
  for (uint32_t f = 0; f < p.side.folders.size(); ++f)
    ASSERT_EQ(got.has_row(FileOrFolderId{FolderId(f)}), want.has_row(FileOrFolderId{FolderId(f)})) << "folder " << f;
  ASSERT_EQ(got.child_rows, want.child_rows);
}

// Each step syncs, checks, and then changes the panel, so a change is checked by the step after
// it. The splice thus gets one frame's worth of change at a time, over 60 seeds of 60 steps each.
TEST(ExplorerRowsProperty, SplicedRowsEqualAWholeBuildAndQueriesEqualWalks) {
  const auto lines = text_snapshot("1\n2\n3\n4\n5\n");
  const MonospaceMeasure mono(1, 4);
  uint64_t splices = 0, flattens = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    Disk disk = random_disk(rng);
    ExplorerPanel p(disk.root, meta(true), FileFilter::empty());
    // Requests taken from the panel but not yet answered. They can stay here over several steps,
    // so an answer may land after the folder was collapsed or asked for again.
    std::vector<ListingRequest> in_flight;
    float width = 60;
    for (int step = 0; step < 60; ++step) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " step " << step);
      const NaturalRowMetrics m = metrics(width);
      p.sync(m);
      // A failed ASSERT in the helper leaves only the helper; this macro carries the failure out
      // and ends the test at the first bad step.
      ASSERT_NO_FATAL_FAILURE(expect_as_built_whole(p, m));
      const NaturalRoll& rows = *p.rows;

      std::vector<std::pair<FileOrFolderId, uint16_t>> want;
      walk(p, p.cwd, 0, want);
      std::vector<std::pair<FileOrFolderId, uint16_t>> got;
      for (const NaturalRollEntry& e : rows.iter_entries()) got.emplace_back(e.entry, e.depth);
      ASSERT_EQ(got, want);

      // The selection, against the rows.
      std::vector<FileOrFolderId> selected;
      for (const NaturalRollEntry& e : rows.iter_entries())
        if (p.is_selected(e.entry)) selected.push_back(e.entry);
      if (p.selection.empty()) selected = p.focus ? std::vector{*p.focus} : std::vector<FileOrFolderId>{};
      ASSERT_EQ(p.selected(), selected);
      ASSERT_EQ(p.selected_count(), selected.size());

      // Relists between frames, then loading and requests against the rows.
      if (rng() % 4 == 0 && p.side.folders.size() > 1) p.request_relist(FolderId(uint32_t(rng() % p.side.folders.size())));
      if (rng() % 15 == 0) p.refresh();
      const auto waits = [&](const NaturalRollEntry& e) {
        const FolderId* d = std::get_if<FolderId>(&e.entry.value);
        return d && !p.collapsed.contains(*d) &&
               (p.list_states[d->index()].kind == Kind::Unlisted || p.list_states[d->index()].kind == Kind::Listing);
      };
      // cwd has no row of its own, so its state is tested apart, and more strictly: here anything
      // but Listed counts as loading, while a folder row waits only when Unlisted or Listing.
      bool loading = p.list_states[p.cwd.index()].kind != Kind::Listed;
      for (const NaturalRollEntry& e : rows.iter_entries()) loading = loading || waits(e);
      ASSERT_EQ(p.loading(), loading);
      p.reveal_owed = true;
      ASSERT_TRUE(p.take_reveal_owed());
      ASSERT_EQ(p.keep_revealing, p.focus.has_value() && loading);
      std::vector<FolderId> due;
      // cwd is asked for first, then the open folders in row order. A folder already Listing is
      // left out, because its request has been handed out before.
      if (p.list_states[p.cwd.index()].kind == Kind::Unlisted) due.push_back(p.cwd);
      for (const NaturalRollEntry& e : rows.iter_entries()) {
        const FolderId* d = std::get_if<FolderId>(&e.entry.value);
        if (d && !p.collapsed.contains(*d) && p.list_states[d->index()].kind == Kind::Unlisted) due.push_back(*d);
      }
      std::vector<FolderId> asked;
      // Called once per step, since handing out a request moves the folder on from Unlisted; the
      // one result is both compared and kept for answering.
      for (const ListingRequest& r : p.pending_requests()) {
        asked.push_back(r.folder);
        in_flight.push_back(r);
      }
      ASSERT_EQ(asked, due);

      const auto some_row = [&]() -> std::optional<FileOrFolderId> {
        if (rows.size() == 0) return std::nullopt;
        return rows.at_row(rng() % rows.size())->entry;
      };
      // Then one of: listings land, a slice merges, a folder row toggles,
      // an inline file opens or changes, details toggle, the focus moves,
      // the width changes, or the disk changes.
      switch (rng() % 10) {
        // Landing takes two of the ten cases. After each answer the loop goes on with a chance of
        // two in three, and it picks any request in flight, so answers also arrive out of order.
        case 0:
        case 1:
          while (!in_flight.empty() && rng() % 3 != 0) {
            const size_t k = rng() % in_flight.size();
            const ListingRequest r = in_flight[k];
            in_flight.erase(in_flight.begin() + long(k));
            if (rng() % 6 == 0)
              p.apply_listing_marked(r.folder, r.serial, std::unexpected(quibra::base::IoError{}), {});
            else
              p.apply_listing_marked(r.folder, r.serial, disk.list(r.path), {});
          }
          break;
        case 2:
          if (const auto e = some_row(); e && std::holds_alternative<FolderId>(e->value)) {
            const FolderId f = std::get<FolderId>(e->value);
            rng() % 3 ? random_slice(p, f, rng) : drop_children(p, f, [&](FileOrFolderId) { return rng() % 3 == 0; });
          } else {
            rng() % 3 ? random_slice(p, p.cwd, rng)
                      : drop_children(p, p.cwd, [&](FileOrFolderId) { return rng() % 3 == 0; });
          }
          break;
        case 3:
          if (const auto e = some_row(); e && std::holds_alternative<FolderId>(e->value))
            rng() % 2 ? p.toggle(std::get<FolderId>(e->value)) : (void)p.select_collapse_or_parent();
          break;
        case 4:
          if (const auto e = some_row(); e && std::holds_alternative<FileId>(e->value)) {
            const FileId f = std::get<FileId>(e->value);
            if (p.toggle_content(f))
              p.sync_content_view(f, text_snapshot(std::string(1 + rng() % 6, '\n'), rng() % 3 + 1),
                                  quibra::view::wrap_map::WrapWidth::no_wrap(), mono, 10 + float(rng() % 2));
          }
          break;
        case 5:
          if (rng() % 5 == 0) {
            p.set_details_all(rng() % 2);
          } else if (const auto e = some_row()) {
            p.toggle_details(*e);
          }
          break;
        case 6:
          if (const auto e = some_row()) {
            switch (rng() % 5) {
              case 0: p.select(*e); break;
              case 1: p.toggle_selected(*e); break;
              case 2: p.select_range_to(*e); break;
              case 3: p.select_expand_or_child(); break;
              // The cast to a signed type comes before the subtraction, so the step runs from -2
              // to 2; unsigned arithmetic would turn 0 - 2 into a huge step.
              default: p.step_selection(RowStep::Step, int64_t(rng() % 5) - 2); break;
            }
          }
          break;
        case 7:
          width = 30 + float(rng() % 60);
          break;
        case 8:
          if (rng() % 4 == 0) {
            if (rng() % 2) p.select_enter(); else p.go_up();
          } else if (rng() % 3 == 0) {
            p.sort.natural_numbers = !p.sort.natural_numbers;
          }
          break;
        default:
          // The panel is not told. It finds the new contents only through later listings, and
          // requests already in flight are answered from the new disk, perhaps for paths that are
          // gone.
          disk = random_disk(rng);
          break;
      }
    }
    splices += p.rows->splices;
    flattens += p.rows->flattens;
  }
  // Guards the test itself: if each sync built whole, the comparisons above would hold trivially.
  // There must be more than two splices for each whole build.
  EXPECT_GT(splices, 2 * flattens) << "the random steps splice rather than build whole";
}

}  // namespace
}  // namespace rows_property
