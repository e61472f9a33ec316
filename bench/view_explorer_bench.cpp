// The explorer panel's listing cycle and type-to-find: one huge folder, a
// deep relisting with everything expanded, a find over a million rows, and
// how far the tables grow over many relistings.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/text/snapshot.h"
#include "view/explorer.h"
#include "view/explorer_find.h"
#include "view/list_nav.h"
#include "view/measure.h"
#include "view/sticky_panel.h"
#include "view/test_explorer.h"

namespace {

using namespace quibra;
using view::explorer::ExplorerPanel;
using view::explorer::FileFilter;
using view::explorer::ListingOutcome;
using view::explorer::Path;
using core::model::FolderId;
using core::vfs::EntryKind;
using core::vfs::VfsEntry;
using core::vfs::VfsMetadata;

VfsMetadata meta(bool folder) {
  VfsMetadata m;
  m.kind = folder ? EntryKind::Folder : EntryKind::File;
  m.size = folder ? 0 : 1234;
  return m;
}

// `files` files and `folders` folders, in no particular order.
ListingOutcome listing(const Path& parent, size_t files, size_t folders) {
  // Entries are results, since a listing can carry a failure for a single entry; all of these
  // succeed.
  std::vector<base::IoResult<VfsEntry>> out;
  out.reserve(files + folders);
  for (size_t i = 0; i < files + folders; ++i) {
    // i stays below the sum, so the first `files` entries are files and the rest folders. Only the
    // numbers in the names are scrambled.
    const bool folder = i % (files + folders) >= files;
    // 7919 is prime, so for a total that it does not divide the numbers run through 0 to total - 1
    // without repeats. With 100,000 entries, i = 1 gives 7919 and i = 13 gives 2947. Equal counts
    // thus always yield equal names, which lets a relisting match the listing before it.
    std::string name = (folder ? "folder " : "file ") + std::to_string(i * 7919 % (files + folders));
    if (!folder) name += ".txt";
    // Joined before the name is moved into the entry below; afterwards the name could no longer be
    // relied on.
    Path path = parent / name;
    out.push_back(VfsEntry{std::move(name), std::move(path), meta(folder)});
  }
  return out;
}

ExplorerPanel new_panel() { return ExplorerPanel("/data/root", meta(true), FileFilter::empty()); }

// One folder of 100,000 entries (90,000 files, 10,000 folders), empty filters.
void BM_ApplyListing100k(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Each round needs a fresh panel: a second listing of the same root would be a relisting and
    // would measure something else.
    ExplorerPanel p = new_panel();
    ListingOutcome outcome = listing(p.root_path, 90'000, 10'000);
    state.ResumeTiming();
    auto carry = p.apply_listing_marked(p.root, p.serial, std::move(outcome), {});
    benchmark::DoNotOptimize(carry);
    state.PauseTiming();
    {
      // Moves the panel into a short-lived variable so that its tables are freed while the clock
      // is stopped. Left to the end of the round, that work would be timed.
      ExplorerPanel gone = std::move(p);
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ApplyListing100k)->Unit(benchmark::kMillisecond)->Iterations(5);

// A root with 100 folders of 100 folders each, all 10,100 expanded: the root
// is listed again, then every folder below it as the rows would ask, top
// folders first.
void BM_Relist10kExpanded(benchmark::State& state) {
  // Lists one folder and then takes its new children out of the collapsed set, which expands them.
  // The children have to exist first, so the order matters.
  const auto list_children = [](ExplorerPanel& p, FolderId f, size_t folders) {
    p.apply_listing_marked(f, p.serial, listing(p.folder_paths[f.index()], 0, folders), {});
    for (FolderId c : p.folder(f).folders) p.collapsed.erase(c);
  };
  for (auto _ : state) {
    state.PauseTiming();
    ExplorerPanel p = new_panel();
    list_children(p, p.root, 100);
    // Iterates over a copy of the child list, because listing a child appends records to the
    // tables that the original list belongs to.
    for (FolderId top : std::vector<FolderId>(p.folder(p.root).folders)) list_children(p, top, 100);
    // The same 100 names as before, so the expanded state can be carried over to the new records
    // by path.
    ListingOutcome again = listing(p.root_path, 0, 100);
    state.ResumeTiming();
    p.apply_listing_marked(p.root, p.serial, std::move(again), {});
    // The relistings create new ids, so the second level is collected here, after each top folder
    // has been listed again. Ids from the set-up would name the old records.
    std::vector<FolderId> second;
    for (FolderId top : std::vector<FolderId>(p.folder(p.root).folders)) {
      p.apply_listing_marked(top, p.serial, listing(p.folder_paths[top.index()], 0, 100), {});
      for (FolderId c : p.folder(top).folders) second.push_back(c);
    }
    // These folders are listed as empty, which ends the descent: 10,000 further listings without a
    // single new entry.
    for (FolderId f : second) p.apply_listing_marked(f, p.serial, listing(p.folder_paths[f.index()], 0, 0), {});
    state.PauseTiming();
    // Success leaves nothing in either set: no path still waiting for its folder to be listed, and
    // no folder back in its collapsed state. Otherwise the run is reported as an error, since it
    // would have timed less work.
    if (!p.expanded_paths.empty() || p.collapsed.size() != 0) state.SkipWithError("expansion was not carried");
    // 1 for the root, 100 for the top folders and 10,000 for those below: 10,101.
    state.counters["listings"] = double(1 + 100 + second.size());
    {
      ExplorerPanel gone = std::move(p);
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Relist10kExpanded)->Unit(benchmark::kMillisecond)->Iterations(3);

// Type-to-find over 1,000,000 rows, nothing matching.
void BM_FindRowNoMatch(benchmark::State& state) {
  std::vector<std::string> rows;
  rows.reserve(1'000'000);
  // Every tenth row contains a two-byte UTF-8 letter (É), so the search meets text beyond ASCII as
  // well.
  for (size_t i = 0; i < 1'000'000; ++i) rows.push_back("Report " + std::to_string(i) + (i % 10 ? ".txt" : " \xC3\x89tude.log"));
  // Returns views into `rows`, which must therefore stay alive and unchanged as long as the
  // callback is in use.
  const view::list_nav::RowText text = [&](uint64_t r) { return std::string_view(rows[r]); };
  for (auto _ : state) {
    // No row contains "zzq", so the search cannot stop early and has to visit all the rows.
    auto found = view::list_nav::find_row(rows.size(), text, "zzq", 0, view::list_nav::FindMode::Typed);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_FindRowNoMatch)->Unit(benchmark::kMillisecond);

// 100 relistings of one folder of 10,000 entries: records are only appended.
void BM_TablesAfter100Relistings(benchmark::State& state) {
  for (auto _ : state) {
    ExplorerPanel p = new_panel();
    for (int k = 0; k < 100; ++k) p.apply_listing_marked(p.root, p.serial, listing(p.root_path, 9'000, 1'000), {});
    // The counters matter more here than the time. Just 1,000 folders and 9,000 files are live at
    // the end, so whatever a table holds beyond that is left over from earlier listings.
    state.counters["folder_records"] = double(p.side.folders.size());
    state.counters["file_records"] = double(p.side.files.size());
    state.counters["path_index"] = double(p.path_index.size());
    state.counters["file_path_index"] = double(p.file_path_index.size());
    state.counters["collapsed"] = double(p.collapsed.size());
  }
}
BENCHMARK(BM_TablesAfter100Relistings)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Rows of a cwd of 100,000 entries

view::roll::NaturalRowMetrics row_metrics(float width = 400) {
  view::roll::NaturalRowMetrics m;
  m.width = width;
  // Each call makes a new measure object. The benchmarks of an unchanged sync therefore call this
  // once and pass the same metrics again.
  m.measure = std::make_shared<view::measure::MonospaceMeasure>(7, 4);
  m.measure_budget = 64 * 1024;
  m.line_height = 20;
  m.left_inset = 24;
  m.indent = 16;
  m.right_inset = 8;
  m.char_width = 7;
  return m;
}

ExplorerPanel big_panel() {
  // Returned listed but not yet synced: callers have to sync before they read p.rows.
  ExplorerPanel p = new_panel();
  p.apply_listing_marked(p.root, p.serial, listing(p.root_path, 90'000, 10'000), {});
  return p;
}

void BM_RowsFirstSync100k(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // A new panel in each round, because only the first sync builds the rows from nothing.
    ExplorerPanel p = big_panel();
    state.ResumeTiming();
    p.sync(row_metrics());
    benchmark::DoNotOptimize(p.rows);
  }
}
BENCHMARK(BM_RowsFirstSync100k)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RowsRewrap100k(benchmark::State& state) {
  ExplorerPanel p = big_panel();
  p.sync(row_metrics());
  float width = 400;
  for (auto _ : state) {
    // Alternates between 300 and 400, starting with 300, so each sync finds a width other than the
    // last one and cannot keep the old layout.
    width = width == 400 ? 300 : 400;
    p.sync(row_metrics(width));
  }
}
BENCHMARK(BM_RowsRewrap100k)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RowsUnchangedSync(benchmark::State& state) {
  ExplorerPanel p = big_panel();
  const auto m = row_metrics();
  // The first sync does the building; the loop then repeats it with identical metrics and measures
  // only the finding that nothing changed.
  p.sync(m);
  for (auto _ : state) p.sync(m);
}
BENCHMARK(BM_RowsUnchangedSync);

// One frame over a 600-pixel viewport in the middle of the rows.
void BM_RowsUnchangedFrame(benchmark::State& state) {
  ExplorerPanel p = big_panel();
  const auto m = row_metrics();
  p.sync(m);
  p.set_scroll(p.rows->total() / 2);
  for (auto _ : state) {
    // The calls up to the sticky stack stand for one frame: sync, requests, scroll, layout
    // correction, then reading the rows in range. Rows are read last so that they reflect the
    // corrected layout.
    p.sync(m);
    benchmark::DoNotOptimize(p.take_reveal_owed());
    benchmark::DoNotOptimize(p.pending_requests());
    p.set_scroll(p.scroll_y);
    // 50 rows of 20 pixels make a range of 1,000 pixels, somewhat more than the viewport.
    p.correct_layout_in_range(m, p.scroll_y, p.scroll_y + 50 * 20);
    benchmark::DoNotOptimize(p.rows->entries_in_range(p.scroll_y, p.scroll_y + 50 * 20));
    benchmark::DoNotOptimize(
        view::sticky::panel_sticky_stack(*p.rows, p, p.cwd, 8, std::nullopt, p.scroll_y, 20));
  }
}
BENCHMARK(BM_RowsUnchangedFrame)->Unit(benchmark::kMicrosecond);

void BM_RowsLocate(benchmark::State& state) {
  ExplorerPanel p = big_panel();
  p.sync(row_metrics());
  // The entry is copied out of the rows once, so the loop times only the way back from an entry to
  // its place.
  const auto e = p.rows->at_row(77'777)->entry;
  for (auto _ : state) benchmark::DoNotOptimize(p.rows->locate(e));
}
BENCHMARK(BM_RowsLocate);

void BM_RowsSelected10(benchmark::State& state) {
  ExplorerPanel p = big_panel();
  p.sync(row_metrics());
  // Selects rows 5, 10,005, 20,005 and so on to 90,005: ten entries spread over the whole panel.
  // Each is toggled once, and so ends up selected.
  for (uint64_t r = 5; r < 100'000; r += 10'000) p.toggle_selected(p.rows->at_row(r)->entry);
  for (auto _ : state) benchmark::DoNotOptimize(p.selected());
}
BENCHMARK(BM_RowsSelected10)->Unit(benchmark::kMicrosecond);

// 256 entries (scrambled names) for a slice of a listing.
std::vector<std::pair<std::string, bool>> slice_of_256() {
  std::vector<std::pair<std::string, bool>> out;
  // 7919 and 1000 share no factor, so the 256 names differ from each other (0, 919, 838 and so
  // on). The prefix keeps them apart from the names that `listing` makes.
  for (int i = 0; i < 256; ++i) out.emplace_back("merged " + std::to_string(i * 7919 % 1000) + ".txt", false);
  return out;
}

// 256 entries merged, as one slice of a background listing, into `folder` of
// a 100,000-row panel, and the sync after that; each round takes them out
// again untimed.
void sync_after_slices(benchmark::State& state, ExplorerPanel& p, FolderId folder) {
  const auto m = row_metrics();
  p.sync(m);
  const auto slice = slice_of_256();
  // Read after the first sync, so the whole build that it needs is not counted against the loop.
  const uint64_t flattens = p.rows->flattens, splices = p.rows->splices;
  for (auto _ : state) {
    state.PauseTiming();
    // File ids are positions in this table, so every file record added by the merge gets an id of
    // at least this value. That is how the round later recognises its own entries.
    const uint32_t first_new = uint32_t(p.side.files.size());
    view::testing::merge_slice(p, folder, slice);
    state.ResumeTiming();
    p.sync(m);
    state.PauseTiming();
    // Removes the files merged in this round and nothing else: folders give a null pointer here
    // and stay, and older files have smaller ids.
    view::testing::drop_children(p, folder, [&](core::model::FileOrFolderId e) {
      const auto* f = std::get_if<core::model::FileId>(&e.value);
      return f && f->value >= first_new;
    });
    // Brings the rows back to their starting state untimed; without it the next timed sync would
    // have to handle the removal too.
    p.sync(m);
    state.ResumeTiming();
  }
  // No whole build: every sync spliced.
  state.counters["whole_builds"] = double(p.rows->flattens - flattens);
  // Includes the untimed syncs that follow each removal, as well as the timed ones.
  state.counters["splices"] = double(p.rows->splices - splices);
  state.counters["rows"] = double(p.rows->size());
}

// Into an expanded folder of 1,000 entries.
void BM_RowsSyncAfterMerging256(benchmark::State& state) {
  ExplorerPanel p = big_panel();
  // Copied by value, so the id remains usable when the listing below adds records to the tables.
  const FolderId sub = p.folder(p.root).folders[0];
  p.apply_listing_marked(sub, p.serial, listing(p.folder_paths[sub.index()], 1'000, 0), {});
  // Without this the folder would stay collapsed, and the merged entries would add no visible
  // rows.
  p.collapsed.erase(sub);
  sync_after_slices(state, p, sub);
}
BENCHMARK(BM_RowsSyncAfterMerging256)->Unit(benchmark::kMillisecond)->Iterations(50);

// Into the current folder itself, the 100,000 entries.
void BM_RowsSyncAfterMerging256IntoCwd(benchmark::State& state) {
  ExplorerPanel p = big_panel();
  // The root's own children are the target here, so the 256 new entries have to be placed among
  // 100,000 siblings, not 1,000.
  sync_after_slices(state, p, p.root);
}
BENCHMARK(BM_RowsSyncAfterMerging256IntoCwd)->Unit(benchmark::kMillisecond)->Iterations(50);

// A whole listing of an expanded folder applied again with 256 more entries:
// every child is a fresh record, so its 1,256 rows are built anew, the rest
// of the rows kept.
void BM_RowsSyncAfterRelisting1256(benchmark::State& state) {
  ExplorerPanel p = big_panel();
  const FolderId sub = p.folder(p.root).folders[0];
  p.apply_listing_marked(sub, p.serial, listing(p.folder_paths[sub.index()], 1'000, 0), {});
  p.collapsed.erase(sub);
  const auto m = row_metrics();
  p.sync(m);
  const uint64_t flattens = p.rows->flattens, comparisons = p.rows->comparisons;
  bool more = true;
  for (auto _ : state) {
    state.PauseTiming();
    // Alternates between 1,256 and 1,000 files. The names are numbered from 0 without gaps, so the
    // larger listing holds the smaller one plus files 1000 to 1255.
    p.apply_listing_marked(sub, p.serial, listing(p.folder_paths[sub.index()], more ? 1'256 : 1'000, 0), {});
    more = !more;
    state.ResumeTiming();
    p.sync(m);
  }
  state.counters["whole_builds"] = double(p.rows->flattens - flattens);
  // An average over growing and shrinking rounds; the comparisons of the first sync were
  // subtracted.
  state.counters["comparisons_per_sync"] = double(p.rows->comparisons - comparisons) / double(state.iterations());
  state.counters["rows"] = double(p.rows->size());
}
BENCHMARK(BM_RowsSyncAfterRelisting1256)->Unit(benchmark::kMillisecond)->Iterations(20);

// Expanding a listed folder of 1,000 entries in the 100,000-row panel.
void BM_RowsSyncAfterExpanding1000(benchmark::State& state) {
  ExplorerPanel p = big_panel();
  const FolderId sub = p.folder(p.root).folders[0];
  // Listed but left collapsed, so the first toggle in each round expands it and the sync has 1,000
  // rows to add.
  p.apply_listing_marked(sub, p.serial, listing(p.folder_paths[sub.index()], 1'000, 0), {});
  const auto m = row_metrics();
  p.sync(m);
  const uint64_t flattens = p.rows->flattens, comparisons = p.rows->comparisons;
  for (auto _ : state) {
    p.toggle(sub);
    p.sync(m);
    state.PauseTiming();
    // Collapses the folder again while the clock is stopped, so that each timed toggle is an
    // expansion.
    p.toggle(sub);
    p.sync(m);
    state.ResumeTiming();
  }
  state.counters["whole_builds"] = double(p.rows->flattens - flattens);
  // Takes in the work of the untimed collapse in each round as well as that of the expansion.
  state.counters["comparisons_per_sync"] = double(p.rows->comparisons - comparisons) / double(state.iterations());
  state.counters["rows"] = double(p.rows->size());
}
BENCHMARK(BM_RowsSyncAfterExpanding1000)->Unit(benchmark::kMillisecond)->Iterations(20);

// ---- Watching, inline files, find results and the saved place

// A root of 95,000 files and 5,000 folders, every folder listed (empty): 5,001
// listed live folders over 100,000 rows.
void BM_WatchPlanNear5kFolders(benchmark::State& state) {
  ExplorerPanel p = new_panel();
  p.apply_listing_marked(p.root, p.serial, listing(p.root_path, 95'000, 5'000), {});
  // A copy of the child list again, since the panel's tables are being changed during the walk.
  for (FolderId f : std::vector<FolderId>(p.folder(p.root).folders))
    p.apply_listing_marked(f, p.serial, listing(p.folder_paths[f.index()], 0, 0), {});
  p.sync(row_metrics());
  // Half the total height in pixels, not a row number. The range of 600 pixels from there equals
  // 30 rows of 20.
  const double middle = p.rows->total() / 2;
  for (auto _ : state) benchmark::DoNotOptimize(p.watch_plan_near(256, std::pair{middle, middle + 600}));
  state.counters["rows"] = double(p.rows->size());
}
BENCHMARK(BM_WatchPlanNear5kFolders)->Unit(benchmark::kMillisecond);

core::content::ContentSnapshot million_lines() {
  std::string text;
  // The longest line, with a six-digit number used twice, is 28 + 12 = 40 bytes, so a million
  // lines fit and the text never has to be reallocated.
  text.reserve(40'000'000);
  for (int i = 0; i < 1'000'000; ++i) text += "    let value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");\n";
  auto s = core::content::ContentSnapshot::of_loaded(core::content::FileContentReadonly::of_bytes(
      core::content::ContentBytes::buffer(std::move(text)), std::nullopt));
  // A fixed revision stays with the content, so repeated syncs are handed the same one.
  s.revision = core::rope::FileContentRevision{1};
  return s;
}

void BM_ContentViewBuild1M(benchmark::State& state) {
  const auto content = million_lines();
  const view::measure::MonospaceMeasure measure(7, 4);
  for (auto _ : state) {
    state.PauseTiming();
    ExplorerPanel p = new_panel();
    p.apply_listing_marked(p.root, p.serial, listing(p.root_path, 1, 0), {});
    const core::model::FileId f = p.folder(p.root).files[0];
    // Opens the file's inline content before the clock starts; the timed call then has the whole
    // view to build.
    p.toggle_content(f);
    state.ResumeTiming();
    p.sync_content_view(f, content, view::wrap_map::WrapWidth::no_wrap(), measure, 20);
    state.PauseTiming();
    {
      ExplorerPanel gone = std::move(p);
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ContentViewBuild1M)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ContentViewUnchanged1M(benchmark::State& state) {
  const auto content = million_lines();
  const view::measure::MonospaceMeasure measure(7, 4);
  ExplorerPanel p = new_panel();
  p.apply_listing_marked(p.root, p.serial, listing(p.root_path, 1, 0), {});
  const core::model::FileId f = p.folder(p.root).files[0];
  p.toggle_content(f);
  // Builds the view once before the loop, which then repeats the call with the same content, width
  // and measure.
  p.sync_content_view(f, content, view::wrap_map::WrapWidth::no_wrap(), measure, 20);
  for (auto _ : state)
    benchmark::DoNotOptimize(p.sync_content_view(f, content, view::wrap_map::WrapWidth::no_wrap(), measure, 20));
}
BENCHMARK(BM_ContentViewUnchanged1M);

// Two panels of 100,000 rows; 2,500 files of each hold one hit ("x").
struct HitPanels {
  std::vector<ExplorerPanel> panels;
  view::search::FileSearchState search;

  HitPanels() {
    for (int i = 0; i < 2; ++i) {
      panels.push_back(big_panel());
      panels.back().sync(row_metrics());
    }
    // The query is set before any file is handed over, so that each sync_file already searches for
    // it.
    view::search::SearchSpec spec;
    spec.query.text = "x";
    search.set_spec(spec);
    auto s = core::content::ContentSnapshot::of_loaded(
        core::content::FileContentReadonly::of_bytes(core::content::ContentBytes::buffer("ax\n"), std::nullopt));
    for (uint32_t i = 0; i < 2; ++i) {
      // `files` refers into a panel, which is fine here: both panels are in the vector by now, and
      // it does not grow again.
      const auto& files = panels[i].folder(panels[i].root).files;
      for (size_t k = 0; k < 2'500; ++k) {
        // Set anew for each file to the largest value, so no file is cut short by what earlier
        // ones used up.
        uint64_t budget = UINT64_MAX;
        // Every 36th file is taken, which spreads the hits over the panel. The last index is 2,499
        // * 36 = 89,964, below the 90,000 files there are.
        search.sync_file(view::search::ListedFile{i, files[k * 36]}, 0, s, {}, false, budget);
      }
    }
  }
  // Points into the vector, so the result is valid only while this object lives and its panels
  // stay in place.
  std::array<const ExplorerPanel*, 2> both() const { return {&panels[0], &panels[1]}; }
};

void BM_SearchOrderedRebuilt(benchmark::State& state) {
  HitPanels h;
  view::explorer::ExplorerOrderCache cache;
  for (auto _ : state) {
    // Clears the mark of what the cache was built for, which forces the order to be worked out in
    // each round. Without it only the first round would do so.
    cache.built_for.reset();
    benchmark::DoNotOptimize(view::explorer::explorer_search_ordered(h.search, cache, h.both()).size());
  }
  // Two panels with 2,500 files of one hit each should give 5,000.
  state.counters["hits"] = double(h.search.ordered().size());
}
BENCHMARK(BM_SearchOrderedRebuilt)->Unit(benchmark::kMillisecond);

void BM_SearchOrderedCached(benchmark::State& state) {
  HitPanels h;
  view::explorer::ExplorerOrderCache cache;
  // Fills the cache, so the loop measures only the case where the kept order still applies.
  view::explorer::explorer_search_ordered(h.search, cache, h.both());
  for (auto _ : state) benchmark::DoNotOptimize(view::explorer::explorer_search_ordered(h.search, cache, h.both()).size());
}
BENCHMARK(BM_SearchOrderedCached);

void BM_FoundFilesInView10k(benchmark::State& state) {
  ExplorerPanel p = big_panel();
  p.set_found_narrowing(false);
  p.begin_found();
  const auto& files = p.folder(p.root).files;
  // Every ninth file counts as found; the last index is 9,999 * 9 = 89,991, within the 90,000
  // files.
  for (size_t k = 0; k < 10'000; ++k) p.add_found(p.file_paths[files[k * 9].index()], {1, false, false});
  p.sync(row_metrics());
  for (auto _ : state) benchmark::DoNotOptimize(p.found_files_in_view());
}
BENCHMARK(BM_FoundFilesInView10k)->Unit(benchmark::kMillisecond);

// 100 folders of 100 folders, all 10,100 expanded and listed.
void BM_CapturePlace10kExpanded(benchmark::State& state) {
  ExplorerPanel p = new_panel();
  p.apply_listing_marked(p.root, p.serial, listing(p.root_path, 0, 100), {});
  for (FolderId top : std::vector<FolderId>(p.folder(p.root).folders)) {
    p.apply_listing_marked(top, p.serial, listing(p.folder_paths[top.index()], 0, 100), {});
    for (FolderId c : p.folder(top).folders) p.apply_listing_marked(c, p.serial, listing(p.folder_paths[c.index()], 0, 0), {});
  }
  // Expands all the folders in one step. It comes after the listings, so that it covers the
  // folders they created.
  p.collapsed.clear();
  p.sync(row_metrics());
  // A selection and a scroll offset halfway down give the saved place something to record besides
  // the expanded folders. Both need the rows, hence the sync before.
  p.select(p.rows->at_row(5'000)->entry);
  p.set_scroll(p.rows->total() / 2);
  for (auto _ : state) benchmark::DoNotOptimize(p.capture_place());
  state.counters["rows"] = double(p.rows->size());
}
BENCHMARK(BM_CapturePlace10kExpanded)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
