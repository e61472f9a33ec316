// Reloads of the git and ZIP providers after a change, timed alone, for
// bench/git_watch.sh. Each mode makes its change outside the clock (running
// git, putting an archive in place), then times the provider's reload, five
// times, and prints the median.
//   watch_reload quick <repo> <rev>      the quick test after a file of the git folder changed
//   watch_reload add <repo> <path>       reload of the index (with its change list) after `git add`
//   watch_reload commit <repo> <path>    reload of HEAD after a commit changing <path>
//   watch_reload save <repo> <path>      a save of <path> into the index: git's two runs and the reload
//   watch_reload between <repo>          GitDiff::between of HEAD~1 and HEAD
//   watch_reload zip <archive> <a> <b>   reload of an archive alternately replaced by <a> and <b>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/vfs/git_fs.h"
#include "core/vfs/zip_fs.h"

namespace {

using quibra::core::vfs::git::GitDiff;
using quibra::core::vfs::git::GitFs;
using quibra::core::vfs::zip::ZipFs;
using Clock = std::chrono::steady_clock;
constexpr int kRuns = 5;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "watch_reload: %s\n", why.c_str());
  std::exit(1);
}

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) fail("failed: " + command);
}

std::string sq(const std::string& s) { return "'" + s + "'"; }

template <class F>
double timed_ms(F&& f) {
  auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void report(const std::string& what, std::vector<double> ms, const std::string& extra = "") {
  std::sort(ms.begin(), ms.end());
  std::printf("%s: median %.3f ms (min %.3f, max %.3f)%s\n", what.c_str(), ms[ms.size() / 2], ms.front(), ms.back(),
              extra.c_str());
}

std::shared_ptr<GitFs> open_git(const std::string& repo, const std::string& rev) {
  auto g = GitFs::open(repo, rev);
  if (!g) fail(g.error().message);
  return *g;
}

size_t changes(const GitDiff& d) { return d.created.size() + d.removed.size() + d.modified.size(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) fail("usage: watch_reload quick|add|commit|between|zip ...");
  std::string mode = argv[1];
  std::vector<double> ms;
  if (mode == "quick" && argc == 4) {
    auto g = open_git(argv[2], argv[3]);
    for (int i = 0; i < kRuns; ++i) {
      std::ofstream(std::string(argv[2]) + "/.git/description") << "touched " << i << "\n";
      ms.push_back(timed_ms([&] {
        auto r = g->reload();
        if (!r || r->has_value()) fail("the quick test did not say unchanged");
      }));
    }
    auto counts = g->reload_counts();
    report(fmt::format("quick test ({})", argv[3]), ms, fmt::format(", {} resolves", counts.resolves));
  } else if ((mode == "add" || mode == "commit") && argc == 4) {
    std::string repo = argv[2], path = argv[3];
    auto g = open_git(repo, mode == "add" ? ":" : "HEAD");
    size_t told = 0;
    for (int i = 0; i < kRuns; ++i) {
      std::ofstream(repo + "/" + path, std::ios::app) << "change " << i << "\n";
      shell("git -C " + sq(repo) + " add -- " + sq(path));
      if (mode == "commit") shell("git -C " + sq(repo) + " commit -q -m change");
      ms.push_back(timed_ms([&] {
        auto r = g->reload();
        if (!r) fail(r.error().message);
        if (!r->has_value()) fail("the reload found nothing");
        told = changes(**r);
      }));
    }
    report(mode == "add" ? "index reload after git add" : "HEAD reload after a commit", ms,
           fmt::format(", {} entries, {} changes", g->state()->entries.size(), told));
  } else if (mode == "save" && argc == 4) {
    std::string repo = argv[2], path = argv[3];
    auto g = open_git(repo, ":");
    for (int i = 0; i < kRuns; ++i) {
      const std::string bytes = fmt::format("saved {}\n", i);
      ms.push_back(timed_ms([&] {
        auto r = g->write_file("/" + path, [&](quibra::core::vfs::ByteWriter& out) {
          return out.write(std::string_view(bytes));
        });
        if (!r) fail(r.error().message);
      }));
    }
    report("save into the index", ms, fmt::format(", {} entries", g->state()->entries.size()));
  } else if (mode == "between" && argc == 3) {
    auto old_state = open_git(argv[2], "HEAD~1")->state();
    auto new_state = open_git(argv[2], "HEAD")->state();
    size_t told = 0;
    for (int i = 0; i < kRuns; ++i)
      ms.push_back(timed_ms([&] { told = changes(GitDiff::between(*old_state, *new_state)); }));
    report("GitDiff::between", ms,
           fmt::format(", {} and {} entries, {} changes", old_state->entries.size(), new_state->entries.size(), told));
  } else if (mode == "zip" && argc == 5) {
    std::string archive = argv[2];
    auto z = ZipFs::open_file(archive);
    if (!z) fail(z.error().message);
    size_t told = 0;
    for (int i = 0; i < kRuns; ++i) {
      shell("cp " + sq(i % 2 == 0 ? argv[4] : argv[3]) + " " + sq(archive + ".part") + " && touch -d @" +
            std::to_string(1600000000 + i) + " " + sq(archive + ".part") + " && mv " + sq(archive + ".part") +
            " " + sq(archive));
      ms.push_back(timed_ms([&] {
        auto r = (*z)->reload();
        if (!r) fail(r.error().message);
        if (!r->has_value()) fail("the reload found nothing");
        told = (*r)->created.size() + (*r)->removed.size() + (*r)->modified.size();
      }));
    }
    report("archive reload", ms, fmt::format(", {} entries, {} changes", (*z)->state()->entries.size(), told));
  } else {
    fail("unknown mode or arguments");
  }
}
