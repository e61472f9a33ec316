// Publishing a session's snapshot: shares the model and copies only what the
// content hosts hold, so its cost does not grow with the compared tree.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "core/session/run.h"

namespace {

using namespace quibra::core;
namespace run = coordinator::run;

// Builds one root folder holding all the files, the same on both sides and aligned one to one.
// Each id equals its element's position: file 5 is entry 5 on either side and in file_aligns.
model::Session wide_session(uint32_t files) {
  model::Session s;
  for (auto& side : s.sides) {
    model::FolderStat root;
    root.id = model::FolderId(0);
    side.folders.push_back(root);
  }
  model::FolderAlign root;
  root.id = model::FolderAlignId(0);
  root.sides = {model::FolderId(0), model::FolderId(0)};
  for (uint32_t i = 0; i < files; ++i) {
    for (auto& side : s.sides) {
      model::FileStat f;
      f.id = model::FileId(i);
      f.parent = model::FolderId(0);
      f.name = fmt::format("f{:06}", i);
      f.size = i;
      side.files.push_back(std::move(f));
      side.folders.mut(0).files.push_back(model::FileId(i));
    }
    model::FileAlign fa;
    fa.id = model::FileAlignId(i);
    fa.sides = {model::FileId(i), model::FileId(i)};
    fa.parent = model::FolderAlignId(0);
    s.file_aligns.push_back(fa);
    root.files.push_back(fa.id);
  }
  // Moved in only after the loop, once the root alignment lists every file pair.
  s.folder_aligns.push_back(std::move(root));
  return s;
}

void BM_Publish(benchmark::State& state) {
  const auto files = static_cast<uint32_t>(state.range(0));
  auto built = run::SessionCoordinator::for_test();
  run::Coordinator& c = built.coordinator;
  auto statuses = std::make_shared<align::SessionStatuses>();
  // One status for each file alignment, so the two lists have the same length.
  statuses->files.assign(files, model::PairStatus::Identical);
  c.load = coordinator::snapshot::LoadProgress{coordinator::snapshot::LoadProgress::Ready{
      std::make_shared<const model::Session>(wide_session(files)), std::move(statuses)}};
  for (uint32_t i = 0; i < 10; ++i) {
    // Gives ids 0, 97, up to 873, which all exist even in the smaller session of 1,000 files.
    const model::FileId f(i * 97);
    c.hosts[0].mark_open(f);
    c.hosts[0].mark_requested(f, fmt::format("/f{}", i));
    auto content = content::FileContentReadonly::of_bytes(
        content::ContentBytes::buffer(fmt::format("line {}\nsecond\n", i)), std::nullopt);
    (void)c.hosts[0].opened(f, std::move(content));
  }
  // Only publish() is timed, since the timer starts when the loop does.
  for (auto _ : state) c.publish();
  // Guards the result: had the contents not been hosted, the loop would have timed a cheaper
  // publish.
  if (c.snapshot_slot->load()->contents.size() != 10) state.SkipWithError("the ten files are not hosted");
}
// Ten files are hosted at both sizes, so a time that rises with the argument would point to work
// done per compared file.
BENCHMARK(BM_Publish)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
