// Live refresh beside a transfer: a folder session over LEFT and RIGHT, then a
// copy of LEFT/tree to the right side, planned from the session's snapshot and
// run by the transfer engine. While it runs and for SECONDS after it ends, a
// writer appends to RIGHT/kept.txt, which the copy does not touch, and times
// each append from its system call to the first published snapshot showing
// it; the next append waits for that. Prints the latencies during the copy
// and after it (bench/transfer_refresh.sh).
//   transfer_refresh LEFT RIGHT [SECONDS]
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/live_session.h"
#include "core/session/plan.h"
#include "core/session/run.h"
#include "core/transfer/engine.h"

namespace {

using namespace quibra::core;
using Clock = std::chrono::steady_clock;
using Path = std::filesystem::path;

std::optional<model::FolderId> child_folder(const model::Session& s, size_t side, std::string_view name) {
  const model::SessionSide& sd = s.sides[side];
  for (model::FolderId c : sd.folder(sd.root).folders)
    if (sd.folder(c).name == name) return c;
  return std::nullopt;
}

std::optional<uint64_t> top_file_size(const model::Session& s, size_t side, std::string_view name) {
  const model::SessionSide& sd = s.sides[side];
  for (model::FileId f : sd.folder(sd.root).files)
    if (sd.file(f).name == name) return sd.file(f).size.value_or(0);
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: transfer_refresh LEFT RIGHT [SECONDS]\n");
    return 2;
  }
  const Path right = argv[2];
  const double after_s = argc > 3 ? std::atof(argv[3]) : 3.0;
  quibra::bench::TimedSession session(argv[1], argv[2]);
  if (!session.settle("transfer_refresh")) return 1;
  auto& handle = session.handle;

  auto before = handle->snapshot();
  const model::Session& m = *before->load.ready()->session;
  auto tree = child_folder(m, 0, "tree");
  auto kept = top_file_size(m, 1, "kept.txt");
  if (!tree || !kept) {
    std::fprintf(stderr, "transfer_refresh: LEFT/tree and RIGHT/kept.txt must exist\n");
    return 2;
  }
  const std::vector<model::FileOrFolderId> items{{*tree}};
  auto planned = coordinator::plan::plan_copy(*before, model::kLeft, items, transfer::Existing::ReplaceAll);
  if (!planned) {
    std::fprintf(stderr, "transfer_refresh: %s\n", planned.error().message.c_str());
    return 1;
  }
  transfer::TransferEngine engine;
  const auto started = Clock::now();
  auto job = std::move(*planned).submit(engine, *handle);
  if (!job) {
    std::fprintf(stderr, "transfer_refresh: %s\n", job.error().message.c_str());
    return 1;
  }
  auto watch = engine.watch(*job);
  std::optional<Clock::time_point> ended;
  std::vector<double> during, after;
  uint64_t size = *kept;
  const Path kept_path = right / "kept.txt";
  for (;;) {
    if (!ended && watch->snapshot().state != transfer::JobState::Running) ended = Clock::now();
    if (ended && Clock::now() - *ended > std::chrono::duration<double>(after_s)) break;
    const bool in_copy = !ended;
    const auto at = Clock::now();
    const int fd = ::open(kept_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return 1;
    (void)!::write(fd, "appended bytes.\n", 16);
    ::close(fd);
    size += 16;
    std::optional<Clock::time_point> shown;
    while (!shown) {
      std::unique_lock lock(session.mutex);
      session.cv.wait_for(lock, std::chrono::milliseconds(20));
      auto s = handle->snapshot();
      if (!s->load.ready()) continue;
      auto now_size = top_file_size(*s->load.ready()->session, 1, "kept.txt");
      if (now_size && *now_size >= size) shown = session.published_at(s->generation);
      if (Clock::now() - at > std::chrono::seconds(10)) {
        std::fprintf(stderr, "transfer_refresh: an append was not shown within 10 s\n");
        return 1;
      }
    }
    (in_copy ? during : after).push_back(std::chrono::duration<double, std::milli>(*shown - at).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  engine.wait_all();
  const auto snap = watch->snapshot();
  std::printf("copy: %llu files landed in %.0f ms\n", static_cast<unsigned long long>(snap.landed),
              std::chrono::duration<double, std::milli>(*ended - started).count());
  quibra::bench::print_latencies("during", during);
  quibra::bench::print_latencies("after", after);
  std::vector<double> all = during;
  all.insert(all.end(), after.begin(), after.end());
  quibra::bench::print_latencies("all", all);
  return 0;
}
