// The location dropdown's costs: gathering the rows, which runs every frame
// while a location is typed, over a full listing, a full history and ten
// volumes; and the background listing of a big folder next to find's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/explorer_roots.h"
#include "app/history.h"
#include "app/uri.h"
#include "bench/shell_window.h"
#include "bench/timed.h"
#include "ui/places/location_suggest.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kNow = 1'800'000'000'000;

// A window editing its left location with 400 names in hand, the places of
// 100 history entries (two folders each) and 10 volumes.
struct TypedWindow {
  TypedWindow() {
    LocationEdit edit{.side = 0, .focus_pending = false};
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) names.push_back(fmt::format("{}older-{:03}", i % 3 ? "f" : "F", i));
    for (const std::string& n : names) edit.listing_keys.push_back(location_suggest::folded(n));
    edit.listing.emplace("/home/ann/work", std::move(names));
    std::vector<app::history::SessionHistoryEntry> history;
    for (int i = 0; i < 100; ++i) {
      app::history::SessionHistoryEntry e;
      e.uri = app::QuibraURI{app::QuibraURI::Compare{fmt::format("/home/ann/projects/p{}/left", i),
                                                      fmt::format("/home/ann/projects/p{}/right", i)}}
                  .to_uri_string();
      e.last_opened_unix_ms = kNow - std::uint64_t(i) * 3'600'000;
      e.opens = 1 + i % 7;
      history.push_back(std::move(e));
    }
    LocationPlaces places;
    places.recent = app::explorer_roots::recent_folders_at(history, kNow);
    for (const app::RootEntry& r : places.recent) places.recent_folded.push_back(location_suggest::folded(r.path.string()));
    places.volumes = {{"Home", "/home/ann"}, {"/", "/"}};
    for (int i = 0; i < 8; ++i) places.volumes.push_back({fmt::format("disk{}", i), fmt::format("/media/disk{}", i)});
    edit.places = std::move(places);
    edit.places_mark = std::make_shared<const bool>(true);
    w.r().location_edit = std::move(edit);
  }
  bench_support::ShellWindow w;
};

// arg 0: a partial that the last names match, so all 400 are looked at and
// the Recent filter passes through every folder; arg 1: the unchanged root.
void BM_LocationSuggestionsFrame(benchmark::State& state) {
  TypedWindow t;
  const std::string typed = state.range(0) == 0 ? "/home/ann/work/folder-39" : "/home/ann/projects/p3/left";
  const std::optional<std::string> root = "/home/ann/projects/p3/left";
  const std::optional<std::string> other = "/home/ann/projects/p3/right";
  size_t rows = 0;
  bench_support::timed(state, [&] {
    auto got = t.w.r().location_suggestions(typed, root, other, SuggestionTab::Compare);
    rows = got.size();
    benchmark::DoNotOptimize(got);
  });
  state.counters["rows"] = double(rows);
}
BENCHMARK(BM_LocationSuggestionsFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A folder of 100,000 files and 1,000 subfolders, listed warm, then
// `find -maxdepth 1 -type d` over it in the same run.
void BM_ListFoldersBigFolder(benchmark::State& state) {
  std::string tmpl = (fs::temp_directory_path() / "quibra-suggest-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return state.SkipWithError("no temporary folder");
  const fs::path dir = tmpl;
  for (int i = 0; i < 1000; ++i) fs::create_directory(dir / fmt::format("sub{:04}", i));
  for (int i = 0; i < 100'000; ++i) {
    const int fd = ::open((dir / fmt::format("file{:06}", i)).c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd >= 0) ::close(fd);
  }
  size_t kept = 0;
  std::vector<double> ours;
  for (auto _ : state) {
    const auto at = std::chrono::steady_clock::now();
    auto got = location_suggest::list_folders(dir);
    ours.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - at).count());
    kept = got.names.size();
    benchmark::DoNotOptimize(got);
  }
  std::vector<double> find;
  const std::string command = "find '" + dir.string() + "' -mindepth 1 -maxdepth 1 -type d > /dev/null";
  for (size_t i = 0; i < ours.size(); ++i) {
    const auto at = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
    find.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - at).count());
  }
  std::sort(ours.begin(), ours.end());
  std::sort(find.begin(), find.end());
  state.counters["kept"] = double(kept);
  state.counters["median_ms"] = ours[ours.size() / 2];
  state.counters["find_median_ms"] = find[find.size() / 2];
  state.counters["ratio"] = ours[ours.size() / 2] / find[find.size() / 2];
  fs::remove_all(dir);
}
BENCHMARK(BM_ListFoldersBigFolder)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
}  // namespace quibra::ui

BENCHMARK_MAIN();
