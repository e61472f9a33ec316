// Random panels against plain walks over the rows and the tree: the rows a
// sync keeps equal a fresh depth-first walk, and the row tables, the
// listing requests, the loading test and the selection agree with walks.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "view/explorer.h"
#include "view/measure.h"
#include "view/test_explorer.h"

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
  m.measure_budget = 200;  // some rows measured, the rest estimated
  m.line_height = 10;
  m.indent = 4;
  m.char_width = 1;
  return m;
}

// (entry, depth) of every row, by recursion over the tree.
void walk(const ExplorerPanel& p, FolderId f, uint16_t depth, std::vector<std::pair<FileOrFolderId, uint16_t>>& out) {
  uint64_t comparisons = 0;
  const auto& s = p.folder(f);
  for (const FileOrFolderId& c : p.sort.sort_children(p.side, s.folders, s.files, comparisons)) {
    out.emplace_back(c, depth);
    const FolderId* d = std::get_if<FolderId>(&c.value);
    if (d && p.expandable(*d) && !p.collapsed.contains(*d)) walk(p, *d, uint16_t(depth + 1), out);
  }
}

Disk random_disk(std::mt19937& rng) {
  Disk d;
  std::vector<std::string> folders{""};
  const int n = 5 + int(rng() % 30);
  for (int i = 0; i < n; ++i) {
    const std::string& parent = folders[rng() % folders.size()];
    const std::string name = parent + (parent.empty() ? "" : "/") + char('a' + rng() % 6) + std::to_string(rng() % 12);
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

TEST(ExplorerRowsProperty, RowsAndTheirQueriesEqualWalks) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    Disk disk = random_disk(rng);
    ExplorerPanel p(disk.root, meta(true), FileFilter::empty());
    std::vector<ListingRequest> in_flight;
    float width = 60;
    for (int step = 0; step < 40; ++step) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " step " << step);
      p.sync(metrics(width));
      const NaturalRoll& rows = *p.rows;

      std::vector<std::pair<FileOrFolderId, uint16_t>> want;
      walk(p, p.cwd, 0, want);
      std::vector<std::pair<FileOrFolderId, uint16_t>> got;
      double y = 0;
      uint32_t index = 0;
      for (const NaturalRollEntry& e : rows.iter_entries()) {
        got.emplace_back(e.entry, e.depth);
        ASSERT_EQ(rows.row_of(e.entry), index);
        ASSERT_EQ(rows.locate(e.entry), (std::pair{y, e.height}));
        ASSERT_EQ(rows.entry_at(y + e.height / 2)->first, e.entry);
        y += e.height;
        ++index;
      }
      ASSERT_EQ(got, want);
      ASSERT_TRUE(rows.tree.well_formed());
      for (uint32_t f = 0; f < p.side.files.size(); ++f)
        ASSERT_EQ(rows.locate(FileOrFolderId{FileId(f)}), rows.locate_linear(FileOrFolderId{FileId(f)}));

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
      bool loading = p.list_states[p.cwd.index()].kind != Kind::Listed;
      for (const NaturalRollEntry& e : rows.iter_entries()) loading = loading || waits(e);
      ASSERT_EQ(p.loading(), loading);
      std::vector<FolderId> due;
      if (p.list_states[p.cwd.index()].kind == Kind::Unlisted) due.push_back(p.cwd);
      for (const NaturalRollEntry& e : rows.iter_entries()) {
        const FolderId* d = std::get_if<FolderId>(&e.entry.value);
        if (d && !p.collapsed.contains(*d) && p.list_states[d->index()].kind == Kind::Unlisted) due.push_back(*d);
      }
      std::vector<FolderId> asked;
      for (const ListingRequest& r : p.pending_requests()) {
        asked.push_back(r.folder);
        in_flight.push_back(r);
      }
      ASSERT_EQ(asked, due);

      // Then one of: listings land, a folder row toggles, the focus moves,
      // the width changes, or the disk changes.
      switch (rng() % 6) {
        case 0:
        case 1:
          while (!in_flight.empty() && rng() % 3 != 0) {
            const size_t k = rng() % in_flight.size();
            const ListingRequest r = in_flight[k];
            in_flight.erase(in_flight.begin() + long(k));
            p.apply_listing_marked(r.folder, r.serial, disk.list(r.path), {});
          }
          break;
        case 2:
          if (rows.size() > 0)
            if (const FolderId* d = std::get_if<FolderId>(&rows.at_row(rng() % rows.size())->entry.value)) p.toggle(*d);
          break;
        case 3:
          if (rows.size() > 0) {
            const FileOrFolderId e = rows.at_row(rng() % rows.size())->entry;
            switch (rng() % 4) {
              case 0: p.select(e); break;
              case 1: p.toggle_selected(e); break;
              case 2: p.select_range_to(e); break;
              default: p.step_selection(RowStep::Step, int64_t(rng() % 5) - 2); break;
            }
          }
          break;
        case 4:
          width = 30 + float(rng() % 60);
          break;
        default:
          disk = random_disk(rng);
          break;
      }
    }
  }
}

}  // namespace
